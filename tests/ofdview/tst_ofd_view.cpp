/*
 * Builds small OFD documents in memory, draws their pages and checks the colours at known places.
 * For the tests of page content, documentWith() swaps parts of helloworld.ofd for the test's own
 * XML, OfdView::open() reads the resulting bytes, pageImage() draws the page, and pixels of the
 * image are examined. The tests of seals and of the image size take sample files unchanged.
 * unsupported() is read after the drawing, so the order is open, draw, ask. Millimetres become
 * pixels through a factor of ten that holds only for images drawn at kDpi.
 */
#include "ofd_output.h"
#include "ofd_view.h"

#include "test_files.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace chopmark;

namespace {

using chopmark::test::readFile;

// A plain char pointer, so in each sum it needs a QString as its neighbour: two char pointers
// cannot be added.
const char* const kHeader = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Declared ahead of its definition because selfUsingUnit() calls it. The default for extra stands
// here and must not be repeated at the definition.
QString square(const QString& boundary, const QString& colour, const QString& extra = {});

// A composite unit that draws a red square and uses itself ten times: a
// document that would never finish drawing.
QString selfUsingUnit()
{
    // The square comes before the references to the unit itself, so the first pass already leaves
    // red on the page that unitsUsingThemselvesStop() can look for.
    QString content = square(QStringLiteral("0 0 10 10"), QStringLiteral("255 0 0"));
    // Ten references make the work grow tenfold with each level: six levels down there would be a
    // million units. A limit on depth alone would therefore not be enough to end the drawing in
    // reasonable time.
    for (int i = 0; i < 10; ++i)
        content += QStringLiteral(R"(<ofd:CompositeObject ID="51" Boundary="0 0 10 10" ResourceID="50"/>)");
    return content;
}

// helloworld.ofd with its page, resources and annotations replaced: a
// page 100 × 50 mm of shapes at known places.
QByteArray documentWith(const QString& content, const QString& annotation = {})
{
    // The sample supplies the parts that are not replaced below, so a test states only the page
    // content and, if it needs one, an annotation.
    ofd::Package::Opened opened
        = ofd::Package::open(readFile(QStringLiteral(OFD_SAMPLES "/helloworld.ofd")), QStringLiteral("helloworld"));
    Q_ASSERT(opened.package);
    ofd::Package& package = *opened.package;
    QString document = QString::fromUtf8(package.file(QStringLiteral("Doc_0/Document.xml")));
    // Annotations are reached in three steps: Document.xml names the list, the list names a file
    // for the page with ID 1, and that file holds the annotation. Without an annotation none of
    // the three is added. The insertion looks for the literal closing tag, so it depends on the
    // sample using the ofd: prefix.
    if (!annotation.isEmpty()) {
        document.replace(QStringLiteral("</ofd:Pages>"),
            QStringLiteral("</ofd:Pages><ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>"));
        package.put(QStringLiteral("Doc_0/Annots/Annotations.xml"),
            (kHeader
                + QStringLiteral(R"(<ofd:Annotations xmlns:ofd="http://www.ofdspec.org/2016"><ofd:Page PageID="1">)"
                                 "<ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc></ofd:Page></ofd:Annotations>"))
                .toUtf8());
        package.put(QStringLiteral("Doc_0/Annots/Page_0/Annotation.xml"),
            (kHeader + QStringLiteral(R"(<ofd:PageAnnot xmlns:ofd="http://www.ofdspec.org/2016">)") + annotation
                + QStringLiteral("</ofd:PageAnnot>"))
                .toUtf8());
    }
    package.put(QStringLiteral("Doc_0/Document.xml"), document.toUtf8());
    // The IDs here are what the tests refer to: font 3, drawing parameter 9, composite unit 50 and
    // pictures 20 (PNG), 21 (scan.jb2) and 22 (TIFF). ID 99 must stay unused, since one test needs
    // a missing resource. BaseLoc is the folder of the media files, so pic.png has to be stored as
    // Doc_0/Res/pic.png.
    const QString resources
        = QStringLiteral(R"(<ofd:Res xmlns:ofd="http://www.ofdspec.org/2016" BaseLoc="Res">)"
                         R"(<ofd:Fonts><ofd:Font FontName="宋体" FamilyName="宋体" ID="3"/></ofd:Fonts>)"
                         R"(<ofd:DrawParams><ofd:DrawParam ID="9" LineWidth="2">)"
                         R"(<ofd:StrokeColor Value="0 0 255"/></ofd:DrawParam></ofd:DrawParams>)"
                         R"(<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="50" Width="10" Height="10">)"
                         R"(<ofd:Content>)")
        + selfUsingUnit()
        + QStringLiteral(R"(</ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>)"
                         R"(<ofd:MultiMedias><ofd:MultiMedia ID="22" Type="Image">)"
                         R"(<ofd:MediaFile>pic.tif</ofd:MediaFile></ofd:MultiMedia>)"
                         R"(<ofd:MultiMedia ID="20" Type="Image">)"
                         R"(<ofd:MediaFile>pic.png</ofd:MediaFile></ofd:MultiMedia>)"
                         R"(<ofd:MultiMedia ID="21" Type="Image">)"
                         R"(<ofd:MediaFile>scan.jb2</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>)"
                         "</ofd:Res>");
    package.put(QStringLiteral("Doc_0/PublicRes.xml"), (kHeader + resources).toUtf8());
    // A picture of four pixels: red, yellow / green, blue.
    QImage picture(2, 2, QImage::Format_RGB32);
    // Four different colours let a test tell a mirrored or turned picture from an upright one;
    // with a single colour both would pass.
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(255, 255, 0));
    picture.setPixel(0, 1, qRgb(0, 255, 0));
    picture.setPixel(1, 1, qRgb(0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    package.put(QStringLiteral("Doc_0/Res/pic.png"), png);
    // The same four pixels as ImageMagick writes them in a TIFF (LZW).
    package.put(QStringLiteral("Doc_0/Res/pic.tif"), readFile(QStringLiteral(OFD_VIEW_DATA "/four-pixels.tif")));
    package.put(QStringLiteral("Doc_0/Res/scan.jb2"), QByteArray("\x97JB2\r\n\x1a\n", 8));
    package.put(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
        (kHeader
            + QStringLiteral(R"(<ofd:Page xmlns:ofd="http://www.ofdspec.org/2016"><ofd:Area>)"
                             "<ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:Area><ofd:Content>")
            + content + QStringLiteral("</ofd:Content></ofd:Page>"))
            .toUtf8());
    return package.write();
}

// Draws a filled 10 by 10 square in the object's own units; a boundary of another size does not
// change the path. The text in extra is split at its first bar: what comes before goes in as
// attributes, what follows as child elements. A CTM without a bar is thus all attribute, while
// "|<ofd:Clips>..." gives no attribute and one child.
QString square(const QString& boundary, const QString& colour, const QString& extra)
{
    // The four texts are given to one arg() call, which fills all places in a single pass. Chained
    // calls would also replace a percent sign and digit that came in with an earlier text.
    return QStringLiteral(R"(<ofd:PathObject ID="30" Boundary="%1" Fill="true" Stroke="false" %3>)"
                          R"(<ofd:FillColor Value="%2"/>%4<ofd:AbbreviatedData>M 0 0 L 10 0 L 10 10 L 0 10 C)"
                          "</ofd:AbbreviatedData></ofd:PathObject>")
        .arg(boundary, colour, extra.section(QLatin1Char('|'), 0, 0), extra.section(QLatin1Char('|'), 1));
}

// 10 pixels a millimetre.
constexpr double kDpi = 254;

// Takes the pixel under a point in page millimetres. The factor 10 is kDpi / 25.4, so an image
// drawn at another resolution needs its own conversion. The point must lie on the page: x = 100
// would already be column 1000, one past the last.
QColor at(const QImage& image, double xMm, double yMm)
{
    return image.pixelColor(int(xMm * 10), int(yMm * 10));
}

// Each channel may be off by 40, which leaves room for smoothing and scaling but keeps the test
// colours apart: 0 128 0 accepts a green of 88 to 168, and white fails on red and blue. Alpha is
// not compared.
bool near(const QColor& got, const QColor& expected)
{
    return std::abs(got.red() - expected.red()) <= 40 && std::abs(got.green() - expected.green()) <= 40
        && std::abs(got.blue() - expected.blue()) <= 40;
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot whose name ends in _data fills
// the table for the slot it is named after, which then runs once for each row.
class TestOfdView : public QObject {
    Q_OBJECT
private slots:
    void shapesAreDrawnWhereTheyLie_data();
    void shapesAreDrawnWhereTheyLie();
    void textIsDrawnAtItsTextCode_data();
    void textIsDrawnAtItsTextCode();
    void whatCannotBeDrawnIsListedOnce();
    void unitsUsingThemselvesStop();
    void brokenDocumentsAreRefused();
    void signatureSealsAreDrawnOverThePage_data();
    void signatureSealsAreDrawnOverThePage();
    void pageImageHasThePagesSizeAndDpi();
};

// Each row gives one point that must have the shape's colour and one that must not, usually a
// millimetre or two across an edge, so that a shape shifted or scaled wrongly fails at one of
// them. The column names and types must match the QFETCH lines of the test.
void TestOfdView::shapesAreDrawnWhereTheyLie_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("annotation");
    QTest::addColumn<QPointF>("insideMm");
    QTest::addColumn<QColor>("inside");
    QTest::addColumn<QPointF>("outsideMm");
    QTest::addColumn<QColor>("outside");
    const QColor white(Qt::white);
    // The square covers 10 to 20 mm both ways, so x = 19 is inside it and x = 21 is on bare paper.
    QTest::newRow("a filled path at its Boundary")
        << QStringLiteral("<ofd:Layer ID=\"2\">") + square(QStringLiteral("10 10 10 10"), QStringLiteral("255 0 0"))
            + QStringLiteral("</ofd:Layer>")
        << QString() << QPointF(19, 19) << QColor(Qt::red) << QPointF(21, 19) << white;
    // CTM doubles the path: 10 mm becomes 20.
    QTest::newRow("a CTM scales the object") << QStringLiteral("<ofd:Layer ID=\"2\">")
            + square(QStringLiteral("50 10 5 5"), QStringLiteral("0 128 0"), QStringLiteral("CTM=\"2 0 0 2 0 0\""))
            + QStringLiteral("</ofd:Layer>") << QString()
                                             << QPointF(69, 29) << QColor(0, 128, 0) << QPointF(71, 29) << white;
    // Background layers go under the body whatever their order in the file.
    QTest::newRow("a background layer lies under the body")
        << QStringLiteral("<ofd:Layer ID=\"2\">") + square(QStringLiteral("10 10 10 10"), QStringLiteral("255 0 0"))
            + QStringLiteral("</ofd:Layer><ofd:Layer ID=\"3\" Type=\"Background\">")
            + square(QStringLiteral("15 10 10 10"), QStringLiteral("0 0 255")) + QStringLiteral("</ofd:Layer>")
        << QString() << QPointF(18, 15) << QColor(Qt::red) << QPointF(23, 15) << QColor(Qt::blue);
    // The foreground layer is written first, so drawing in file order would leave red on top. The
    // squares share 15 to 20 mm: x = 18 must be blue, while x = 12 belongs to the body alone.
    QTest::newRow("a foreground layer lies over the body")
        << QStringLiteral("<ofd:Layer ID=\"3\" Type=\"Foreground\">")
            + square(QStringLiteral("15 10 10 10"), QStringLiteral("0 0 255"))
            + QStringLiteral("</ofd:Layer><ofd:Layer ID=\"2\">")
            + square(QStringLiteral("10 10 10 10"), QStringLiteral("255 0 0")) + QStringLiteral("</ofd:Layer>")
        << QString() << QPointF(18, 15) << QColor(Qt::blue) << QPointF(12, 15) << QColor(Qt::red);
    // Only the left half of the square is inside its clip.
    QTest::newRow("a clip cuts the object") << QStringLiteral("<ofd:Layer ID=\"2\">")
            + square(QStringLiteral("70 10 10 10"), QStringLiteral("0 0 0"),
                QStringLiteral("|<ofd:Clips><ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 5 10\">"
                               "<ofd:AbbreviatedData>M 0 0 L 5 0 L 5 10 L 0 10 C</ofd:AbbreviatedData>"
                               "</ofd:Path></ofd:Area></ofd:Clip></ofd:Clips>"))
            + QStringLiteral("</ofd:Layer>") << QString()
                                            << QPointF(74, 15) << QColor(Qt::black) << QPointF(76, 15) << white;
    // The layer's drawing parameter strokes a line 2 mm wide in blue.
    QTest::newRow("a layer's drawing parameter")
        << QStringLiteral("<ofd:Layer ID=\"2\" DrawParam=\"9\"><ofd:PathObject ID=\"31\" Boundary=\"10 40 20 2\">"
                          "<ofd:AbbreviatedData>M 0 1 L 20 1</ofd:AbbreviatedData></ofd:PathObject></ofd:Layer>")
        << QString() << QPointF(20, 41.8) << QColor(Qt::blue) << QPointF(20, 42.3) << white;
    // The picture fills the unit square its CTM makes 10 mm wide.
    QTest::newRow("an image's top-left pixel")
        << QStringLiteral("<ofd:Layer ID=\"2\"><ofd:ImageObject ID=\"32\" Boundary=\"40 30 10 10\" "
                          "CTM=\"10 0 0 10 0 0\" ResourceID=\"20\"/></ofd:Layer>")
        << QString() << QPointF(41, 31) << QColor(Qt::red) << QPointF(39, 31) << white;
    // The same object as in the row before, looked at in the other corner. Each picture pixel is 5
    // mm wide here, so (49, 39) falls in the pixel of column 1, row 1, which is blue.
    QTest::newRow("an image's bottom-right pixel")
        << QStringLiteral("<ofd:Layer ID=\"2\"><ofd:ImageObject ID=\"32\" Boundary=\"40 30 10 10\" "
                          "CTM=\"10 0 0 10 0 0\" ResourceID=\"20\"/></ofd:Layer>")
        << QString() << QPointF(49, 39) << QColor(Qt::blue) << QPointF(51, 39) << white;
    // This point is in the bottom-left quarter, the green pixel of column 0, row 1. A picture
    // drawn upside down would show red there.
    QTest::newRow("a TIFF picture") << QStringLiteral(
        "<ofd:Layer ID=\"2\"><ofd:ImageObject ID=\"32\" Boundary=\"40 30 10 10\" "
        "CTM=\"10 0 0 10 0 0\" ResourceID=\"22\"/></ofd:Layer>")
                                    << QString() << QPointF(41, 39) << QColor(Qt::green) << QPointF(39, 39) << white;
    // An annotation's appearance goes over the page's content.
    QTest::newRow("an annotation over the content")
        << QStringLiteral("<ofd:Layer ID=\"2\">") + square(QStringLiteral("80 30 10 10"), QStringLiteral("0 0 0"))
            + QStringLiteral("</ofd:Layer>")
        << QStringLiteral("<ofd:Annot ID=\"40\" Type=\"Stamp\"><ofd:Appearance Boundary=\"85 30 10 10\">")
            + square(QStringLiteral("0 0 10 10"), QStringLiteral("255 0 255"))
            + QStringLiteral("</ofd:Appearance></ofd:Annot>")
        << QPointF(87, 35) << QColor(Qt::magenta) << QPointF(82, 35) << QColor(Qt::black);
    // The same annotation as above except for Visible, and no page content under it, so both
    // points must stay white.
    QTest::newRow("a hidden annotation is not drawn")
        << QString()
        << QStringLiteral(
               "<ofd:Annot ID=\"40\" Type=\"Stamp\" Visible=\"false\"><ofd:Appearance Boundary=\"85 30 10 10\">")
            + square(QStringLiteral("0 0 10 10"), QStringLiteral("255 0 255"))
            + QStringLiteral("</ofd:Appearance></ofd:Annot>")
        << QPointF(87, 35) << white << QPointF(82, 35) << white;
}

// Draws the row's document once and looks at its two points. The size checks come first because
// at() is right only if the page is 1000 by 500 pixels.
void TestOfdView::shapesAreDrawnWhereTheyLie()
{
    QFETCH(QString, content);
    QFETCH(QString, annotation);
    QFETCH(QPointF, insideMm);
    QFETCH(QColor, inside);
    QFETCH(QPointF, outsideMm);
    QFETCH(QColor, outside);
    const ofdview::OfdView::Opened opened
        = ofdview::OfdView::open(documentWith(content, annotation), QStringLiteral("t"));
    // Has to come before the first use of the view: on failure QVERIFY2 leaves the test with the
    // view's own message instead of following a null pointer.
    QVERIFY2(opened.view, qPrintable(opened.error));
    QCOMPARE(opened.view->pageSizeMm(0), QSizeF(100, 50));
    const QImage image = ofdview::pageImage(*opened.view, 0, kDpi);
    QCOMPARE(image.size(), QSize(1000, 500));
    QVERIFY2(
        near(at(image, insideMm.x(), insideMm.y()), inside), qPrintable(at(image, insideMm.x(), insideMm.y()).name()));
    QVERIFY2(near(at(image, outsideMm.x(), outsideMm.y()), outside),
        qPrintable(at(image, outsideMm.x(), outsideMm.y()).name()));
    // Both points could have the right colour although some other part was skipped, so the list of
    // undrawn parts must be empty too.
    QVERIFY2(opened.view->unsupported().isEmpty(), qPrintable(opened.view->unsupported().join(QLatin1Char('\n'))));
}

// hScale is a whole attribute that is pasted into the TextObject, and empty text leaves it out.
// inkWidthMm is the em of 10 mm times that scale.
void TestOfdView::textIsDrawnAtItsTextCode_data()
{
    QTest::addColumn<QString>("hScale");
    QTest::addColumn<double>("inkWidthMm");
    QTest::newRow("as the font draws it") << QString() << 10.0;
    // Glyphs half as wide, at the same places.
    QTest::newRow("HScale 0.5") << QStringLiteral("HScale=\"0.5\"") << 5.0;
}

// Checks the text by its ink: dark pixels may appear only inside the two expected boxes, and both
// boxes must hold some. This does not depend on the exact shape the font gives the character.
void TestOfdView::textIsDrawnAtItsTextCode()
{
    QFETCH(QString, hScale);
    QFETCH(double, inkWidthMm);
    // "一" is one horizontal stroke across the em: 10 mm characters from
    // X = 10, with DeltaX 20, baseline at Y = 30 within the Boundary at (5, 5).
    const QString content = QStringLiteral(
        "<ofd:Layer ID=\"2\"><ofd:TextObject ID=\"33\" Boundary=\"5 5 80 40\" Font=\"3\" Size=\"10\" %1>"
        "<ofd:FillColor Value=\"0 0 0\"/>"
        "<ofd:TextCode X=\"10\" Y=\"30\" DeltaX=\"20\">一一</ofd:TextCode></ofd:TextObject></ofd:Layer>")
                                .arg(hScale);
    const ofdview::OfdView::Opened opened = ofdview::OfdView::open(documentWith(content), QStringLiteral("t"));
    QVERIFY2(opened.view, qPrintable(opened.error));
    const QImage image = ofdview::pageImage(*opened.view, 0, kDpi);
    // Dark columns only within the two ems from 15 and 35 mm, and rows
    // only within the em above the baseline at 35 mm.
    const auto darkAt = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    // Counts dark pixels on the whole page, while right keeps the furthest dark column of the
    // first character in millimetres.
    int dark = 0;
    double right = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!darkAt(x, y))
                continue;
            ++dark;
            const double xMm = x / 10.0, yMm = y / 10.0;
            // The characters start at 5 + 10 = 15 mm and 15 + 20 = 35 mm. HScale narrows each box,
            // to 15..20 and 35..40 for 0.5, but must not move the second start, as DeltaX stays
            // unscaled.
            const bool inFirst = xMm >= 15 && xMm <= 15 + inkWidthMm;
            const bool inSecond = xMm >= 35 && xMm <= 35 + inkWidthMm;
            // The baseline is at 5 + 30 = 35 mm and the em is 10 mm high, hence 25 to 35. A
            // failure returns from the test at the first stray pixel and names its place.
            QVERIFY2((inFirst || inSecond) && yMm >= 25 && yMm <= 35,
                qPrintable(QStringLiteral("ink at %1, %2 mm").arg(xMm).arg(yMm)));
            if (inFirst)
                right = std::max(right, xMm);
        }
    }
    // The loop above has nothing to object to on an empty page, so some ink is demanded here.
    QVERIFY(dark > 100);
    // The stroke runs across most of its em.
    QVERIFY2(right > 15 + inkWidthMm * 0.8, qPrintable(QString::number(right)));
    // Both characters are there: each em has a stroke, the gap between none.
    const auto strokeIn = [&](double xMm) {
        // Rows 250 to 350 are the em above the baseline, 25 to 35 mm at ten pixels a millimetre.
        for (int y = 250; y <= 350; ++y) {
            if (darkAt(int(xMm * 10), y))
                return true;
        }
        return false;
    };
    QVERIFY(strokeIn(15 + inkWidthMm / 2));
    QVERIFY(strokeIn(35 + inkWidthMm / 2));
    // At full width the first character ends at 25 mm and the second starts at 35, so 30 mm is in
    // the gap for both rows of the table.
    QVERIFY(!strokeIn(30));
}

// Three objects that cannot be drawn, on a page drawn twice, would give six messages if each
// failure were noted. Two are expected, one for each resource at fault.
void TestOfdView::whatCannotBeDrawnIsListedOnce()
{
    // scan.jb2 in the package is eight bytes long and holds no picture data.
    const QString jbig2 = QStringLiteral("<ofd:ImageObject ID=\"34\" Boundary=\"0 0 10 10\" CTM=\"10 0 0 10 0 0\" "
                                         "ResourceID=\"21\"/>");
    const QString content = QStringLiteral("<ofd:Layer ID=\"2\">") + jbig2 + jbig2
        + QStringLiteral("<ofd:ImageObject ID=\"35\" Boundary=\"0 0 10 10\" ResourceID=\"99\"/>")
        + square(QStringLiteral("10 10 10 10"), QStringLiteral("255 0 0")) + QStringLiteral("</ofd:Layer>");
    const ofdview::OfdView::Opened opened = ofdview::OfdView::open(documentWith(content), QStringLiteral("t"));
    QVERIFY2(opened.view, qPrintable(opened.error));
    const QImage first = ofdview::pageImage(*opened.view, 0, kDpi);
    const QImage again = ofdview::pageImage(*opened.view, 0, kDpi);
    // Read after both drawings, so entries added again by the second one would show in the count.
    const QStringList parts = opened.view->unsupported();
    QCOMPARE(parts.size(), 2);
    QVERIFY2(parts.filter(QStringLiteral("JBIG2")).size() == 1, qPrintable(parts.join(QLatin1Char('\n'))));
    QVERIFY(parts.filter(QStringLiteral("99")).size() == 1);
    // The rest of the page is still drawn.
    QVERIFY(near(at(first, 15, 15), Qt::red));
    // Exact equality, not near(): drawing the same page again must give the same pixels.
    QCOMPARE(first, again);
}

// The unit contains itself ten times, so this test ends only if the view stops the nesting. It
// must still draw what it reached before that and say once that there were too many composite
// objects.
void TestOfdView::unitsUsingThemselvesStop()
{
    const QString content = QStringLiteral(
        R"(<ofd:Layer ID="2"><ofd:CompositeObject ID="52" Boundary="10 10 10 10" ResourceID="50"/></ofd:Layer>)");
    const ofdview::OfdView::Opened opened = ofdview::OfdView::open(documentWith(content), QStringLiteral("t"));
    QVERIFY2(opened.view, qPrintable(opened.error));
    // At 25.4 dpi one pixel is one millimetre, so the point is read directly and not through at().
    const QImage image = ofdview::pageImage(*opened.view, 0, 25.4);
    QVERIFY(near(image.pixelColor(15, 15), Qt::red));
    QVERIFY2(opened.view->unsupported().filter(QStringLiteral("复合对象过多")).size() == 1,
        qPrintable(opened.view->unsupported().join(QLatin1Char('\n'))));
}

void TestOfdView::brokenDocumentsAreRefused()
{
    // Bytes of another format must give no view.
    QVERIFY(!ofdview::OfdView::open(QByteArray("%PDF-1.7"), QStringLiteral("a.pdf")).view);
    // Starts like a ZIP archive, which an OFD file is, but nothing usable follows. The name given
    // to open() must come back in the error so that the message tells which file failed.
    const ofdview::OfdView::Opened opened
        = ofdview::OfdView::open(QByteArray("PK\x03\x04 broken"), QStringLiteral("b.ofd"));
    QVERIFY(!opened.view);
    QVERIFY(opened.error.contains(QStringLiteral("b.ofd")));
}

// page counts from zero, so 1 is the second page. The rectangles are in page millimetres, from the
// top-left corner.
void TestOfdView::signatureSealsAreDrawnOverThePage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRectF>("boundaryMm");
    // n.ofd's seal is a PNG, in a seal whose owner list is written wrongly;
    // it lies over page 2's signature line.
    QTest::newRow("a PNG seal") << QStringLiteral("n.ofd") << 1 << QRectF(122.94, 37, 33, 33);
    // The invoice's seal is itself an OFD document, drawn from its first page.
    QTest::newRow("an OFD seal") << QStringLiteral("1.ofd") << 0 << QRectF(90, 8, 30, 20);
}

// Finds the seal by its colour: many red pixels inside the expected rectangle and none elsewhere.
// It works only with sample pages that have no other strong red.
void TestOfdView::signatureSealsAreDrawnOverThePage()
{
    QFETCH(QString, file);
    QFETCH(int, page);
    QFETCH(QRectF, boundaryMm);
    const ofdview::OfdView::Opened opened
        = ofdview::OfdView::open(readFile(QStringLiteral(OFD_SAMPLES "/") + file), file);
    QVERIFY2(opened.view, qPrintable(opened.error));
    const QImage image = ofdview::pageImage(*opened.view, page, 100);
    const double dotsPerMm = 100 / 25.4;
    int red = 0;
    int outsideRed = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Takes only strong red. Edge pixels blended with white paper have more green and blue
            // and are counted on neither side.
            if (!(c.red() > 180 && c.green() < 110 && c.blue() < 110))
                continue;
            const QPointF mm(x / dotsPerMm, y / dotsPerMm);
            // Half a millimetre is about two pixels at this resolution, enough for rounding at the
            // rectangle's edges.
            if (boundaryMm.adjusted(-0.5, -0.5, 0.5, 0.5).contains(mm))
                ++red;
            else
                ++outsideRed;
        }
    }
    // The smaller seal, 30 by 20 mm, covers about 118 by 79 pixels, or 9300, so over a tenth of it
    // must be red.
    QVERIFY2(red > 1000, qPrintable(QString::number(red)));
    QCOMPARE(outsideRed, 0);
}

void TestOfdView::pageImageHasThePagesSizeAndDpi()
{
    const ofdview::OfdView::Opened opened
        = ofdview::OfdView::open(readFile(QStringLiteral(OFD_SAMPLES "/helloworld.ofd")), QStringLiteral("h"));
    QVERIFY(opened.view);
    const QImage image = ofdview::pageImage(*opened.view, 0, 150);
    // 210 × 297 mm at 150 dpi, rounded up.
    QCOMPARE(image.size(), QSize(1241, 1754));
    // 150 / 0.0254 is 5905.5 dots a metre, rounded to 5906.
    QCOMPARE(image.dotsPerMeterX(), 5906);
    // A resolution of zero, one of 3000, and a page index beyond the last page each give a null
    // image.
    QVERIFY(ofdview::pageImage(*opened.view, 0, 0).isNull());
    QVERIFY(ofdview::pageImage(*opened.view, 0, 3000).isNull());
    QVERIFY(ofdview::pageImage(*opened.view, 1, 150).isNull());
}

int main(int argc, char** argv)
{
    // Must be set before the application object exists, because its constructor loads the platform
    // plugin. With offscreen the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestOfdView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ofd_view.moc"
