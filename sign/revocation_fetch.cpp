/*
 * Collects revocation data for a certificate chain over HTTP: a CRL for each certificate that
 * names one, otherwise an OCSP response. fetchRevocation() parses the whole chain, finds each
 * certificate's issuer within it, and tries the named addresses in order until fetchCrl() or
 * fetchOcsp() returns data. A CRL is accepted when its issuer name and signature match the issuer,
 * an OCSP response when it reports success and has an entry for the certificate. Failures do not
 * stop the loop over the certificates, so the result can hold both data and the first error.
 */
#include "revocation_fetch.h"

#include "http_fetch.h"
#include "shown_text.h"

#include <QStringList>

#include <openssl/bio.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

namespace chopmark::sign {

namespace {

// A CA's full list can be large; a responder's answer is small.
constexpr long long kMaxCrl = 32LL * 1024 * 1024;
// 1 MiB, passed to httpPost() as the size limit for an OCSP answer.
constexpr long long kMaxOcsp = 1024 * 1024;

// The free function is a template argument, so the deleter has no state and the smart pointers
// stay as small as raw ones.
template<auto Free> struct Deleter {
    template<typename T> void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, Deleter<X509_CRL_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using OcspRequestPtr = std::unique_ptr<OCSP_REQUEST, Deleter<OCSP_REQUEST_free>>;
using OcspResponsePtr = std::unique_ptr<OCSP_RESPONSE, Deleter<OCSP_RESPONSE_free>>;
using OcspBasicPtr = std::unique_ptr<OCSP_BASICRESP, Deleter<OCSP_BASICRESP_free>>;
using OcspIdPtr = std::unique_ptr<OCSP_CERTID, Deleter<OCSP_CERTID_free>>;

// Frees the distribution points as well as the stack that holds them.
void freeDistPoints(STACK_OF(DIST_POINT) * points)
{
    sk_DIST_POINT_pop_free(points, DIST_POINT_free);
}
using DistPointsPtr = std::unique_ptr<STACK_OF(DIST_POINT), Deleter<freeDistPoints>>;
// X509_get1_ocsp() hands over a list that the caller must release with this function.
void freeStrings(STACK_OF(OPENSSL_STRING) * strings)
{
    X509_email_free(strings);
}
using StringsPtr = std::unique_ptr<STACK_OF(OPENSSL_STRING), Deleter<freeStrings>>;

X509Ptr parseCertificate(const QByteArray& der)
{
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr cert(d2i_X509(nullptr, &in, der.size()));
    // d2i_X509 moves the pointer past what it read. If it stops before the end, extra bytes follow
    // the certificate, and the input is refused as a whole.
    if (cert && in != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        cert.reset();
    return cert;
}

// Gives the first common name, or the whole subject when there is none or it cannot be converted.
QString nameOf(const X509* cert)
{
    const X509_NAME* subject = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
        unsigned char* utf8 = nullptr;
        // A negative length means failure, and then no buffer was allocated. On success the buffer
        // is ours to free.
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
        if (length >= 0) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
            OPENSSL_free(utf8);
            return shownText(name, 80);
        }
    }
    BioPtr out(BIO_new(BIO_s_mem()));
    // Without ESC_MSB, characters outside ASCII are printed as they are; with it, a Chinese name
    // would come out as backslash escapes.
    if (!out || X509_NAME_print_ex(out.get(), subject, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return QStringLiteral("?");
    char* data = nullptr;
    // The text belongs to the BIO and has no terminating NUL, so it is copied by length while the
    // BIO is alive.
    const long length = BIO_get_mem_data(out.get(), &data);
    return shownText(QString::fromUtf8(data, static_cast<qsizetype>(length)), 80);
}

bool isHttp(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString fromIa5(const ASN1_IA5STRING* text)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
}

// The http and https addresses of the certificate's CRL distribution
// points, in its order. An LDAP address is of no use to us.
QStringList crlAddresses(X509* cert)
{
    QStringList addresses;
    // Null when the certificate lacks the extension, which the loop condition turns into an empty
    // list.
    DistPointsPtr points(
        static_cast<STACK_OF(DIST_POINT)*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
    for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
        // The name is a union. Type 0 is a full name, the only kind that can hold a URI; type 1 is
        // a name relative to the CRL issuer and must not be read as fullname.
        if (!point->distpoint || point->distpoint->type != 0)
            continue;
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
            if (name->type == GEN_URI) {
                const QString address = fromIa5(name->d.uniformResourceIdentifier);
                // An address repeated in several distribution points is kept once, at its first
                // place, so a failing server is not asked twice.
                if (isHttp(address) && !addresses.contains(address))
                    addresses << address;
            }
        }
    }
    return addresses;
}

QStringList ocspAddresses(X509* cert)
{
    QStringList addresses;
    // These come from the certificate's Authority Information Access extension; null when it names
    // no responder.
    StringsPtr responders(X509_get1_ocsp(cert));
    for (int i = 0; responders && i < sk_OPENSSL_STRING_num(responders.get()); ++i) {
        const QString address = QString::fromLatin1(sk_OPENSSL_STRING_value(responders.get(), i));
        if (isHttp(address) && !addresses.contains(address))
            addresses << address;
    }
    return addresses;
}

QByteArray crlDer(const X509_CRL* crl)
{
    // The first call only measures. The second writes and moves its pointer, which is why it gets
    // a separate one and not the array's own.
    const int length = i2d_X509_CRL(crl, nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    return i2d_X509_CRL(crl, &out) == length ? der : QByteArray();
}

// One of the two is filled: der on success, error on failure. fetchRevocation() tells them apart
// by whether der is empty.
struct Fetched {
    QByteArray der;
    QString error;
};

// DER as served, or PEM as some CAs serve it; kept as DER either way.
Fetched fetchCrl(const QString& url, X509* issuer)
{
    Fetched result;
    const QString address = shownAddress(url);
    const HttpAnswer answer = httpGet(url, kMaxCrl);
    if (!answer.error.isEmpty()) {
        result.error = QStringLiteral("获取吊销列表出错：%1").arg(answer.error);
        return result;
    }
    CrlPtr crl;
    QByteArray der;
    // Trimming serves this test only; the body is parsed as received, since the PEM reader skips
    // blank lines before the header.
    if (answer.body.trimmed().startsWith("-----BEGIN")) {
        BioPtr in(BIO_new_mem_buf(answer.body.constData(), static_cast<int>(answer.body.size())));
        if (in)
            crl.reset(PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, nullptr));
        if (crl)
            der = crlDer(crl.get());
    } else {
        const auto* in = reinterpret_cast<const unsigned char*>(answer.body.constData());
        crl.reset(d2i_X509_CRL(nullptr, &in, answer.body.size()));
        // A body with bytes after the list leaves der empty although crl is set, so the check
        // below goes by der and not by crl.
        if (crl && in == reinterpret_cast<const unsigned char*>(answer.body.constData()) + answer.body.size())
            der = answer.body;
    }
    if (der.isEmpty()) {
        result.error = QStringLiteral("“%1”给出的不是证书吊销列表").arg(address);
        return result;
    }
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    // Both must match: the name ties the list to this issuer, and the signature shows that the
    // issuer's key made it. The key is borrowed from the certificate and is not freed here.
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuer)) != 0 || !key
        || X509_CRL_verify(crl.get(), key) != 1) {
        result.error = QStringLiteral("“%1”给出的吊销列表不是由“%2”签发的").arg(address, nameOf(issuer));
        return result;
    }
    result.der = der;
    return result;
}

QString ocspStatusName(int status)
{
    switch (status) {
    case OCSP_RESPONSE_STATUS_MALFORMEDREQUEST:
        return QStringLiteral("请求格式错误");
    case OCSP_RESPONSE_STATUS_INTERNALERROR:
        return QStringLiteral("服务内部错误");
    case OCSP_RESPONSE_STATUS_TRYLATER:
        return QStringLiteral("稍后再试");
    case OCSP_RESPONSE_STATUS_SIGREQUIRED:
        return QStringLiteral("要求请求带签名");
    case OCSP_RESPONSE_STATUS_UNAUTHORIZED:
        return QStringLiteral("无权应答");
    default:
        return QStringLiteral("状态 %1").arg(status);
    }
}

Fetched fetchOcsp(const QString& url, X509* cert, X509* issuer)
{
    Fetched result;
    const QString address = shownAddress(url);
    OcspRequestPtr request(OCSP_REQUEST_new());
    // The id is made from hashes of the issuer's name and key plus the certificate's serial
    // number, so no request can be built without the issuer.
    OcspIdPtr id(OCSP_cert_to_id(nullptr, cert, issuer));
    // OCSP_request_add0_id() takes ownership of what it is given, while id is needed again below
    // to search the answer. Hence the copy goes into the request.
    OcspIdPtr requestId(id ? OCSP_CERTID_dup(id.get()) : nullptr);
    QByteArray requestDer;
    // On failure the copy still belongs to requestId, which frees it; releasing it before the call
    // succeeds would leak it.
    if (request && requestId && OCSP_request_add0_id(request.get(), requestId.get())) {
        requestId.release(); // the request owns it now
        const int length = i2d_OCSP_REQUEST(request.get(), nullptr);
        if (length > 0) {
            requestDer.resize(length);
            auto* out = reinterpret_cast<unsigned char*>(requestDer.data());
            if (i2d_OCSP_REQUEST(request.get(), &out) != length)
                requestDer.clear();
        }
    }
    if (requestDer.isEmpty()) {
        result.error = QStringLiteral("无法生成发往 OCSP 服务“%1”的请求").arg(address);
        return result;
    }

    const HttpAnswer answer = httpPost(url, requestDer, "application/ocsp-request", kMaxOcsp);
    if (!answer.error.isEmpty()) {
        result.error = QStringLiteral("OCSP 服务出错：%1").arg(answer.error);
        return result;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(answer.body.constData());
    OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &in, answer.body.size()));
    // The answer must be one OCSP response and nothing more, because the body is later kept byte
    // for byte.
    if (!response || in != reinterpret_cast<const unsigned char*>(answer.body.constData()) + answer.body.size()) {
        result.error = QStringLiteral("OCSP 服务“%1”的应答不是 OCSP 应答").arg(address);
        return result;
    }
    const int status = OCSP_response_status(response.get());
    if (status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        result.error = QStringLiteral("OCSP 服务“%1”没有给出应答（%2）").arg(address, ocspStatusName(status));
        return result;
    }
    // A successful answer about some other certificate is no use to the
    // reader of the signature.
    OcspBasicPtr basic(OCSP_response_get1_basic(response.get()));
    // The search starts at the first entry when given -1, and a negative result means no entry has
    // this id.
    if (!basic || OCSP_resp_find(basic.get(), id.get(), -1) < 0) {
        result.error = QStringLiteral("OCSP 服务“%1”的应答没有说到证书“%2”").arg(address, nameOf(cert));
        return result;
    }
    // The complete response is kept, not just the basic part that was examined.
    result.der = answer.body;
    return result;
}

void keepOnce(std::vector<QByteArray>& list, const QByteArray& der)
{
    // Two certificates from one CA often name the same list; if the downloads are byte for byte
    // equal, one copy is stored.
    if (std::find(list.begin(), list.end(), der) == list.end())
        list.push_back(der);
}

} // namespace

RevocationData fetchRevocation(const std::vector<QByteArray>& chain)
{
    RevocationData data;
    std::vector<X509Ptr> certs;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // Everything is parsed before the first download, so an unreadable certificate ends the
        // call with no data fetched. The message counts from 1: a bad chain[0] is reported as
        // certificate 1.
        certs.push_back(parseCertificate(chain[i]));
        if (!certs.back()) {
            data.error = QStringLiteral("证书链中的第 %1 张证书无法读取").arg(i + 1);
            return data;
        }
    }
    for (const X509Ptr& cert : certs) {
        // A self-signed certificate has no issuer above it that could vouch for its status.
        if (X509_get_extension_flags(cert.get()) & EXFLAG_SS)
            continue;
        const QStringList crls = crlAddresses(cert.get());
        // Responders are looked up only when there is no http or https CRL address. The same test
        // on crls picks the addresses, the fetch function and the result list below, and these
        // must agree.
        const QStringList responders = crls.isEmpty() ? ocspAddresses(cert.get()) : QStringList();
        if (crls.isEmpty() && responders.isEmpty())
            continue;

        X509* issuer = nullptr;
        // The whole chain is searched, so its order does not matter. For leaf, intermediate and
        // root, the leaf finds the intermediate and the intermediate finds the root. The pointer
        // is borrowed from certs, which no longer changes.
        for (const X509Ptr& candidate : certs) {
            if (candidate != cert && X509_check_issued(candidate.get(), cert.get()) == X509_V_OK) {
                issuer = candidate.get();
                break;
            }
        }
        if (!issuer) {
            if (data.error.isEmpty())
                data.error
                    = QStringLiteral("证书“%1”的签发者不在证书链中，无法核对它的吊销信息").arg(nameOf(cert.get()));
            continue;
        }

        // The first address that gives good data wins; when none does, the
        // first one's complaint is the one to show.
        QString firstError;
        QByteArray found;
        // With three addresses where the first fails and the second succeeds, the third is not
        // asked and the first one's error is dropped.
        for (const QString& url : crls.isEmpty() ? responders : crls) {
            const Fetched fetched = crls.isEmpty() ? fetchOcsp(url, cert.get(), issuer) : fetchCrl(url, issuer);
            if (!fetched.der.isEmpty()) {
                found = fetched.der;
                break;
            }
            if (firstError.isEmpty())
                firstError = fetched.error;
        }
        // What the other certificates name is still fetched: the first
        // failure is reported, the rest of the data is not thrown away.
        if (found.isEmpty()) {
            if (data.error.isEmpty())
                data.error = firstError;
            continue;
        }
        keepOnce(crls.isEmpty() ? data.ocspResponses : data.crls, found);
    }
    return data;
}

} // namespace chopmark::sign
