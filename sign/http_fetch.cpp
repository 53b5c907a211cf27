/*
 * Fetches a URL over HTTP with a libcurl that is loaded at first use. httpGet and httpPost both go
 * through fetch, which checks the scheme, gets the library, sets up one handle for this request
 * and runs it to its end in the calling thread. The answer arrives in chunks at keep, which
 * gathers them in a Sink up to the size limit. Curl's error codes and HTTP statuses from 300 up
 * become a message in the answer, whose body is then left empty.
 */
#include "http_fetch.h"

#include "shown_text.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>

namespace chopmark::sign {

namespace {

// These are long because curl_easy_setopt is variadic: it reads a long for such options and
// nothing converts an int on the way.
constexpr long kTotalSeconds = 30;
constexpr long kConnectSeconds = 10;
constexpr long kMaxRedirects = 3;

// libcurl is loaded when a time-stamp or revocation data is first fetched,
// not with the program: it brings some fifteen libraries of its own (TLS,
// Kerberos, LDAP, SSH) that every other command would load for nothing.
struct Curl {
    // Each pointer repeats the signature of the libcurl function it stands for. They may be called
    // only when loaded is true.
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    bool loaded = false;
};

// The pointer type comes from the field passed in, so the compiler cannot notice a name paired
// with the wrong field.
template<typename Function> bool resolve(void* library, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(dlsym(library, name));
    return into != nullptr;
}

Curl loadCurl()
{
    Curl curl;
    // Never closed: the process keeps it, as it would a linked library.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return curl;
    // Stops at the first symbol not found, which leaves loaded false and the remaining pointers
    // null.
    curl.loaded = resolve(library, "curl_global_init", curl.globalInit)
        && resolve(library, "curl_easy_init", curl.easyInit) && resolve(library, "curl_easy_cleanup", curl.easyCleanup)
        && resolve(library, "curl_easy_setopt", curl.easySetopt)
        && resolve(library, "curl_easy_perform", curl.easyPerform)
        && resolve(library, "curl_easy_getinfo", curl.easyGetinfo)
        && resolve(library, "curl_slist_append", curl.slistAppend)
        && resolve(library, "curl_slist_free_all", curl.slistFreeAll);
    // Once per process, and thread-safe as the caller's local static's
    // initialisation is. (std::call_once would need the dynamic loader's TLS
    // entry point, a library the package does not name.)
    if (curl.loaded)
        curl.globalInit(CURL_GLOBAL_DEFAULT);
    return curl;
}

// The first call loads the library and later ones reuse the result, a failed load included: it is
// not tried again in this process.
const Curl& curlLibrary()
{
    static const Curl curl = loadCurl();
    return curl;
}

// unique_ptr calls its deleter only for a non-null pointer, and such a pointer can only have come
// from a loaded library, so easyCleanup is set here.
struct CurlDeleter {
    void operator()(CURL* curl) const { curlLibrary().easyCleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curlLibrary().slistFreeAll(list); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// What keep and fetch share during one transfer. tooBig lets failure tell a stop at the limit from
// other write errors.
struct Sink {
    QByteArray body;
    long long maxBytes = 0;
    bool tooBig = false;
};

// Curl calls this for each chunk it receives. The size is checked before appending, so body never
// grows past maxBytes: with a limit of 100 and 90 bytes held, a chunk of 20 sets tooBig and is
// dropped whole.
size_t keep(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<Sink*>(userdata);
    const size_t bytes = size * count;
    if (static_cast<long long>(sink->body.size()) + static_cast<long long>(bytes) > sink->maxBytes) {
        sink->tooBig = true;
        return 0; // anything but bytes makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

bool isHttp(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// A proxy in the environment is honoured as curl does, but never for the
// machine itself: a loopback responder behind a proxy is never meant.
QByteArray noProxyList()
{
    // The option set from this list replaces the environment variable inside curl, so the user's
    // own entries have to be carried over. The lower-case name wins when both are set.
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty())
        list = qgetenv("NO_PROXY");
    // Curl takes "*" as "no proxy for any host" only when it stands alone, so nothing may be added
    // to it.
    if (list.trimmed() == "*")
        return list;
    if (!list.isEmpty())
        list += ',';
    return list + "localhost,127.0.0.1,::1";
}

QString failure(CURLcode code, const Sink& sink, const QString& address)
{
    switch (code) {
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
        // CURLE_FILESIZE_EXCEEDED can come from the announced size, before keep has seen a byte,
        // so tooBig may still be false. A write error without tooBig falls through to the general
        // message.
        if (sink.tooBig || code == CURLE_FILESIZE_EXCEEDED)
            return QStringLiteral("“%1”的应答超过了 %2 字节，已停止接收").arg(address).arg(sink.maxBytes);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("“%1”在 %2 秒内没有应答完").arg(address).arg(kTotalSeconds);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("找不到“%1”的主机").arg(address);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("连不上“%1”").arg(address);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("“%1”转向了 http 或 https 以外的地址，已拒绝").arg(address);
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("“%1”转向超过 %2 次，已停止").arg(address).arg(kMaxRedirects);
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("“%1”不是有效的地址").arg(address);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("与“%1”建立安全连接失败（服务器证书不受信任或连接被中断）").arg(address);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QStringLiteral("“%1”中断了连接").arg(address);
    default:
        break;
    }
    return QStringLiteral("从“%1”获取失败（curl 错误 %2）").arg(address).arg(int(code));
}

HttpAnswer fetch(const QString& url, const QByteArray* postBody, const QByteArray& contentType, long long maxBytes)
{
    HttpAnswer answer;
    // Only for the messages; the request itself uses url.
    const QString address = shownAddress(url);
    if (!isHttp(url)) {
        answer.error = QStringLiteral("“%1”不是 http 或 https 地址").arg(address);
        return answer;
    }
    const Curl& lib = curlLibrary();
    if (!lib.loaded) {
        answer.error = QStringLiteral("无法从“%1”获取：libcurl 无法载入（请安装 libcurl4）").arg(address);
        return answer;
    }
    CurlPtr curl(lib.easyInit());
    if (!curl) {
        answer.error = QStringLiteral("无法为“%1”建立连接（内存不足）").arg(address);
        return answer;
    }
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray noProxy = noProxyList();
    // Curl holds plain pointers to the sink, the header list and the POST body, so all three must
    // outlive easyPerform.
    Sink sink;
    sink.maxBytes = maxBytes;
    SlistPtr headers;
    const QByteArray contentTypeHeader = "Content-Type: " + contentType;

    CURL* c = curl.get();
    lib.easySetopt(c, CURLOPT_URL, urlBytes.constData());
    lib.easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib.easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easySetopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    lib.easySetopt(c, CURLOPT_TIMEOUT, kTotalSeconds);
    lib.easySetopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    // Keeps curl from using signals for its timeouts, which would affect the whole process.
    lib.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(c, CURLOPT_NOPROXY, noProxy.constData());
    lib.easySetopt(c, CURLOPT_USERAGENT, "chopmark");
    // Refuses an answer whose announced size is too large; keep catches one that announces none.
    lib.easySetopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    lib.easySetopt(c, CURLOPT_WRITEFUNCTION, keep);
    lib.easySetopt(c, CURLOPT_WRITEDATA, &sink);
    if (postBody) {
        // Appending to a null list creates it. The second append returns the same list head, so
        // more only tells whether it worked, and headers goes on owning the list.
        headers.reset(lib.slistAppend(nullptr, contentTypeHeader.constData()));
        // Waiting for "100 Continue" only slows small requests down.
        curl_slist* more = headers ? lib.slistAppend(headers.get(), "Expect:") : nullptr;
        if (!more) {
            answer.error = QStringLiteral("无法为“%1”建立连接（内存不足）").arg(address);
            return answer;
        }
        lib.easySetopt(c, CURLOPT_HTTPHEADER, headers.get());
        lib.easySetopt(c, CURLOPT_POSTFIELDS, postBody->constData());
        // The explicit size is needed because a binary body may contain zero bytes, at which curl
        // would otherwise stop counting.
        lib.easySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    }

    const CURLcode code = lib.easyPerform(c);
    // An HTTP error status still counts as CURLE_OK here, as the transfer itself worked; the
    // status is looked at separately below.
    if (code != CURLE_OK) {
        answer.error = failure(code, sink, address);
        return answer;
    }
    long status = 0;
    lib.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        answer.error = QStringLiteral("“%1”应答了 HTTP 错误 %2").arg(address).arg(status);
        return answer;
    }
    // Redirects are followed by curl, so a 3xx status left at the end is one it could not follow.
    if (status >= 300) {
        answer.error = QStringLiteral("“%1”应答了 HTTP %2 却没有给出可转向的地址").arg(address).arg(status);
        return answer;
    }
    answer.body = std::move(sink.body);
    return answer;
}

} // namespace

HttpAnswer httpGet(const QString& url, long long maxBytes)
{
    return fetch(url, nullptr, {}, maxBytes);
}

// A non-null body pointer is what makes fetch send a POST, so an empty body is still posted.
HttpAnswer httpPost(const QString& url, const QByteArray& body, const QByteArray& contentType, long long maxBytes)
{
    return fetch(url, &body, contentType, maxBytes);
}

} // namespace chopmark::sign
