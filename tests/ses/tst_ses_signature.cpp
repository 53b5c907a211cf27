// Electronic signatures (SignedValue.dat): the sample's reads and holds, a
// version 1 one made here by hand reads, and one we write reads back and is
// what openssl's parser and verifier say it is.
#include "der_writer.h"
#include "ses_seal.h"
#include "ses_signature.h"
#include "signing_key.h"
#include "sm2.h"

#include "ses_test_util.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace chopmark::ses;
using chopmark::sign::loadPemKey;
using chopmark::sign::SigningKey;
using sestest::opensslVerifies;
using sestest::readFile;
namespace out = chopmark::sign::der;

namespace {

// Expected times are built in UTC, so the comparisons do not depend on the time zone of the
// machine running the tests.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Used with a bare tag for UTF8String, UTCTime, GeneralizedTime and the context tag [0].
QByteArray tlv(unsigned char tag, const QByteArray& content)
{
    return out::tlv(tag, content);
}

// The first content byte of a BIT STRING counts the unused bits at its end, zero for whole bytes.
// bits("SIG") gives 03 04 00 53 49 47: length 4 for three letters and the count.
QByteArray bits(const QByteArray& bytes)
{
    return tlv(0x03, QByteArray(1, '\0') + bytes);
}

QByteArray ia5(const QByteArray& text)
{
    return tlv(0x16, text);
}

// Plain ASCII, so toLatin1() loses nothing when it goes into an IA5String.
const QString kSignaturePath = QStringLiteral("/Doc_0/Signs/Sign_0/Signature.xml");

} // namespace

class TestSesSignature : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sampleReads();
    void sampleSignatureHolds();
    void version1Reads_data();
    void version1Reads();
    void version4RoundTrip();
    void brokenRefused_data();
    void brokenRefused();

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QByteArray version1Seal(SigningKey& maker, const QByteArray& owner);

    QTemporaryDir dir_;
    // The sample's bytes, read once in initTestCase; sampleReads cuts slices out of them by
    // offset.
    QByteArray signedValue_;
    // Signs the seal made in version1Seal, while owner_ signs the signatures around the seals. The
    // slots use both pointers unchecked, because Qt Test runs no test function once initTestCase
    // has failed.
    std::unique_ptr<SigningKey> maker_;
    std::unique_ptr<SigningKey> owner_;
};

void TestSesSignature::initTestCase()
{
    QVERIFY(dir_.isValid());
    signedValue_
        = sestest::unzipped(QStringLiteral("signedFile.ofd"), QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat"));
    // The offsets in sampleReads hold for this exact file, so another sample must be caught here
    // first.
    QCOMPARE(signedValue_.size(), 6285);
    // Writes the maker and owner files that the two loads below read, so it has to come before
    // them.
    QCOMPARE(sestest::makeSm2Pki(dir_.path()), QString());
    auto maker = loadPemKey(path(QStringLiteral("maker.key")), path(QStringLiteral("maker.crt")), {});
    QVERIFY2(maker.key, qPrintable(maker.error));
    auto owner = loadPemKey(path(QStringLiteral("owner.key")), path(QStringLiteral("owner.crt")), {});
    QVERIFY2(owner.key, qPrintable(owner.error));
    maker_ = std::move(maker.key);
    owner_ = std::move(owner.key);
}

// Checks the fields read from the sample against values found independently: offsets from
// asn1parse and a digest made by openssl.
void TestSesSignature::sampleReads()
{
    const SignatureRead read = readSesSignature(signedValue_);
    QVERIFY2(read.signature.has_value(), qPrintable(read.error));
    const SesSignature& signature = *read.signature;
    QCOMPARE(signature.version, 4);
    QCOMPARE(signature.time, utc(2020, 10, 4, 7, 28, 55));
    QCOMPARE(signature.propertyInfo, kSignaturePath);
    QCOMPARE(signature.signatureAlgorithm, QString::fromLatin1(kSm2WithSm3));
    QVERIFY(signature.timeStamp.isEmpty());
    // asn1parse: TBS_Sign at 4 (4 + 5044 bytes), the seal at 11 (4 + 4950).
    QCOMPARE(signature.tbsDer, signedValue_.mid(4, 4 + 5044));
    // The seal starts at 11 because the outer header takes 4 bytes, the TBS_Sign header 4 and the
    // version INTEGER 3. Both slices include their own 4-byte header, so the seal ends at 11 +
    // 4954 = 4965, within the TBS_Sign that ends at 5052.
    QCOMPARE(signature.seal.der, signedValue_.mid(11, 4 + 4950));
    QCOMPARE(signature.seal.esId, QStringLiteral("32010600000001"));
    QCOMPARE(signature.seal.picture.type, QStringLiteral("ofd"));
    QVERIFY(!signature.seal.extDatas.isEmpty());
    QVERIFY(isSm2Certificate(signature.signerCertificate));

    // The hash is SM3 of Signature.xml as the package holds it, by openssl.
    const QByteArray xml
        = sestest::unzipped(QStringLiteral("signedFile.ofd"), QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml"));
    // Stops here when the package entry gave nothing, so that this is not reported as a wrong
    // digest further down.
    QVERIFY(!xml.isEmpty());
    sestest::writeFile(path(QStringLiteral("Signature.xml")), xml);
    const sestest::Run digest = sestest::openssl(
        { QStringLiteral("dgst"), QStringLiteral("-sm3"), QStringLiteral("-binary"), QStringLiteral("Signature.xml") },
        dir_.path());
    QCOMPARE(digest.status, 0);
    // With -binary openssl prints the raw 32 bytes of an SM3 digest, which can be compared with
    // dataHash directly.
    QCOMPARE(digest.out.size(), 32);
    QCOMPARE(signature.dataHash, digest.out);
    // Our own sm3() is held to the same digest, since the tests below use it to make their hashes.
    QCOMPARE(sm3(xml), digest.out);
}

void TestSesSignature::sampleSignatureHolds()
{
    const SignatureRead read = readSesSignature(signedValue_);
    QVERIFY(read.signature.has_value());
    const SesSignature& signature = *read.signature;
    // The signature covers tbsDer as it stood in the file, header included. sm2Verify answers with
    // an empty string when the signature holds and with a text when it does not.
    QCOMPARE(sm2Verify(signature.signerCertificate, signature.tbsDer, signature.signature), QString());
    QVERIFY(opensslVerifies(dir_.path(), signature.signerCertificate, signature.tbsDer, signature.signature));

    QByteArray changed = signature.tbsDer;
    // Flips one bit and leaves the length alone. After the seal come 17 bytes of time, 35 of hash
    // and 35 of path, which fill the 87 bytes from 4965 to 5052, so the third byte from the end is
    // the x of ".xml" and becomes y.
    changed[changed.size() - 3] = static_cast<char>(changed[changed.size() - 3] ^ 0x01);
    QVERIFY(!sm2Verify(signature.signerCertificate, changed, signature.signature).isEmpty());
    QVERIFY(!opensslVerifies(dir_.path(), signature.signerCertificate, changed, signature.signature));
}

// A GM/T 0031 seal written here by hand: UTCTime dates, the maker's
// signature wrapped in a SEQUENCE of its own, a GIF picture.
QByteArray TestSesSignature::version1Seal(SigningKey& maker, const QByteArray& owner)
{
    // Four parts in order: header, seal ID, properties and picture. Of the three dates the first
    // reads back as created and the last as validEnd; the two-digit year 29 means 2029, as UTCTime
    // years below 50 belong to the 2000s.
    const QByteArray info = out::sequence({
        out::sequence({ ia5("ES"), out::integer(1), ia5("OLDVENDOR") }),
        ia5("V1-SEAL-7"),
        out::sequence({
            out::integer(1),
            tlv(0x0c, QStringLiteral("旧版测试章").toUtf8()),
            out::sequence({ out::octetString(owner) }),
            tlv(0x17, "190101000000Z"),
            tlv(0x17, "190101000000Z"),
            tlv(0x17, "291231160000Z"),
        }),
        out::sequence({ ia5("GIF"), out::octetString("GIF89a..."), out::integer(38), out::integer(38) }),
    });
    // The maker signs the finished bytes of info, and the same bytes go into the seal below.
    // Changing info after this line would break the maker's signature.
    const SigningKey::Signature signature = maker.sign(info);
    return out::sequence({
        info,
        out::sequence({ out::octetString(maker.certificate()), out::oid(kSm2WithSm3), bits(signature.value) }),
    });
}

// A version 1 signature carries its time as bytes in a BIT STRING, so the reader has to work out
// from the content what form the time has.
void TestSesSignature::version1Reads_data()
{
    QTest::addColumn<QByteArray>("timeInfo");
    QTest::addColumn<QDateTime>("time");
    QTest::newRow("time as GeneralizedTime text") << QByteArray("20240102030405Z") << utc(2024, 1, 2, 3, 4, 5);
    QTest::newRow("time as UTCTime text") << QByteArray("240102030405Z") << utc(2024, 1, 2, 3, 4, 5);
    // Bytes that are no time leave the time unset and the signature still reads. A bad time in
    // version 4 is refused instead, as brokenRefused_data shows.
    QTest::newRow("time as something else") << QByteArray("\x01\x02\x03\x04", 4) << QDateTime();
}

void TestSesSignature::version1Reads()
{
    QFETCH(QByteArray, timeInfo);
    QFETCH(QDateTime, time);
    const QByteArray owner = readFile(path(QStringLiteral("owner.der")));
    const QByteArray seal = version1Seal(*maker_, owner);
    const QByteArray hash = sm3("the Signature.xml of a version 1 signature");
    // In version 1 the signer's certificate and the algorithm are inside the signed part; in
    // version 4 they stand outside it, next to the signature.
    const QByteArray tbs = out::sequence({
        out::integer(1),
        seal,
        bits(timeInfo),
        bits(hash),
        ia5(kSignaturePath.toLatin1()),
        out::octetString(owner_->certificate()),
        out::oid(kSm2WithSm3),
    });
    const SigningKey::Signature signed_ = owner_->sign(tbs);
    QVERIFY(!signed_.value.isEmpty());
    // Only the signature value is left outside the signed part, so the outer SEQUENCE has two
    // elements, not the four of version 4.
    const QByteArray der = out::sequence({ tbs, bits(signed_.value) });

    const SignatureRead read = readSesSignature(der);
    QVERIFY2(read.signature.has_value(), qPrintable(read.error));
    const SesSignature& signature = *read.signature;
    QCOMPARE(signature.version, 1);
    // In the row without a usable time both sides are a default QDateTime, and these compare
    // equal.
    QCOMPARE(signature.time, time);
    QCOMPARE(signature.dataHash, hash);
    QCOMPARE(signature.propertyInfo, kSignaturePath);
    QCOMPARE(signature.signerCertificate, owner_->certificate());
    QCOMPARE(signature.signatureAlgorithm, QStringLiteral("1.2.156.10197.1.501"));
    QCOMPARE(signature.signature, signed_.value);
    QCOMPARE(signature.tbsDer, tbs);
    QCOMPARE(sm2Verify(signature.signerCertificate, signature.tbsDer, signature.signature), QString());

    const Seal& inner = signature.seal;
    QCOMPARE(inner.version, 1);
    QCOMPARE(inner.vendorId, QStringLiteral("OLDVENDOR"));
    QCOMPARE(inner.esId, QStringLiteral("V1-SEAL-7"));
    QCOMPARE(inner.name, QStringLiteral("旧版测试章"));
    QCOMPARE(inner.type, 1);
    QCOMPARE(inner.ownerCertificates, std::vector<QByteArray> { owner });
    QCOMPARE(inner.created, utc(2019, 1, 1, 0, 0));
    QCOMPARE(inner.validEnd, utc(2029, 12, 31, 16, 0));
    QCOMPARE(inner.picture.type, QStringLiteral("GIF"));
    QCOMPARE(inner.picture.widthMm, 38);
    QCOMPARE(inner.makerCertificate, maker_->certificate());
    QCOMPARE(inner.der, seal);
    // The maker's signature covers sealInfoDer alone, the info of version1Seal, and not the whole
    // seal.
    QCOMPARE(sm2Verify(inner.makerCertificate, inner.sealInfoDer, inner.makerSignature), QString());
    QVERIFY(opensslVerifies(dir_.path(), inner.makerCertificate, inner.sealInfoDer, inner.makerSignature));
}

void TestSesSignature::version4RoundTrip()
{
    const QByteArray sealDer = readFile(sestest::sample(QStringLiteral("UserV4.esl")));
    const QByteArray hash = sm3("Signature.xml as written");
    // The written time has whole seconds only. With 999 ms added, 23:59:58 must still come back as
    // 58: the fraction is dropped, not rounded up to 59.
    const QDateTime when = utc(2024, 2, 29, 23, 59, 58).addMSecs(999);
    // Writing takes three steps in a fixed order: encode the signed part, sign exactly those
    // bytes, then wrap them with the certificate and the signature.
    const QByteArray tbs = encodeTbsSign(sealDer, when, hash, kSignaturePath);
    QVERIFY(!tbs.isEmpty());
    const SigningKey::Signature signed_ = owner_->sign(tbs);
    QVERIFY(!signed_.value.isEmpty());
    const QByteArray der = encodeSesSignature(tbs, owner_->certificate(), signed_.value);

    const QStringList outline = sestest::asn1Outline(dir_.path(), der);
    // The seal is copied as it was: its outline is the sample's own.
    const QStringList sealOutline = sestest::asn1Outline(dir_.path(), sealDer);
    // Makes sure the parser went into the seal before its lines are used as the expected text.
    QVERIFY(sealOutline.size() > 10);
    QStringList expected { QStringLiteral("0 SEQUENCE"), QStringLiteral("1 SEQUENCE"), QStringLiteral("2 INTEGER 04") };
    // Each outline line is a depth, a space and the rest. Inside the signature the seal lies two
    // levels deeper, so "0 SEQUENCE" becomes "2 SEQUENCE"; the rest is kept whole even when it
    // contains spaces.
    for (const QString& line : sealOutline)
        expected << QStringLiteral("%1 %2")
                        .arg(line.section(QLatin1Char(' '), 0, 0).toInt() + 2)
                        .arg(line.section(QLatin1Char(' '), 1));
    // Depth 2 is still the signed part: time, hash and path. The three lines at depth 1 follow it:
    // certificate, algorithm and signature.
    expected << QStringLiteral("2 GENERALIZEDTIME 20240229235958Z") << QStringLiteral("2 BIT STRING")
             << QStringLiteral("2 IA5STRING %1").arg(kSignaturePath) << QStringLiteral("1 OCTET STRING HEX")
             << QStringLiteral("1 OBJECT SM2-with-SM3") << QStringLiteral("1 BIT STRING");
    QCOMPARE(outline, expected);
    QVERIFY(opensslVerifies(dir_.path(), owner_->certificate(), tbs, signed_.value));

    const SignatureRead read = readSesSignature(der);
    QVERIFY2(read.signature.has_value(), qPrintable(read.error));
    const SesSignature& signature = *read.signature;
    QCOMPARE(signature.version, 4);
    // Byte for byte the same seal: encoding it anew could alter it and so break the maker's
    // signature.
    QCOMPARE(signature.seal.der, sealDer);
    QCOMPARE(signature.seal.esId, QStringLiteral("51f044b76510434e9bc67a1185c2fba5"));
    QCOMPARE(signature.time, utc(2024, 2, 29, 23, 59, 58));
    QCOMPARE(signature.dataHash, hash);
    QCOMPARE(signature.propertyInfo, kSignaturePath);
    QCOMPARE(signature.signerCertificate, owner_->certificate());
    QCOMPARE(signature.signatureAlgorithm, QString::fromLatin1(kSm2WithSm3));
    QCOMPARE(signature.signature, signed_.value);
    QCOMPARE(signature.tbsDer, tbs);
    QCOMPARE(sm2Verify(signature.signerCertificate, signature.tbsDer, signature.signature), QString());

    // A time-stamp after the signature is kept.
    const QByteArray stamped = out::sequence({ tbs, out::octetString(owner_->certificate()), out::oid(kSm2WithSm3),
        bits(signed_.value), tlv(0xa0, bits("TOKEN")) });
    const SignatureRead withStamp = readSesSignature(stamped);
    QVERIFY2(withStamp.signature.has_value(), qPrintable(withStamp.error));
    // Both wrappings are gone, the [0] tag and the BIT STRING with its count byte, which leaves
    // the token's own bytes.
    QCOMPARE(withStamp.signature->timeStamp, QByteArray("TOKEN"));
}

// Each row differs from one good signature in a single place, and part is the name of the field
// that the error has to give.
void TestSesSignature::brokenRefused_data()
{
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<QString>("part");
    const QByteArray seal = readFile(sestest::sample(QStringLiteral("UserV4.esl")));
    const QByteArray time = tlv(0x18, "20240101000000Z");
    const QByteArray hash = bits(QByteArray(32, '\x11'));
    // This local hides the member function path() for the rest of the function.
    const QByteArray path = ia5(kSignaturePath.toLatin1());
    // The certificate and the signature are mere filler. The reader looks at the structure and
    // verifies nothing, so they do not stand in the way of reading.
    const auto whole = [&](const QByteArray& tbs) {
        return out::sequence({ tbs, out::octetString("CERT"), out::oid(kSm2WithSm3), bits("SIG") });
    };
    const QByteArray good = whole(out::sequence({ out::integer(4), seal, time, hash, path }));
    // The control: the unchanged form is accepted, so a row below is refused for its one change
    // and not for the filler.
    QVERIFY(readSesSignature(good).signature.has_value());

    QTest::newRow("trailing byte") << good + QByteArray(1, '\0') << "电子签章";
    QTest::newRow("version 5") << whole(out::sequence({ out::integer(5), seal, time, hash, path })) << "签章版本";
    QByteArray brokenSeal = seal;
    // Only the tag byte changes, so the lengths around it still add up and the reader gets as far
    // as this field. The offset belongs to this sample and must be found again if the sample is
    // replaced.
    brokenSeal[16394] = 0x7f; // asn1parse: the picture's height, an INTEGER no more
    QTest::newRow("seal broken inside") << whole(out::sequence({ out::integer(4), brokenSeal, time, hash, path }))
                                        << "图片高度";
    // DER allows a GeneralizedTime only in UTC with a closing Z, so an offset is refused even
    // though it names a definite moment.
    QTest::newRow("time with an offset") << whole(
        out::sequence({ out::integer(4), seal, tlv(0x18, "20240101000000+0800"), hash, path }))
                                         << "签章时间";
    // The leading 01 claims one unused bit, but a hash consists of whole bytes.
    QTest::newRow("hash with unused bits")
        << whole(out::sequence({ out::integer(4), seal, time, tlv(0x03, QByteArray("\x01\x11", 2)), path }))
        << "原文杂凑值";
    // An empty [0] takes the place of extDatas, so the INTEGER behind it is surplus and the error
    // names the signed part as a whole.
    QTest::newRow("something after extDatas")
        << whole(out::sequence({ out::integer(4), seal, time, hash, path, tlv(0xa0, {}), out::integer(1) }))
        << "签章信息";
    // The [0] tag is right, but it holds an OCTET STRING where a BIT STRING belongs.
    QTest::newRow("time-stamp not a bit string")
        << out::sequence({ out::sequence({ out::integer(4), seal, time, hash, path }), out::octetString("CERT"),
               out::oid(kSm2WithSm3), bits("SIG"), tlv(0xa0, out::octetString("TOKEN")) })
        << "时间戳";
}

void TestSesSignature::brokenRefused()
{
    QFETCH(QByteArray, der);
    QFETCH(QString, part);
    const SignatureRead read = readSesSignature(der);
    QVERIFY(!read.signature.has_value());
    // The name is matched together with its quotation marks, so a longer field name that merely
    // contains it does not pass.
    QVERIFY2(read.error.contains(QStringLiteral("“%1”").arg(part)), qPrintable(read.error));
}

// Runs without a GUI application, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSesSignature)
#include "tst_ses_signature.moc"
