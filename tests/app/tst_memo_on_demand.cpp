// The memo below the window's first bottom edge is made only when something
// needs it. Run on an offscreen screen without window frames, so that, as on
// a desktop whose frame is the classic one, the window's first client area
// ends above the memo.
#include "classic_look.h"
#include "controls.h"
#include "uChopmark.h"
#include "window_text.h"

#include <QPlainTextEdit>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

using namespace chopmark;

// Each row gets its own window from init, so the null check that opens madeWhenFirstNeeded holds
// for the last row as for the first: a memo made by an earlier row has gone with its window.
class TestMemoOnDemand : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nothingAtStartMakesTheMemo();
    void madeWhenFirstNeeded_data();
    void madeWhenFirstNeeded();

private:
    std::unique_ptr<TfrmChopmark> window_;
};

void TestMemoOnDemand::init()
{
    applyClassicLook();
    window_ = std::make_unique<TfrmChopmark>(96);
    window_->setInfoBox([](std::string_view, std::string_view) { QFAIL("no text here is refused"); });
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::qWait(10); // the fitting of the window to its frame comes after the show
}

void TestMemoOnDemand::cleanup()
{
    window_.reset();
}

void TestMemoOnDemand::nothingAtStartMakesTheMemo()
{
    // The memo's top is at 253, so a client area 245 high ends 8 pixels above it. A taller window
    // at the start would bring the memo into view and defeat the null checks below.
    QCOMPARE(window_->size(), QSize(245, 245));
    QVERIFY(window_->MemoAbout == nullptr);
    QTest::mouseClick(window_->btn_Input, Qt::LeftButton); // Generate with the text it starts with
    QCOMPARE(window_->Pb->glyphs().size(), size_t(10));
    // repaint draws at once, not at the next turn of the event loop, so a memo made by painting
    // would already be there for the next check.
    window_->repaint();
    QVERIFY(window_->MemoAbout == nullptr);
}

void TestMemoOnDemand::madeWhenFirstNeeded_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("F1") << "help";
    QTest::newRow("Tab from Generate") << "tab";
    QTest::newRow("Shift+Tab from the website button") << "backtab";
    QTest::newRow("a window made taller") << "resize";
}

void TestMemoOnDemand::madeWhenFirstNeeded()
{
    QFETCH(QString, how);
    QVERIFY(window_->MemoAbout == nullptr);
    if (how == "help") {
        QTest::keyClick(window_->edt_Input, Qt::Key_F1);
        QCOMPARE(QApplication::focusWidget(), window_->edt_Input);
    } else if (how == "tab") {
        window_->btn_Input->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window_->btn_Input, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window_->MemoAbout);
        QTest::keyClick(window_->MemoAbout, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window_->Button1);
    } else if (how == "backtab") {
        window_->Button1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window_->Button1, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), window_->MemoAbout);
        QTest::keyClick(window_->MemoAbout, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), window_->btn_Input);
    } else {
        // 300 is past the memo's top at 253 but short of its bottom at 342: a part of it in view
        // is enough to have it made.
        window_->resize(window_->width(), 300);
    }
    // Read only here, because the pointer was null until one of the branches above had the memo
    // made.
    QPlainTextEdit* memo = window_->MemoAbout;
    QVERIFY(memo != nullptr);
    QVERIFY(memo->isVisible());
    QCOMPARE(memo->geometry(), QRect(6, 253, 236, 89));
    QCOMPARE(memo->toPlainText(), memoNotes().join('\n'));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->focusPolicy(), Qt::StrongFocus);
}

int main(int argc, char** argv)
{
    // Declared before the application, so that the file outlives it and is deleted after it.
    QTemporaryFile config;
    if (!config.open())
        return 1;
    config.write(R"({"windowFrameMargins": false, "screens": [{"name": "screen", "x": 0, "y": 0,
        "width": 1024, "height": 768, "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1}]})");
    // The platform plugin opens the file by its name, so the buffered text must have reached it
    // first.
    config.flush();
    // QApplication picks its platform while it is constructed; set after that, the variable would
    // have no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    TestMemoOnDemand test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memo_on_demand.moc"
