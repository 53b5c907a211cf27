// A picture seal in the designer: opened, shown at true size, its size
// changed in proportion as one step that undo takes back whole, its other
// fields out of the way, and saved with its picture unchanged.

#include "design_document.h"
#include "design_form.h"
#include "design_json.h"
#include "design_preview.h"
#include "designer_window.h"
#include "../picture_fixture.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace chopmark;
using namespace chopmark::designer;

namespace {

using chopmark::test::pngOf;

// Ink on the left half of 160 × 120 pixels.
QByteArray leftHalfInk()
{
    // At 160 × 120 pixels the picture has the 4:3 ratio of the 40 × 30 mm shape below, so both
    // directions come to 4 pixels a millimetre and nothing is stretched.
    return chopmark::test::leftHalfInk(QSize(160, 120), qRgba(0, 0, 200, 255));
}

// Built anew on each call and compared with the document after opening, undo and refusal, so it
// must give equal designs every time and survive saving and loading.
design::SealDesign pictureDesign()
{
    design::SealDesign design;
    design.kind = design::SealKind::Picture;
    design.shape = { design::ShapeType::Rect, 40, 30, 0 };
    // The same blue as the ink in the picture: c8 is 200.
    design.color = QStringLiteral("#0000c8");
    design.main.text = QStringLiteral("某某有限公司");
    design.picture = leftHalfInk();
    return design;
}

} // namespace

class TestDesignerPicture : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DesignerWindow> window_;
    QStringList errors_;
    // The directory and the file in it last for the whole run. Every init() opens file_, so a test
    // that saves must write to another name.
    QTemporaryDir dir_;
    QString file_;

    // isVisibleTo() asks whether the editor would show once the window does, so a hidden group
    // around it counts as hidden too. A field without an editor gives false as well.
    bool shown(const QString& field) const
    {
        QWidget* editor = window_->form()->editorFor(field);
        return editor != nullptr && editor->isVisibleTo(window_.get());
    }

    // Goes key by key, so the form sees the emptied field and each partial number on the way to
    // the whole text.
    void typeInto(const QString& field, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(window_->form()->editorFor(field));
        QVERIFY(edit != nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

private slots:
    void initTestCase()
    {
        // Sends the standard writable locations to test directories, away from the user's own
        // files.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
        file_ = dir_.filePath(QStringLiteral("扫描.seal.json"));
        // The file is closed, and so fully written, when this function ends, before the first
        // init() reads it.
        QFile file(file_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(design::saveDesignJson(pictureDesign()));
    }

    void init()
    {
        errors_.clear();
        window_ = std::make_unique<DesignerWindow>();
        // Failures are collected here instead of stopping the run in a box that waits for a click.
        // The window calls back into this object, so it must not outlive it.
        window_->setErrorBox([this](const QString& message) { errors_ << message; });
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QVERIFY(window_->openFile(file_));
        QCOMPARE(errors_, QStringList());
    }

    void cleanup()
    {
        // A test may leave steps on the stack; marked clean, they do not count as unsaved changes
        // when the window goes.
        window_->document().undoStack().setClean();
        window_.reset();
    }

    void opensAsAPictureSeal()
    {
        QVERIFY(window_->document().design() == pictureDesign());
        auto* kind = qobject_cast<QComboBox*>(window_->form()->editorFor(QStringLiteral("kind")));
        QCOMPARE(kind->currentData().toString(), QStringLiteral("picture"));
        QCOMPARE(kind->currentText(), QStringLiteral("图片印章"));
        for (const char* field : { "kind", "shape.width", "shape.height", "color", "main.text", "impression.turn" })
            QVERIFY2(shown(QString::fromLatin1(field)), field);
        for (const char* field : { "main.height", "under.text", "serial.text", "title.text", "border.width",
                 "innerBorder.width", "mark.type", "mark.image", "shape.cornerRadius" })
            QVERIFY2(!shown(QString::fromLatin1(field)), field);
        // The fields come back for a seal of text.
        window_->document().replaceDesign(design::SealDesign {}, QStringLiteral("test"));
        // As shown() is also false for a field that has no editor, these two checks prove that the
        // fields were hidden above and not absent.
        QVERIFY(shown(QStringLiteral("main.height")));
        QVERIFY(shown(QStringLiteral("border.width")));
    }

    void shownAtTrueSize()
    {
        DesignPreview* preview = window_->preview();
        preview->setZoom(1);
        const double perMm = preview->pixelsPerMm();
        // The page: 40 × 30 mm and a millimetre of paper around it.
        QVERIFY(qAbs(preview->minimumWidth() - 32 - 42 * perMm) < 2);
        // The two 32s differ: the first is a fixed allowance in pixels, as for the width; the
        // second is the page in millimetres, 30 and 1 on either side.
        QVERIFY(qAbs(preview->minimumHeight() - 32 - 32 * perMm) < 2);
        const QImage pixels = preview->grab().toImage();
        // A grab is in device pixels. On a screen with two of them per widget pixel the ratio is
        // 2, and widget position 100 is image column 200.
        const double ratio = pixels.width() / double(preview->width());
        const QPointF centre(preview->width() / 2.0, preview->height() / 2.0);
        // Takes millimetres from the centre of the seal, which must lie at the centre of the
        // widget. The ink runs from x = -20 to 0, so -10 is the middle of it.
        const auto pixel = [&](double xMm, double yMm) {
            const QPointF at = (centre + QPointF(xMm, yMm) * perMm) * ratio;
            return pixels.pixel(int(at.x()), int(at.y()));
        };
        // The ink on the left half, none on the right.
        const QRgb ink = pixel(-10, 0);
        // The bounds are loose around the ink's 0, 0, 200, to leave room for scaling.
        QVERIFY2(qBlue(ink) > 150 && qRed(ink) < 60, qPrintable(QString::number(ink, 16)));
        QCOMPARE(pixel(10, 0), qRgb(255, 255, 255));
        // The top edge is at -15 mm, so ink at -13 shows that the picture fills the height.
        QVERIFY(pixel(-10, -13) != qRgb(255, 255, 255));
    }

    void sizeChangesInProportionAsOneStep()
    {
        DesignDocument& document = window_->document();
        typeInto(QStringLiteral("shape.width"), QStringLiteral("80"));
        QCOMPARE(document.design().shape.width, 80.0);
        QCOMPARE(document.design().shape.height, 60.0);
        QCOMPARE(window_->form()->problemAt(QStringLiteral("shape.width")), QString());
        auto* height = qobject_cast<QLineEdit*>(window_->form()->editorFor(QStringLiteral("shape.height")));
        QCOMPARE(height->text(), QStringLiteral("60"));
        // The typing passed through an empty field, 8 and 80; whatever those changed has been
        // merged into a single step.
        QCOMPARE(document.undoStack().count(), 1);
        document.undoStack().undo();
        QVERIFY(document.design() == pictureDesign());
        QVERIFY(!document.isModified());
        // A size that would take the other side out of range is refused whole.
        QCOMPARE(
            document.setFieldText(QStringLiteral("shape.height"), QStringLiteral("250")).contains("shape.width"), true);
        // A height of 250 asks for a width of 250 × 40 / 30, about 333 mm. The message names the
        // width, and neither side has moved.
        QVERIFY(document.design() == pictureDesign());
    }

    void savedWithThePictureUnchanged()
    {
        DesignDocument& document = window_->document();
        QCOMPARE(document.setFieldText(QStringLiteral("color"), QStringLiteral("#c00000")), QString());
        const QString copy = dir_.filePath(QStringLiteral("copy.seal.json"));
        QCOMPARE(document.saveAs(copy), QString());
        // Read back from disk, so the check covers what was written and not what the document
        // still holds.
        const design::DesignLoad load = design::loadDesignFile(copy);
        QVERIFY2(load.design, qPrintable(load.error));
        QCOMPARE(load.design->picture, leftHalfInk());
        design::SealDesign expected = pictureDesign();
        expected.color = QStringLiteral("#c00000");
        QVERIFY(*load.design == expected);
    }

    // Leaving the picture for a kind of text takes its preset; undo brings
    // the picture back.
    void anotherKindLeavesThePicture()
    {
        auto* kind = qobject_cast<QComboBox*>(window_->form()->editorFor(QStringLiteral("kind")));
        for (const QString& word : { QStringLiteral("official"), QStringLiteral("custom") }) {
            const int index = kind->findData(word);
            QVERIFY(index >= 0);
            kind->setCurrentIndex(index);
            // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the
            // user, so the test emits it.
            emit kind->activated(index);
            const design::SealDesign& now = window_->document().design();
            QCOMPARE(design::kindWord(now.kind), word);
            QVERIFY(now.picture.isEmpty());
            QCOMPARE(now.main.text, QStringLiteral("某某有限公司"));
            QVERIFY(shown(QStringLiteral("border.width")));
            // Also puts the picture back for the second round, which has to start from the same
            // design.
            window_->document().undoStack().undo();
            QVERIFY(window_->document().design() == pictureDesign());
        }
        // A seal of text cannot become a picture seal without a picture.
        window_->document().reset(design::SealDesign {}, QString());
        const int index = kind->findData(QStringLiteral("picture"));
        // The form has to refuse this by itself: the kind stays Custom, and the reason appears at
        // the field.
        emit kind->activated(index);
        QCOMPARE(int(window_->document().design().kind), int(design::SealKind::Custom));
        QVERIFY(window_->form()->problemAt(QStringLiteral("kind")).contains(QStringLiteral("picture")));
    }
};

// The moc file is included because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(TestDesignerPicture)
#include "tst_designer_picture.moc"
