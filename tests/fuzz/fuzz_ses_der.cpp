// Feeds arbitrary bytes to the readers of electronic seals and signatures,
// and what they accept back through the writers: what is written from what
// was read must read again as the same.
#include "require.h"
#include "ses_seal.h"
#include "ses_signature.h"

#include <cstdint>

namespace {

using namespace chopmark::ses;

// GeneralizedTime is written without the fraction of a second.
QDateTime toSeconds(const QDateTime& time)
{
    // The millisecond part is 0 to 999, so 12:30:45.678 loses 678 ms and becomes 12:30:45.000; a
    // time on a whole second stays as it is.
    return time.addMSecs(-time.time().msec());
}

// Used both for a seal that is the whole input and for one held inside a signature, so the raw
// parts are looked for anywhere in the input.
void checkSeal(const Seal& seal, const QByteArray& input)
{
    require(seal.version == 1 || seal.version == 4);
    require(seal.type >= 1 && seal.type <= 99);
    require(seal.picture.widthMm >= 1 && seal.picture.widthMm <= 1000);
    require(seal.picture.heightMm >= 1 && seal.picture.heightMm <= 1000);
    require(seal.created.isValid() && seal.validStart.isValid() && seal.validEnd.isValid());
    // Only list type 1 carries the owners' certificates themselves; with any other type that list
    // must stay empty.
    require(seal.certListType == 1 ? !seal.ownerCertificates.empty() : seal.ownerCertificates.empty());
    require(input.contains(seal.sealInfoDer) && input.contains(seal.makerSignature));
}

// The maker's signature is carried over as plain bytes, not made anew for the re-encoded info,
// since only the structure is compared here.
void sealRoundTrip(const Seal& seal)
{
    const QByteArray info = encodeSealInfo(seal);
    require(!info.isEmpty());
    const SealRead again = readSeal(encodeSeal(info, seal.makerCertificate, seal.makerSignature));
    require(again.seal.has_value());
    const Seal& back = *again.seal;
    // The written form is version 4 even when a version 1 seal was read, so neither the version
    // nor the info bytes are compared with the original's.
    require(back.version == 4 && back.sealInfoDer == info);
    require(back.vendorId == seal.vendorId && back.esId == seal.esId && back.name == seal.name);
    require(back.type == seal.type && back.certListType == seal.certListType);
    require(back.ownerCertificates == seal.ownerCertificates && back.certListDer == seal.certListDer);
    require(back.created == toSeconds(seal.created) && back.validStart == toSeconds(seal.validStart)
        && back.validEnd == toSeconds(seal.validEnd));
    require(back.picture.type == seal.picture.type && back.picture.data == seal.picture.data);
    require(back.picture.widthMm == seal.picture.widthMm && back.picture.heightMm == seal.picture.heightMm);
    require(back.makerCertificate == seal.makerCertificate && back.makerSignature == seal.makerSignature);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const SealRead seal = readSeal(bytes);
    // The two sides must differ: a seal without an error, or an error without a seal, never both
    // or neither.
    require(seal.seal.has_value() != !seal.error.isEmpty());
    if (seal.seal) {
        require(seal.seal->der == bytes);
        checkSeal(*seal.seal, bytes);
        sealRoundTrip(*seal.seal);
    }

    // The same bytes go to the signature reader whether or not they were read as a seal.
    const SignatureRead read = readSesSignature(bytes);
    require(read.signature.has_value() != !read.error.isEmpty());
    if (!read.signature)
        return 0;
    const SesSignature& signature = *read.signature;
    require(signature.version == 1 || signature.version == 4);
    require(bytes.contains(signature.tbsDer) && bytes.contains(signature.seal.der));
    require(!signature.dataHash.isEmpty() && !signature.signature.isEmpty());
    checkSeal(signature.seal, bytes);
    // Only version 4 signatures are written back; a version 1 signature has had its checks by now.
    if (signature.version != 4)
        return 0;
    // The seal goes in as the bytes it was read from, so it must come back byte for byte.
    const QByteArray tbs
        = encodeTbsSign(signature.seal.der, signature.time, signature.dataHash, signature.propertyInfo);
    require(!tbs.isEmpty());
    const SignatureRead again
        = readSesSignature(encodeSesSignature(tbs, signature.signerCertificate, signature.signature));
    require(again.signature.has_value());
    const SesSignature& back = *again.signature;
    require(back.tbsDer == tbs && back.seal.der == signature.seal.der);
    require(back.time == toSeconds(signature.time) && back.dataHash == signature.dataHash);
    require(back.propertyInfo == signature.propertyInfo && back.signerCertificate == signature.signerCertificate);
    // No time stamp is handed to the writer, so none may come back, even if the signature first
    // read had one.
    require(back.signature == signature.signature && back.timeStamp.isEmpty());
    return 0;
}
