// The strict DER reader, alone and through the seal reader: every form DER
// forbids is refused, and the message names where in the seal it was found.
#include "der_reader.h"
#include "der_writer.h"
#include "ses_seal.h"

#include <QtTest>

#include <limits>

namespace der = chopmark::ses::der;
namespace out = chopmark::sign::der;
using chopmark::ses::readSeal;

namespace {

// Writes one whole element under a one-byte tag, with the length worked out from the content. The
// content is not checked, so a case can put bad bytes under a right tag and length.
QByteArray tlv(unsigned char tag, const QByteArray& content)
{
    return out::tlv(tag, content);
}

// The text becomes a byte array up to its first zero byte, so content holding a zero has to go
// through tlv instead.
QByteArray ia5(const char* text)
{
    return tlv(der::kIa5String, text);
}

// Takes elements already encoded and joins them under one SEQUENCE header. An empty item adds no
// bytes, which is how a piece left empty in Pieces is absent from the seal.
QByteArray seq(const std::vector<QByteArray>& items)
{
    return out::sequence(items);
}

// A version 4 seal written piece by piece, so that one piece at a time can
// be spoiled while the lengths around it stay right.
struct Pieces {
    QByteArray header = seq({ ia5("ES"), out::integer(4), ia5("TEST") });
    QByteArray esId = ia5("ES-0001");
    QByteArray type = out::integer(1);
    QByteArray name = tlv(der::kUtf8String, QStringLiteral("测试印章").toUtf8());
    // 1 means the list holds whole certificates, 2 that it holds their digests. certList must
    // change with it, as optionalPartsKept does.
    QByteArray listType = out::integer(1);
    QByteArray certList = seq({ out::octetString("OWNER-CERT") });
    QByteArray created = tlv(der::kGeneralizedTime, "20240102030405Z");
    // The same moment as created, but as UTCTime with a two-digit year, so the untouched seal
    // takes the reader through both time types.
    QByteArray validStart = tlv(der::kUtcTime, "240102030405Z");
    QByteArray validEnd = tlv(der::kGeneralizedTime, "20260102030405Z");
    QByteArray property; // when set, instead of the one made of the fields above
    QByteArray pictureType = ia5("png");
    // The PNG signature followed by a plain word: the untouched seal reads only as long as the
    // reader does not try to decode the image.
    QByteArray pictureData = out::octetString(QByteArray("\x89PNG\r\n\x1a\n", 8) + "picture");
    QByteArray width = out::integer(40);
    QByteArray height = out::integer(30);
    // Goes in after the height and is counted in the picture's length, so an element put here is
    // surplus without any length being wrong.
    QByteArray pictureTail;
    QByteArray extDatas;
    QByteArray makerCertificate = out::octetString("MAKER-CERT");
    QByteArray algorithm = out::oid("1.2.156.10197.1.501");
    // The first content byte of a BIT STRING counts the unused bits at its end. It is zero here
    // and is not part of the signature read back.
    QByteArray signature = tlv(der::kBitString, QByteArray(1, '\0') + "SIGNATURE");
    // Added after the outer SEQUENCE, so no length in the seal counts it.
    QByteArray trailing;

    // Encodes from the inside out. Each enclosing length is worked out after the spoiled piece is
    // in place, so the headers around it stay right and the reader gets as far as that piece.
    [[nodiscard]] QByteArray build() const
    {
        // A ready-made property replaces the seven fields as a whole. That is needed where its own
        // header is the thing to spoil, since seq writes a sound one.
        const QByteArray propertyDer
            = !property.isEmpty() ? property : seq({ type, name, listType, certList, created, validStart, validEnd });
        const QByteArray picture = seq({ pictureType, pictureData, width, height, pictureTail });
        const QByteArray info = seq({ header, esId, propertyDer, picture, extDatas });
        return seq({ info, makerCertificate, algorithm, signature }) + trailing;
    }
};

} // namespace

// Qt Test finds the cases through the private slots and runs a slot once for each row its _data
// namesake adds. No data is kept between the cases; each builds its own bytes.
class TestSesDer : public QObject {
    Q_OBJECT

private slots:
    void fixtureReads();
    void optionalPartsKept();
    void sealRefused_data();
    void sealRefused();
    void readerKeepsExactBytes();
    void readerRefuses_data();
    void readerRefuses();
    void integers_data();
    void integers();
    void objectIdentifiers_data();
    void objectIdentifiers();
    void times_data();
    void times();
};

// The untouched pieces make a seal that reads: every refusal below comes
// from the one piece spoiled.
void TestSesDer::fixtureReads()
{
    // This variable hides the namespace alias der only where the name stands alone; before a
    // double colon, lookup still finds the namespace.
    const QByteArray der = Pieces().build();
    const auto read = readSeal(der);
    QVERIFY2(read.seal.has_value(), qPrintable(read.error));
    const auto& seal = *read.seal;
    QCOMPARE(seal.version, 4);
    QCOMPARE(seal.vendorId, QStringLiteral("TEST"));
    QCOMPARE(seal.esId, QStringLiteral("ES-0001"));
    QCOMPARE(seal.name, QStringLiteral("测试印章"));
    QCOMPARE(seal.ownerCertificates.size(), std::size_t(1));
    QCOMPARE(seal.ownerCertificates.front(), QByteArray("OWNER-CERT"));
    QCOMPARE(seal.created, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QCOMPARE(seal.validStart, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QCOMPARE(seal.validEnd, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QCOMPARE(seal.picture.widthMm, 40);
    QCOMPARE(seal.picture.heightMm, 30);
    QCOMPARE(seal.makerCertificate, QByteArray("MAKER-CERT"));
    QCOMPARE(seal.makerSignature, QByteArray("SIGNATURE"));
    // The seal keeps the bytes it was read from, outer tag and length included.
    QCOMPARE(seal.der, der);
    QVERIFY(seal.extDatas.isEmpty());
}

// Owners named by the digests of their certificates, and extension data:
// both kept exactly as they were written.
void TestSesDer::optionalPartsKept()
{
    Pieces p;
    p.listType = out::integer(2);
    // One entry: a PrintableString (tag 0x13) naming the digest, then 32 bytes, the size of an SM3
    // digest.
    p.certList = seq({ seq({ tlv(0x13, "SM3"), out::octetString(QByteArray(32, '\x11')) }) });
    // The outer SEQUENCE is the list and the inner one a single extension: identifier, BOOLEAN,
    // value. The zero byte is FALSE, one of the two BOOLEAN contents DER allows.
    p.extDatas = seq({ seq(
        { out::oid("1.2.156.10197.6.7.2.2.1"), tlv(der::kBoolean, QByteArray(1, '\0')), out::octetString("2.1") }) });
    const auto read = readSeal(p.build());
    QVERIFY2(read.seal.has_value(), qPrintable(read.error));
    QCOMPARE(read.seal->certListType, 2);
    // Digests are not certificates, so this list stays empty and the owners are found only in
    // certListDer.
    QVERIFY(read.seal->ownerCertificates.empty());
    QCOMPARE(read.seal->certListDer, p.certList);
    QCOMPARE(read.seal->extDatas, p.extDatas);
    QCOMPARE(read.seal->picture.heightMm, 30);
}

// Each row pairs the bytes of a spoiled seal with the label its refusal must name. The blocks give
// each row fresh Pieces, so no fault carries over into the next one.
void TestSesDer::sealRefused_data()
{
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<QString>("part");

    const QByteArray good = Pieces().build();
    QTest::newRow("empty") << QByteArray() << "电子印章";
    // The outer length now claims one byte more than there is, so the refusal names the whole seal
    // and not the signature at its end.
    QTest::newRow("whole cut short") << good.left(good.size() - 1) << "电子印章";
    {
        Pieces p;
        p.trailing = QByteArray(1, '\0');
        QTest::newRow("trailing byte after the seal") << p.build() << "电子印章";
    }
    {
        Pieces p;
        p.pictureTail = out::integer(1);
        QTest::newRow("trailing element in the picture") << p.build() << "印章图片";
    }
    {
        // Claims 16 bytes; the picture has 3 of them and then its size.
        Pieces p;
        // After the header come 3 bytes of data, 3 of width and 3 of height: 9, short of 16. The
        // rest of the seal would supply the other 7, so the reader must stop at the end of the
        // picture, not of the input.
        p.pictureData = QByteArray::fromHex("0410") + "abc";
        QTest::newRow("length past the end") << p.build() << "图片数据";
    }
    {
        Pieces p;
        // 0x81 announces one length byte, holding 7. DER wants lengths below 128 in the tag's next
        // byte, here 16 07.
        p.esId = QByteArray::fromHex("168107") + "ES-0001";
        QTest::newRow("long form for a short length") << p.build() << "印章标识";
    }
    {
        Pieces p;
        p.esId = QByteArray::fromHex("16820007") + "ES-0001";
        QTest::newRow("long form with a leading zero") << p.build() << "印章标识";
    }
    {
        Pieces p;
        // 0x85 announces five length bytes, which together still say 7. The content is all there,
        // so the refusal is of the form and not of the size.
        p.esId = QByteArray::fromHex("1685000000000007") + "ES-0001";
        QTest::newRow("five length bytes") << p.build() << "印章标识";
    }
    {
        Pieces p;
        // Joined by hand: 0x80 gives no length, and two zero bytes mark the end instead. BER
        // allows this and DER does not.
        p.property = QByteArray::fromHex("3080") + p.type + p.name + p.listType + p.certList + p.created + p.validStart
            + p.validEnd + QByteArray(2, '\0');
        QTest::newRow("indefinite length") << p.build() << "印章属性";
    }
    {
        Pieces p;
        // 0x01 and eight zero bytes, which is 2 to the power 64. The first byte is needed, so the
        // encoding is the shortest possible and the number is simply too large.
        p.width = QByteArray::fromHex("0209010000000000000000");
        QTest::newRow("9-byte integer") << p.build() << "图片宽度";
    }
    {
        Pieces p;
        // 40 is 0x28, whose high bit is clear, so 02 01 28 says the same in one byte less.
        p.width = QByteArray::fromHex("02020028");
        QTest::newRow("integer with a needless zero") << p.build() << "图片宽度";
    }
    {
        Pieces p;
        // Claims that the last 4 bits are unused, while a signature is made of whole bytes.
        p.signature = tlv(der::kBitString, QByteArray(1, '\x04') + "SIGNATURE");
        QTest::newRow("bit string with unused bits") << p.build() << "制章者签名";
    }
    {
        Pieces p;
        // The text would also be good UTF-8, so the tag alone causes the refusal.
        p.name = tlv(0x13, "Seal"); // PrintableString
        QTest::newRow("name of another type") << p.build() << "印章名称";
    }
    {
        Pieces p;
        // The first two bytes of a three-byte character: the tag and length are right and the text
        // breaks off.
        p.name = tlv(der::kUtf8String, QByteArray("\xe6\xb5", 2));
        QTest::newRow("name not UTF-8") << p.build() << "印章名称";
    }
    {
        Pieces p;
        // With its low five bits all set, a tag says that its number goes on in the bytes that
        // follow.
        p.esId = tlv(0x1f, "x");
        QTest::newRow("tag of several bytes") << p.build() << "印章标识";
    }
    {
        Pieces p;
        p.header = seq({ ia5("EX"), out::integer(4), ia5("TEST") });
        QTest::newRow("header not ES") << p.build() << "印章头";
    }
    {
        Pieces p;
        p.header = seq({ ia5("ES"), out::integer(1), ia5("TEST") });
        QTest::newRow("version 1 number on the version 4 layout") << p.build() << "印章头";
    }
    {
        Pieces p;
        p.type = out::integer(100);
        QTest::newRow("seal type out of range") << p.build() << "印章类型";
    }
    {
        Pieces p;
        p.listType = out::integer(3);
        QTest::newRow("unknown certificate list type") << p.build() << "证书列表类型";
    }
    {
        Pieces p;
        p.certList = seq({});
        QTest::newRow("no owner certificate") << p.build() << "印章所有者证书列表";
    }
    {
        Pieces p;
        // 30 February 2025 would still lie after validStart, so the refusal comes from the
        // calendar and not from the order of the dates.
        p.validEnd = tlv(der::kGeneralizedTime, "20250230000000Z");
        QTest::newRow("a day that does not exist") << p.build() << "有效期截止日期";
    }
    {
        Pieces p;
        p.created = tlv(der::kGeneralizedTime, "20240102030405");
        QTest::newRow("time without Z") << p.build() << "制章日期";
    }
    {
        Pieces p;
        p.width = out::integer(0);
        QTest::newRow("picture zero wide") << p.build() << "图片宽度";
    }
    {
        Pieces p;
        p.height = out::integer(1001);
        QTest::newRow("picture a metre high") << p.build() << "图片高度";
    }
    {
        Pieces p;
        // Good UTF-8, but with two bytes above 0x7f, which an IA5String may not hold.
        p.pictureType = tlv(der::kIa5String, "p\xc3\xa9g");
        QTest::newRow("picture type not ASCII") << p.build() << "图片类型";
    }
    {
        Pieces p;
        // The length of 3 is right, but 0x81 has its high bit set, which promises another byte of
        // the same arc.
        p.algorithm = QByteArray::fromHex("06032a8081");
        QTest::newRow("object identifier cut inside an arc") << p.build() << "签名算法";
    }
    {
        Pieces p;
        // DER writes TRUE as 0xff; BER would take any byte but zero, such as this one.
        p.extDatas
            = seq({ seq({ out::oid("1.2.3"), tlv(der::kBoolean, QByteArray(1, '\x01')), out::octetString("x") }) });
        QTest::newRow("extension with a BOOLEAN DER forbids") << p.build() << "自定义数据";
    }
    {
        Pieces p;
        p.extDatas = seq({ out::octetString("x") });
        QTest::newRow("extension not a SEQUENCE") << p.build() << "自定义数据";
    }
    {
        Pieces p;
        // The element is present with a length of zero, so it is the missing content that must be
        // refused.
        p.makerCertificate = out::octetString({});
        QTest::newRow("empty maker certificate") << p.build() << "制章者证书";
    }
}

void TestSesDer::sealRefused()
{
    QFETCH(QByteArray, der);
    QFETCH(QString, part);
    const auto read = readSeal(der);
    QVERIFY(!read.seal.has_value());
    // The quotation marks belong to the message. Looking for them too makes the label match as a
    // whole and not as a piece of a longer one.
    QVERIFY2(read.error.contains(QStringLiteral("“%1”").arg(part)), qPrintable(read.error));
}

void TestSesDer::readerKeepsExactBytes()
{
    // 300 is 0x012c, too much for one length byte, so the header is four bytes: tag, 0x82, 01, 2c.
    const QByteArray big(300, 'x');
    const QByteArray first = tlv(der::kOctetString, big);
    QCOMPARE(first.left(4), QByteArray::fromHex("0482012c"));
    der::Reader reader(first + ia5("next"));
    // Peeking does not move the reader: the next call still returns this same element.
    QCOMPARE(reader.peekTag(), std::optional<unsigned char>(der::kOctetString));
    const auto a = reader.next(der::kOctetString);
    QVERIFY(a.has_value());
    QCOMPARE(a->whole, first);
    QCOMPARE(a->content, big);
    // Without an argument, next takes an element of whatever tag.
    const auto b = reader.next();
    QVERIFY(b.has_value());
    QCOMPARE(b->tag, der::kIa5String);
    QCOMPARE(b->content, QByteArray("next"));
    // Reaching the end is not a failure; asking for another element there is, and it marks the
    // reader as failed.
    QVERIFY(reader.atEnd());
    QVERIFY(!reader.failed());
    QVERIFY(!reader.next().has_value());
    QVERIFY(reader.failed());
}

void TestSesDer::readerRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("tag");
    // A sound INTEGER holding 0, refused only because another tag was asked for.
    QTest::newRow("wrong tag") << QByteArray::fromHex("020100") << int(der::kOctetString);
    QTest::newRow("no length") << QByteArray::fromHex("04") << int(der::kOctetString);
    QTest::newRow("length bytes cut") << QByteArray::fromHex("0482 01") << int(der::kOctetString);
    QTest::newRow("content cut") << QByteArray::fromHex("0403 0102") << int(der::kOctetString);
    QTest::newRow("indefinite") << QByteArray::fromHex("0480 0000") << int(der::kOctetString);
    // Claims 2147483647 bytes where one is left. Added to the 6 bytes of header, that no longer
    // fits a signed 32-bit number, so the check must not overflow.
    QTest::newRow("long length far past the end") << QByteArray::fromHex("0484 7fffffff 00") << int(der::kOctetString);
    // The low seven bits of 0xff announce 127 length bytes. They are all there, but the number
    // they make is far beyond 64 bits.
    QTest::newRow("127 length bytes") << QByteArray::fromHex("04ff") + QByteArray(127, '\x01')
                                      << int(der::kOctetString);
}

void TestSesDer::readerRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, tag);
    der::Reader reader(bytes);
    QVERIFY(!reader.next(static_cast<unsigned char>(tag)).has_value());
    QVERIFY(reader.failed());
    QVERIFY(!reader.error().isEmpty());
    // Once failed, it stays so.
    QVERIFY(!reader.next().has_value());
}

void TestSesDer::integers_data()
{
    // Content bytes alone, without tag and length. Where valid is false, value is a filler that
    // integers does not compare.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    QTest::newRow("zero") << QByteArray::fromHex("00") << true << qint64(0);
    QTest::newRow("127") << QByteArray::fromHex("7f") << true << qint64(127);
    // The zero is needed here: 0x80 alone has its sign bit set and means -128.
    QTest::newRow("128") << QByteArray::fromHex("0080") << true << qint64(128);
    QTest::newRow("-1") << QByteArray::fromHex("ff") << true << qint64(-1);
    // One byte reaches down to -128 only, so the leading ff is needed, unlike in ff80 below, which
    // is -128 again.
    QTest::newRow("-129") << QByteArray::fromHex("ff7f") << true << qint64(-129);
    QTest::newRow("largest") << QByteArray::fromHex("7fffffffffffffff") << true << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << QByteArray::fromHex("8000000000000000") << true << std::numeric_limits<qint64>::min();
    // The leading zero keeps the number positive, so the form is right; the value is one more than
    // a qint64 holds.
    QTest::newRow("2^63 needs 9 bytes") << QByteArray::fromHex("008000000000000000") << false << qint64(0);
    QTest::newRow("empty") << QByteArray() << false << qint64(0);
    QTest::newRow("needless zero") << QByteArray::fromHex("007f") << false << qint64(0);
    QTest::newRow("needless ff") << QByteArray::fromHex("ff80") << false << qint64(0);
}

void TestSesDer::integers()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    const auto read = der::integerValue(content);
    QCOMPARE(read.has_value(), valid);
    if (valid)
        QCOMPARE(qint64(*read), value);
}

void TestSesDer::objectIdentifiers_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("dotted"); // empty: refused
    // 2a is 42, or 1 * 40 + 2, giving 1.2. After that each byte carries seven bits: 81 1c is 128 +
    // 28 = 156, cf 55 is 79 * 128 + 85 = 10197, and 83 75 is 3 * 128 + 117 = 501.
    QTest::newRow("SM2 with SM3") << QByteArray::fromHex("2a811ccf55018375") << "1.2.156.10197.1.501";
    QTest::newRow("SM2 curve") << QByteArray::fromHex("2a811ccf5501822d") << "1.2.156.10197.1.301";
    // 88 37 is 8 * 128 + 55 = 1079. From 80 upwards the first arc is 2 and the rest is the second:
    // 1079 - 80 = 999.
    QTest::newRow("joint-iso 2.999") << QByteArray::fromHex("8837") << "2.999";
    QTest::newRow("empty") << QByteArray() << QString();
    // 0x80 adds seven zero bits in front of 81 1c, so the arc would still be 156, written one byte
    // too long.
    QTest::newRow("leading 0x80") << QByteArray::fromHex("2a80811c") << QString();
    QTest::newRow("last arc unfinished") << QByteArray::fromHex("2a81") << QString();
    // Eleven bytes of seven bits each make a 77-bit arc, and all its bits are set.
    QTest::newRow("arc past 64 bits") << QByteArray::fromHex("2a") + QByteArray(10, '\xff') + QByteArray(1, '\x7f')
                                      << QString();
}

void TestSesDer::objectIdentifiers()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, dotted);
    const auto read = der::oidText(content);
    QCOMPARE(read.has_value(), !dotted.isEmpty());
    if (read)
        QCOMPARE(*read, dotted);
}

void TestSesDer::times_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("time"); // invalid: refused
    const int gt = der::kGeneralizedTime;
    const int utc = der::kUtcTime;
    QTest::newRow("generalized") << gt << QByteArray("20201004072855Z")
                                 << QDateTime(QDate(2020, 10, 4), QTime(7, 28, 55), Qt::UTC);
    QTest::newRow("generalized with fraction")
        << gt << QByteArray("20201004072855.302Z") << QDateTime(QDate(2020, 10, 4), QTime(7, 28, 55, 302), Qt::UTC);
    // The last year of the two-digit range: 49 is 2049, while 50 in the next row is 1950.
    QTest::newRow("utc 2049") << utc << QByteArray("491231235959Z")
                              << QDateTime(QDate(2049, 12, 31), QTime(23, 59, 59), Qt::UTC);
    QTest::newRow("utc 1950") << utc << QByteArray("500101000000Z")
                              << QDateTime(QDate(1950, 1, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("leap day") << gt << QByteArray("20240229120000Z")
                              << QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC);
    QTest::newRow("no leap day") << gt << QByteArray("20230229120000Z") << QDateTime();
    QTest::newRow("hour 24") << gt << QByteArray("20230101240000Z") << QDateTime();
    QTest::newRow("offset instead of Z") << gt << QByteArray("20230101120000+0800") << QDateTime();
    // The fraction that GeneralizedTime may carry is refused under the UTCTime tag.
    QTest::newRow("utc with fraction") << utc << QByteArray("230101120000.5Z") << QDateTime();
    QTest::newRow("empty fraction") << gt << QByteArray("20230101120000.Z") << QDateTime();
    // A capital O stands in place of a zero. The length is still 15 and the Z is there, so each
    // digit has to be checked.
    QTest::newRow("letters") << gt << QByteArray("2023O101120000Z") << QDateTime();
    QTest::newRow("not a time tag") << int(der::kIa5String) << QByteArray("20230101120000Z") << QDateTime();
}

void TestSesDer::times()
{
    QFETCH(int, tag);
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, time);
    const auto read = der::timeValue(static_cast<unsigned char>(tag), text);
    QCOMPARE(read.has_value(), time.isValid());
    if (read) {
        QCOMPARE(*read, time);
        // QDateTime compares moments, so a local time for the same moment would pass the line
        // above; this one makes sure it is given in UTC.
        QCOMPARE(read->timeSpec(), Qt::UTC);
    }
}

QTEST_GUILESS_MAIN(TestSesDer)
#include "tst_ses_der.moc"
