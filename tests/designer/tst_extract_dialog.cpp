// "从图片提取印章…" on scans the test makes: a preset seal painted at a known
// place and size over printed lines, read back, its controls changed, and
// the design written and opened in the window.

#include "design_json.h"
#include "design_painter.h"
#include "design_presets.h"
#include "designer_window.h"
#include "extract_dialog.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cmath>

using namespace chopmark;
using namespace chopmark::designer;
using extract::InkColour;

namespace {

// One scale for the whole test: 300 / 25.4 = 11.81 pixels per millimetre, so the 148 × 180 mm page
// becomes 1748 × 2126 pixels. Positions are given in millimetres and multiplied by kPerMm when
// compared with an outline in scan pixels.
constexpr double kDpi = 300;
constexpr double kPerMm = kDpi / 25.4;
const QSizeF kPageMm(148, 180);
// The 42 mm seal covers x 49 to 91 and y 75 to 117 here, clear of the page edges, with the print
// baselines at 77, 86, 95, 104 and 113 running through it.
const QPointF kSealCentreMm(70, 96);
// QPainter turns clockwise for positive angles because y points down, so painting uses the negated
// value, while the dialog has to report it as +6.
constexpr double kPaintedTurn = 6; // counter-clockwise on the paper
// Long enough for an extraction under ASan on a busy machine.
constexpr int kWaitMs = 120000;

// Both the stamp that is painted and, through its shape, the outline expected back. Several tests
// compare with a literal 42 mm, so the preset must stay round and 42 mm wide or those numbers have
// to change with it.
design::SealDesign officialSeal()
{
    design::SealDesign design = *design::presetForKind(design::SealKind::Official);
    design.main.text = QStringLiteral("北京星辰科技有限公司");
    // Hue 0, saturation 0.93, value 0.88: well inside what isReddish accepts, and above the
    // stricter 0.7 saturation the preview test asks for.
    design.color = QStringLiteral("#e01010");
    design.paper = design::Paper::Transparent;
    return design;
}

// Lines of black print across the page, some of them through the seal.
void paintPrint(QPainter& painter)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // The painter is already scaled to millimetres, so a "pixel" size of 4 means characters 4 mm
    // high, both in the PNG and in the PDF.
    font.setPixelSize(4);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (double y = 14; y < kPageMm.height() - 8; y += 9)
        painter.drawText(QPointF(10, y), QStringLiteral("甲乙双方经友好协商，就下列事项达成一致，特立此据为凭。"));
}

// A white page at 300 dpi with print and, when asked, the seal stamped over
// it; the ink multiplies with the print as ink on paper does.
QImage page(bool withSeal)
{
    QImage image((kPageMm * kPerMm).toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(kPerMm, kPerMm);
    paintPrint(painter);
    if (withSeal) {
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        // Moving first and turning second keeps the turn about the seal's own centre, which the
        // design is painted around. In the other order the centre would swing about the page
        // corner and land near (79.7, 88.2) mm instead of (70, 96).
        painter.translate(kSealCentreMm);
        painter.rotate(-kPaintedTurn);
        render::paintDesign(painter, officialSeal());
    }
    // Painting ends before the image is handed back, since QImage treats an image with an active
    // painter specially when it is copied.
    painter.end();
    return image;
}

// dpi 0 leaves Qt's default, which states nothing.
QString savedPng(const QTemporaryDir& dir, const QString& name, const QImage& image, double dpi)
{
    QImage copy = image;
    if (dpi > 0) {
        // PNG keeps the resolution as whole dots per metre: 300 / 0.0254 = 11811.02 is stored as
        // 11811, which reads back as 299.9994 dpi. Anything that shows or compares the stated
        // resolution has to allow for that rounding.
        copy.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        copy.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    }
    const QString path = dir.filePath(name);
    // An empty string stands for a failed write; initTestCase checks for it before any test relies
    // on the path.
    return copy.save(path, "PNG") ? path : QString();
}

// One ideograph from U+4E00 to U+9FFF is enough, so a message that also carries digits or Latin
// letters passes. Empty text gives false, which makes this a check that there is a message too.
bool isChinese(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

bool isReddish(const QColor& colour)
{
    // Red lies at both ends of the hue circle, hence the two ranges of 18° each. Greys, black and
    // white have hueF -1, which would pass as below 0.05; it is the saturation limit that keeps
    // them out.
    const double hue = colour.hueF();
    return (hue < 0.05 || hue > 0.95) && colour.saturationF() > 0.5 && colour.valueF() > 0.3;
}

// Finds a widget at any depth by object name and gives null when the name or the type does not
// match. The names used in these tests are thus part of what the dialog must keep: renaming a
// widget there means renaming it here.
template<typename T> T* child(QObject* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Sets a combo box to the entry whose data is value, as a user's pick does.
void choose(QComboBox* box, int value)
{
    // The entry is found by its data, not its position, so reordering the list does no harm. A
    // failed QVERIFY marks the test as failed but returns from this helper only. Choosing the
    // entry already current emits no change, so a caller that then waits for a result must pick a
    // different one.
    const int index = box->findData(value);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
}

} // namespace

// Each test drives a dialog of its own over scans that initTestCase writes once. Extraction is
// asynchronous: openScan or a changed control starts it, resultReady ends it, and only then do
// extracted(), errorText() and the save button describe the current controls. So the pattern
// throughout is to create a spy, make the change, wait through nextResult, then check. Designs are
// saved under different names in the shared directory, which keeps the checks that a file does not
// exist meaningful.
class TestExtractDialog : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the scans outlast every test and are removed at the
    // end.
    QTemporaryDir dir_;
    QString sealScan_; // 300 dpi stated
    QString bareScan_; // print, no seal
    QString unstatedScan_; // the seal, no resolution stated
    QString twoPages_; // a PDF: print on page 1, the seal on page 2

    // Waits for the next result after whatever was just changed.
    static bool nextResult(ExtractDialog& dialog, QSignalSpy& spy)
    {
        // wait() counts only signals emitted after it begins, so the spy can be reused for change
        // after change, and the result must arrive through the event loop, not from inside the
        // setter. Being idle afterwards shows that the result reported is the last one due.
        return spy.wait(kWaitMs) && !dialog.isExtracting();
    }

    // True means that the file was read and a result came, not that a seal was found: a page
    // without one also returns true. When openScan refuses, the wait is skipped, so a bad path
    // fails at once and not after two minutes.
    static bool opened(ExtractDialog& dialog, const QString& path, int page = 1)
    {
        QSignalSpy spy(&dialog, &ExtractDialog::resultReady);
        return dialog.openScan(path, page) && nextResult(dialog, spy);
    }

private slots:
    void initTestCase()
    {
        // Redirects the QStandardPaths locations to test ones, keeping the user's own settings and
        // data out of the run.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
        // Saved twice below, with and without a stated resolution, so the two files differ in
        // nothing but that.
        const QImage sealed = page(true);
        sealScan_ = savedPng(dir_, QStringLiteral("合同扫描.png"), sealed, kDpi);
        bareScan_ = savedPng(dir_, QStringLiteral("空白.png"), page(false), kDpi);
        unstatedScan_ = savedPng(dir_, QStringLiteral("照片.png"), sealed, 0);
        QVERIFY(!sealScan_.isEmpty() && !bareScan_.isEmpty() && !unstatedScan_.isEmpty());

        twoPages_ = dir_.filePath(QStringLiteral("两页.pdf"));
        QPdfWriter pdf(twoPages_);
        pdf.setPageSize(QPageSize(kPageMm, QPageSize::Millimeter));
        // Without margins the painter's origin is the corner of the paper, so the same millimetre
        // coordinates hold as in the PNG. Size, margins and resolution are set before the painter
        // starts on the page.
        pdf.setPageMargins(QMarginsF());
        pdf.setResolution(1200);
        QPainter painter(&pdf);
        const double perMm = pdf.resolution() / 25.4;
        painter.scale(perMm, perMm);
        paintPrint(painter);
        // The painter keeps its scale across the page break, so the second page is drawn in
        // millimetres without scaling again.
        pdf.newPage();
        paintPrint(painter);
        painter.translate(kSealCentreMm);
        painter.rotate(-kPaintedTurn);
        render::paintDesign(painter, officialSeal());
        // Ending the painter completes the PDF on disk; the result is checked because pagesOfAPdf
        // reads the file later.
        QVERIFY(painter.end());
    }

    void findsTheSealWhereItWasStamped()
    {
        ExtractDialog dialog;
        dialog.show();
        QVERIFY(opened(dialog, sealScan_));
        const extract::ExtractedSeal& seal = dialog.extracted();
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        QVERIFY(dialog.errorText().isEmpty());
        QVERIFY(dialog.canSave());
        QVERIFY(child<QPushButton>(&dialog, "save")->isEnabled());

        // A round seal turned is still the same circle round the centre it was stamped at.
        const double radiusPx = officialSeal().shape.width / 2 * kPerMm;
        const QPointF centrePx = kSealCentreMm * kPerMm;
        // In pixels: centre (826.8, 1133.9) and radius 248.0, so the box runs from 578.7 to 1074.8
        // across and from 885.8 to 1381.9 down. The 4 pixels allowed on each side are about a
        // third of a millimetre.
        const QRectF want(centrePx - QPointF(radiusPx, radiusPx), QSizeF(2 * radiusPx, 2 * radiusPx));
        const QRectF box = seal.outlineInScan.boundingRect();
        const auto near = [](double a, double b) { return std::abs(a - b) <= 4; };
        QVERIFY2(near(box.left(), want.left()) && near(box.top(), want.top()) && near(box.right(), want.right())
                && near(box.bottom(), want.bottom()),
            qPrintable(QStringLiteral("outline box %1,%2 %3×%4")
                           .arg(box.x())
                           .arg(box.y())
                           .arg(box.width())
                           .arg(box.height())));

        // The size as the dialog shows it, read back from its text.
        const QRegularExpressionMatch shown
            = QRegularExpression(QStringLiteral("圆形，外径 (\\d+\\.\\d) mm")).match(dialog.resultText());
        QVERIFY2(shown.hasMatch(), qPrintable(dialog.resultText()));
        // 0.42 is 1 % of the 42 mm diameter; the extra 0.05 covers the rounding to one decimal in
        // the text.
        QVERIFY2(std::abs(shown.captured(1).toDouble() - 42) <= 0.42 + 0.05, qPrintable(dialog.resultText()));
        QVERIFY(std::abs(seal.sizeMm.width() - 42) <= 0.42);
        QVERIFY2(std::abs(seal.turnDegrees - kPaintedTurn) <= 1, qPrintable(QString::number(seal.turnDegrees)));
        // The turn found is shown in the turn box while it is automatic.
        QVERIFY(std::abs(child<QDoubleSpinBox>(&dialog, "turn")->value() - seal.turnDegrees) <= 0.051);
        // The name starts as the file's.
        QCOMPARE(child<QLineEdit>(&dialog, "name")->text(), QStringLiteral("合同扫描"));
        // The file states its resolution, so there is nothing to ask and the box is locked. The
        // label has to round, as the stored value is slightly under 300.
        QVERIFY(!child<QDoubleSpinBox>(&dialog, "dpi")->isEnabled());
        QVERIFY(child<QLabel>(&dialog, "dpiStated")->text().contains(QStringLiteral("300 dpi")));
    }

    void previewShowsTheSealTwiceAtOneScale()
    {
        ExtractDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(opened(dialog, sealScan_));
        QWidget* preview = child<QWidget>(&dialog, "preview");
        QVERIFY(preview != nullptr);
        // A grab can be larger than the widget on a high-density screen, so the halves are taken
        // from the width of the shot and not from the widget's.
        const QImage shot = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
        long long left = 0, right = 0;
        // Counts strong red to the left and right of the middle. The 0.7 saturation limit drops
        // the soft edges: ink covering 70 % of a white pixel has a saturation of about 0.62 and
        // would pass isReddish alone.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (isReddish(QColor(shot.pixel(x, y))) && QColor(shot.pixel(x, y)).saturationF() > 0.7)
                    ++(x < shot.width() / 2 ? left : right);
        // Needed before the comparison, since two empty halves would agree perfectly.
        QVERIFY2(left > 500, qPrintable(QString::number(left)));
        // The same ink at the same scale; the print under the right one hides a little of it.
        QVERIFY2(std::abs(double(left - right)) <= 0.15 * left,
            qPrintable(QStringLiteral("%1 and %2 red pixels").arg(left).arg(right)));
    }

    void colourOfTheInkIsObeyed()
    {
        ExtractDialog dialog;
        QVERIFY(opened(dialog, sealScan_));
        QVERIFY(dialog.extracted().ok());

        // One spy serves all three choices below; each of them differs from the one before, so
        // each starts a new extraction.
        QSignalSpy spy(&dialog, &ExtractDialog::resultReady);
        choose(child<QComboBox>(&dialog, "colour"), int(InkColour::Blue));
        QVERIFY(!child<QPushButton>(&dialog, "save")->isEnabled()); // the red result is stale at once
        QVERIFY(nextResult(dialog, spy));
        QVERIFY(!dialog.extracted().ok());
        QVERIFY2(dialog.errorText().contains(QStringLiteral("没有找到")), qPrintable(dialog.errorText()));
        QVERIFY(isChinese(dialog.errorText()));
        QVERIFY(!dialog.canSave());
        QVERIFY(!child<QPushButton>(&dialog, "save")->isEnabled());
        // A failed result must not keep the outline of the red seal found earlier.
        QVERIFY(dialog.extracted().outlineInScan.isEmpty());
        const QString target = dir_.filePath(QStringLiteral("蓝.seal.json"));
        // saveTo has to refuse by itself; a disabled button does not cover callers that go
        // straight to the method.
        QVERIFY(!dialog.saveTo(target));
        QVERIFY(!QFile::exists(target));

        choose(child<QComboBox>(&dialog, "colour"), int(InkColour::Red));
        QVERIFY(nextResult(dialog, spy));
        QVERIFY2(dialog.extracted().ok(), qPrintable(dialog.extracted().error));
        QVERIFY(dialog.errorText().isEmpty());
        QVERIFY(child<QPushButton>(&dialog, "save")->isEnabled());

        choose(child<QComboBox>(&dialog, "colour"), int(InkColour::Auto));
        QVERIFY(nextResult(dialog, spy));
        QVERIFY(dialog.extracted().ok());
        // The result names the colour that was found, not the Auto that was asked for.
        QCOMPARE(int(dialog.extracted().colour), int(InkColour::Red));
    }

    void measuresGivenAreUsed_data()
    {
        // Used directly as the index in the size box, so the order of its entries is fixed by this
        // test.
        QTest::addColumn<int>("mode"); // 1 外径, 2 宽 × 高
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("外径 50") << 1 << 50.0 << 50.0;
        QTest::newRow("外径 38.5") << 1 << 38.5 << 38.5;
        QTest::newRow("宽 × 高 36 × 36") << 2 << 36.0 << 36.0;
    }

    // The scan measures 42 mm, and none of the rows does, so a size that matches can only have
    // come from the controls.
    void measuresGivenAreUsed()
    {
        QFETCH(int, mode);
        QFETCH(double, width);
        QFETCH(double, height);
        ExtractDialog dialog;
        QVERIFY(opened(dialog, sealScan_));

        QSignalSpy spy(&dialog, &ExtractDialog::resultReady);
        // The mode and the values are set without returning to the event loop, and must end in one
        // result. If the mode change were reported by itself, the wait would stop there with the
        // old width.
        child<QComboBox>(&dialog, "sizeMode")->setCurrentIndex(mode);
        if (mode == 1) {
            child<QDoubleSpinBox>(&dialog, "diameter")->setValue(width);
        } else {
            child<QDoubleSpinBox>(&dialog, "width")->setValue(width);
            child<QDoubleSpinBox>(&dialog, "height")->setValue(height);
        }
        QVERIFY(nextResult(dialog, spy));
        QVERIFY2(dialog.extracted().ok(), qPrintable(dialog.extracted().error));
        // The width must be the number typed in; the height is allowed 1 %, which is 0.5 mm for
        // 50.
        QVERIFY2(std::abs(dialog.extracted().sizeMm.width() - width) < 1e-6,
            qPrintable(QString::number(dialog.extracted().sizeMm.width())));
        QVERIFY(std::abs(dialog.extracted().sizeMm.height() - height) <= 0.01 * height);
        // Also holds for the width × height row: a round seal is described by its diameter, here
        // "外径 36.0 mm".
        QVERIFY2(dialog.resultText().contains(QStringLiteral("外径 %1 mm").arg(width, 0, 'f', 1)),
            qPrintable(dialog.resultText()));
    }

    void turnGivenIsUsed_data()
    {
        // The rows lie well away from the painted 6°. Zero must count as a turn that was given,
        // not as none, and a negative one is clockwise.
        QTest::addColumn<double>("turn");
        QTest::newRow("0°") << 0.0;
        QTest::newRow("-3.5°") << -3.5;
        QTest::newRow("12°") << 12.0;
    }

    void turnGivenIsUsed()
    {
        QFETCH(double, turn);
        ExtractDialog dialog;
        QVERIFY(opened(dialog, sealScan_));
        QVERIFY(std::abs(dialog.extracted().turnDegrees - kPaintedTurn) <= 1);

        QSignalSpy spy(&dialog, &ExtractDialog::resultReady);
        auto* box = child<QDoubleSpinBox>(&dialog, "turn");
        // The box belongs to the user only while the automatic turn is off; until then it just
        // shows what was found.
        QVERIFY(!box->isEnabled());
        child<QCheckBox>(&dialog, "autoTurn")->setChecked(false);
        QVERIFY(box->isEnabled());
        box->setValue(turn);
        QVERIFY(nextResult(dialog, spy));
        QVERIFY2(dialog.extracted().ok(), qPrintable(dialog.extracted().error));
        // The given turn has to come through unchanged, not be refined by what the image shows.
        QCOMPARE(dialog.extracted().turnDegrees, turn);
        QVERIFY(dialog.resultText().contains(QStringLiteral("转角 %1°").arg(turn, 0, 'f', 1)));
    }

    void staleResultsAreDropped()
    {
        // The change comes while the first run is going: its result is for
        // controls that no longer stand and must never be reported.
        ExtractDialog dialog;
        // Created before openScan, so that a report from the first run would be counted as well.
        QSignalSpy spy(&dialog, &ExtractDialog::resultReady);
        QVERIFY(dialog.openScan(sealScan_, 1));
        // openScan returns while the work is still going, which is the state this test needs for
        // the changes below.
        QVERIFY(dialog.isExtracting());
        child<QCheckBox>(&dialog, "autoTurn")->setChecked(false);
        auto* slider = child<QSlider>(&dialog, "threshold");
        for (int value = 30; value <= 45; ++value)
            slider->setValue(value); // a hand moving it
        child<QDoubleSpinBox>(&dialog, "turn")->setValue(-2);
        QVERIFY(spy.wait(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isExtracting(), kWaitMs);
        // Leaves time for a late report from a superseded run; without the pause such a report
        // could come after the count was taken.
        QTest::qWait(300);
        QCOMPARE(spy.count(), 1);
        QVERIFY2(dialog.extracted().ok(), qPrintable(dialog.extracted().error));
        QCOMPARE(dialog.extracted().turnDegrees, -2.0);
        // The slider works in hundredths, so its last position of 45 is a threshold of 0.45.
        // Together with the turn of -2 this shows that the one result belongs to the final
        // controls.
        QCOMPARE(dialog.request().threshold, 0.45);
    }

    void unstatedResolutionIsAskedFor()
    {
        ExtractDialog dialog;
        QVERIFY(opened(dialog, unstatedScan_));
        QVERIFY(!dialog.extracted().ok());
        // Pixels alone give no millimetres, so the dialog asks for the real size and does not
        // assume a resolution.
        QVERIFY2(dialog.errorText().contains(QStringLiteral("实际大小")), qPrintable(dialog.errorText()));
        // The dialog's own words, not the command line's.
        QVERIFY2(!dialog.errorText().contains(QLatin1String("--")), qPrintable(dialog.errorText()));
        QVERIFY(!child<QPushButton>(&dialog, "save")->isEnabled());

        auto* dpi = child<QDoubleSpinBox>(&dialog, "dpi");
        QVERIFY(dpi->isEnabled());
        QSignalSpy spy(&dialog, &ExtractDialog::resultReady);
        // The seal is about 496 pixels across, and 496 / 300 × 25.4 = 42.0 mm. The box must have
        // held another value before, or setValue would change nothing and no result would follow.
        dpi->setValue(kDpi);
        QVERIFY(nextResult(dialog, spy));
        QVERIFY2(dialog.extracted().ok(), qPrintable(dialog.extracted().error));
        QVERIFY(std::abs(dialog.extracted().sizeMm.width() - 42) <= 0.42);
        QVERIFY(child<QPushButton>(&dialog, "save")->isEnabled());
    }

    void pagesOfAPdf()
    {
        ExtractDialog dialog;
        QVERIFY(opened(dialog, twoPages_, 1));
        auto* pages = child<QSpinBox>(&dialog, "page");
        // This dialog is never shown, so isVisible() would be false for every child; isHidden()
        // tells whether the box itself was hidden.
        QVERIFY(!pages->isHidden());
        QCOMPARE(pages->maximum(), 2);
        QVERIFY(!dialog.extracted().ok());
        QVERIFY2(dialog.errorText().contains(QStringLiteral("没有找到")), qPrintable(dialog.errorText()));

        QSignalSpy spy(&dialog, &ExtractDialog::resultReady);
        pages->setValue(2);
        QVERIFY(nextResult(dialog, spy));
        QVERIFY2(dialog.extracted().ok(), qPrintable(dialog.extracted().error));
        QVERIFY(std::abs(dialog.extracted().sizeMm.width() - 42) <= 0.42);
        // A loose check that the outline is in pixels of a page rendered near 300 dpi: the
        // expected centre falls inside the box for anything from about 246 to 384 dpi.
        QVERIFY(dialog.extracted().outlineInScan.boundingRect().contains(kSealCentreMm * kPerMm));

        // A PNG is one page: no page box.
        QVERIFY(opened(dialog, sealScan_));
        QVERIFY(pages->isHidden());
    }

    void savesAPictureDesign()
    {
        ExtractDialog dialog;
        dialog.show();
        QVERIFY(opened(dialog, sealScan_));
        QSignalSpy saved(&dialog, &ExtractDialog::designSaved);
        child<QLineEdit>(&dialog, "name")->setText(QStringLiteral("北京星辰科技有限公司"));
        const QString path = dir_.filePath(QStringLiteral("星辰.seal.json"));
        QVERIFY2(dialog.saveTo(path), qPrintable(dialog.errorText()));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toString(), QFileInfo(path).absoluteFilePath());
        // A successful save also closes the dialog as accepted, so the caller need not do it.
        QCOMPARE(dialog.QDialog::result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());

        const design::DesignLoad load = design::loadDesignFile(path);
        QVERIFY2(load.design, qPrintable(load.error));
        // What is saved is a picture of the seal, not the official design it was painted from,
        // though the round shape and the measured size are kept.
        QCOMPARE(int(load.design->kind), int(design::SealKind::Picture));
        QCOMPARE(int(load.design->shape.type), int(design::ShapeType::Round));
        QVERIFY(std::abs(load.design->shape.width - 42) <= 0.42);
        // The name typed in the dialog becomes the main text of the design.
        QCOMPARE(load.design->main.text, QStringLiteral("北京星辰科技有限公司"));
        QVERIFY2(isReddish(QColor(load.design->color)), qPrintable(load.design->color));

        // The file as JSON, read without the design code: the kind, and the
        // picture a PNG that prints at the seal's size.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(root.value(QStringLiteral("kind")).toString(), QStringLiteral("picture"));
        const QImage picture = QImage::fromData(
            QByteArray::fromBase64(root.value(QStringLiteral("picture")).toString().toLatin1()), "PNG");
        QVERIFY(!picture.isNull());
        // Guards the division that follows.
        QVERIFY(picture.dotsPerMeterX() > 0);
        // Pixels divided by dots per metre, in millimetres: 496 pixels at 11811 give 42.0. The 0.6
        // mm allowed is about 7 pixels at 300 dpi.
        const double printedMm = picture.width() * 1000.0 / picture.dotsPerMeterX();
        QVERIFY2(std::abs(printedMm - 42) <= 0.6, qPrintable(QString::number(printedMm)));
        QVERIFY(picture.hasAlphaChannel());
    }

    void saveFailureKeepsEverything()
    {
        ExtractDialog dialog;
        dialog.show();
        QVERIFY(opened(dialog, sealScan_));
        QSignalSpy saved(&dialog, &ExtractDialog::designSaved);
        // The folder does not exist, and saving must fail without leaving a file behind.
        const QString path = dir_.filePath(QStringLiteral("没有的文件夹/印章.seal.json"));
        QVERIFY(!dialog.saveTo(path));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(saved.count(), 0);
        QVERIFY(dialog.isVisible());
        QVERIFY2(dialog.errorText().contains(QStringLiteral("印章.seal.json")), qPrintable(dialog.errorText()));
        QVERIFY(isChinese(dialog.errorText()));
        // Messages are kept to a single line.
        QVERIFY(!dialog.errorText().contains(QLatin1Char('\n')));
        // Still there to save elsewhere.
        QVERIFY(dialog.extracted().ok());
        QVERIFY(dialog.saveTo(dir_.filePath(QStringLiteral("另存.seal.json"))));
    }

    void refusals_data()
    {
        // "says" is text the message must contain: the file's name when it cannot be read, the
        // finding when it can. "readable" is what openScan must return, and so decides whether a
        // result is waited for.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("readable");
        QTest::newRow("no seal on the page") << "bare" << QStringLiteral("没有找到") << true;
        QTest::newRow("not an image") << "garbage" << QStringLiteral("坏图片.png") << false;
        QTest::newRow("no such file") << "missing" << QStringLiteral("不存在.png") << false;
        QTest::newRow("not a PDF") << "badpdf" << QStringLiteral("坏.pdf") << false;
    }

    void refusals()
    {
        QFETCH(QString, file);
        QFETCH(QString, says);
        QFETCH(bool, readable);
        QString path;
        if (file == QLatin1String("bare")) {
            path = bareScan_;
        } else if (file == QLatin1String("missing")) {
            path = dir_.filePath(QStringLiteral("不存在.png"));
        } else {
            path = dir_.filePath(
                file == QLatin1String("garbage") ? QStringLiteral("坏图片.png") : QStringLiteral("坏.pdf"));
            // Goes out of scope at the end of this branch, which closes the file and flushes it
            // before the dialog opens it.
            QFile bad(path);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            // Both files begin like the real thing, so looking at the first bytes is not enough to
            // refuse them. The PNG is its 8-byte signature, 11 characters of text and the closing
            // zero byte, 20 in all; the PDF has a header but no cross-reference table or trailer.
            bad.write(file == QLatin1String("garbage") ? QByteArray("\x89PNG\r\n\x1a\n not really", 20)
                                                       : QByteArray("%PDF-1.7\n1 0 obj << /Type /Catalog >>\n"));
        }

        ExtractDialog dialog;
        // Must be shown, as the error label below is checked with isVisible(), which is false for
        // children of a hidden window.
        dialog.show();
        const QString target = dir_.filePath(QStringLiteral("不该有.seal.json"));
        QSignalSpy spy(&dialog, &ExtractDialog::resultReady);
        QCOMPARE(dialog.openScan(path, 1), readable);
        if (readable)
            QVERIFY(nextResult(dialog, spy));
        else
            QVERIFY(!dialog.isExtracting());
        QVERIFY2(dialog.errorText().contains(says), qPrintable(dialog.errorText()));
        QVERIFY(isChinese(dialog.errorText()));
        QVERIFY(!dialog.errorText().contains(QLatin1Char('\n')));
        QVERIFY(child<QWidget>(&dialog, "error")->isVisible());
        QVERIFY(!child<QPushButton>(&dialog, "save")->isEnabled());
        QVERIFY(!dialog.saveTo(target));
        QVERIFY(!QFile::exists(target));
    }

    void unreadableFileChangesNothingElse()
    {
        ExtractDialog dialog;
        QVERIFY(opened(dialog, sealScan_));
        const QPolygonF outline = dialog.extracted().outlineInScan;
        // A refused file may change the error text and nothing else: path, outline, name and the
        // ability to save all stay with the earlier scan.
        QVERIFY(!dialog.openScan(dir_.filePath(QStringLiteral("不存在.png")), 1));
        QVERIFY(dialog.errorText().contains(QStringLiteral("不存在.png")));
        QCOMPARE(dialog.scanPath(), sealScan_);
        QVERIFY(!dialog.isExtracting());
        QCOMPARE(dialog.extracted().outlineInScan, outline);
        QCOMPARE(child<QLineEdit>(&dialog, "name")->text(), QStringLiteral("合同扫描"));
        QVERIFY(dialog.saveTo(dir_.filePath(QStringLiteral("仍可保存.seal.json"))));
    }

    void windowOpensTheSavedDesign_data()
    {
        QTest::addColumn<bool>("changedBefore");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opens");
        // The answer in this row is never used, because an unchanged design must not raise the
        // question.
        QTest::newRow("unchanged design") << false << int(QMessageBox::Discard) << true;
        QTest::newRow("changes discarded") << true << int(QMessageBox::Discard) << true;
        QTest::newRow("changes kept: cancel") << true << int(QMessageBox::Cancel) << false;
    }

    void windowOpensTheSavedDesign()
    {
        QFETCH(bool, changedBefore);
        QFETCH(int, answer);
        QFETCH(bool, opens);
        DesignerWindow window;
        QStringList errors, asked;
        // Both callbacks take the place of message boxes, which would otherwise hold up the test,
        // and record what would have been shown.
        window.setErrorBox([&](const QString& message) { errors << message; });
        window.setSaveQuestion([&](const QString& name) {
            asked << name;
            return QMessageBox::StandardButton(answer);
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (changedBefore)
            QVERIFY(
                window.document().setFieldText(QStringLiteral("main.text"), QStringLiteral("改过的名称")).isEmpty());
        const design::SealDesign before = window.document().design();

        // Returns with the dialog open instead of blocking, so the test can find it among the
        // window's children and work it.
        window.extractFromImage();
        QPointer<ExtractDialog> dialog = window.findChild<ExtractDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(opened(*dialog, sealScan_));
        // The row's name is part of the file name, so the check that the file exists cannot be met
        // by an earlier row.
        const QString path = dir_.filePath(QStringLiteral("窗口%1.seal.json").arg(QTest::currentDataTag()));
        QVERIFY(dialog->saveTo(path));
        // The file is written whatever the answer is; cancelling only keeps the window from
        // opening it.
        QVERIFY(QFile::exists(path));
        // The pointer clears itself when the dialog is deleted, which happens through the event
        // loop, hence the repeated check.
        QTRY_VERIFY(dialog.isNull()); // closed and gone
        QCOMPARE(asked.size(), changedBefore ? 1 : 0);
        QCOMPARE(errors, QStringList());
        if (opens) {
            QCOMPARE(window.document().filePath(), QFileInfo(path).absoluteFilePath());
            QCOMPARE(int(window.document().design().kind), int(design::SealKind::Picture));
            QVERIFY(!window.document().isModified());
            QVERIFY(std::abs(window.document().design().shape.width - 42) <= 0.42);
            // Nobody typed a name here, so the main text is the one taken from the scan's file
            // name.
            QCOMPARE(window.document().design().main.text, QStringLiteral("合同扫描"));
        } else {
            QVERIFY(window.document().design() == before);
            QVERIFY(window.document().isModified());
        }
        // After a cancel the document still has its change; marking the stack clean lets the
        // window go with nothing unsaved.
        window.document().undoStack().setClean();
    }

    void closingWhileExtractingIsSafe_data()
    {
        QTest::addColumn<bool>("throughWindow");
        QTest::newRow("dialog alone") << false;
        QTest::newRow("from the window") << true;
    }

    void closingWhileExtractingIsSafe()
    {
        QFETCH(bool, throughWindow);
        DesignerWindow window;
        QPointer<ExtractDialog> dialog;
        if (throughWindow) {
            window.show();
            window.extractFromImage();
            dialog = window.findChild<ExtractDialog*>();
        } else {
            dialog = new ExtractDialog;
            // Without a parent the dialog has to delete itself on closing, which the wait for a
            // null pointer below depends on.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->show();
        }
        QVERIFY(dialog);
        QVERIFY(dialog->openScan(sealScan_, 1));
        child<QSlider>(dialog, "threshold")->setValue(40);
        QTest::qWait(160); // past the pause after the slider: a second run is due or going
        // The close has to fall in the middle of the work, otherwise this test would show nothing.
        QVERIFY(dialog->isExtracting());
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        // The runs end on their own; nothing of the dialog is touched.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(kWaitMs));
        QCoreApplication::processEvents();
        window.document().undoStack().setClean();
    }
};

// Supplies main() with the application object the widgets need; the moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestExtractDialog)
#include "tst_extract_dialog.moc"
