/*
 * Drives the copy and save actions of the main window's paint box and checks what they leave on
 * disk and on the clipboard. Each test starts with a blank seal, draws one through generate, sets
 * what the save chooser will answer, and only then triggers the action; the order matters because
 * the actions are disabled until a seal exists. Error messages and chooser calls are collected in
 * members instead of being shown, so no test waits for a user. The last test opens the real save
 * dialog, for the question about replacing a file.
 */
#include "controls.h"
#include "seal_actions.h"
#include "uChopmark.h"
#include "window_fixture.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace chopmark;
using namespace chopmark::test;

class TestSealActions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuOffersCopyAndSaveOnlyOnceThereIsASeal();
    void screenSizePngIsThePaintBox();
    void printSizePng();
    void transparentPng();
    void copyPutsThePrintSizeSealOnTheClipboard();
    void unwritableTargetIsReportedAndLeavesNothing();
    void cancelledDialogDoesNothing();
    void saveDialogAsksAboutTheFileReallyWritten_data();
    void saveDialogAsksAboutTheFileReallyWritten();

private:
    void generate(const QString& text);
    void chooseSave(const SealSaveRequest& request);

    std::unique_ptr<TfrmChopmark> window_;
    std::unique_ptr<QTemporaryDir> dir_;  // a new, empty one for every test
    QStringList errors_;
    int dialogs_ = 0;
};

// The counters are emptied before the error box is set, so each test, and each data row, counts
// from zero.
void TestSealActions::init()
{
    window_ = showMainWindow();
    dir_ = std::make_unique<QTemporaryDir>();
    errors_.clear();
    dialogs_ = 0;
    window_->sealActions->setErrorBox([this](const QString& message) { errors_ << message; });
}

// The window goes before the folder, so nothing of it is left that could still use a file there
// when the folder is deleted.
void TestSealActions::cleanup()
{
    window_.reset();
    dir_.reset();
}

void TestSealActions::generate(const QString& text)
{
    window_->edt_Input->setText(text);
    QTest::mouseClick(window_->btn_Input, Qt::LeftButton);
}

// Only sets the answer; the chooser runs later, when saveAction is triggered. The request is
// therefore captured by value, as the caller's temporary is gone by then. The lambda returns a
// value, so it cannot use QCOMPARE, which leaves with a plain return, and a wrong suggested name
// is reported as a warning.
void TestSealActions::chooseSave(const SealSaveRequest& request)
{
    window_->sealActions->setSaveChooser([this, request](const QString& suggested) {
        ++dialogs_;
        if (suggested != QStringLiteral("张三李四"))
            qWarning("suggested name %s", qPrintable(suggested));
        return std::optional<SealSaveRequest>(request);
    });
}

void TestSealActions::menuOffersCopyAndSaveOnlyOnceThereIsASeal()
{
    const QList<QAction*> actions = window_->Pb->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), QStringLiteral("复制图章"));
    QCOMPARE(actions[1]->text(), QStringLiteral("保存图章…"));
    QCOMPARE(actions[2]->text(), QStringLiteral("在设计器中打开…"));
    QCOMPARE(window_->Pb->contextMenuPolicy(), Qt::ActionsContextMenu);
    QVERIFY(!actions[0]->isEnabled());
    QVERIFY(!actions[1]->isEnabled());
    QVERIFY(!actions[2]->isEnabled());

    generate(QStringLiteral("张三李四"));
    QVERIFY(actions[0]->isEnabled());
    QVERIFY(actions[1]->isEnabled());
    QVERIFY(actions[2]->isEnabled());

    // One character is too few for a seal, and the refusal is told through this box; an empty one
    // takes the message and lets the test go on.
    window_->setInfoBox([](std::string_view, std::string_view) {});
    generate(QStringLiteral("张"));  // rejected: the seal and the menu stay
    QVERIFY(actions[1]->isEnabled());
}

void TestSealActions::screenSizePngIsThePaintBox()
{
    generate(QStringLiteral("张三李四"));
    const QString path = dir_->filePath("screen.png");
    // The third field asks for the print size and the fourth for a transparent ground. With both
    // off, the file has to match the screen pixel for pixel.
    chooseSave({path, render::SealFileFormat::Png, false, false});
    window_->sealActions->saveAction->trigger();

    QCOMPARE(dialogs_, 1);
    QVERIFY(errors_.isEmpty());
    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(160, 158));
    // Images in different pixel formats do not compare equal, so the loaded file is brought to the
    // RGB32 that grabSeal returns.
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), grabSeal(*window_));
}

void TestSealActions::printSizePng()
{
    generate(QStringLiteral("张三李四"));
    const QString path = dir_->filePath("print.png");
    chooseSave({path, render::SealFileFormat::Png, true, false});
    window_->sealActions->saveAction->trigger();

    const QImage saved(path);
    // The ring, 119 pixels across on screen, is 42 mm at 300 dpi: 496.06 pixels.
    const double scale = 42 / 25.4 * 300 / 119;
    // The scale is about 4.1686, so 160 by 158 becomes 666.98 by 658.64, rounded up to 667 by 659:
    // a part of a pixel at the edge gets a whole one.
    QCOMPARE(saved.size(), QSize(int(std::ceil(160 * scale)), int(std::ceil(158 * scale))));
    // PNG stores its resolution per metre: 300 dots in 0.0254 m are 11811.02, rounded to 11811.
    QCOMPARE(saved.dotsPerMeterX(), qRound(300 / 0.0254));
    // Near the bottom edge, outside the ring, the ground shows; white here means that it was
    // filled and not left clear.
    QCOMPARE(saved.pixelColor(saved.width() / 2, saved.height() - 2), QColor(Qt::white));
}

void TestSealActions::transparentPng()
{
    generate(QStringLiteral("张三李四"));
    const QString path = dir_->filePath("clear.png");
    chooseSave({path, render::SealFileFormat::Png, true, true});
    window_->sealActions->saveAction->trigger();
    const QImage saved(path);
    QVERIFY(saved.hasAlphaChannel());
    QCOMPARE(qAlpha(saved.pixel(0, 0)), 0);
}

void TestSealActions::copyPutsThePrintSizeSealOnTheClipboard()
{
    QApplication::clipboard()->clear();
    // A disabled action ignores trigger, so the clipboard stays as clear left it; its data may
    // then be null or merely hold no image, and both are accepted.
    window_->sealActions->copyAction->trigger();  // no seal yet: nothing to copy
    const QMimeData* before = QApplication::clipboard()->mimeData();
    QVERIFY(before == nullptr || !before->hasImage());

    generate(QStringLiteral("张三李四"));
    window_->sealActions->copyAction->trigger();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr && data->hasImage());
    const QImage image = qvariant_cast<QImage>(data->imageData());
    // The print width is 667 pixels, while the screen's would be 160, so the range tells the two
    // sizes apart without repeating the rounding.
    QVERIFY(image.width() > 600 && image.width() < 700);
    QVERIFY(data->data("image/svg+xml").contains("<svg"));
}

void TestSealActions::unwritableTargetIsReportedAndLeavesNothing()
{
    generate(QStringLiteral("张三李四"));
    // A plain file stands where the path needs a folder, so the write fails whatever rights the
    // user running the test has.
    QFile blocker(dir_->filePath("not-a-folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir_->filePath("not-a-folder/seal.png");
    chooseSave({path, render::SealFileFormat::Png, true, false});
    window_->sealActions->saveAction->trigger();

    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_.front().contains(path), qPrintable(errors_.front()));
    // The blocker alone may remain; a half-written or temporary file beside it would show up in
    // this list.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"not-a-folder"});
}

void TestSealActions::cancelledDialogDoesNothing()
{
    generate(QStringLiteral("张三李四"));
    window_->sealActions->setSaveChooser([this](const QString&) {
        ++dialogs_;
        // An empty optional is the chooser's way of saying that the user cancelled.
        return std::optional<SealSaveRequest>();
    });
    window_->sealActions->saveAction->trigger();
    QCOMPARE(dialogs_, 1);
    QVERIFY(errors_.isEmpty());
    QVERIFY(QDir(dir_->path()).isEmpty());
}

// Only the name with its extension added decides whether a file would be replaced: "seal" with the
// first kind means seal.png, which exists, while with SVG chosen it means seal.svg, which does
// not.
void TestSealActions::saveDialogAsksAboutTheFileReallyWritten_data()
{
    QTest::addColumn<int>("choice");  // the dialog's kind of file, as listed
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asked");  // whether to replace an existing file
    QTest::addColumn<QString>("written");  // the file the dialog names when it closes; empty when it stays open

    // The folder holds seal.png.
    QTest::newRow("name without extension, PNG there") << 0 << "seal" << true << "";
    QTest::newRow("name with extension, PNG there") << 0 << "seal.png" << true << "";
    QTest::newRow("name without extension, SVG chosen") << 3 << "seal" << false << "seal.svg";
    QTest::newRow("a new name") << 5 << "new" << false << "new.pdf";
}

void TestSealActions::saveDialogAsksAboutTheFileReallyWritten()
{
    QFETCH(int, choice);
    QFETCH(QString, typed);
    QFETCH(bool, asked);
    QFETCH(QString, written);

    QFile existing(dir_->filePath(QStringLiteral("seal.png")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    const std::unique_ptr<SealSaveDialog> dialog(makeSaveDialog(window_.get(), QStringLiteral("张三李四")));
    // The widgets looked up by name below exist only in Qt's own dialog, not in the desktop's.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(dir_->path());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* kinds = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(kinds != nullptr && name != nullptr);
    // Setting the index in code does not emit activated or textActivated, so both are emitted by
    // hand for what listens to a user's choice.
    kinds->setCurrentIndex(choice);
    emit kinds->activated(choice);  // as a user's choice does
    emit kinds->textActivated(kinds->currentText());
    name->setText(typed);

    // The question is modal: answer it "no" once it shows.
    QString question;
    // Queued before accept is called, because accept does not return while the question is open;
    // the timer fires inside the question's own event loop and closes it.
    QTimer::singleShot(0, this, [&question] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            question = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog.get(), "accept");  // the Save button

    QCOMPARE(!question.isEmpty(), asked);
    if (asked)
        QVERIFY2(question.contains(QStringLiteral("seal.png")), qPrintable(question));
    // Answering "no" leaves the dialog open with no accepted result, so the rows that ask expect
    // no written file.
    QCOMPARE(dialog->result() == QDialog::Accepted, !written.isEmpty());
    if (!written.isEmpty()) {
        const SealSaveRequest request = saveRequestFrom(*dialog);
        QCOMPARE(request.path, dir_->filePath(written));
    }
}

QTEST_MAIN(TestSealActions)
#include "tst_seal_actions.moc"
