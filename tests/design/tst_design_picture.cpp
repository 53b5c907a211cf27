// The picture seal in the design file: its PNG comes back byte for byte,
// only what applies to it is written, and what cannot be one is refused.

#include "design_fields.h"
#include "design_json.h"
#include "design_picture.h"
#include "../picture_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace chopmark::design;

namespace {

using chopmark::test::pngOf;

// Some ink in a see-through square, with a text chunk that a re-encoder
// would drop: the bytes must come back as they were, not as an equal image.
QByteArray samplePng()
{
    // Wider than it is tall, so a reader that swaps the two sizes is caught by headerSizeIsRead.
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The alpha runs from 75 at (10, 5) to 237 at (29, 34) without wrapping, so the ink is partly
    // see-through throughout.
    for (int y = 5; y < 35; ++y)
        for (int x = 10; x < 30; ++x)
            image.setPixel(x, y, qRgba(200, 20, 30, (x * 7 + y) % 256));
    image.setText(QStringLiteral("Comment"), QStringLiteral("扫描件"));
    return pngOf(image);
}

// The signature and a header chunk stating width × height, nothing after:
// enough for the checks that read no further.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // Gives 33 bytes in all: 8 of signature, 4 of chunk length, 4 of chunk type, 13 of header data
    // and 4 of checksum.
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    // PNG stores its numbers with the high byte first: 8001 is 0x1f41 and goes out as 00 00 1f 41.
    const auto be32 = [&](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((v >> shift) & 0xff));
    };
    // The length counts the chunk's data alone: two 4-byte sizes and the five single bytes after
    // them, without type or checksum.
    be32(13);
    bytes.append("IHDR");
    be32(width);
    be32(height);
    // Eight bits per channel, colour with alpha, then the standard compression, filter and no
    // interlacing. The explicit length is needed because the text would otherwise end at its first
    // zero byte.
    bytes.append("\x08\x06\x00\x00\x00", 5);
    be32(0); // the checksum is not read here
    return bytes;
}

// A valid design that tests can spoil in one place at a time. The unequal sides reveal a swap of
// width and height, which an oval allows and a circle would not.
SealDesign pictureDesign()
{
    SealDesign design;
    design.kind = SealKind::Picture;
    design.shape = { ShapeType::Oval, 45, 30, 0 };
    design.color = QStringLiteral("#1030c0");
    design.picture = samplePng();
    return design;
}

// Builds a valid picture file and applies the changes at the top level. A nested object replaces
// the old one whole: passing a shape with just a width also drops its type and height. The default
// shape is a rectangle, so unequal sides are accepted.
QByteArray fileWith(const QJsonObject& changes)
{
    QJsonObject root { { "version", 1 }, { "kind", "picture" },
        { "picture", QString::fromLatin1(samplePng().toBase64()) },
        { "shape", QJsonObject { { "type", "rect" }, { "width", 40 }, { "height", 30 } } } };
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Null is the signal to take the key out, so this helper cannot produce a file that holds
        // a literal null.
        if (it.value().isNull())
            root.remove(it.key());
        else
            root.insert(it.key(), it.value());
    }
    return QJsonDocument(root).toJson();
}

} // namespace

class DesignPictureTest : public QObject {
    Q_OBJECT

private slots:
    void roundTripKeepsThePngByteForByte()
    {
        SealDesign design = pictureDesign();
        design.main.text = QStringLiteral("某某有限公司");
        design.paper = Paper::Transparent;
        design.impression = { 0.25, 0.5, 0.75, -2.5, 77 };
        const QByteArray saved = saveDesignJson(design);
        const DesignLoad loaded = loadDesignJson(saved, QStringLiteral("p.json"));
        QCOMPARE(loaded.error, QString());
        // Needed before the dereferences that follow.
        QVERIFY(loaded.design);
        // Checked apart from the whole design so that a changed picture is told from any other
        // difference.
        QCOMPARE(loaded.design->picture, samplePng());
        QVERIFY(*loaded.design == design);
        // The PNG as base64 in the file, readable by anyone.
        const QJsonObject root = QJsonDocument::fromJson(saved).object();
        QCOMPARE(QByteArray::fromBase64(root.value("picture").toString().toLatin1()), samplePng());
    }

    void fileOnDiskComesBackTheSame()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("扫描.seal.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(saveDesignJson(pictureDesign()));
        // Flushes the buffered bytes before loadDesignFile opens the same path.
        file.close();
        const DesignLoad loaded = loadDesignFile(path);
        QCOMPARE(loaded.error, QString());
        QVERIFY(*loaded.design == pictureDesign());
    }

    void writesOnlyWhatApplies()
    {
        const QJsonObject root = QJsonDocument::fromJson(saveDesignJson(pictureDesign())).object();
        QStringList keys = root.keys();
        keys.sort();
        // An exact list, so a new key that does not apply to a picture seal fails here. The reader
        // refuses such fields, so writing one would produce a file that cannot be opened again.
        QCOMPARE(keys, QStringList({ "color", "impression", "kind", "main", "paper", "picture", "shape", "version" }));
        QCOMPARE(root.value("kind").toString(), QStringLiteral("picture"));
        QCOMPARE(root.value("main").toObject().keys(), QStringList({ "text" }));
        QCOMPARE(root.value("shape").toObject().keys(), QStringList({ "height", "type", "width" }));
        QCOMPARE(root.value("shape").toObject().value("width").toDouble(), 45.0);
        QCOMPARE(root.value("shape").toObject().value("height").toDouble(), 30.0);
        QCOMPARE(root.value("color").toString(), QStringLiteral("#1030c0"));
        // Other kinds carry no picture key at all.
        QVERIFY(!QJsonDocument::fromJson(saveDesignJson(SealDesign {})).object().contains("picture"));
    }

    // Main text, colour, paper and impression are all left out, and the file must still load.
    void smallestFileReads()
    {
        const DesignLoad loaded = loadDesignJson(fileWith({}), QStringLiteral("f.json"));
        QCOMPARE(loaded.error, QString());
        QCOMPARE(int(loaded.design->kind), int(SealKind::Picture));
        QCOMPARE(loaded.design->shape.width, 40.0);
        QCOMPARE(loaded.design->shape.height, 30.0);
        QCOMPARE(loaded.design->picture, samplePng());
    }

    // Here "says" is a fragment of the message; refused() checks the common opening separately.
    // The rows start from a file that loads, so the one change is what gets it refused.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("says");
        const auto base64 = [](const QByteArray& bytes) { return QJsonValue(QString::fromLatin1(bytes.toBase64())); };
        QTest::newRow("no picture") << fileWith({ { "picture", QJsonValue::Null } }) << "缺少印章图片（picture）";
        // An empty string is present and of the right type, yet has to be reported just like a
        // missing key.
        QTest::newRow("empty picture") << fileWith({ { "picture", "" } }) << "缺少印章图片（picture）";
        QTest::newRow("picture a number") << fileWith({ { "picture", 5 } }) << "“picture”应为 base64";
        // QByteArray::fromBase64 by default skips characters outside the alphabet, so the space
        // and the exclamation marks are noticed only by strict decoding.
        QTest::newRow("not base64") << fileWith({ { "picture", "iVBOR w0K!!" } }) << "“picture”不是有效的 base64";
        // Padded to 60 bytes, longer than a PNG signature and header together, so that the content
        // and not the length decides.
        const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000") + QByteArray(40, '\0');
        QTest::newRow("a JPEG") << fileWith({ { "picture", base64(jpeg) } }) << "印章图片（picture）不是 PNG";
        // The right eight bytes with no header after them: the signature alone does not make a
        // PNG.
        QTest::newRow("PNG cut after its signature")
            << fileWith({ { "picture", base64(QByteArray("\x89PNG\r\n\x1a\n", 8)) } }) << "印章图片（picture）不是 PNG";
        // One pixel over the limit; headerSizeIsRead accepts exactly 8000.
        QTest::newRow("too wide") << fileWith({ { "picture", base64(pngHeader(8001, 10)) } })
                                  << "印章图片（picture）为 8001 × 10 像素，每边应为 1 到 8000 像素";
        // Above 2147483647, so a height kept in a signed 32-bit int would turn negative and the
        // message would show another number.
        QTest::newRow("too tall") << fileWith({ { "picture", base64(pngHeader(10, 4000000000U)) } }) << "4000000000";
        QTest::newRow("no pixels") << fileWith({ { "picture", base64(pngHeader(0, 10)) } }) << "0 × 10 像素";
        QByteArray huge = pngHeader(100, 100);
        // One byte over the limit, 20971521, behind a header with acceptable sizes. resize leaves
        // the added bytes unset, which does not matter as the size alone is at issue.
        huge.resize(20 * 1024 * 1024 + 1);
        QTest::newRow("over 20 MiB") << fileWith({ { "picture", base64(huge) } }) << "20 MiB";
        QTest::newRow("narrower than 5 mm") << fileWith({ { "shape", QJsonObject { { "width", 4.9 } } } })
                                            << "宽度或直径（shape.width）的值 4.9 超出范围 5–300 mm";
        QTest::newRow("taller than 300 mm") << fileWith({ { "shape", QJsonObject { { "height", 301 } } } })
                                            << "高度（shape.height）的值 301 超出范围 5–300 mm";
        QTest::newRow("round but not a circle")
            << fileWith({ { "shape", QJsonObject { { "type", "round" }, { "width", 40 }, { "height", 30 } } } })
            << "圆形印章的宽度 40 mm 与高度 30 mm 应相等";
        // From here on the fields are valid in themselves but have no meaning for a picture seal;
        // they are refused, not ignored, and the message names the field.
        QTest::newRow("a text row") << fileWith({ { "under", QJsonObject { { "text", "合同专用章" } } } })
                                    << "图片印章不用字段下排文字内容（under.text）";
        QTest::newRow("a main row's height")
            << fileWith({ { "main", QJsonObject { { "height", 5 } } } }) << "图片印章不用字段主文字字高（main.height）";
        QTest::newRow("a border") << fileWith({ { "border", QJsonObject { { "width", 1 } } } })
                                  << "图片印章不用字段边框宽度（border.width）";
        QTest::newRow("a mark") << fileWith({ { "mark", QJsonObject { { "type", "star" } } } })
                                << "图片印章不用字段中心图案（mark.type）";
        QTest::newRow("corner radius") << fileWith({ { "shape", QJsonObject { { "cornerRadius", 2 } } } })
                                       << "shape.cornerRadius";
        // The picture stays in the file while the kind changes, which tests the rule from the
        // other side.
        QTest::newRow("picture in an official seal")
            << fileWith({ { "kind", "official" } }) << "只有图片印章（kind 为 picture）才能有字段“picture”";
    }
    void refused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, says);
        const DesignLoad loaded = loadDesignJson(json, QStringLiteral("f.json"));
        QVERIFY(!loaded.design);
        QVERIFY2(loaded.error.startsWith(QStringLiteral("设计文件 f.json：")), qPrintable(loaded.error));
        QVERIFY2(loaded.error.contains(says), qPrintable(loaded.error));
        // The message has to fit on one line, whatever the bad value was.
        QVERIFY(!loaded.error.contains(QLatin1Char('\n')));
    }

    // A design made in code is held to the same rules as one read from a file.
    void consistencyOfDesignsMadeInCode()
    {
        SealDesign design = pictureDesign();
        // Shows that the starting design has no problem, so the complaints below come from the
        // edits.
        QCOMPARE(designConsistencyProblem(design), QString());
        design.picture.clear();
        QVERIFY(designConsistencyProblem(design).contains(QStringLiteral("picture")));
        design.picture = QByteArray("GIF89a");
        QVERIFY(designConsistencyProblem(design).contains(QStringLiteral("不是 PNG")));
        // Left at its default kind, which does not take a picture; the PNG itself is valid, so the
        // kind has to be the complaint.
        SealDesign official;
        official.picture = samplePng();
        QVERIFY(designConsistencyProblem(official).contains(QStringLiteral("只有图片印章")));
    }

    void headerSizeIsRead()
    {
        const PictureSize size = pngHeaderSize(samplePng());
        QCOMPARE(size.width, qint64(60));
        QCOMPARE(size.height, qint64(40));
        // The height differs from the width by one, so reading the width twice would show.
        QCOMPARE(pngHeaderSize(pngHeader(8000, 7999)).height, qint64(7999));
        // Twenty bytes hold the signature, chunk length, chunk type and the full width, but no
        // height. The width must still come back as 0: a header cut short gives no size at all.
        QCOMPARE(pngHeaderSize(samplePng().left(20)).width, qint64(0));
        // Both sides sit exactly on the limit. There is no pixel data, so this check must be
        // content with the header.
        QCOMPARE(picturePngProblem(pngHeader(8000, 8000)), QString());
    }

    void fieldsOfAPictureSeal()
    {
        // Collected in the order of designFields(), which the comparison therefore fixes too. The
        // picture itself is not in the list, although the file has a key for it.
        QStringList applying;
        for (const DesignField& field : designFields()) {
            // An official seal takes the whole table, so a field meant for picture seals alone
            // could not be added without changing this line.
            QVERIFY(fieldAppliesTo(field, SealKind::Official));
            if (fieldAppliesTo(field, SealKind::Picture))
                applying << field.name;
        }
        QCOMPARE(applying,
            QStringList({ "kind", "shape.type", "shape.width", "shape.height", "main.text", "color", "paper",
                "impression.wear", "impression.ink", "impression.rough", "impression.turn", "impression.seed" }));
    }
};

// QImage works without a GUI application, so this test needs no display either.
QTEST_GUILESS_MAIN(DesignPictureTest)
#include "tst_design_picture.moc"
