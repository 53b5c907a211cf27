/*
 * Builds a DER time-stamp request for a digest of the caller's data, posts it, and hands back the
 * token from the answer once status, imprint and nonce have been checked. requestTimestamp runs
 * the steps in order and keeps the digest and nonce it sent, because the answer is compared with
 * both. A step that fails ends the call with a result that carries only an error text. The token
 * is cut from the raw answer bytes when they allow it and encoded again from the parsed form
 * otherwise.
 */
#include "timestamp_client.h"

#include "http_fetch.h"
#include "shown_text.h"

#include <QStringList>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>

namespace chopmark::sign {

namespace {

constexpr long long kMaxAnswer = 1024 * 1024;

// The free function is a template argument, so the deleter holds no state and a unique_ptr needs
// no function pointer passed at construction.
template<auto Free> struct Deleter {
    template<typename T> void operator()(T* p) const { Free(p); }
};
using TsReqPtr = std::unique_ptr<TS_REQ, Deleter<TS_REQ_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, Deleter<TS_RESP_free>>;
using ImprintPtr = std::unique_ptr<TS_MSG_IMPRINT, Deleter<TS_MSG_IMPRINT_free>>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

TimestampToken failed(QString error)
{
    TimestampToken result;
    result.error = std::move(error);
    return result;
}

// Empty means that hashing failed. Even empty data has a 32-byte digest, so the caller can tell
// the two apart with isEmpty().
QByteArray sha256(const QByteArray& data)
{
    QByteArray digest(32, '\0');
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(digest.data()),
            &length, EVP_sha256(), nullptr)
            != 1
        || length != 32)
        return {};
    return digest;
}

// 64 bits: enough that an answer replayed from an earlier request is never
// taken for this one.
IntegerPtr randomNonce()
{
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return nullptr;
    // BN_bin2bn reads the bytes as an unsigned big-endian number, so the nonce is never negative.
    BignumPtr number(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return IntegerPtr(number ? BN_to_ASN1_INTEGER(number.get(), nullptr) : nullptr);
}

// Returns the DER request, or empty when any OpenSSL call fails. The TS set functions copy what
// they are given, so imprint and algorithm stay owned by the pointers here and the nonce by the
// caller.
QByteArray buildRequest(const QByteArray& digest, const ASN1_INTEGER* nonce)
{
    TsReqPtr request(TS_REQ_new());
    ImprintPtr imprint(TS_MSG_IMPRINT_new());
    AlgorPtr algorithm(X509_ALGOR_new());
    if (!request || !imprint || !algorithm)
        return {};
    X509_ALGOR_set_md(algorithm.get(), EVP_sha256());
    // TS_MSG_IMPRINT_set_msg takes a non-const pointer, which the const digest cannot give.
    QByteArray mutableDigest = digest;
    if (TS_REQ_set_version(request.get(), 1) != 1 || TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1
        || TS_MSG_IMPRINT_set_msg(imprint.get(), reinterpret_cast<unsigned char*>(mutableDigest.data()),
               static_cast<int>(mutableDigest.size()))
            != 1
        || TS_REQ_set_msg_imprint(request.get(), imprint.get()) != 1 || TS_REQ_set_nonce(request.get(), nonce) != 1
        || TS_REQ_set_cert_req(request.get(), 1) != 1)
        return {};
    // The first call only measures. The second writes and moves its pointer past the end, hence
    // the separate variable out.
    const int length = i2d_TS_REQ(request.get(), nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    return i2d_TS_REQ(request.get(), &out) == length ? der : QByteArray();
}

// Only refusal() calls this, after both granted statuses have been ruled out, so they have no case
// here. An unlisted number is shown as it is.
QString statusName(long status)
{
    switch (status) {
    case TS_STATUS_REJECTION:
        return QStringLiteral("拒绝");
    case TS_STATUS_WAITING:
        return QStringLiteral("稍后再试");
    case TS_STATUS_REVOCATION_WARNING:
        return QStringLiteral("证书即将被吊销");
    case TS_STATUS_REVOCATION_NOTIFICATION:
        return QStringLiteral("证书已被吊销");
    default:
        return QStringLiteral("未知状态 %1").arg(status);
    }
}

// A bit beyond the end of the string reads as 0, so a short bit string is fine. Set bits that are
// not in the table are left out, and null gives an empty list.
QStringList failureNames(const ASN1_BIT_STRING* bits)
{
    static const struct {
        int bit;
        const char16_t* name;
    } names[] = {
        { TS_INFO_BAD_ALG, u"不支持的摘要算法" },
        { TS_INFO_BAD_REQUEST, u"请求不被接受" },
        { TS_INFO_BAD_DATA_FORMAT, u"数据格式错误" },
        { TS_INFO_TIME_NOT_AVAILABLE, u"时间来源不可用" },
        { TS_INFO_UNACCEPTED_POLICY, u"不接受所请求的策略" },
        { TS_INFO_UNACCEPTED_EXTENSION, u"不接受所请求的扩展" },
        { TS_INFO_ADD_INFO_NOT_AVAILABLE, u"附加信息不可用" },
        { TS_INFO_SYSTEM_FAILURE, u"服务内部故障" },
    };
    QStringList found;
    if (!bits)
        return found;
    for (const auto& entry : names) {
        if (ASN1_BIT_STRING_get_bit(bits, entry.bit))
            found << QString::fromUtf16(entry.name);
    }
    return found;
}

// The token exactly as the TSA sent it (TimeStampResp is a SEQUENCE of the
// status and the token): encoding the parsed token again could reorder what
// a TSA did not encode in canonical DER and so break its signature. Empty
// when the answer used indefinite lengths; the caller encodes it then.
QByteArray tokenAsSent(const QByteArray& response)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(response.constData());
    const unsigned char* p = begin;
    long length = 0;
    int tag = 0;
    int cls = 0;
    // ASN1_get_object moves p from the header to the contents. In its result 0x80 marks an error,
    // including a length that runs past left, and 0x01 an indefinite length.
    const auto definite = [&](long left) {
        const int flags = ASN1_get_object(&p, &length, &tag, &cls, left);
        return (flags & 0x80) == 0 && (flags & 0x01) == 0;
    };
    if (!definite(response.size()) || tag != V_ASN1_SEQUENCE)
        return {};
    // With an outer length of 10 and a 2-byte header, end is offset 12. A status of 30 03 02 01 00
    // fills offsets 2 to 6, so the token starts at 7; if its header gives length 3, its contents
    // run from 9 to 12, which matches end, and bytes 7 to 11 are returned.
    const unsigned char* end = p + length;
    if (!definite(end - p)) // the status
        return {};
    p += length;
    const unsigned char* token = p;
    // The token must be there and must be the last element. From here p is past the token's
    // header, which is why its start was saved first.
    if (p >= end || !definite(end - p) || p + length != end)
        return {};
    return QByteArray(reinterpret_cast<const char*>(token), end - token);
}

QString refusal(const TS_STATUS_INFO* info, long status, const QString& address)
{
    QString why = QStringLiteral("状态：%1").arg(statusName(status));
    const QStringList failures = failureNames(TS_STATUS_INFO_get0_failure_info(info));
    if (!failures.isEmpty())
        why += QStringLiteral("；原因：%1").arg(failures.join(QStringLiteral("、")));
    QStringList texts;
    if (const STACK_OF(ASN1_UTF8STRING)* text = TS_STATUS_INFO_get0_text(info)) {
        for (int i = 0; i < sk_ASN1_UTF8STRING_num(text); ++i) {
            const ASN1_UTF8STRING* line = sk_ASN1_UTF8STRING_value(text, i);
            texts << QString::fromUtf8(
                reinterpret_cast<const char*>(ASN1_STRING_get0_data(line)), ASN1_STRING_length(line));
        }
    }
    if (!texts.isEmpty())
        why += QStringLiteral("；说明：“%1”").arg(shownText(texts.join(QLatin1Char(' ')), 120));
    // Both values go in with one arg call, so a "%2" inside the address is not taken for a
    // placeholder.
    return QStringLiteral("时间戳服务“%1”拒绝了请求（%2）").arg(address, why);
}

} // namespace

TimestampToken requestTimestamp(const QString& url, const QByteArray& data)
{
    const QString address = shownAddress(url);
    const QByteArray digest = sha256(data);
    IntegerPtr nonce = randomNonce();
    // A missing digest or nonce also ends as an empty request, so the one check below covers all
    // three failures.
    const QByteArray request = digest.isEmpty() || !nonce ? QByteArray() : buildRequest(digest, nonce.get());
    if (request.isEmpty())
        return failed(QStringLiteral("无法生成发往时间戳服务“%1”的请求").arg(address));

    const HttpAnswer answer = httpPost(url, request, "application/timestamp-query", kMaxAnswer);
    if (!answer.error.isEmpty())
        return failed(QStringLiteral("时间戳服务出错：%1").arg(answer.error));

    const auto* in = reinterpret_cast<const unsigned char*>(answer.body.constData());
    // d2i_TS_RESP also refuses a granted answer without a token, and a
    // token that is not signed data over a TSTInfo.
    TsRespPtr response(d2i_TS_RESP(nullptr, &in, answer.body.size()));
    // Parsing moves in past what it consumed; bytes left over after the response make the answer
    // invalid.
    if (!response || in != reinterpret_cast<const unsigned char*>(answer.body.constData()) + answer.body.size())
        return failed(QStringLiteral("时间戳服务“%1”的应答不是时间戳应答").arg(address));

    const TS_STATUS_INFO* info = TS_RESP_get_status_info(response.get());
    const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(info));
    if (status != TS_STATUS_GRANTED && status != TS_STATUS_GRANTED_WITH_MODS)
        return failed(refusal(info, status, address));

    // Both pointers belong to response: they must not be freed here and are valid only as long as
    // it lives.
    PKCS7* token = TS_RESP_get_token(response.get());
    TS_TST_INFO* tstInfo = TS_RESP_get_tst_info(response.get());
    if (!token || !tstInfo)
        return failed(QStringLiteral("时间戳服务“%1”的应答里没有时间戳").arg(address));

    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tstInfo);
    const ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    const ASN1_OCTET_STRING* stamped = TS_MSG_IMPRINT_get_msg(imprint);
    // The length is compared before the bytes, since the comparison reads digest.size() bytes from
    // the stamped value. A 20-byte imprint stops at the length.
    if (OBJ_obj2nid(algorithm) != NID_sha256 || !stamped || ASN1_STRING_length(stamped) != digest.size()
        || CRYPTO_memcmp(ASN1_STRING_get0_data(stamped), digest.constData(), static_cast<size_t>(digest.size())) != 0)
        return failed(QStringLiteral("时间戳服务“%1”给出的时间戳不是针对所请求的数据").arg(address));
    // The request always carries a nonce, so an answer without one is refused like one with a
    // different value.
    const ASN1_INTEGER* echoed = TS_TST_INFO_get_nonce(tstInfo);
    if (!echoed || ASN1_INTEGER_cmp(echoed, nonce.get()) != 0)
        return failed(QStringLiteral("时间戳服务“%1”的应答与本次请求的随机数不符").arg(address));

    TimestampToken result;
    result.token = tokenAsSent(answer.body);
    if (result.token.isEmpty()) {
        // Reached when the answer's bytes could not be cut. A failed or inconsistent encoding
        // leaves the token empty, which the check below turns into an error.
        const int length = i2d_PKCS7(token, nullptr);
        if (length > 0) {
            result.token.resize(length);
            auto* out = reinterpret_cast<unsigned char*>(result.token.data());
            if (i2d_PKCS7(token, &out) != length)
                result.token.clear();
        }
    }
    if (result.token.isEmpty())
        result.error = QStringLiteral("时间戳服务“%1”的时间戳无法编码").arg(address);
    return result;
}

} // namespace chopmark::sign
