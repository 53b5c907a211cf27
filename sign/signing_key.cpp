#include "signing_key.h"

#include "ossl_util.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace chopmark::sign {
namespace {

using Pkcs12Ptr = OsslPtr<PKCS12, PKCS12_free>;

// PKCS#12 files from Windows and Java, and `openssl pkcs12 -legacy`, are
// encrypted with RC2-40 or 3DES-era ciphers that OpenSSL 3 keeps in its
// legacy provider. It goes into a library context of our own, so that the
// rest of the process keeps the default set of algorithms; keys read in it
// keep the context alive.
class LegacyContext {
public:
    static std::shared_ptr<LegacyContext> make()
    {
        auto context = std::shared_ptr<LegacyContext>(new LegacyContext);
        if (context->libraryContext_ == nullptr || context->default_ == nullptr || context->legacy_ == nullptr)
            return nullptr;
        return context;
    }
    ~LegacyContext()
    {
        if (legacy_ != nullptr)
            OSSL_PROVIDER_unload(legacy_);
        if (default_ != nullptr)
            OSSL_PROVIDER_unload(default_);
        OSSL_LIB_CTX_free(libraryContext_);
    }
    LegacyContext(const LegacyContext&) = delete;
    LegacyContext& operator=(const LegacyContext&) = delete;

    [[nodiscard]] OSSL_LIB_CTX* get() const { return libraryContext_; }

private:
    LegacyContext()
        : libraryContext_(OSSL_LIB_CTX_new())
        , default_(libraryContext_ != nullptr ? OSSL_PROVIDER_load(libraryContext_, "default") : nullptr)
        , legacy_(libraryContext_ != nullptr ? OSSL_PROVIDER_load(libraryContext_, "legacy") : nullptr)
    {
    }

    OSSL_LIB_CTX* libraryContext_;
    OSSL_PROVIDER* default_;
    OSSL_PROVIDER* legacy_;
};

// PKCS#12's password-based decryption and PEM's cipher lookup take no
// library context of their own: they fetch from this thread's default one,
// which this makes ours for as long as it lives.
class ThreadContextScope {
public:
    explicit ThreadContextScope(const std::shared_ptr<LegacyContext>& context)
        : previous_(context ? OSSL_LIB_CTX_set0_default(context->get()) : nullptr)
    {
    }
    ~ThreadContextScope()
    {
        if (previous_ != nullptr)
            OSSL_LIB_CTX_set0_default(previous_);
    }
    ThreadContextScope(const ThreadContextScope&) = delete;
    ThreadContextScope& operator=(const ThreadContextScope&) = delete;

private:
    OSSL_LIB_CTX* previous_;
};

class FileKey final : public SigningKey {
public:
    FileKey(std::shared_ptr<LegacyContext> context, PkeyPtr key, QByteArray certificate, std::vector<QByteArray> chain)
        : context_(std::move(context))
        , key_(std::move(key))
        , certificate_(std::move(certificate))
        , chain_(std::move(chain))
    {
    }

    [[nodiscard]] QByteArray certificate() const override { return certificate_; }
    [[nodiscard]] std::vector<QByteArray> chain() const override { return chain_; }
    [[nodiscard]] KeyAlgorithm algorithm() const override
    {
        if (isSm2Key(key_.get()))
            return KeyAlgorithm::Sm2;
        return EVP_PKEY_get_base_id(key_.get()) == EVP_PKEY_EC ? KeyAlgorithm::Ec : KeyAlgorithm::Rsa;
    }

    [[nodiscard]] Signature sign(const QByteArray& data) override
    {
        Signature signature;
        const MdCtxPtr context(EVP_MD_CTX_new());
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
        std::size_t length = 0;
        const bool sm2 = algorithm() == KeyAlgorithm::Sm2;
        EVP_PKEY_CTX* keyContext = nullptr;
        // SM2's user ID goes on the context the initialisation hands back:
        // given to the _ex call as a parameter, 3.0 drops it without a word.
        if (context != nullptr
            && EVP_DigestSignInit_ex(context.get(), &keyContext, sm2 ? "SM3" : "SHA256",
                   context_ ? context_->get() : nullptr, nullptr, key_.get(), nullptr)
                == 1
            && (!sm2 || EVP_PKEY_CTX_set1_id(keyContext, kSm2UserId, kSm2UserIdLength) == 1)
            && EVP_DigestSign(context.get(), nullptr, &length, bytes, static_cast<std::size_t>(data.size())) == 1) {
            signature.value.resize(static_cast<qsizetype>(length));
            if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.value.data()), &length, bytes,
                    static_cast<std::size_t>(data.size()))
                == 1)
                signature.value.resize(static_cast<qsizetype>(length));
            else
                signature.value.clear();
        }
        if (signature.value.isEmpty())
            signature.error = QStringLiteral("用私钥签名失败");
        ERR_clear_error();
        return signature;
    }

private:
    // Declared first so that it outlives the key read in it.
    std::shared_ptr<LegacyContext> context_;
    PkeyPtr key_;
    QByteArray certificate_;
    std::vector<QByteArray> chain_;
};

bool readFile(const QString& path, QByteArray& bytes, QString& why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    bytes = file.readAll();
    return true;
}

// What was read from a key file, before it is judged.
struct Loaded {
    std::shared_ptr<LegacyContext> context;
    PkeyPtr key;
    X509Ptr certificate;
    X509StackPtr chain;
};

// Only these sign as CMS and PAdES expect with SHA-256: RSA with PKCS#1
// v1.5 and ECDSA; and SM2 keys, for electronic seals. An RSA-PSS-only key,
// DSA and EdDSA are refused.
QString keyProblem(Loaded& loaded, const QString& file)
{
    const int type = EVP_PKEY_get_base_id(loaded.key.get());
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC && !isSm2Key(loaded.key.get())) {
        const char* name = EVP_PKEY_get0_type_name(loaded.key.get());
        return QStringLiteral("“%1”中的私钥是 %2 密钥，只能用 RSA 或 EC 密钥签名（电子印章另可用 SM2 密钥）")
            .arg(file, QString::fromLatin1(name != nullptr ? name : "?"));
    }
    if (X509_check_private_key(loaded.certificate.get(), loaded.key.get()) != 1)
        return QStringLiteral("“%1”中的私钥与证书不符").arg(file);
    // Checked against the certificate as it came; from here on it must sign
    // as SM2 even when it was read as an EC key on the SM2 curve.
    if (isSm2Key(loaded.key.get())) {
        loaded.key = asSm2Key(loaded.key.get(), loaded.context ? loaded.context->get() : nullptr);
        if (loaded.key == nullptr)
            return QStringLiteral("“%1”中的 SM2 私钥无法使用").arg(file);
    }
    return {};
}

KeyLoad finish(Loaded loaded, const QString& file)
{
    KeyLoad result;
    result.error = keyProblem(loaded, file);
    if (result.error.isEmpty()) {
        std::vector<QByteArray> chain;
        for (int i = 0; loaded.chain != nullptr && i < sk_X509_num(loaded.chain.get()); ++i)
            chain.push_back(certificateToDer(sk_X509_value(loaded.chain.get(), i)));
        const QByteArray certificate = certificateToDer(loaded.certificate.get());
        result.key = std::make_unique<FileKey>(
            std::move(loaded.context), std::move(loaded.key), certificate, std::move(chain));
    }
    ERR_clear_error();
    return result;
}

Pkcs12Ptr pkcs12From(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    return Pkcs12Ptr(d2i_PKCS12(nullptr, &data, bytes.size()));
}

// As PKCS12_parse does, an empty password is tried both as none at all
// and as the empty string: writers disagree on which one they meant.
bool macHolds(PKCS12* file, const QByteArray& password)
{
    if (password.isEmpty())
        return PKCS12_verify_mac(file, nullptr, 0) == 1 || PKCS12_verify_mac(file, "", 0) == 1;
    return PKCS12_verify_mac(file, password.constData(), static_cast<int>(password.size())) == 1;
}

bool parsePkcs12(const QByteArray& bytes, const QByteArray& password, Loaded& loaded)
{
    const ThreadContextScope scope(loaded.context);
    const Pkcs12Ptr file = pkcs12From(bytes);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const bool parsed
        = file != nullptr && PKCS12_parse(file.get(), password.constData(), &key, &certificate, &chain) == 1;
    loaded.key.reset(key);
    loaded.certificate.reset(certificate);
    loaded.chain.reset(chain);
    ERR_clear_error();
    return parsed;
}

// PEM_do_header asks for the password through this; OpenSSL's own PEM key
// reader wraps it in a UI method that 3.0 leaks whenever the password is
// wrong, so the blocks are taken apart here.
int pemPassword(char* buffer, int size, int /*writing*/, void* user)
{
    const auto* password = static_cast<const QByteArray*>(user);
    const int length = static_cast<int>(std::min<qsizetype>(size, password->size()));
    std::memcpy(buffer, password->constData(), static_cast<std::size_t>(length));
    return length;
}

// One block of a PEM file; its bytes may be a private key in the clear,
// and are wiped when it goes.
class PemBlock {
public:
    PemBlock() = default;
    PemBlock(const PemBlock&) = delete;
    PemBlock& operator=(const PemBlock&) = delete;
    bool read(BIO* input) { return PEM_read_bio(input, &name_, &header_, &data_, &length_) == 1; }
    ~PemBlock()
    {
        OPENSSL_free(name_);
        OPENSSL_free(header_);
        OPENSSL_clear_free(data_, static_cast<std::size_t>(std::max(length_, allocated_)));
    }

    [[nodiscard]] std::string_view name() const { return name_ != nullptr ? name_ : ""; }
    [[nodiscard]] char* header() const { return header_; }
    [[nodiscard]] const unsigned char* data() const { return data_; }
    [[nodiscard]] long length() const { return length_; }
    // Decrypts in place, as the header says; true also when it is not encrypted.
    bool decrypt(const EVP_CIPHER_INFO& cipher, const QByteArray& password)
    {
        allocated_ = length_;
        auto info = cipher;
        return PEM_do_header(&info, data_, &length_, pemPassword, const_cast<QByteArray*>(&password)) == 1;
    }

private:
    char* name_ = nullptr;
    char* header_ = nullptr;
    unsigned char* data_ = nullptr;
    long length_ = 0;
    long allocated_ = 0;
};

using Pkcs8Ptr = OsslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using X509SigPtr = OsslPtr<X509_SIG, X509_SIG_free>;

PkeyPtr keyFromPkcs8(const PKCS8_PRIV_KEY_INFO* info, OSSL_LIB_CTX* context)
{
    return PkeyPtr(info != nullptr ? EVP_PKCS82PKEY_ex(info, context, nullptr) : nullptr);
}

struct PemKey {
    PkeyPtr key;
    bool found = false; // a private key block was there
    bool encrypted = false;
};

// The first private key of a PEM file: PKCS#8 (encrypted or not) or the
// older RSA and EC forms (possibly encrypted by their header); OpenSSL
// writes the EC form of an SM2 key under a name of its own.
PemKey readPemKey(const QByteArray& bytes, const QByteArray& password, OSSL_LIB_CTX* context)
{
    PemKey result;
    const BioPtr input(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
    while (input != nullptr && !result.found) {
        PemBlock block;
        if (!block.read(input.get()))
            break;
        const unsigned char* data = block.data();
        if (block.name() == "ENCRYPTED PRIVATE KEY") {
            result.found = result.encrypted = true;
            const X509SigPtr sealed(d2i_X509_SIG(nullptr, &data, block.length()));
            const Pkcs8Ptr info(sealed != nullptr ? PKCS8_decrypt_ex(sealed.get(), password.constData(),
                                    static_cast<int>(password.size()), context, nullptr)
                                                  : nullptr);
            result.key = keyFromPkcs8(info.get(), context);
        } else if (block.name() == "PRIVATE KEY") {
            result.found = true;
            const Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &data, block.length()));
            result.key = keyFromPkcs8(info.get(), context);
        } else if (block.name() == "RSA PRIVATE KEY" || block.name() == "EC PRIVATE KEY"
            || block.name() == "SM2 PRIVATE KEY") {
            result.found = true;
            EVP_CIPHER_INFO cipher;
            if (PEM_get_EVP_CIPHER_INFO(block.header(), &cipher) != 1)
                break;
            result.encrypted = cipher.cipher != nullptr;
            if (!block.decrypt(cipher, password))
                break;
            data = block.data();
            const int type = block.name() == "RSA PRIVATE KEY" ? EVP_PKEY_RSA : EVP_PKEY_EC;
            result.key.reset(d2i_PrivateKey_ex(type, nullptr, &data, block.length(), context, nullptr));
        }
    }
    ERR_clear_error();
    return result;
}

X509StackPtr readPemCertificates(const QByteArray& bytes)
{
    X509StackPtr certificates(sk_X509_new_null());
    const BioPtr input(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
    if (certificates == nullptr || input == nullptr)
        return certificates;
    // The end of the file shows as an error.
    while (X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
        if (sk_X509_push(certificates.get(), certificate) <= 0) {
            X509_free(certificate);
            break;
        }
    }
    ERR_clear_error();
    return certificates;
}

} // namespace

KeyLoad loadPkcs12(const QString& file, const QByteArray& password)
{
    QByteArray bytes;
    QString why;
    if (!readFile(file, bytes, why))
        return { nullptr, QStringLiteral("无法读取证书文件“%1”：%2").arg(file, why) };
    const Pkcs12Ptr pkcs12 = pkcs12From(bytes);
    if (pkcs12 == nullptr) {
        ERR_clear_error();
        return { nullptr, QStringLiteral("证书文件“%1”不是 PKCS#12（.p12、.pfx）文件").arg(file) };
    }
    const bool hasMac = PKCS12_mac_present(pkcs12.get()) == 1;
    if (hasMac && !macHolds(pkcs12.get(), password)) {
        ERR_clear_error();
        return { nullptr, QStringLiteral("证书文件“%1”的密码不对").arg(file) };
    }
    Loaded loaded;
    if (!parsePkcs12(bytes, password, loaded)) {
        loaded.context = LegacyContext::make();
        if (loaded.context == nullptr || !parsePkcs12(bytes, password, loaded)) {
            ERR_clear_error();
            // With its integrity checked by the password, only an unknown
            // cipher or a damaged file is left; without, the password too.
            return { nullptr,
                hasMac ? QStringLiteral("证书文件“%1”用了不支持的加密算法，或已损坏").arg(file)
                       : QStringLiteral("证书文件“%1”无法解开：密码不对或文件已损坏").arg(file) };
        }
    }
    if (loaded.key == nullptr)
        return { nullptr, QStringLiteral("证书文件“%1”中没有私钥，不能用来签名").arg(file) };
    // PKCS12_parse pairs the key with the certificate that holds its public
    // half; none means none of them does.
    if (loaded.certificate == nullptr)
        return { nullptr, QStringLiteral("证书文件“%1”中没有与私钥相配的证书").arg(file) };
    return finish(std::move(loaded), file);
}

KeyLoad loadPemKey(const QString& keyFile, const QString& chainFile, const QByteArray& password)
{
    QByteArray keyBytes;
    QByteArray chainBytes;
    QString why;
    if (!readFile(keyFile, keyBytes, why))
        return { nullptr, QStringLiteral("无法读取私钥文件“%1”：%2").arg(keyFile, why) };
    if (!readFile(chainFile, chainBytes, why)) {
        keyBytes.fill('\0');
        return { nullptr, QStringLiteral("无法读取证书链文件“%1”：%2").arg(chainFile, why) };
    }

    Loaded loaded;
    PemKey read = readPemKey(keyBytes, password, nullptr);
    // Old ciphers (DES, RC2) need the legacy provider; the certificates are
    // then read in the same context as the key.
    if (read.key == nullptr && read.encrypted) {
        loaded.context = LegacyContext::make();
        if (loaded.context != nullptr) {
            const ThreadContextScope scope(loaded.context);
            read = readPemKey(keyBytes, password, loaded.context->get());
        }
    }
    keyBytes.fill('\0');
    if (read.key == nullptr) {
        if (!read.found)
            return { nullptr, QStringLiteral("私钥文件“%1”中没有 PEM 格式的私钥").arg(keyFile) };
        if (!read.encrypted)
            return { nullptr, QStringLiteral("私钥文件“%1”中的私钥无法解读").arg(keyFile) };
        if (password.isEmpty())
            return { nullptr, QStringLiteral("私钥文件“%1”有密码保护，请给出密码").arg(keyFile) };
        return { nullptr, QStringLiteral("私钥文件“%1”的密码不对").arg(keyFile) };
    }
    loaded.key = std::move(read.key);

    {
        const ThreadContextScope scope(loaded.context);
        loaded.chain = readPemCertificates(chainBytes);
    }
    if (loaded.chain == nullptr || sk_X509_num(loaded.chain.get()) == 0)
        return { nullptr, QStringLiteral("证书链文件“%1”中没有证书").arg(chainFile) };
    loaded.certificate.reset(sk_X509_shift(loaded.chain.get()));
    return finish(std::move(loaded), keyFile);
}

QString validityProblem(const QByteArray& certificateDer, const QDateTime& now)
{
    const X509Ptr certificate = certificateFromDer(certificateDer);
    if (certificate == nullptr) {
        ERR_clear_error();
        return QStringLiteral("证书无法解读");
    }
    const QString name = commonName(certificateDer);
    const QDateTime notAfter = utcOf(X509_get0_notAfter(certificate.get()));
    const QDateTime notBefore = utcOf(X509_get0_notBefore(certificate.get()));
    if (notAfter.isValid() && notAfter < now)
        return QStringLiteral("证书“%1”已于 %2 过期（确要使用请加 --allow-expired）")
            .arg(name, notAfter.toString(QStringLiteral("yyyy-MM-dd")));
    if (notBefore.isValid() && notBefore > now)
        return QStringLiteral("证书“%1”要到 %2 才生效（确要使用请加 --allow-expired）")
            .arg(name, notBefore.toString(QStringLiteral("yyyy-MM-dd")));
    return {};
}

QString commonName(const QByteArray& certificateDer)
{
    const X509Ptr certificate = certificateFromDer(certificateDer);
    if (certificate == nullptr) {
        ERR_clear_error();
        return {};
    }
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0)
        return textOf(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    // No common name: the whole subject, as people read it, not escaped.
    const BioPtr output(BIO_new(BIO_s_mem()));
    if (output == nullptr || X509_NAME_print_ex(output.get(), subject, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* text = nullptr;
    const long length = BIO_get_mem_data(output.get(), &text);
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

} // namespace chopmark::sign
