/*
 * Checks the steps that turn document data into Qt drawing objects: path data into QPainterPath,
 * colour elements into QColor, and font bytes into a font under another family name. The path and
 * colour tests run from tables of small inputs. The font tests register the rewritten bytes with
 * QFontDatabase, look the face up by its new name and compare its glyphs with the source font's.
 * Registration is shared by the whole process, so each of them uses its own family name and
 * removes the font at the end. They depend on the machine having DejaVu Sans, Noto Serif CJK SC
 * and a font scanning program.
 */
#include "ofd_colour.h"
#include "path_data.h"
#include "sfnt_family.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>

using namespace chopmark;

class TestOfdDrawingParts : public QObject {
    Q_OBJECT
private slots:
    void pathsAreRead_data();
    void pathsAreRead();
    void arcsFollowTheirSweep_data();
    void arcsFollowTheirSweep();
    void coloursAreRead_data();
    void coloursAreRead();
    void renamedFontIsFoundByItsNewName();
    void notAFontIsNotRenamed();
    void installedFaceLosesOnlyItsTwins();
    void glyphMapsAddCharacters();
};

void TestOfdDrawingParts::pathsAreRead_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QRectF>("bounds");
    // Counts QPainterPath elements: one for a move or a line, three for a cubic curve. Zero means
    // the count is not checked.
    QTest::addColumn<int>("elements");
    // C closes the figure here and takes no numbers. Closing adds a line back to the start, which
    // makes the fourth element.
    QTest::newRow("lines, closed") << "M 1 2 L 11 2 L 11 7 C" << QRectF(1, 2, 10, 5) << 4;
    QTest::newRow("S starts as M") << "S 0 0 L 4 4" << QRectF(0, 0, 4, 4) << 2;
    QTest::newRow("quadratic") << "M 0 0 Q 5 10 10 0" << QRectF(0, 0, 10, 5) << 0;
    // At its middle the curve reaches 3/8 of 8 from each control point, 3 + 3 = 6. The quadratic
    // row reaches half of 10 in the same way.
    QTest::newRow("cubic") << "M 0 0 B 0 8 10 8 10 0" << QRectF(0, 0, 10, 6) << 4;
    // The last L lacks its y. Reading ends there, and what was drawn before it is kept.
    QTest::newRow("stops at a broken command") << "M 0 0 L 3 3 L 9" << QRectF(0, 0, 3, 3) << 2;
    QTest::newRow("stops at an unknown command") << "M 0 0 L 3 3 Z 9 9" << QRectF(0, 0, 3, 3) << 2;
    QTest::newRow("not a number") << "M 0 0 L 3 nan" << QRectF(0, 0, 0, 0) << 1;
}

void TestOfdDrawingParts::pathsAreRead()
{
    QFETCH(QString, data);
    QFETCH(QRectF, bounds);
    QFETCH(int, elements);
    const QPainterPath path = ofdview::pathOf(data);
    // boundingRect follows the curve itself. controlPointRect would give a height of 8 instead of
    // 6 for the cubic row.
    const QRectF got = path.boundingRect();
    QVERIFY2(std::abs(got.left() - bounds.left()) < 0.01 && std::abs(got.top() - bounds.top()) < 0.01
            && std::abs(got.width() - bounds.width()) < 0.01 && std::abs(got.height() - bounds.height()) < 0.01,
        qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.left()).arg(got.top()).arg(got.width()).arg(got.height())));
    if (elements > 0)
        QCOMPARE(path.elementCount(), elements);
}

void TestOfdDrawingParts::arcsFollowTheirSweep_data()
{
    // From (0,0) to (10,0) on a circle of radius 5 about (5,0): with y down,
    // sweep 1 turns through increasing angles, over the top (y = -5).
    QTest::addColumn<QString>("data");
    // The arc's point farthest from the chord. In the last row half the chord is 5 and the radius
    // 10, so the centre lies sqrt(100 - 25), about 8.66, above the chord and the far side about
    // 18.66.
    QTest::addColumn<QPointF>("middle");
    QTest::newRow("sweep 1") << "M 0 0 A 5 5 0 0 1 10 0" << QPointF(5, -5);
    QTest::newRow("sweep 0") << "M 0 0 A 5 5 0 0 0 10 0" << QPointF(5, 5);
    // Radii too small for the ends are scaled up until they reach.
    QTest::newRow("radius too small") << "M 0 0 A 1 1 0 0 1 10 0" << QPointF(5, -5);
    // An ellipse 20 × 10 turned by 90°: its long axis upright, so the ends
    // are the short axis and the arc reaches 10 above it.
    QTest::newRow("turned ellipse") << "M 0 0 A 10 5 90 0 1 10 0" << QPointF(5, -10);
    // The large arc of a radius-10 circle through both ends goes round the far side.
    QTest::newRow("large arc") << "M 0 0 A 10 10 0 1 1 10 0" << QPointF(5, -10 - std::sqrt(75.0));
}

void TestOfdDrawingParts::arcsFollowTheirSweep()
{
    QFETCH(QString, data);
    QFETCH(QPointF, middle);
    const QPainterPath path = ofdview::pathOf(data);
    // The arc has to end on the point given in the data, because the next command in a path starts
    // from there.
    QCOMPARE(path.currentPosition(), QPointF(10, 0));
    // The middle of a symmetric arc is its point farthest from the chord.
    double farthest = 0;
    // Stays at (0,0) if the arc collapsed into a straight line, which is more than 5 away from
    // each expected middle, so the check below fails.
    QPointF at;
    // Dividing by 400.0 keeps the fraction; whole-number division would give 0 until the last
    // step. The ends lie on y = 0, so the absolute y is the distance from the chord. The longest
    // arc is about 52 long, which puts samples some 0.13 apart, close enough for the tolerance of
    // 0.1.
    for (int i = 0; i <= 400; ++i) {
        const QPointF p = path.pointAtPercent(i / 400.0);
        if (std::abs(p.y()) > farthest) {
            farthest = std::abs(p.y());
            at = p;
        }
    }
    QVERIFY2(
        QLineF(at, middle).length() < 0.1, qPrintable(QStringLiteral("farthest point %1,%2").arg(at.x()).arg(at.y())));
}

void TestOfdDrawingParts::coloursAreRead_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QColor>("expected"); // invalid: no colour
    QTest::newRow("RGB by default") << R"(<FillColor Value="156 82 35"/>)" << QColor(156, 82, 35);
    QTest::newRow("hex parts") << R"(<FillColor Value="#FF #00 #80"/>)" << QColor(255, 0, 128);
    QTest::newRow("alpha") << R"(<FillColor Value="255 0 0" Alpha="128"/>)" << QColor(255, 0, 0, 128);
    QTest::newRow("gray space") << R"(<FillColor Value="128" ColorSpace="2"/>)" << QColor(128, 128, 128);
    // Full cyan with no other ink takes away all the red and leaves green and blue at 255.
    QTest::newRow("CMYK space: pure cyan") << R"(<FillColor Value="255 0 0 0" ColorSpace="3"/>)" << QColor(0, 255, 255);
    // 65535 is the top of a 16-bit part and must scale to 255. The bit depth comes from the colour
    // space, not from the value.
    QTest::newRow("16 bits a part") << R"(<FillColor Value="65535 0 0" ColorSpace="4"/>)" << QColor(255, 0, 0);
    // The index counts from zero: 0 is the red entry and 1 the blue one. With two entries, 7 gives
    // no colour instead of the nearest one.
    QTest::newRow("palette index") << R"(<FillColor Index="1" ColorSpace="5"/>)" << QColor(0, 0, 255);
    QTest::newRow("index past the palette") << R"(<FillColor Index="7" ColorSpace="5"/>)" << QColor();
    QTest::newRow("axial shading: its first colour")
        << R"(<FillColor><AxialShd><Segment Position="0"><Color Value="0 128 0"/></Segment></AxialShd></FillColor>)"
        << QColor(0, 128, 0);
    QTest::newRow("not numbers") << R"(<FillColor Value="red"/>)" << QColor();
}

void TestOfdDrawingParts::coloursAreRead()
{
    QFETCH(QString, element);
    QFETCH(QColor, expected);
    // The IDs are the ones the ColorSpace attributes in the table refer to. Space 4 differs from
    // the default only in its bit depth, and space 5 in its palette.
    const QByteArray spaces = R"(<Res><ColorSpaces>
        <ColorSpace ID="2" Type="GRAY"/><ColorSpace ID="3" Type="CMYK"/>
        <ColorSpace ID="4" Type="RGB" BitsPerComponent="16"/>
        <ColorSpace ID="5" Type="RGB"><Palette><CV>255 0 0</CV><CV>0 0 255</CV></Palette></ColorSpace>
        </ColorSpaces></Res>)";
    const ofd::XmlRead res = ofd::readXml(spaces, QStringLiteral("res"));
    QVERIFY(res.root);
    ofd::Resources resources;
    // Fills the map by hand, from ID to ColorSpace element, so colourOf can look spaces up without
    // a document being opened.
    for (const ofd::XmlElement* space : res.root->child(u"ColorSpaces")->childrenNamed(u"ColorSpace"))
        resources.colourSpaces.emplace(space->attribute(u"ID")->toULongLong(), *space);
    const ofd::XmlRead read = ofd::readXml(element.toUtf8(), QStringLiteral("colour"));
    QVERIFY(read.root);
    const std::optional<QColor> colour = ofdview::colourOf(*read.root, resources);
    // An invalid QColor in the table stands for "no colour". The return keeps the empty optional
    // from being dereferenced below.
    if (!expected.isValid()) {
        QVERIFY(!colour);
        return;
    }
    QVERIFY(colour);
    // Scaling and colour conversion may round a part either way, so one step of difference is
    // allowed. Alpha has to match exactly.
    QVERIFY2(std::abs(colour->red() - expected.red()) <= 1 && std::abs(colour->green() - expected.green()) <= 1
            && std::abs(colour->blue() - expected.blue()) <= 1 && colour->alpha() == expected.alpha(),
        qPrintable(colour->name(QColor::HexArgb)));
}

void TestOfdDrawingParts::renamedFontIsFoundByItsNewName()
{
    QFile original(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const QString family = QStringLiteral("chopmark-test-renamed");
    const QByteArray renamed = ofdview::withFamilyName(bytes, family);
    // An empty array is how withFamilyName reports failure; notAFontIsNotRenamed relies on the
    // same.
    QVERIFY(!renamed.isEmpty());

    // fontconfig reads the name independently of Qt.
    QTemporaryDir dir;
    QFile written(dir.filePath(QStringLiteral("renamed.ttf")));
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write(renamed);
    // Closing flushes the buffered bytes to disk, so the other process sees the whole font.
    written.close();
    QProcess scan;
    // FC_SCAN has to be defined by the build as a quoted string, since QStringLiteral accepts only
    // a literal. The format prints just the family, so an old name left beside the new one would
    // show up here.
    scan.start(
        QStringLiteral(FC_SCAN), { QStringLiteral("--format"), QStringLiteral("%{family}"), written.fileName() });
    QVERIFY(scan.waitForFinished());
    QCOMPARE(QString::fromUtf8(scan.readAllStandardOutput()).trimmed(), family);

    // The glyphs are the original's.
    const int id = QFontDatabase::addApplicationFontFromData(renamed);
    QVERIFY(id >= 0);
    QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList { family });
    QFont font(family);
    font.setPixelSize(100);
    const QRawFont viaName = QRawFont::fromFont(font);
    const QRawFont fromBytes(bytes, 100);
    // Qt quietly substitutes another font when a family is unknown. Without this check the glyph
    // comparisons could be made against the wrong face.
    QCOMPARE(viaName.familyName(), family);
    const QList<quint32> glyphs = fromBytes.glyphIndexesForString(QStringLiteral("Ag"));
    QCOMPARE(viaName.glyphIndexesForString(QStringLiteral("Ag")), glyphs);
    // Equal glyph numbers alone would not show that the outlines survived, so the shape of "g" is
    // compared as well.
    QCOMPARE(viaName.pathForGlyph(glyphs[1]).boundingRect(), fromBytes.pathForGlyph(glyphs[1]).boundingRect());
    QFontDatabase::removeApplicationFont(id);
}

void TestOfdDrawingParts::notAFontIsNotRenamed()
{
    QVERIFY(ofdview::withFamilyName(QByteArray("PK\x03\x04 not a font at all"), QStringLiteral("x")).isEmpty());
    // A table directory that points past the end.
    QByteArray broken("\x00\x01\x00\x00\x00\x01\x00\x10\x00\x00\x00\x00", 12);
    broken += QByteArray("glyf\0\0\0\0\0\0\x10\0\0\0\x10\0", 16);
    QVERIFY(ofdview::withFamilyName(broken, QStringLiteral("x")).isEmpty());
}

void TestOfdDrawingParts::installedFaceLosesOnlyItsTwins()
{
    // Noto Serif CJK draws ⽣ (U+2F63, a radical) and 生 (U+751F) with one glyph.
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPixelSize(100);
    const QRawFont installed = QRawFont::fromFont(font);
    QVERIFY(installed.isValid());
    const quint32 glyph = installed.glyphIndexesForString(QStringLiteral("生")).value(0);
    // Glyph 0 is the font's "missing" glyph. This check and the next confirm that the installed
    // font really shares one glyph between both characters, without which the test would prove
    // nothing.
    QVERIFY(glyph != 0);
    QCOMPARE(installed.glyphIndexesForString(QStringLiteral("\u2F63")).value(0), glyph);

    const QString family = QStringLiteral("chopmark-test-clean");
    // sfntOf turns the installed face back into font file bytes, so this test needs no path to the
    // font. The twin has to be gone once both calls are done.
    const QByteArray clean = ofdview::withFamilyName(ofdview::sfntOf(installed), family);
    QVERIFY(!clean.isEmpty());
    const int id = QFontDatabase::addApplicationFontFromData(clean);
    QVERIFY(id >= 0);
    QFont cleanFont(family);
    cleanFont.setPixelSize(100);
    // Keeps Qt from filling gaps from other fonts, so a character without a glyph shows up as 0.
    cleanFont.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont face = QRawFont::fromFont(cleanFont);
    QCOMPARE(face.familyName(), family);
    // Every ordinary character keeps its glyph; the twin has none.
    const QString text = QStringLiteral("测试符路桥区卫生局文件 ABC 123，。");
    QCOMPARE(face.glyphIndexesForString(text), installed.glyphIndexesForString(text));
    QCOMPARE(face.glyphIndexesForString(QStringLiteral("\u2F63")).value(0), 0u);
    // The glyph keeps its number and its shape; only the second character that led to it is gone.
    QCOMPARE(face.pathForGlyph(glyph).boundingRect(), installed.pathForGlyph(glyph).boundingRect());
    QFontDatabase::removeApplicationFont(id);
}

void TestOfdDrawingParts::glyphMapsAddCharacters()
{
    // A document's glyph map says 你 is drawn with the glyph of "A": the
    // font handed to Qt for a PDF maps it so, and keeps its own map too.
    QFile original(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const QRawFont asIs(bytes, 100);
    const quint32 glyphOfA = asIs.glyphIndexesForString(QStringLiteral("A")).value(0);
    QVERIFY(glyphOfA != 0);
    // DejaVu Sans has no glyph for this character, so a match further down can come only from the
    // added entry.
    QCOMPARE(asIs.glyphIndexesForString(QStringLiteral("你")).value(0), 0u);
    const QString family = QStringLiteral("chopmark-test-added");
    // The third argument pairs a character with a glyph number of the same font; no outline is
    // added.
    const QByteArray font = ofdview::withFamilyName(bytes, family, { { U'你', glyphOfA } });
    const int id = QFontDatabase::addApplicationFontFromData(font);
    QVERIFY(id >= 0);
    QFont named(family);
    named.setPixelSize(100);
    named.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont face = QRawFont::fromFont(named);
    QCOMPARE(face.familyName(), family);
    QCOMPARE(face.glyphIndexesForString(QStringLiteral("你")).value(0), glyphOfA);
    // The additions must extend the font's own character map, not replace it.
    QCOMPARE(face.glyphIndexesForString(QStringLiteral("Ag")), asIs.glyphIndexesForString(QStringLiteral("Ag")));
    QFontDatabase::removeApplicationFont(id);
}

int main(int argc, char** argv)
{
    // Has to be set before the application object is made, since the platform plugin is chosen in
    // its constructor. With "offscreen" the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QRawFont and QFontDatabase need a QGuiApplication, so it is created before the tests and
    // outlives them.
    QGuiApplication app(argc, argv);
    TestOfdDrawingParts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ofd_drawing_parts.moc"
