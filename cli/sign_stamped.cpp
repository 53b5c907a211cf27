/*
 * Obtains the signing key and signs stamped PDF documents with it. loadSigningKey settles the
 * secret first, from the options or a prompt, then loads from the one source named; the key it
 * returns is handed to signStampedWith for each document. Loading reads options that belong
 * together without checking them: a token needs both its labels, a PEM key its certificate chain,
 * and with neither of those sources the PKCS#12 file must be set.
 */
#include "sign_stamped.h"

#include "password_prompt.h"
#include "pdf_signer.h"
#include "pkcs11_key.h"
#include "progress.h"
#include "shown_text.h"
#include "signing_key.h"
#include "stamp_options.h"

#include <QString>

#include <ostream>

namespace chopmark::cli {
namespace {

// The password or PIN as the options give it; nothing when they give none.
struct Secret {
    std::optional<QByteArray> value;
    std::string error;
};

// The file wins over a password in the options, and a file that cannot be read is an error, not a
// reason to prompt. An empty password given as an option still counts as given; only an unset
// value leads to a prompt.
Secret givenSecret(const SignOptions& options)
{
    if (options.passwordFile) {
        SecretRead read = readSecretFile(*options.passwordFile);
        if (!read.secret)
            return { std::nullopt, read.error };
        return { QByteArray::fromStdString(*read.secret), {} };
    }
    if (options.password)
        return { QByteArray::fromStdString(*options.password), {} };
    return {};
}

// No reply and an empty one look the same to the caller: an empty array.
QByteArray asked(const std::string& prompt)
{
    const std::optional<std::string> typed = askPassword(prompt);
    return typed ? QByteArray::fromStdString(*typed) : QByteArray();
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

sign::KeyLoad loadSigningKey(const SignOptions& options)
{
    Secret secret = givenSecret(options);
    if (!secret.error.empty())
        return { nullptr, qs(secret.error) };
    QByteArray password = secret.value.value_or(QByteArray());
    sign::KeyLoad load;
    if (options.pkcs11Module) {
        if (!secret.value)
            password = asked("令牌 " + shownText(*options.tokenLabel) + " 的 PIN：");
        sign::Pkcs11Request request;
        request.module = qs(*options.pkcs11Module);
        request.tokenLabel = qs(*options.tokenLabel);
        request.keyLabel = qs(*options.keyLabel);
        request.pin = password;
        if (options.certificateChain)
            request.certificateChainFile = qs(*options.certificateChain);
        load = sign::loadPkcs11Key(request);
        request.pin.fill('\0');
    } else if (options.keyFile) {
        // Tried first with an empty password when none was given, so that an unencrypted key loads
        // without a prompt.
        load = sign::loadPemKey(qs(*options.keyFile), qs(*options.certificateChain), password);
        // An encrypted key without its password given: ask, once.
        if (!load.key && !secret.value) {
            password = asked("私钥 " + shownText(*options.keyFile) + " 的密码：");
            // After an empty reply the caller gets the first attempt's result, its error included.
            if (!password.isEmpty())
                load = sign::loadPemKey(qs(*options.keyFile), qs(*options.certificateChain), password);
        }
    } else {
        // Unlike a PEM key, a PKCS#12 file has its password asked for before the first try.
        if (!secret.value)
            password = asked("证书 " + shownText(*options.certificate) + " 的密码：");
        load = sign::loadPkcs12(qs(*options.certificate), password);
    }
    password.fill('\0');
    return load;
}

bool signStampedWith(sign::SigningKey& key, const SignOptions& options, const stamp::SignatureSeal& seal,
    const QByteArray& sealPdf, const stamp::StampRequest& request, QByteArray& pdf, std::string& error)
{
    sign::SignRequest signing;
    // Only borrowed: the key stays the caller's and can sign the next document too.
    signing.key = &key;
    signing.reason = qs(options.reason.value_or(std::string()));
    signing.location = qs(options.location.value_or(std::string()));
    signing.page = seal.page;
    signing.sealPdf = sealPdf;
    signing.placement = seal.placement;
    signing.inkBlend = request.inkBlend;
    // The request gives only the ink blend and this password; the bytes to sign come from pdf,
    // since stampDocument empties the request's own document.
    signing.documentPassword = request.password.toUtf8();
    signing.certify = options.certify;
    signing.timestampUrl = qs(options.timestampUrl.value_or(std::string()));
    signing.longTerm = options.ltv;
    signing.allowExpired = options.allowExpired;
    const sign::SignResult result = sign::signPdf(pdf, signing);
    if (!result.ok()) {
        error = shownLine(result.error.toStdString());
        return false;
    }
    // Assigned only after success, so a refusal returns before any result replaces the stamped
    // document.
    pdf = result.pdf;
    return true;
}

} // namespace chopmark::cli
