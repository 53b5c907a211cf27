#pragma once

#include <QByteArray>
#include <QString>

#include <p11-kit/pkcs11.h>

#include <memory>
#include <optional>
#include <vector>

namespace chopmark::sign {

// A return value as a name a token's maker documents (CKR_PIN_INCORRECT),
// or in hexadecimal when it is not one of the common ones.
[[nodiscard]] QString pkcs11ReturnName(CK_RV rv);

// A session on one token of a loaded PKCS#11 module, logged in as the user.
// The module stays loaded and initialised while any session of this process
// uses it, and the user stays logged in while any session on the token
// needs it: PKCS#11 keeps both per process, not per session, so the first
// one closed must not end them for the others.
class Pkcs11Session {
public:
    ~Pkcs11Session();
    Pkcs11Session(const Pkcs11Session&) = delete;
    Pkcs11Session& operator=(const Pkcs11Session&) = delete;

    // Loads the module, finds the token by its label, opens a session and
    // logs in with the PIN. The PIN is copied only for the call and wiped
    // after it; the caller wipes its own.
    struct Opened {
        std::unique_ptr<Pkcs11Session> session;
        QString error; // one Chinese line when session is empty
    };
    [[nodiscard]] static Opened open(const QString& module, const QString& tokenLabel, const QByteArray& pin);

    [[nodiscard]] CK_FUNCTION_LIST* functions() const { return functions_; }
    [[nodiscard]] CK_SESSION_HANDLE handle() const { return session_; }
    [[nodiscard]] const QString& tokenLabel() const { return tokenLabel_; }
    [[nodiscard]] bool offersMechanism(CK_MECHANISM_TYPE mechanism) const;

    // The objects matching all of the attributes (empty when the lookup fails).
    [[nodiscard]] std::vector<CK_OBJECT_HANDLE> find(std::vector<CK_ATTRIBUTE> match) const;
    // The value of one attribute; nothing when the object has none or hides it.
    [[nodiscard]] std::optional<QByteArray> attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;

private:
    Pkcs11Session() = default;

    void* library_ = nullptr;
    CK_FUNCTION_LIST* functions_ = nullptr;
    bool initialised_ = false; // counted among the module's users
    CK_SLOT_ID slot_ = 0;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
    bool loggedIn_ = false; // counted among the token's logins
    QString tokenLabel_;
    std::vector<CK_MECHANISM_TYPE> mechanisms_;
};

} // namespace chopmark::sign
