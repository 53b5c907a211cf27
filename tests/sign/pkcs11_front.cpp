// A PKCS#11 module in front of SoftHSM that behaves as the plainer UKeys
// do: it cannot hash (no CKM_SHA256_RSA_PKCS, only CKM_RSA_PKCS), and it
// answers one PIN, 999999, as locked. Everything else goes through to the
// module named by CHOPMARK_TEST_PKCS11_BELOW.

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The real module's table. The replacement functions are reached through front, which is filled
// only after this is set.
CK_FUNCTION_LIST* below = nullptr;
CK_FUNCTION_LIST front;

// No closing NUL, so sizeof is the PIN's length, 6.
constexpr unsigned char kLockedPin[] = { '9', '9', '9', '9', '9', '9' };

// The list is fetched whole and filtered before the caller's count is answered, because the number
// from below would be one too high.
CK_RV getMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE* list, CK_ULONG* count)
{
    CK_ULONG all = 0;
    CK_RV rv = below->C_GetMechanismList(slot, nullptr, &all);
    if (rv != CKR_OK)
        return rv;
    std::vector<CK_MECHANISM_TYPE> mechanisms(all);
    rv = below->C_GetMechanismList(slot, mechanisms.data(), &all);
    if (rv != CKR_OK)
        return rv;
    mechanisms.resize(all);
    std::erase(mechanisms, CKM_SHA256_RSA_PKCS);
    // Saved before *count is overwritten. With 3 mechanisms below and one removed, *count becomes
    // 2, and a caller with room for 1 gets CKR_BUFFER_TOO_SMALL.
    const CK_ULONG room = *count;
    *count = static_cast<CK_ULONG>(mechanisms.size());
    if (list == nullptr)
        return CKR_OK;
    if (room < mechanisms.size())
        return CKR_BUFFER_TOO_SMALL;
    std::copy(mechanisms.cbegin(), mechanisms.cend(), list);
    return CKR_OK;
}

CK_RV getMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    if (type == CKM_SHA256_RSA_PKCS)
        return CKR_MECHANISM_INVALID;
    return below->C_GetMechanismInfo(slot, type, info);
}

// Refused here as well, for a caller that signs without asking for the list first.
CK_RV signInit(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    if (mechanism != nullptr && mechanism->mechanism == CKM_SHA256_RSA_PKCS)
        return CKR_MECHANISM_INVALID;
    return below->C_SignInit(session, mechanism, key);
}

CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user, unsigned char* pin, CK_ULONG size)
{
    // The size is compared first, so memcmp does not read past a shorter PIN. This PIN does not
    // reach the module below.
    if (pin != nullptr && size == sizeof kLockedPin && std::memcmp(pin, kLockedPin, size) == 0)
        return CKR_PIN_LOCKED;
    return below->C_Login(session, user, pin, size);
}

} // namespace

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list)
{
    if (below == nullptr) {
        const char* path = std::getenv("CHOPMARK_TEST_PKCS11_BELOW");
        // Kept loaded to the end of the process: a test helper.
        void* library = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        const auto getBelow
            = library ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList")) : nullptr;
        if (getBelow == nullptr || getBelow(&below) != CKR_OK)
            return CKR_GENERAL_ERROR;
        // The whole table is copied first and five entries are then replaced; the other calls go
        // straight to the module below.
        front = *below;
        front.C_GetFunctionList = C_GetFunctionList;
        front.C_GetMechanismList = getMechanismList;
        front.C_GetMechanismInfo = getMechanismInfo;
        front.C_SignInit = signInit;
        front.C_Login = login;
    }
    *list = &front;
    return CKR_OK;
}
