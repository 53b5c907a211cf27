/*
 * Finds a private key on a PKCS#11 token, pairs it with its certificate and wraps both as a
 * SigningKey. The key signs a fixed probe while loading, and the certificate whose public key
 * verifies that probe is taken as its own; labels and IDs only narrow the choice. Signing hashes
 * and pads as far as the token's mechanism leaves that to the caller, and turns raw ECDSA values
 * into DER. The session moves into the key object and lives as long as it does, since the key's
 * handle means nothing outside it.
 */
#include "pkcs11_key.h"

#include "pkcs11_session.h"
#include "shown_text.h"

#include <QFile>
#include <QStringList>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

namespace chopmark::sign {

namespace {

// The freeing function is part of the type, so these pointers carry no extra data and cannot be
// created with the wrong one.
template<typename T, void (*Free)(T*)> struct Freed {
    void operator()(T* object) const { Free(object); }
};
using X509Ptr = std::unique_ptr<X509, Freed<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freed<BIO, BIO_free_all>>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, Freed<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Freed<ECDSA_SIG, ECDSA_SIG_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Freed<BIGNUM, BN_free>>;

// Signed once on loading: a certificate belongs to the key when its public
// key verifies this. Works alike for RSA and EC, and whether or not the
// token lets its public values be read.
constexpr char kProbe[] = "chopmark: does this certificate belong to this key?";

// The DER DigestInfo of SHA-256 up to the hash, for tokens that can only
// pad (CKM_RSA_PKCS) and leave the hashing to us.
constexpr unsigned char kSha256DigestInfo[] = { 0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
    0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20 };

// CKA_EC_PARAMS of a key on the SM2 curve: its OID, 1.2.156.10197.1.301.
constexpr unsigned char kSm2CurveParams[] = { 0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d };

// Passes text such as token labels and file paths through shownText before it goes into a message.
QString quoted(const QString& text)
{
    return QStringLiteral("“%1”").arg(shownText(text));
}

// An empty result means failure; a real hash has 32 bytes. sign tests for that before handing
// anything to the token.
QByteArray sha256(const QByteArray& data)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()), hash, &size, EVP_sha256(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(hash), static_cast<qsizetype>(size));
}

// d2i_X509 moves bytes to the end of what it parsed. A certificate of 1000 bytes in a value of
// 1004 therefore stops four bytes short and is dropped.
X509Ptr parseDer(const QByteArray& der)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr certificate(d2i_X509(nullptr, &bytes, der.size()));
    // Trailing bytes would make the stored DER differ from what was checked.
    if (certificate && bytes != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        certificate.reset();
    return certificate;
}

// The first call only measures and the second writes. i2d_X509 advances the pointer it is given,
// so it gets a separate variable. A size that differs between the calls gives an empty result.
QByteArray toDer(X509* certificate)
{
    const int size = i2d_X509(certificate, nullptr);
    if (size <= 0)
        return {};
    QByteArray der(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    return i2d_X509(certificate, &out) == size ? der : QByteArray();
}

// Keeps the order of the file, which loadPkcs11Key depends on: the first certificate is tried as
// the signer's and the others become the chain. Reading stops at the first one that cannot be
// parsed, and what came before it is kept.
std::vector<X509Ptr> readPemCertificates(const QByteArray& pem)
{
    std::vector<X509Ptr> certificates;
    BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return certificates;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(certificate);
    // The end of the file shows as an error on OpenSSL's queue; it is not one.
    ERR_clear_error();
    return certificates;
}

// The raw r||s of CKM_ECDSA as the DER Ecdsa-Sig-Value CMS carries.
QByteArray ecdsaDer(const QByteArray& raw)
{
    // Both numbers have the same width, so an odd length cannot be split. For P-256 the 64 bytes
    // are r in the first 32 and s in the last 32.
    if (raw.isEmpty() || raw.size() % 2 != 0)
        return {};
    const int half = static_cast<int>(raw.size() / 2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    // Going through BIGNUM drops the leading zeros of the fixed width, and the DER encoder adds a
    // zero byte where the top bit is set, as DER integers require.
    BignumPtr r(BN_bin2bn(bytes, half, nullptr));
    BignumPtr s(BN_bin2bn(bytes + half, half, nullptr));
    EcdsaSigPtr signature(ECDSA_SIG_new());
    if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1)
        return {};
    // The signature owns them now.
    static_cast<void>(r.release());
    // Ownership passes only when ECDSA_SIG_set0 succeeds. Until then the two pointers free their
    // numbers on the early return; keeping them after it would free the numbers twice.
    static_cast<void>(s.release());
    const int size = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (size <= 0)
        return {};
    QByteArray der(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    return i2d_ECDSA_SIG(signature.get(), &out) == size ? der : QByteArray();
}

// A mismatch is an expected answer while candidates are tried, so the errors it leaves on
// OpenSSL's queue are cleared. A certificate with another type of key gives false too.
bool verifies(X509* certificate, const QByteArray& data, const QByteArray& signature)
{
    // Borrowed from the certificate and not to be freed here.
    EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
    MdContextPtr context(EVP_MD_CTX_new());
    const bool good = publicKey != nullptr && context
        && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey) == 1
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               static_cast<std::size_t>(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<std::size_t>(data.size()))
            == 1;
    ERR_clear_error();
    return good;
}

// Holds the address of the value, not a copy, so the variable behind it must outlive the search
// that uses the attribute.
CK_ATTRIBUTE attributeOf(CK_ATTRIBUTE_TYPE type, void* value, std::size_t size)
{
    return CK_ATTRIBUTE { type, value, static_cast<CK_ULONG>(size) };
}

// Owns the session in which its key handle is valid. The certificates come later through
// setCertificates, because finding them takes a signature by this very key.
class Pkcs11Key final : public SigningKey {
public:
    // RSA prefers the mechanism in which the token hashes as well, and falls back to the one that
    // only pads. The other algorithms get CKM_ECDSA, though sign turns SM2 away before it is used.
    Pkcs11Key(std::unique_ptr<Pkcs11Session> session, CK_OBJECT_HANDLE key, KeyAlgorithm algorithm)
        : session_(std::move(session))
        , key_(key)
        , algorithm_(algorithm)
        , mechanism_(algorithm != KeyAlgorithm::Rsa                ? CKM_ECDSA
                  : session_->offersMechanism(CKM_SHA256_RSA_PKCS) ? CKM_SHA256_RSA_PKCS
                                                                   : CKM_RSA_PKCS)
    {
    }

    // Until this is called certificate() and chain() are empty, while sign already works.
    void setCertificates(QByteArray certificate, std::vector<QByteArray> chain)
    {
        certificate_ = std::move(certificate);
        chain_ = std::move(chain);
    }

    QByteArray certificate() const override { return certificate_; }
    std::vector<QByteArray> chain() const override { return chain_; }
    KeyAlgorithm algorithm() const override { return algorithm_; }

    Signature sign(const QByteArray& data) override
    {
        // CKM_ECDSA on an SM2 key would make an ECDSA signature, not SM2;
        // the tokens that do SM2 each have a mechanism of their own.
        if (algorithm_ == KeyAlgorithm::Sm2)
            return { {},
                QStringLiteral("令牌%1中的私钥是 SM2 密钥，PKCS#11 没有通用的 SM2 签名方式，无法通过 PKCS#11 使用")
                    .arg(quoted(session_->tokenLabel())) };
        QByteArray input;
        // This mechanism hashes on the token, so it gets the data itself; hashing here too would
        // sign the hash of a hash.
        if (mechanism_ == CKM_SHA256_RSA_PKCS) {
            input = data;
        } else {
            const QByteArray hash = sha256(data);
            if (hash.isEmpty())
                return { {}, QStringLiteral("无法计算 SHA-256 摘要") };
            // Padding alone needs the 19-byte prefix and the 32-byte hash, 51 bytes in all; the
            // prefix's second byte, 0x31, is the 49 that follow it. CKM_ECDSA takes the bare hash.
            input = mechanism_ == CKM_RSA_PKCS
                ? QByteArray(reinterpret_cast<const char*>(kSha256DigestInfo), sizeof kSha256DigestInfo) + hash
                : hash;
        }
        QByteArray value;
        const CK_RV rv = tokenSign(input, value);
        if (rv != CKR_OK)
            return { {}, failure(rv) };
        // An RSA value is already in the form CMS carries and is returned as the token gave it.
        if (algorithm_ == KeyAlgorithm::Ec) {
            value = ecdsaDer(value);
            if (value.isEmpty())
                return { {}, QStringLiteral("令牌%1给出的 ECDSA 签名格式不对").arg(quoted(session_->tokenLabel())) };
        }
        return { value, {} };
    }

private:
    // input is taken by value because C_Sign wants a pointer to bytes it could change. On failure
    // value is not to be used; the code returned goes to failure() for its message.
    CK_RV tokenSign(QByteArray input, QByteArray& value)
    {
        CK_FUNCTION_LIST* functions = session_->functions();
        CK_MECHANISM mechanism { mechanism_, nullptr, 0 };
        CK_RV rv = functions->C_SignInit(session_->handle(), &mechanism, key_);
        if (rv != CKR_OK)
            return rv;
        auto* in = reinterpret_cast<unsigned char*>(input.data());
        const auto inSize = static_cast<CK_ULONG>(input.size());
        // Asking for the length leaves the operation open for the signing.
        CK_ULONG size = 0;
        // A null buffer makes C_Sign report the length needed without signing.
        rv = functions->C_Sign(session_->handle(), in, inSize, nullptr, &size);
        if (rv != CKR_OK)
            return rv;
        value.resize(static_cast<qsizetype>(size));
        rv = functions->C_Sign(session_->handle(), in, inSize, reinterpret_cast<unsigned char*>(value.data()), &size);
        // The first length may be an upper bound, so the value is cut to what was really written,
        // and emptied when signing failed.
        value.resize(rv == CKR_OK ? static_cast<qsizetype>(size) : 0);
        return rv;
    }

    // Separates a token that is gone and a login that has lapsed from other failures, as the user
    // can do something about those two. The PKCS#11 name of the code is added except for the login
    // case.
    QString failure(CK_RV rv) const
    {
        const QString token = quoted(session_->tokenLabel());
        switch (rv) {
        case CKR_DEVICE_REMOVED:
        case CKR_TOKEN_NOT_PRESENT:
        case CKR_SESSION_CLOSED:
        case CKR_SESSION_HANDLE_INVALID:
            return QStringLiteral("令牌%1已被拔出或断开，无法签名（%2）").arg(token, pkcs11ReturnName(rv));
        case CKR_USER_NOT_LOGGED_IN:
        case CKR_PIN_EXPIRED:
            return QStringLiteral("令牌%1的登录已失效（PIN 过期或令牌被重置），无法签名").arg(token);
        default:
            return QStringLiteral("令牌%1签名失败（%2）").arg(token, pkcs11ReturnName(rv));
        }
    }

    // Must stay declared before mechanism_: members are initialised in this order, and the choice
    // of mechanism asks session_, the constructor's parameter having been moved from by then.
    std::unique_ptr<Pkcs11Session> session_;
    CK_OBJECT_HANDLE key_;
    KeyAlgorithm algorithm_;
    CK_MECHANISM_TYPE mechanism_;
    QByteArray certificate_;
    std::vector<QByteArray> chain_;
};

// A parsed certificate with the exact bytes it came from, so that what is compared and stored is
// what was checked.
struct Candidate {
    X509Ptr certificate;
    QByteArray der;
};

// Adds the certificate class to the attributes given, so an empty match returns every certificate
// the token lists. Objects whose value cannot be read or parsed are skipped without an error.
std::vector<Candidate> tokenCertificates(const Pkcs11Session& session, std::vector<CK_ATTRIBUTE> match)
{
    // A variable because the attribute points at it; it has to last until find has run.
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    match.push_back(attributeOf(CKA_CLASS, &certificateClass, sizeof certificateClass));
    std::vector<Candidate> found;
    for (const CK_OBJECT_HANDLE object : session.find(match)) {
        const std::optional<QByteArray> der = session.attribute(object, CKA_VALUE);
        if (!der)
            continue;
        if (X509Ptr certificate = parseDer(*der))
            found.push_back({ std::move(certificate), *der });
    }
    return found;
}

// The issuers of the signer that the token holds as well, nearest first, up
// to a root that signed itself.
std::vector<QByteArray> tokenChain(const Pkcs11Session& session, X509* signer)
{
    // Holds all parsed certificates until the walk is over, since current points into it after the
    // first step.
    std::vector<Candidate> all = tokenCertificates(session, {});
    std::vector<QByteArray> chain;
    X509* current = signer;
    // With a signer, an intermediate and a root on the token, the first step adds the
    // intermediate, the second the root, and the walk stops there because the root is its own
    // issuer. The bound on steps ends it in any case.
    for (std::size_t step = 0; step < all.size() && X509_check_issued(current, current) != X509_V_OK; ++step) {
        const auto issuer = std::find_if(all.begin(), all.end(), [&](const Candidate& candidate) {
            // Leaves out the current certificate, a second copy of it, and those already in the
            // chain; otherwise two certificates that name each other as issuer would be added in
            // turn. A missing issuer simply ends the chain.
            return candidate.certificate.get() != current && X509_cmp(candidate.certificate.get(), current) != 0
                && X509_check_issued(candidate.certificate.get(), current) == X509_V_OK
                && std::find(chain.cbegin(), chain.cend(), candidate.der) == chain.cend();
        });
        if (issuer == all.end())
            break;
        chain.push_back(issuer->der);
        current = issuer->certificate.get();
    }
    ERR_clear_error();
    return chain;
}

} // namespace

// Works in a fixed order: open the session, find exactly one key, learn its type, gather candidate
// certificates, sign the probe, pick the signer, and only then build the chain. An early return
// releases the session through the pointer that owns it at that moment.
KeyLoad loadPkcs11Key(const Pkcs11Request& request)
{
    const auto refused = [](const QString& error) { return KeyLoad { nullptr, error }; };
    Pkcs11Session::Opened opened = Pkcs11Session::open(request.module, request.tokenLabel, request.pin);
    if (!opened.session)
        return refused(opened.error);
    const Pkcs11Session& session = *opened.session;
    const QString token = quoted(session.tokenLabel());
    const QString keyName = quoted(request.keyLabel);

    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    // Kept in a variable of its own because the attributes point into it, both for the key and for
    // the certificate search further down.
    QByteArray label = request.keyLabel.toUtf8();
    const std::vector<CK_OBJECT_HANDLE> keys
        = session.find({ attributeOf(CKA_CLASS, &privateClass, sizeof privateClass),
            attributeOf(CKA_LABEL, label.data(), static_cast<std::size_t>(label.size())) });
    if (keys.empty()) {
        QStringList labels;
        // Searches again by class alone, so that the refusal can list the labels that do exist.
        for (const CK_OBJECT_HANDLE key : session.find({ attributeOf(CKA_CLASS, &privateClass, sizeof privateClass) }))
            labels << quoted(QString::fromUtf8(session.attribute(key, CKA_LABEL).value_or(QByteArray())));
        if (labels.isEmpty())
            return refused(QStringLiteral("令牌%1中没有标签为%2的私钥（令牌中没有私钥）").arg(token, keyName));
        return refused(QStringLiteral("令牌%1中没有标签为%2的私钥，令牌中的私钥有：%3")
                           .arg(token, keyName, labels.join(QStringLiteral("、"))));
    }
    // A label need not be unique on a token. Taking the first match could sign with the wrong key,
    // so this is refused.
    if (keys.size() > 1)
        return refused(QStringLiteral("令牌%1中有 %2 个标签为%3的私钥，无法确定用哪一个")
                           .arg(token)
                           .arg(keys.size())
                           .arg(keyName));
    const CK_OBJECT_HANDLE key = keys.front();

    const std::optional<QByteArray> type = session.attribute(key, CKA_KEY_TYPE);
    // A start value that fails the test below, so a type that is unreadable or of the wrong size
    // is refused like any unsuitable key.
    CK_KEY_TYPE keyType = CKK_GENERIC_SECRET;
    if (type && type->size() == sizeof keyType)
        std::memcpy(&keyType, type->constData(), sizeof keyType);
    if (keyType != CKK_RSA && keyType != CKK_EC)
        return refused(QStringLiteral("令牌%1中的私钥%2既不是 RSA 也不是 EC 密钥，无法用于签名").arg(token, keyName));
    const QByteArray id = session.attribute(key, CKA_ID).value_or(QByteArray());
    KeyAlgorithm algorithm = keyType == CKK_EC ? KeyAlgorithm::Ec : KeyAlgorithm::Rsa;
    // An SM2 key reports the plain EC type and only its curve parameters tell it apart. When they
    // cannot be read the key stays Ec.
    if (keyType == CKK_EC
        && session.attribute(key, CKA_EC_PARAMS).value_or(QByteArray())
            == QByteArray(reinterpret_cast<const char*>(kSm2CurveParams), sizeof kSm2CurveParams))
        algorithm = KeyAlgorithm::Sm2;

    std::vector<Candidate> candidates;
    std::vector<QByteArray> chain;
    QString source;
    if (request.certificateChainFile) {
        const QString& file = *request.certificateChainFile;
        source = QStringLiteral("证书链文件%1中的证书").arg(quoted(file));
        QFile chainFile(file);
        if (!chainFile.open(QIODevice::ReadOnly))
            return refused(QStringLiteral("无法读取证书链文件%1").arg(quoted(file)));
        std::vector<X509Ptr> certificates = readPemCertificates(chainFile.readAll());
        if (certificates.empty())
            return refused(QStringLiteral("证书链文件%1中没有 PEM 格式的证书").arg(quoted(file)));
        for (std::size_t i = 1; i < certificates.size(); ++i)
            chain.push_back(toDer(certificates[i].get()));
        // Encoded in a statement of its own, before the certificate is moved away and leaves its
        // place in the list empty.
        QByteArray der = toDer(certificates.front().get());
        candidates.push_back({ std::move(certificates.front()), std::move(der) });
    } else {
        source = QStringLiteral("令牌%1中的证书").arg(token);
        QByteArray idCopy = id;
        // A certificate usually carries the same CKA_ID as its key, so that is tried first. An
        // empty ID says nothing about which belongs to which, so the search then goes by the key's
        // label.
        if (!idCopy.isEmpty())
            candidates = tokenCertificates(
                session, { attributeOf(CKA_ID, idCopy.data(), static_cast<std::size_t>(idCopy.size())) });
        if (candidates.empty())
            candidates = tokenCertificates(
                session, { attributeOf(CKA_LABEL, label.data(), static_cast<std::size_t>(label.size())) });
        if (candidates.empty())
            return refused(QStringLiteral("令牌%1中没有私钥%2的证书，请另给出证书链文件").arg(token, keyName));
    }

    // Moving the pointer does not move the session object, so the reference session stays valid as
    // long as signingKey lives, and tokenChain can still use it below.
    auto signingKey = std::make_unique<Pkcs11Key>(std::move(opened.session), key, algorithm);
    const QByteArray probe(kProbe);
    // Shows early that the key can sign at all. SM2 keys are refused here, with the message sign
    // gives for them.
    const SigningKey::Signature probeSignature = signingKey->sign(probe);
    if (!probeSignature.error.isEmpty())
        return refused(probeSignature.error);
    // Several certificates may share an ID or label; those made for another key fail on the probe
    // and are passed over. A chain file offers a single candidate, its first certificate.
    const auto signer = std::find_if(candidates.begin(), candidates.end(),
        [&](const Candidate& candidate) { return verifies(candidate.certificate.get(), probe, probeSignature.value); });
    if (signer == candidates.end())
        return refused(QStringLiteral("%1不属于私钥%2").arg(source, keyName));
    // A chain file has already supplied the chain in its own order, so the token is searched only
    // without one.
    if (!request.certificateChainFile)
        chain = tokenChain(session, signer->certificate.get());
    signingKey->setCertificates(signer->der, std::move(chain));
    return KeyLoad { std::move(signingKey), {} };
}

} // namespace chopmark::sign
