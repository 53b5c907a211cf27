// Electronic seals: the samples read and their makers' signatures hold (by
// our code and by openssl), and a seal we write reads back and is what
// openssl's parser and verifier say it is.
#include "ses_seal.h"
#include "ses_signature.h"
#include "signing_key.h"
#include "sm2.h"

#include "ses_test_util.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace chopmark::ses;
using chopmark::sign::KeyAlgorithm;
using chopmark::sign::loadPemKey;
using sestest::opensslVerifies;
using sestest::readFile;

namespace {

// States UTC outright, so the expected times do not depend on the time zone of the machine. Parts
// that form no date give an invalid QDateTime.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// The offsets of `openssl asn1parse` on UserV4.esl: the SES_SealInfo starts
// at byte 4 with a 4-byte header and 16389 bytes of content; the picture's
// data at 694 with 4 + 15693.
constexpr qsizetype kSealInfoStart = 4;
// The header is counted in, because the signature covers the SES_SealInfo with its tag and length:
// 16393 bytes in all.
constexpr qsizetype kSealInfoSize = 4 + 16389;
// Past the 4-byte header, so this is the first byte of the image itself.
constexpr qsizetype kPictureDataStart = 694 + 4;

} // namespace

// The cases share the sample bytes, loaded once and not changed afterwards, and one scratch
// directory, where openssl's files go. roundTrip makes its own keys there, so the cases do not
// depend on each other's order.
class TestSesSeal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sampleV4Reads();
    void sampleV4MakerSignatureHolds();
    void changedPictureBreaksSignature();
    void sealInsideSignedFileReads();
    void roundTrip();
    void encoderRefusesWhatCannotBeRead_data();
    void encoderRefusesWhatCannotBeRead();

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir dir_;
    QByteArray userV4_;
};

// Qt Test runs this before the other cases and skips them if it fails, so they can count on the
// sample being loaded.
void TestSesSeal::initTestCase()
{
    QVERIFY(dir_.isValid());
    userV4_ = readFile(sestest::sample(QStringLiteral("UserV4.esl")));
    // The offsets above hold for this one file; another size means they no longer fit.
    QCOMPARE(userV4_.size(), 17011);
}

void TestSesSeal::sampleV4Reads()
{
    const SealRead read = readSeal(userV4_);
    QVERIFY2(read.seal.has_value(), qPrintable(read.error));
    const Seal& seal = *read.seal;
    QCOMPARE(seal.version, 4);
    QCOMPARE(seal.vendorId, QStringLiteral("OFDR&WTest"));
    QCOMPARE(seal.esId, QStringLiteral("51f044b76510434e9bc67a1185c2fba5"));
    QCOMPARE(seal.name, QStringLiteral("OFD R&W 测试用印章"));
    QCOMPARE(seal.type, 3);
    QCOMPARE(seal.certListType, 1);
    QCOMPARE(seal.ownerCertificates.size(), std::size_t(1));
    QVERIFY(isSm2Certificate(seal.ownerCertificates.front()));
    QCOMPARE(seal.created, utc(2020, 4, 22, 2, 9));
    QCOMPARE(seal.validStart, utc(2020, 4, 22, 2, 9));
    QCOMPARE(seal.validEnd, utc(2022, 4, 22, 2, 9));
    QCOMPARE(seal.picture.type, QStringLiteral("PNG"));
    QCOMPARE(seal.picture.widthMm, 40);
    QCOMPARE(seal.picture.heightMm, 40);
    QCOMPARE(seal.picture.data.size(), 15693);
    QVERIFY(seal.picture.data.startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(seal.extDatas.isEmpty());
    // Compared with a slice of the file and not with a new encoding: the signature can be checked
    // only over the bytes as they were written.
    QCOMPARE(seal.sealInfoDer, userV4_.mid(kSealInfoStart, kSealInfoSize));
    QCOMPARE(seal.signatureAlgorithm, QString::fromLatin1(kSm2WithSm3));
    QVERIFY(isSm2Certificate(seal.makerCertificate));
    QCOMPARE(seal.der, userV4_);
    // Read from the maker's certificate, and separate from the seal's own dates compared above.
    const Validity validity = certificateValidity(seal.makerCertificate);
    QCOMPARE(validity.notBefore, utc(2020, 4, 21, 14, 39, 38));
    QCOMPARE(validity.notAfter, utc(2022, 4, 21, 14, 39, 38));
}

void TestSesSeal::sampleV4MakerSignatureHolds()
{
    const SealRead read = readSeal(userV4_);
    QVERIFY(read.seal.has_value());
    const Seal& seal = *read.seal;
    // sm2Verify returns an empty string when the signature holds and a message when it does not,
    // hence the negated isEmpty in the checks for failure.
    QCOMPARE(sm2Verify(seal.makerCertificate, seal.sealInfoDer, seal.makerSignature), QString());
    // A second opinion over the same bytes: a mistake of our own in the verifier would not be
    // repeated by openssl.
    QVERIFY(opensslVerifies(dir_.path(), seal.makerCertificate, seal.sealInfoDer, seal.makerSignature));
    // Over the whole seal rather than what was signed, it must not hold.
    QVERIFY(!sm2Verify(seal.makerCertificate, seal.der, seal.makerSignature).isEmpty());
    // The owner's key did not sign it.
    QVERIFY(!sm2Verify(seal.ownerCertificates.front(), seal.sealInfoDer, seal.makerSignature).isEmpty());
}

void TestSesSeal::changedPictureBreaksSignature()
{
    QByteArray changed = userV4_;
    // Byte 5698 of the file, well inside the 15693 bytes of picture data, so no tag or length is
    // touched.
    const qsizetype at = kPictureDataStart + 5000;
    // Flipping one bit always gives a different byte, whatever was there.
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    const SealRead read = readSeal(changed);
    // The damaged seal must still read. readSeal judges the structure only, so a caller has to
    // check the signature separately.
    QVERIFY2(read.seal.has_value(), qPrintable(read.error));
    const Seal& seal = *read.seal;
    QVERIFY(seal.picture.data != readSeal(userV4_).seal->picture.data);
    QVERIFY(!sm2Verify(seal.makerCertificate, seal.sealInfoDer, seal.makerSignature).isEmpty());
    QVERIFY(!opensslVerifies(dir_.path(), seal.makerCertificate, seal.sealInfoDer, seal.makerSignature));
}

void TestSesSeal::sealInsideSignedFileReads()
{
    const QByteArray signedValue
        = sestest::unzipped(QStringLiteral("signedFile.ofd"), QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat"));
    // Guards the fixed offsets used below, as the size check in initTestCase does for the other
    // sample.
    QCOMPARE(signedValue.size(), 6285);
    // asn1parse: the SESeal at 11, 4 + 4950 bytes.
    const QByteArray sealDer = signedValue.mid(11, 4 + 4950);
    const SealRead read = readSeal(sealDer);
    QVERIFY2(read.seal.has_value(), qPrintable(read.error));
    const Seal& seal = *read.seal;
    QCOMPARE(seal.version, 4);
    QCOMPARE(seal.vendorId, QStringLiteral("GOMAIN"));
    QCOMPARE(seal.esId, QStringLiteral("32010600000001"));
    QCOMPARE(seal.name, QStringLiteral("国家税务总局江苏省税务局"));
    QCOMPARE(seal.type, 3);
    QCOMPARE(seal.ownerCertificates.size(), std::size_t(1));
    QCOMPARE(seal.created, utc(2019, 10, 11, 0, 0));
    // Earlier than created, so the reader must not insist that a seal is made before its validity
    // starts. 16:00 UTC is midnight at UTC+8.
    QCOMPARE(seal.validStart, utc(2019, 10, 10, 16, 0));
    QCOMPARE(seal.validEnd, utc(2023, 5, 28, 16, 0));
    QCOMPARE(seal.picture.type, QStringLiteral("ofd"));
    QCOMPARE(seal.picture.widthMm, 30);
    QCOMPARE(seal.picture.heightMm, 20);
    // asn1parse: extDatas at 3759 in the file, a SEQUENCE of 2 + 22 bytes.
    QCOMPARE(seal.extDatas, signedValue.mid(3759, 2 + 22));
    QCOMPARE(sm2Verify(seal.makerCertificate, seal.sealInfoDer, seal.makerSignature), QString());
    QVERIFY(opensslVerifies(dir_.path(), seal.makerCertificate, seal.sealInfoDer, seal.makerSignature));
}

// Goes the whole way: fill a Seal, encode the part to be signed, sign it, wrap it, then let
// openssl and our own reader each take the result apart.
void TestSesSeal::roundTrip()
{
    // Must come first: it puts the maker's key and certificate and the owner's certificate into
    // the directory. An empty string means success.
    QCOMPARE(sestest::makeSm2Pki(dir_.path()), QString());
    const auto load = loadPemKey(path(QStringLiteral("maker.key")), path(QStringLiteral("maker.crt")), {});
    QVERIFY2(load.key, qPrintable(load.error));
    QCOMPARE(load.key->algorithm(), KeyAlgorithm::Sm2);
    const QByteArray owner = readFile(path(QStringLiteral("owner.der")));
    QVERIFY(!owner.isEmpty());

    // version and certListType are left at their defaults, which the comparisons below expect to
    // be 4 and 1.
    Seal seal;
    seal.vendorId = QStringLiteral("chopmark");
    seal.esId = QStringLiteral("CM20240001");
    seal.type = kPersonalSeal;
    seal.name = QStringLiteral("张三之印");
    seal.ownerCertificates = { owner };
    seal.created = utc(2024, 1, 2, 3, 4, 5);
    // The milliseconds are not written: GeneralizedTime without fractions.
    seal.validStart = utc(2024, 1, 2, 3, 4, 5).addMSecs(678);
    seal.validEnd = utc(2029, 12, 31, 23, 59, 59);
    seal.picture.type = QStringLiteral("png");
    // 208 bytes, more than the 127 a single length byte can state, so the long form of the length
    // is used too.
    seal.picture.data = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, '\x5a');
    seal.picture.widthMm = 42;
    seal.picture.heightMm = 40;

    // An empty result means the seal was refused. These exact bytes are both signed and passed to
    // encodeSeal; encoding them anew in between could part the signature from its data.
    const QByteArray info = encodeSealInfo(seal);
    QVERIFY(!info.isEmpty());
    const auto signature = load.key->sign(info);
    QVERIFY2(!signature.value.isEmpty(), qPrintable(signature.error));
    const QByteArray der = encodeSeal(info, load.key->certificate(), signature.value);

    // Each line is the nesting depth, the type and the value where there is one. Integers are in
    // hex: 2A is the width 42 and 28 the height 40. With no extension data set, nothing stands
    // between the height and the maker's certificate.
    const QStringList expected {
        QStringLiteral("0 SEQUENCE"),
        QStringLiteral("1 SEQUENCE"),
        QStringLiteral("2 SEQUENCE"),
        QStringLiteral("3 IA5STRING ES"),
        QStringLiteral("3 INTEGER 04"),
        QStringLiteral("3 IA5STRING chopmark"),
        QStringLiteral("2 IA5STRING CM20240001"),
        QStringLiteral("2 SEQUENCE"),
        QStringLiteral("3 INTEGER 02"),
        QStringLiteral("3 UTF8STRING 张三之印"),
        QStringLiteral("3 INTEGER 01"),
        QStringLiteral("3 SEQUENCE"),
        QStringLiteral("4 OCTET STRING HEX"),
        QStringLiteral("3 GENERALIZEDTIME 20240102030405Z"),
        QStringLiteral("3 GENERALIZEDTIME 20240102030405Z"),
        QStringLiteral("3 GENERALIZEDTIME 20291231235959Z"),
        QStringLiteral("2 SEQUENCE"),
        QStringLiteral("3 IA5STRING png"),
        QStringLiteral("3 OCTET STRING HEX"),
        QStringLiteral("3 INTEGER 2A"),
        QStringLiteral("3 INTEGER 28"),
        QStringLiteral("1 OCTET STRING HEX"),
        QStringLiteral("1 OBJECT SM2-with-SM3"),
        QStringLiteral("1 BIT STRING"),
    };
    QCOMPARE(sestest::asn1Outline(dir_.path(), der), expected);
    QVERIFY(opensslVerifies(dir_.path(), load.key->certificate(), info, signature.value));

    const SealRead read = readSeal(der);
    QVERIFY2(read.seal.has_value(), qPrintable(read.error));
    const Seal& back = *read.seal;
    QCOMPARE(back.version, 4);
    QCOMPARE(back.vendorId, seal.vendorId);
    QCOMPARE(back.esId, seal.esId);
    QCOMPARE(back.type, kPersonalSeal);
    QCOMPARE(back.name, seal.name);
    QCOMPARE(back.certListType, 1);
    QCOMPARE(back.ownerCertificates, seal.ownerCertificates);
    QCOMPARE(back.created, seal.created);
    // Compared with the whole second and not with seal.validStart, whose 678 milliseconds are gone
    // after writing.
    QCOMPARE(back.validStart, utc(2024, 1, 2, 3, 4, 5));
    QCOMPARE(back.validEnd, seal.validEnd);
    QCOMPARE(back.picture.type, seal.picture.type);
    QCOMPARE(back.picture.data, seal.picture.data);
    QCOMPARE(back.picture.widthMm, 42);
    QCOMPARE(back.picture.heightMm, 40);
    // The same bytes that were signed come back, which the last check of this case needs in order
    // to hold.
    QCOMPARE(back.sealInfoDer, info);
    QCOMPARE(back.makerCertificate, load.key->certificate());
    QCOMPARE(back.signatureAlgorithm, QStringLiteral("1.2.156.10197.1.501"));
    QCOMPARE(back.makerSignature, signature.value);
    QCOMPARE(back.der, der);
    QCOMPARE(sm2Verify(back.makerCertificate, back.sealInfoDer, back.makerSignature), QString());
}

void TestSesSeal::encoderRefusesWhatCannotBeRead_data()
{
    // The number picks a branch of the switch in the test below, so a new row needs a branch of
    // its own; otherwise it falls to the default, year 10000.
    QTest::addColumn<int>("fault");
    QTest::newRow("no owner") << 0;
    QTest::newRow("invalid date") << 1;
    QTest::newRow("esID not ASCII") << 2;
    QTest::newRow("picture too wide") << 3;
    QTest::newRow("type 0") << 4;
    QTest::newRow("year 10000") << 5;
}

void TestSesSeal::encoderRefusesWhatCannotBeRead()
{
    QFETCH(int, fault);
    Seal seal;
    seal.vendorId = QStringLiteral("v");
    seal.esId = QStringLiteral("e");
    seal.name = QStringLiteral("n");
    seal.ownerCertificates = { QByteArray("c") };
    seal.created = seal.validStart = utc(2024, 1, 1, 0, 0);
    seal.validEnd = utc(2025, 1, 1, 0, 0);
    seal.picture = { QStringLiteral("png"), QByteArray("p"), 40, 40 };
    // The unspoiled seal must encode first. Otherwise the empty result at the end could come from
    // something other than the fault put in.
    QVERIFY(!encodeSealInfo(seal).isEmpty());
    switch (fault) {
    case 0:
        seal.ownerCertificates.clear();
        break;
    case 1:
        seal.validEnd = QDateTime();
        break;
    case 2:
        seal.esId = QStringLiteral("印章");
        break;
    case 3:
        // The reader's tests refuse a height of 1001 as well, so the encoder does not write a size
        // that cannot be read back.
        seal.picture.widthMm = 1001;
        break;
    case 4:
        // The type was not set above, so its default is one the encoder accepts and 0 is the only
        // change.
        seal.type = 0;
        break;
    default:
        // A valid date to QDateTime, unlike the one in case 1, but GeneralizedTime has just four
        // digits for the year.
        seal.validEnd = utc(10000, 1, 1, 0, 0);
        break;
    }
    QVERIFY(encodeSealInfo(seal).isEmpty());
}

// Starts a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSesSeal)
#include "tst_ses_seal.moc"
