/*
 * Takes the designer's document, window and PNG export through real files in one temporary folder.
 * Document calls and exportDesign return a message that is empty on success, while the window's
 * calls return a bool and hand their message to the error box. Results are checked by a second
 * route: the design library's own loader, a fresh document or window, or the chopmark-render
 * program run on the same file. Dialogs are replaced through setErrorBox and setSaveQuestion,
 * because a modal box would halt an unattended run.
 */
#include "design_document.h"
#include "design_export.h"
#include "design_json.h"
#include "design_output.h"
#include "design_presets.h"
#include "designer_window.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace chopmark;
using namespace chopmark::designer;

namespace {

// Falls back to a default design when the kind has no preset, so callers need no check of their
// own.
design::SealDesign preset(design::SealKind kind)
{
    auto found = design::presetForKind(kind);
    return found ? *found : design::SealDesign();
}

// Names the format so that other image data is not accepted as a PNG. Empty or broken bytes give a
// null image, which callers have to test for.
QImage pngImage(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes, "PNG");
    return image;
}

} // namespace

class TestDesignerFiles : public QObject {
    Q_OBJECT

private:
    // Shared by all tests in the class and removed with it. The tests use different file names, so
    // none relies on or disturbs what another left behind.
    QTemporaryDir folder_;

    QString path(const QString& name) const { return folder_.filePath(name); }

    // A file that cannot be opened reads as empty, which pngImage then turns into a null image.
    static QByteArray readAll(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // Makes QStandardPaths answer with test locations instead of the user's own; it has to
        // happen before the first window asks for a path.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(folder_.isValid());
    }

    void saveAndOpenGiveTheSameDesign()
    {
        DesignDocument document;
        // An empty path marks a design that has no file yet, which is why the display name is the
        // placeholder checked next.
        document.reset(preset(design::SealKind::Contract), QString());
        QCOMPARE(document.displayName(), QStringLiteral("未命名"));
        // Values go in as text, the way a form would supply them, and an empty return means
        // accepted. The colour is given in decimal and stored as hex: 20, 40, 200 becomes #1428c8,
        // checked after loading.
        for (const auto& [field, text] : std::initializer_list<std::pair<const char*, const char*>> {
                 { "main.text", "上海青梧印务有限公司" }, { "serial.text", "3101050012345" }, { "shape.width", "40.5" },
                 { "main.arcSpan", "250" }, { "color", "20,40,200" }, { "paper", "transparent" } })
            QCOMPARE(document.setFieldText(QString::fromUtf8(field), QString::fromUtf8(text)), QString());
        QVERIFY(document.isModified());
        // Copied before saving, so the comparisons would also reveal a save that changed the
        // design.
        const design::SealDesign edited = document.design();

        const QString file = path(QStringLiteral("合同章.seal.json"));
        QCOMPARE(document.saveAs(file), QString());
        QVERIFY(!document.isModified());
        QCOMPARE(document.displayName(), QStringLiteral("合同章.seal.json"));

        // The very file chopmark-render reads: the model's own reader agrees.
        const design::DesignLoad load = design::loadDesignFile(file);
        QVERIFY2(load.design.has_value(), qPrintable(load.error));
        QVERIFY(*load.design == edited);
        QCOMPARE(load.design->color, QStringLiteral("#1428c8"));

        // A new document has no memory of the edits, so what it holds can only come from the file.
        DesignDocument reopened;
        QCOMPARE(reopened.open(file), QString());
        QVERIFY(reopened.design() == edited);
        QVERIFY(!reopened.isModified());
        QCOMPARE(reopened.filePath(), file);
    }

    void windowTitleFollowsTheFile()
    {
        DesignerWindow window;
        // QFAIL inside the lambda leaves just the lambda: the test is marked as failed but carries
        // on after the call.
        window.setErrorBox([](const QString& message) { QFAIL(qPrintable(message)); });
        const QString file = path(QStringLiteral("标题.seal.json"));
        QVERIFY(window.saveTo(file));
        // Qt keeps the [*] marker in windowTitle() and shows an asterisk in its place while the
        // window is modified. The text is therefore the same before and after an edit, and
        // isWindowModified() has to be asked separately.
        QCOMPARE(window.windowTitle(), QStringLiteral("标题.seal.json[*] — 印章设计"));
        QVERIFY(window.document().setFieldText(QStringLiteral("main.text"), QStringLiteral("松竹")).isEmpty());
        QVERIFY(window.isWindowModified());
        // No path is given: save() reuses the one that saveTo set.
        QVERIFY(window.save());
        QVERIFY(!window.isWindowModified());

        DesignerWindow other;
        QVERIFY(other.openFile(file));
        QCOMPARE(other.document().design().main.text, QStringLiteral("松竹"));
        QCOMPARE(other.windowTitle(), QStringLiteral("标题.seal.json[*] — 印章设计"));
    }

    void closingAChangedDesignAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << false;
        QTest::newRow("save") << int(QMessageBox::Save) << true << true;
    }

    void closingAChangedDesignAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        // The answer is part of the name, so each row starts with its own file and cannot read the
        // text saved by another.
        const QString file = path(QStringLiteral("关闭-%1.seal.json").arg(answer));
        DesignerWindow window;
        window.setErrorBox([](const QString& message) { QFAIL(qPrintable(message)); });
        QVERIFY(window.saveTo(file));
        QStringList asked;
        // Stands in for the question box: it records the name it was asked about and answers at
        // once with the row's button.
        window.setSaveQuestion([&](const QString& name) {
            asked << name;
            return static_cast<QMessageBox::StandardButton>(answer);
        });
        window.show();
        QVERIFY(window.close()); // nothing changed: no question
        QVERIFY(asked.isEmpty());

        // The first close only hid the window; the object and its document live on, so it can be
        // shown again for the second attempt.
        window.show();
        QVERIFY(window.document().setFieldText(QStringLiteral("main.text"), QStringLiteral("松竹")).isEmpty());
        // QWidget::close returns false when the close event is refused, which is what Cancel must
        // bring about.
        QCOMPARE(window.close(), closed);
        // Exactly one entry: the unchanged close added none and the changed one must not ask
        // twice.
        QCOMPARE(asked, QStringList { QStringLiteral("关闭-%1.seal.json").arg(answer) });
        QCOMPARE(window.isVisible(), !closed);
        QCOMPARE(window.document().design().main.text, QStringLiteral("松竹")); // cancel loses nothing
        const design::DesignLoad load = design::loadDesignFile(file);
        QVERIFY(load.design.has_value());
        // The file was first saved without this text, so finding it on disk means the second save
        // took place. Discard closes the window but must leave the old text there.
        QCOMPARE(load.design->main.text == QStringLiteral("松竹"), saved);
    }

    void openedAndSavedFilesAreRecent()
    {
        DesignerWindow window;
        window.setErrorBox([](const QString& message) { QFAIL(qPrintable(message)); });
        const QString first = path(QStringLiteral("第一.seal.json"));
        const QString second = path(QStringLiteral("第二.seal.json"));
        QVERIFY(window.saveTo(first));
        QVERIFY(window.saveTo(second));
        QVERIFY(window.openFile(first));
        // The newest comes first, so reopening the first file moves it ahead of the second. Only
        // two entries are compared because other tests may have added theirs to the list.
        QCOMPARE(window.recentFiles().mid(0, 2), (QStringList { first, second }));
        // Saved and then opened, yet listed once: the old entry moves instead of being repeated.
        QCOMPARE(window.recentFiles().count(first), 1);
    }

    void failuresAreReportedAndLoseNothing()
    {
        DesignerWindow window;
        QStringList errors;
        window.setErrorBox([&errors](const QString& message) { errors << message; });
        QVERIFY(window.document().setFieldText(QStringLiteral("main.text"), QStringLiteral("松竹")).isEmpty());

        // The folder does not exist, so the write fails even for a user who may write anywhere.
        const QString unwritable = path(QStringLiteral("没有这个文件夹/设计.seal.json"));
        QVERIFY(!window.saveTo(unwritable));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().contains(QStringLiteral("设计.seal.json")), qPrintable(errors.front()));
        QVERIFY(window.isWindowModified());
        // The path is taken over only once a save succeeds; otherwise a later save() would aim at
        // a file that was never written.
        QCOMPARE(window.document().filePath(), QString());

        // A broken file leaves the open design as it was.
        const QString broken = path(QStringLiteral("坏的.json"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Well-formed JSON with a width out of range, so it is the design rules and not the parser
        // that refuse it.
        file.write("{ \"version\": 1, \"shape\": { \"width\": 900 } }");
        file.close();
        QVERIFY(!window.openFile(broken));
        // Two failures, two messages: each is reported once.
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors.back().contains(QStringLiteral("shape.width")), qPrintable(errors.back()));
        QCOMPARE(window.document().design().main.text, QStringLiteral("松竹"));
        QVERIFY(window.isWindowModified());
    }

    // Covers both papers, and seals with and without a serial. An empty serial means that the
    // field is not touched at all.
    void exportEqualsTheCommandLine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("paper");
        QTest::newRow("公章") << int(design::SealKind::Official) << "北京青梧文化传播有限公司"
                              << "1101080012345"
                              << "white";
        QTest::newRow("发票专用章, see-through") << int(design::SealKind::Invoice) << "青梧工坊有限公司"
                                                 << "91110108MA01ABCD2X"
                                                 << "transparent";
        QTest::newRow("私章") << int(design::SealKind::Personal) << "张三"
                              << ""
                              << "white";
        QTest::newRow("姓名章") << int(design::SealKind::Name) << "张三李四王五"
                                << ""
                                << "white";
    }

    // Draws one saved design twice, in this process and with the command-line program, and
    // requires the same pixels and resolution.
    void exportEqualsTheCommandLine()
    {
        QFETCH(int, kind);
        QFETCH(QString, main);
        QFETCH(QString, serial);
        QFETCH(QString, paper);
        DesignDocument document;
        document.reset(preset(static_cast<design::SealKind>(kind)), QString());
        QCOMPARE(document.setFieldText(QStringLiteral("main.text"), main), QString());
        if (!serial.isEmpty())
            QCOMPARE(document.setFieldText(QStringLiteral("serial.text"), serial), QString());
        QCOMPARE(document.setFieldText(QStringLiteral("paper"), paper), QString());
        const QString designFile = path(QStringLiteral("export-%1.seal.json").arg(kind));
        QCOMPARE(document.saveAs(designFile), QString());

        const QString ours = path(QStringLiteral("ours-%1.png").arg(kind));
        // Default settings, to match the program below, which is given no size or resolution
        // either.
        QCOMPARE(exportDesign(ours, document.design(), ExportSettings()), QString());

        const QString theirs = path(QStringLiteral("theirs-%1.png").arg(kind));
        QProcess render;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Under AddressSanitizer a leak report at exit would give the program a failing exit code
        // though its picture is fine. This replaces any inherited options; other memory errors are
        // still reported.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        render.setProcessEnvironment(environment);
        render.start(
            QStringLiteral(CHOPMARK_RENDER), { QStringLiteral("--design"), designFile, QStringLiteral("-o"), theirs });
        // Also false if the program never started, so the exit code below is read only after a
        // real run.
        QVERIFY(render.waitForFinished(60000));
        QVERIFY2(render.exitCode() == 0, render.readAllStandardError().constData());

        const QImage ourImage = pngImage(readAll(ours));
        const QImage theirImage = pngImage(readAll(theirs));
        // One null check is enough: a null image has size 0 × 0, so the next comparison catches a
        // failure on the other side.
        QVERIFY(!ourImage.isNull());
        QCOMPARE(ourImage.size(), theirImage.size());
        // QImage equality requires matching formats, and two PNGs of the same picture may decode
        // to different ones.
        QCOMPARE(ourImage.convertToFormat(QImage::Format_ARGB32), theirImage.convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(ourImage.dotsPerMeterX(), theirImage.dotsPerMeterX());
        // 300 dpi is 11811 dots per metre.
        QCOMPARE(ourImage.dotsPerMeterX(), 11811);
    }

    void pngAtAnotherPrintedWidth()
    {
        design::SealDesign design = preset(design::SealKind::Official);
        design.main.text = QStringLiteral("北京青梧文化传播有限公司");
        // The true width depends on the design, so it is asked for instead of written down as a
        // number.
        const double trueWidth = render::designPageSizeMm(design).width();
        ExportSettings twice;
        twice.widthMm = trueWidth * 2;
        const QImage wide = pngImage(exportBytes(design, twice));
        const QImage trueSize = pngImage(exportBytes(design, ExportSettings()));
        QVERIFY(!wide.isNull() && !trueSize.isNull());
        // Twice as wide at the same dpi: twice the pixels each way, still 300 dpi.
        QVERIFY(qAbs(wide.width() - 2 * trueSize.width()) <= 1);
        // One pixel of slack for rounding: a side of 500.4 gives 500, its double 1000.8 gives
        // 1001, and twice 500 is 1000.
        QVERIFY(qAbs(wide.height() - 2 * trueSize.height()) <= 1);
        QCOMPARE(wide.dotsPerMeterX(), 11811);

        // A resolution that cannot be honoured gives no bytes at all, not a picture at some lower
        // one.
        ExportSettings tooFine;
        tooFine.dpi = 20000;
        QVERIFY(exportBytes(design, tooFine).isEmpty());
    }

    void exportOfAnUndrawableDesignSaysWhy()
    {
        design::SealDesign design = preset(design::SealKind::Official); // no main text yet
        const QString file = path(QStringLiteral("空.png"));
        const QString error = exportDesign(file, design, ExportSettings());
        QVERIFY(!error.isEmpty());
        // A failed export must leave nothing behind, since an empty or partial PNG could be taken
        // for a result.
        QVERIFY(!QFile::exists(file));
    }
};

// Windows are created and shown here, so a full QApplication is needed, unlike in the design
// tests.
QTEST_MAIN(TestDesignerFiles)
#include "tst_designer_files.moc"
