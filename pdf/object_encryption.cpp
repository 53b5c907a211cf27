/*
 * Turns plain strings and streams into the bytes an encrypted PDF stores for a given object. The
 * constructor reads the document's file key and methods once; string() and stream() differ only in
 * the method they pass to encrypt(), which derives the object's key and runs RC4 or AES.
 * withStoredStrings() and stringToken() build on string() for whole objects and for hand-written
 * text. In an unencrypted document the bytes pass through unchanged.
 */
#include "object_encryption.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace chopmark::pdf {
namespace {

constexpr int kAesBlock = 16;

// RC4 as the PDF standard's older security handlers use it. OpenSSL 3 keeps
// RC4 in its legacy provider only, and this much needs no provider.
QByteArray rc4(const std::string& key, const QByteArray& data)
{
    // The key must not be empty, as its length is used as a divisor below. The first loops shuffle
    // the 256 values by the key; the last draws one byte of keystream for each byte of data, so
    // the output is as long as the input.
    std::array<unsigned char, 256> s {};
    for (int i = 0; i < 256; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    std::size_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), '\0');
    std::size_t x = 0;
    std::size_t y = 0;
    for (qsizetype n = 0; n < data.size(); ++n) {
        x = (x + 1) & 0xff;
        y = (y + s[x]) & 0xff;
        std::swap(s[x], s[y]);
        out[n] = static_cast<char>(data[n] ^ static_cast<char>(s[(s[x] + s[y]) & 0xff]));
    }
    return out;
}

// AES in CBC mode with a random initialisation vector in front and PKCS#5
// padding, as the standard's AESV2 and AESV3 filters store data.
QByteArray aes(const std::string& key, const QByteArray& data)
{
    const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    // Room for the vector, the data and up to one block of padding, cut to the real length at the
    // end. For 20 bytes, 52 are reserved and 48 used: 16 of vector and 32 of ciphertext.
    QByteArray out(kAesBlock + data.size() + kAesBlock, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // The vector is written straight into the front of the output, where a reader looks for it,
    // and passed to the cipher from there.
    if (RAND_bytes(bytes, kAesBlock) != 1)
        throw std::runtime_error("no random bytes");
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    // The order matters: the final call writes the padded last block right behind what the update
    // wrote. On a throw the context is still freed by its pointer.
    if (!context
        || EVP_EncryptInit_ex(context.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), bytes)
            != 1
        || EVP_EncryptUpdate(context.get(), bytes + kAesBlock, &written,
               reinterpret_cast<const unsigned char*>(data.constData()), static_cast<int>(data.size()))
            != 1
        || EVP_EncryptFinal_ex(context.get(), bytes + kAesBlock + written, &last) != 1)
        throw std::runtime_error("AES encryption failed");
    out.truncate(kAesBlock + written + last);
    return out;
}

} // namespace

ObjectEncryption::ObjectEncryption(QPDF& pdf)
{
    // p and files are filled by the call below but not needed afterwards.
    int p = 0;
    QPDF::encryption_method_e files = QPDF::e_none;
    active_ = pdf.isEncrypted(revision_, p, version_, streams_, strings_, files);
    if (!active_)
        return;
    fileKey_ = pdf.getEncryptionKey();
    // Before crypt filters (/V 4) everything was RC4, and qpdf names no method.
    if (version_ < 4)
        streams_ = strings_ = QPDF::e_rc4;
}

QByteArray ObjectEncryption::encrypt(const QByteArray& plain, QPDFObjGen id, QPDF::encryption_method_e method) const
{
    if (!active_ || method == QPDF::e_none)
        return plain;
    const bool useAes = method == QPDF::e_aes || method == QPDF::e_aesv3;
    // Up to /V 4 the object and generation numbers go into the key, so id must be that of the
    // object the bytes will be stored in, or they will not decrypt.
    const std::string key = QPDF::compute_data_key(fileKey_, id.getObj(), id.getGen(), useAes, version_, revision_);
    return useAes ? aes(key, plain) : rc4(key, plain);
}

QByteArray ObjectEncryption::string(const QByteArray& plain, QPDFObjGen id) const
{
    return encrypt(plain, id, strings_);
}

QByteArray ObjectEncryption::stream(const QByteArray& plain, QPDFObjGen id) const
{
    return encrypt(plain, id, streams_);
}

QPDFObjectHandle ObjectEncryption::withStoredStrings(QPDFObjectHandle object, QPDFObjGen id) const
{
    // Strings nested in arrays and dictionaries take the id of the object that holds them all. The
    // recursion stops at references, since what they lead to is stored under its own id; this also
    // keeps loops such as /Parent from being followed.
    if (object.isString()) {
        const std::string value = object.getStringValue();
        const QByteArray stored = string(QByteArray(value.data(), static_cast<qsizetype>(value.size())), id);
        return QPDFObjectHandle::newString(stored.toStdString());
    }
    if (object.isArray()) {
        // Filled as a new container, so the strings in the open document stay plain.
        QPDFObjectHandle copy = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle item : object.aitems())
            copy.appendItem(item.isIndirect() ? item : withStoredStrings(item, id));
        return copy;
    }
    if (object.isDictionary()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        for (auto& [key, value] : object.ditems())
            copy.replaceKey(key, value.isIndirect() ? value : withStoredStrings(value, id));
        return copy;
    }
    return object;
}

std::string ObjectEncryption::stringToken(const QByteArray& plain, QPDFObjGen id) const
{
    // Hexadecimal needs no escaping, whatever bytes encryption yields. Unencrypted, "Hi" becomes
    // <4869>.
    return '<' + string(plain, id).toHex().toUpper().toStdString() + '>';
}

} // namespace chopmark::pdf
