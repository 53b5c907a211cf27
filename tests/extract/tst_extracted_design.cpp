// An extracted seal made into a picture design: what every later use of the
// design (drawing, stamping, electronic seals) relies on.

#include "design_json.h"
#include "design_picture.h"
#include "extracted_design.h"

#include <QImage>
#include <QTest>

using namespace chopmark;
using extract::ExtractedSeal;
using extract::SealShape;

namespace {

// Builds a blank seal whose stated resolution agrees with its measure: 420 pixels across 42 mm
// give 420 / 42 * 1000 = 10000 dots per metre. One value serves both directions, taken from the
// width, so callers pass a pixel size with the same proportions as the measure in mm.
ExtractedSeal sealOf(QSize pixels, QSizeF mm, SealShape shape)
{
    ExtractedSeal seal;
    seal.seal = QImage(pixels, QImage::Format_ARGB32);
    // Alpha 0 throughout: the sheet has a colour but no visible ink until a test sets pixels
    // itself.
    seal.seal.fill(qRgba(200, 30, 40, 0));
    const int perMetre = int(pixels.width() / mm.width() * 1000);
    seal.seal.setDotsPerMeterX(perMetre);
    seal.seal.setDotsPerMeterY(perMetre);
    seal.sizeMm = mm;
    seal.shape = shape;
    return seal;
}

} // namespace

class ExtractedDesignTest : public QObject {
    Q_OBJECT

private slots:
    // Enums travel as int columns, which need no metatype declaration of their own. A square seal
    // becomes the design's Rect.
    void becomesAPictureDesign_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QSizeF>("mm");
        QTest::addColumn<int>("designShape");
        QTest::newRow("round") << int(SealShape::Round) << QSizeF(42, 42) << int(design::ShapeType::Round);
        QTest::newRow("oval") << int(SealShape::Oval) << QSizeF(40, 30) << int(design::ShapeType::Oval);
        QTest::newRow("square") << int(SealShape::Square) << QSizeF(20, 20) << int(design::ShapeType::Rect);
    }

    void becomesAPictureDesign()
    {
        QFETCH(int, shape);
        QFETCH(QSizeF, mm);
        QFETCH(int, designShape);
        // Ten pixels per millimetre, so the 40 × 30 mm oval is 400 × 300 pixels.
        ExtractedSeal seal = sealOf(QSize(int(mm.width() * 10), int(mm.height() * 10)), mm, SealShape(shape));
        // The ink's colour is the most opaque pixel's, not the see-through ones'.
        seal.seal.setPixel(5, 5, qRgba(30, 60, 170, 250));
        seal.seal.setPixel(6, 5, qRgba(30, 60, 170, 120));
        const design::SealDesign made = extract::pictureDesignOf(seal, QStringLiteral("  财务章 "));
        QCOMPARE(int(made.kind), int(design::SealKind::Picture));
        QCOMPARE(int(made.shape.type), designShape);
        QCOMPARE(made.shape.width, mm.width());
        QCOMPARE(made.shape.height, mm.height());
        // 30, 60, 170 in hex is 1e, 3c, aa; the sheet's own 200, 30, 40 must not show up here.
        QCOMPARE(made.color, QStringLiteral("#1e3caa"));
        // The spaces around the given name are trimmed.
        QCOMPARE(made.main.text, QStringLiteral("财务章"));
        QCOMPARE(int(made.paper), int(design::Paper::Transparent));
        // An empty string means no problem was found.
        QCOMPARE(design::designConsistencyProblem(made), QString());
        // It survives its file, byte for byte.
        const design::DesignLoad loaded = design::loadDesignJson(design::saveDesignJson(made), QStringLiteral("x"));
        QVERIFY2(loaded.design, qPrintable(loaded.error));
        QVERIFY(*loaded.design == made);
        // The stored picture is encoded bytes, so it is decoded first; the comparison covers alpha
        // as well as colour.
        QCOMPARE(QImage::fromData(made.picture).pixel(5, 5), seal.seal.pixel(5, 5));
        // An empty name falls back to a fixed text.
        QCOMPARE(extract::pictureDesignOf(seal, QString()).main.text, QStringLiteral("提取的印章"));
    }

    void aFineScanIsScaledToWhatADesignTakes()
    {
        // 8400 pixels across 50 mm: some 4270 dpi, past the 8000 pixels a design takes.
        const ExtractedSeal seal = sealOf(QSize(8400, 40), QSizeF(50, 50.0 * 40 / 8400), SealShape::Oval);
        const design::SealDesign made = extract::pictureDesignOf(seal, QStringLiteral("x"));
        QCOMPARE(design::picturePngProblem(made.picture), QString());
        const QImage picture = QImage::fromData(made.picture);
        // The resolution has to drop along with the pixels: 8000 pixels left at 168000 dots per
        // metre would print at about 47.6 mm.
        QCOMPARE(picture.width(), design::kLargestPictureSide);
        // Still printing at 50 mm.
        QVERIFY(std::abs(picture.width() * 1000.0 / picture.dotsPerMeterX() - 50) < 0.05);
        QCOMPARE(made.shape.width, 50.0);
    }

    // Both limits are inclusive, and each side counts by itself: 301 × 200 fails on its width
    // alone, 40 × 4 on its height alone.
    void sizeADesignTakes_data()
    {
        QTest::addColumn<QSizeF>("mm");
        QTest::addColumn<bool>("takes");
        QTest::newRow("smallest") << QSizeF(5, 5) << true;
        QTest::newRow("largest") << QSizeF(300, 300) << true;
        QTest::newRow("an oval") << QSizeF(45, 30) << true;
        QTest::newRow("too small") << QSizeF(4.9, 4.9) << false;
        QTest::newRow("too wide") << QSizeF(301, 200) << false;
        QTest::newRow("too flat") << QSizeF(40, 4) << false;
    }

    void sizeADesignTakes()
    {
        QFETCH(QSizeF, mm);
        QFETCH(bool, takes);
        // The picture stays null, so the verdict rests on the measure.
        ExtractedSeal seal;
        seal.sizeMm = mm;
        const QString problem = extract::sealSizeProblem(seal);
        QCOMPARE(problem.isEmpty(), takes);
        // A refusal must also tell the user the range that is accepted.
        if (!takes)
            QVERIFY2(problem.contains(QStringLiteral("5 到 300 毫米")), qPrintable(problem));
    }
};

// The moc include has to follow, because the Q_OBJECT class is declared in this .cpp and not in a
// header.
QTEST_MAIN(ExtractedDesignTest)
#include "tst_extracted_design.moc"
