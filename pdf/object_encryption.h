#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>

#include <string>

namespace chopmark::pdf {

// The encryption of a document, for objects written into a revision of it:
// every string and stream of an encrypted document is encrypted with a key
// of its own object (RC4, AES-128 or AES-256, as the document's crypt
// filters say), except what the format leaves plain (the signature's
// /Contents, the cross-reference stream).
class ObjectEncryption {
public:
    explicit ObjectEncryption(QPDF& pdf);

    [[nodiscard]] bool active() const { return active_; }

    // The bytes as stored in object id: encrypted when the document is.
    [[nodiscard]] QByteArray string(const QByteArray& plain, QPDFObjGen id) const;
    [[nodiscard]] QByteArray stream(const QByteArray& plain, QPDFObjGen id) const;

    // A copy of a direct object (or an indirect one's value) whose strings
    // are stored as object id stores them; indirect references inside stay.
    [[nodiscard]] QPDFObjectHandle withStoredStrings(QPDFObjectHandle object, QPDFObjGen id) const;

    // A PDF string token ("<...>") of text as object id stores it.
    [[nodiscard]] std::string stringToken(const QByteArray& plain, QPDFObjGen id) const;

private:
    [[nodiscard]] QByteArray encrypt(const QByteArray& plain, QPDFObjGen id, QPDF::encryption_method_e method) const;

    bool active_ = false;
    std::string fileKey_;
    int version_ = 0; // /V
    int revision_ = 0; // /R
    QPDF::encryption_method_e streams_ = QPDF::e_none;
    QPDF::encryption_method_e strings_ = QPDF::e_none;
};

} // namespace chopmark::pdf
