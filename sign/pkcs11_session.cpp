/*
 * Opens a logged-in PKCS#11 session on a token chosen by its label, and closes it without
 * disturbing the process's other sessions on the same module or token. open() loads the module,
 * counts itself as a user, picks the slot, reads the mechanism list, opens the session and logs
 * in; the destructor undoes this in reverse, going by how far the object got. A process-wide
 * registry, guarded by one mutex, counts users and logins so that the last session out ends what
 * was started. find() and attribute() read token objects through the open session.
 */
#include "pkcs11_session.h"

#include "shown_text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <openssl/crypto.h>

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace chopmark::sign {

namespace {

// PKCS#11 keeps initialisation per process and the login per token and
// process, so both are counted across the sessions this process holds.
struct ModuleUse {
    // Sessions counted in by open() and not yet destroyed. The first one in initialises the
    // module, the last one out erases the entry.
    int users = 0;
    bool finalise = false; // we initialised it, so we end it
    // Sessions per slot that share the user login. With two on slot 3 the count is 2: the first
    // destructor takes it to 1 and leaves the login alone, the second takes it to 0 and logs out.
    std::map<CK_SLOT_ID, int> logins;
};

// Held around each use of registry() and around the initialise, login, logout and finalise calls
// that go with a count, so that the count and the module's state change as one step.
std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

// Sessions whose modules hand out the same function list pointer share one entry. Callers hold
// registryLock().
std::map<CK_FUNCTION_LIST*, ModuleUse>& registry()
{
    static std::map<CK_FUNCTION_LIST*, ModuleUse> uses;
    return uses;
}

QString quoted(const QString& text)
{
    return QStringLiteral("“%1”").arg(shownText(text));
}

// Labels are fixed-width fields padded with spaces (a few modules pad with
// NULs instead).
QString paddedText(const unsigned char* field, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(field), static_cast<qsizetype>(size));
    // Only the end is stripped: a 32-byte field holding "UKey" and 28 spaces gives "UKey", while
    // "My Key" keeps its inner space.
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

// The token name comes in already quoted, so the messages put no quotation marks around it.
QString loginProblem(CK_RV rv, const QString& token)
{
    switch (rv) {
    case CKR_PIN_INCORRECT:
        return QStringLiteral("令牌%1的 PIN 不对").arg(token);
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
        return QStringLiteral("令牌%1的 PIN 不对（长度或字符不合要求）").arg(token);
    case CKR_PIN_LOCKED:
        return QStringLiteral("令牌%1的 PIN 已被锁定，须用管理员 PIN（SO PIN）解锁").arg(token);
    case CKR_PIN_EXPIRED:
        return QStringLiteral("令牌%1的 PIN 已过期，请先修改 PIN").arg(token);
    case CKR_USER_PIN_NOT_INITIALIZED:
        return QStringLiteral("令牌%1还没有设置用户 PIN").arg(token);
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_PRESENT:
        return QStringLiteral("令牌%1已被拔出").arg(token);
    default:
        // Both texts go into one arg() call: with two chained calls, a label containing "%2" would
        // itself be replaced by the error name.
        return QStringLiteral("无法登录令牌%1（%2）").arg(token, pkcs11ReturnName(rv));
    }
}

} // namespace

QString pkcs11ReturnName(CK_RV rv)
{
    struct Named {
        CK_RV rv;
        const char* name;
    };
    static constexpr Named names[] = {
        { CKR_HOST_MEMORY, "CKR_HOST_MEMORY" },
        { CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR" },
        { CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED" },
        { CKR_ARGUMENTS_BAD, "CKR_ARGUMENTS_BAD" },
        { CKR_CANT_LOCK, "CKR_CANT_LOCK" },
        { CKR_DATA_LEN_RANGE, "CKR_DATA_LEN_RANGE" },
        { CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR" },
        { CKR_DEVICE_MEMORY, "CKR_DEVICE_MEMORY" },
        { CKR_DEVICE_REMOVED, "CKR_DEVICE_REMOVED" },
        { CKR_FUNCTION_NOT_SUPPORTED, "CKR_FUNCTION_NOT_SUPPORTED" },
        { CKR_KEY_TYPE_INCONSISTENT, "CKR_KEY_TYPE_INCONSISTENT" },
        { CKR_KEY_FUNCTION_NOT_PERMITTED, "CKR_KEY_FUNCTION_NOT_PERMITTED" },
        { CKR_MECHANISM_INVALID, "CKR_MECHANISM_INVALID" },
        { CKR_OPERATION_ACTIVE, "CKR_OPERATION_ACTIVE" },
        { CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT" },
        { CKR_PIN_INVALID, "CKR_PIN_INVALID" },
        { CKR_PIN_LEN_RANGE, "CKR_PIN_LEN_RANGE" },
        { CKR_PIN_EXPIRED, "CKR_PIN_EXPIRED" },
        { CKR_PIN_LOCKED, "CKR_PIN_LOCKED" },
        { CKR_SESSION_CLOSED, "CKR_SESSION_CLOSED" },
        { CKR_SESSION_COUNT, "CKR_SESSION_COUNT" },
        { CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID" },
        { CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT" },
        { CKR_TOKEN_NOT_RECOGNIZED, "CKR_TOKEN_NOT_RECOGNIZED" },
        { CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN" },
        { CKR_USER_PIN_NOT_INITIALIZED, "CKR_USER_PIN_NOT_INITIALIZED" },
        { CKR_USER_TYPE_INVALID, "CKR_USER_TYPE_INVALID" },
        { CKR_BUFFER_TOO_SMALL, "CKR_BUFFER_TOO_SMALL" },
        { CKR_CRYPTOKI_NOT_INITIALIZED, "CKR_CRYPTOKI_NOT_INITIALIZED" },
    };
    for (const Named& named : names) {
        if (named.rv == rv)
            return QString::fromLatin1(named.name);
    }
    // Vendor codes end up here, for example 0x80000001 as "0x80000001". CKR_OK is not in the table
    // either and reads "0x0", as when a module reports success but gives no function list.
    return QStringLiteral("0x%1").arg(rv, 0, 16);
}

Pkcs11Session::Opened Pkcs11Session::open(const QString& module, const QString& tokenLabel, const QByteArray& pin)
{
    // A refusal after the session object exists also destroys that object, so the destructor must
    // cope with every half-built state below.
    const auto refused = [](const QString& error) { return Opened { nullptr, error }; };
    const QString shownModule = quoted(module);
    if (module.isEmpty())
        return refused(QStringLiteral("没有给出令牌的 PKCS#11 模块"));
    // A bare name is looked up by the loader in the library directories.
    if (module.contains(QLatin1Char('/')) && !QFileInfo::exists(module))
        return refused(QStringLiteral("找不到 PKCS#11 模块%1").arg(shownModule));

    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<Pkcs11Session> session(new Pkcs11Session);
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call, and RTLD_LOCAL
    // keeps the module's symbols from serving other libraries. Each successful dlopen is matched
    // by one dlclose in the destructor.
    session->library_ = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    if (session->library_ == nullptr) {
        const char* error = dlerror();
        QString why = QString::fromLocal8Bit(error ? error : "?");
        // The loader names the file again in front of its reason.
        const QString named = module + QStringLiteral(": ");
        if (why.startsWith(named))
            why.remove(0, named.size());
        return refused(QStringLiteral("无法载入 PKCS#11 模块%1（%2）").arg(shownModule, shownText(why)));
    }
    const auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(session->library_, "C_GetFunctionList"));
    if (getFunctionList == nullptr)
        return refused(QStringLiteral("%1不是 PKCS#11 模块（其中没有 C_GetFunctionList）").arg(shownModule));
    CK_FUNCTION_LIST* functions = nullptr;
    CK_RV rv = getFunctionList(&functions);
    if (rv != CKR_OK || functions == nullptr)
        return refused(QStringLiteral("%1不是可用的 PKCS#11 模块（%2）").arg(shownModule, pkcs11ReturnName(rv)));
    session->functions_ = functions;

    {
        // The guard's scope ends before the session is destroyed on a refusal. The destructor
        // takes the same non-recursive mutex, so widening this scope to the whole function would
        // deadlock.
        const std::lock_guard lock(registryLock());
        ModuleUse& use = registry()[functions];
        if (use.users == 0) {
            CK_C_INITIALIZE_ARGS arguments {};
            arguments.flags = CKF_OS_LOCKING_OK;
            rv = functions->C_Initialize(&arguments);
            // A module that cannot lock on its own is used from one thread
            // at a time anyway.
            if (rv == CKR_CANT_LOCK)
                rv = functions->C_Initialize(nullptr);
            if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
                // Looking the module up created an entry with no users; it is taken out again.
                // initialised_ is still false, so the destructor leaves the registry alone.
                registry().erase(functions);
                return refused(QStringLiteral("PKCS#11 模块%1无法初始化（%2）").arg(shownModule, pkcs11ReturnName(rv)));
            }
            // Someone else in this process (NSS, p11-kit) initialised it: it
            // is theirs to end.
            use.finalise = rv == CKR_OK;
        }
        // The count and the flag change together: the destructor gives back a use exactly when the
        // flag is set.
        ++use.users;
        session->initialised_ = true;
    }

    std::vector<CK_SLOT_ID> slotIds;
    // The first call asks for the number of slots, the second fills the list. A token plugged in
    // between can make the buffer too small, and then both calls are repeated.
    for (;;) {
        CK_ULONG count = 0;
        rv = functions->C_GetSlotList(CK_TRUE, nullptr, &count);
        if (rv != CKR_OK)
            break;
        slotIds.resize(count);
        rv = functions->C_GetSlotList(CK_TRUE, slotIds.data(), &count);
        if (rv != CKR_BUFFER_TOO_SMALL) {
            slotIds.resize(rv == CKR_OK ? count : 0);
            break;
        }
    }
    if (rv != CKR_OK)
        return refused(QStringLiteral("无法列出 PKCS#11 模块%1的令牌（%2）").arg(shownModule, pkcs11ReturnName(rv)));
    QStringList labelsFound;
    // The label read from the token has lost its padding, so blanks around the requested one must
    // go too: "UKey " finds "UKey".
    const QString wanted = tokenLabel.trimmed();
    std::optional<CK_TOKEN_INFO> token;
    for (const CK_SLOT_ID slot : slotIds) {
        CK_TOKEN_INFO info {};
        // A blank token (as SoftHSM always offers one) has no label yet.
        if (functions->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
            continue;
        const QString label = paddedText(info.label, sizeof info.label);
        if (label == wanted) {
            token = info;
            session->slot_ = slot;
            session->tokenLabel_ = label;
            break;
        }
        labelsFound << quoted(label);
    }
    if (!token) {
        if (labelsFound.isEmpty())
            return refused(
                QStringLiteral("找不到令牌%1：模块%2下没有插入任何令牌").arg(quoted(tokenLabel), shownModule));
        return refused(QStringLiteral("找不到标签为%1的令牌，插着的令牌有：%2")
                           .arg(quoted(tokenLabel), labelsFound.join(QStringLiteral("、"))));
    }
    const QString shownToken = quoted(session->tokenLabel_);

    CK_ULONG mechanismCount = 0;
    if (functions->C_GetMechanismList(session->slot_, nullptr, &mechanismCount) == CKR_OK) {
        // The second call may return fewer entries than announced, hence the second resize. A
        // failure here does not stop the opening; the list just stays empty.
        session->mechanisms_.resize(mechanismCount);
        if (functions->C_GetMechanismList(session->slot_, session->mechanisms_.data(), &mechanismCount) == CKR_OK)
            session->mechanisms_.resize(mechanismCount);
        else
            session->mechanisms_.clear();
    }

    // PKCS#11 requires CKF_SERIAL_SESSION. Without CKF_RW_SESSION the session is read-only, so
    // token objects cannot be changed through it.
    rv = functions->C_OpenSession(session->slot_, CKF_SERIAL_SESSION, nullptr, nullptr, &session->session_);
    if (rv != CKR_OK) {
        // The destructor closes any handle other than CK_INVALID_HANDLE, so whatever the failed
        // call left here must not remain.
        session->session_ = CK_INVALID_HANDLE;
        return refused(QStringLiteral("无法打开令牌%1的会话（%2）").arg(shownToken, pkcs11ReturnName(rv)));
    }

    // Checked before C_Login, so a PIN already known to be locked is not tried at all.
    if (token->flags & CKF_USER_PIN_LOCKED)
        return refused(loginProblem(CKR_PIN_LOCKED, shownToken));
    // A token with its own PIN pad asks for the PIN itself.
    const bool pinPad = pin.isEmpty() && (token->flags & CKF_PROTECTED_AUTHENTICATION_PATH);
    // C_Login takes a non-const pointer, and a private copy can be wiped without touching the
    // caller's PIN.
    std::vector<CK_UTF8CHAR> secret(pin.cbegin(), pin.cend());
    {
        const std::lock_guard lock(registryLock());
        // Creates a zero count on first use. The lock stays held through C_Login, so no other
        // session can log out between the login and its being counted.
        int& logins = registry()[functions].logins[session->slot_];
        rv = functions->C_Login(session->session_, CKU_USER, pinPad ? nullptr : secret.data(),
            pinPad ? 0 : static_cast<CK_ULONG>(secret.size()));
        if (!secret.empty())
            OPENSSL_cleanse(secret.data(), secret.size());
        // "Already logged in" counts as ours only if a session here holds the login. With logins
        // at 1, a second session gets that code and raises it to 2; with logins at 0 the session
        // is usable but loggedIn_ stays false, so closing it never logs out.
        if (rv == CKR_OK || (rv == CKR_USER_ALREADY_LOGGED_IN && logins > 0)) {
            ++logins;
            session->loggedIn_ = true;
        } else {
            if (logins == 0)
                registry()[functions].logins.erase(session->slot_);
            // Logged in by someone else in this process: theirs to end.
            if (rv != CKR_USER_ALREADY_LOGGED_IN)
                return refused(loginProblem(rv, shownToken));
        }
    }
    return Opened { std::move(session), {} };
}

Pkcs11Session::~Pkcs11Session()
{
    // Only a session counted among the module's users got further.
    if (initialised_) {
        const std::lock_guard lock(registryLock());
        ModuleUse& use = registry()[functions_];
        // The flag is tested first so that an uncounted session does not lower the count. C_Logout
        // needs a valid session handle, so it comes before C_CloseSession.
        if (loggedIn_ && --use.logins[slot_] == 0) {
            use.logins.erase(slot_);
            functions_->C_Logout(session_);
        }
        if (session_ != CK_INVALID_HANDLE)
            functions_->C_CloseSession(session_);
        if (--use.users == 0) {
            if (use.finalise)
                functions_->C_Finalize(nullptr);
            registry().erase(functions_);
        }
    }
    // Comes last because functions_ points into the loaded library and is called above. A session
    // refused before being counted still gets its library unloaded here.
    if (library_ != nullptr)
        dlclose(library_);
}

bool Pkcs11Session::offersMechanism(CK_MECHANISM_TYPE mechanism) const
{
    // Answers no for every mechanism when open() could not read the list.
    return std::find(mechanisms_.cbegin(), mechanisms_.cend(), mechanism) != mechanisms_.cend();
}

std::vector<CK_OBJECT_HANDLE> Pkcs11Session::find(std::vector<CK_ATTRIBUTE> match) const
{
    std::vector<CK_OBJECT_HANDLE> found;
    if (functions_->C_FindObjectsInit(session_, match.data(), static_cast<CK_ULONG>(match.size())) != CKR_OK)
        return found;
    CK_OBJECT_HANDLE batch[16];
    CK_ULONG count = 0;
    // Handles come in batches until one is empty: 20 matches arrive as 16, then 4, then 0.
    while (functions_->C_FindObjects(session_, batch, std::size(batch), &count) == CKR_OK && count > 0)
        found.insert(found.end(), batch, batch + count);
    // A session can run one search at a time, so this must end it before the next find().
    functions_->C_FindObjectsFinal(session_);
    return found;
}

std::optional<QByteArray> Pkcs11Session::attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
{
    // With a null value pointer the module reports only the length, which sizes the buffer for the
    // second call.
    CK_ATTRIBUTE wanted { type, nullptr, 0 };
    if (functions_->C_GetAttributeValue(session_, object, &wanted, 1) != CKR_OK
        || wanted.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return std::nullopt;
    QByteArray value(static_cast<qsizetype>(wanted.ulValueLen), '\0');
    wanted.pValue = value.data();
    if (functions_->C_GetAttributeValue(session_, object, &wanted, 1) != CKR_OK
        || wanted.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return std::nullopt;
    // The second call sets the length again, and it may be smaller than the one first reported.
    value.truncate(static_cast<qsizetype>(wanted.ulValueLen));
    return value;
}

} // namespace chopmark::sign
