/*
 * Checks the main window as a user meets it: its place and size, the focus and selection at the
 * start, the keys and buttons, the memo, and the blank seal. Each test gets a new window with its
 * message box and URL opener replaced, so that boxes_ and opened_ show what a key or click set off
 * and no browser starts. Several tests take a picture of the seal first and compare it at the end,
 * to prove that nothing was drawn in between. The memo's pointer is null until F1 or the focus has
 * it made, so tests read it only after that.
 */
#include "controls.h"
#include "pixels.h"
#include "uChopmark.h"
#include "window_fixture.h"
#include "window_text.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using namespace chopmark;
using namespace chopmark::test;

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void placeAndCaption();
    void controlGeometry_data();
    void controlGeometry();
    void startsInTheEditBoxWithAllSelected();
    void tabOrder();
    void keyboardEntrySelectsMouseEntryDoesNot();
    void enterAndEscapeStartNothing();
    void spaceAndEnterPressTheFocusedButton_data();
    void spaceAndEnterPressTheFocusedButton();
    void websiteButtonOpensOnlyTheAddress();
    void helpKeyShowsTheMemo();
    void memoHoldsTheNotesReadOnly();
    void blankFaceAtStartUp();

private:
    // The window's outer size where the platform frames it, else the size
    // that the classic frame would give: 8 wider and 27 higher than the client.
    QSize outerSize() const
    {
        // Where nothing frames the window, both sizes are equal and the classic frame is added by
        // hand: a client area of 245 by 245 gives 253 by 272, the same figures that a framed
        // window has to reach.
        const QSize framed = window_->frameGeometry().size();
        return framed != window_->size() ? framed : window_->size() + QSize(8, 27);
    }

    std::unique_ptr<TfrmChopmark> window_;
    int boxes_ = 0;
    QList<QUrl> opened_;
};

// The box and the opener are replaced after the window is shown but before a test sends any key,
// so the first press is already counted.
void TestWindow::init()
{
    window_ = showMainWindow();
    boxes_ = 0;
    opened_.clear();
    window_->setInfoBox([this](std::string_view, std::string_view) { ++boxes_; });
    window_->setUrlOpener([this](const QUrl& url) { opened_ << url; });
}

void TestWindow::cleanup() { window_.reset(); }

void TestWindow::placeAndCaption()
{
    QCOMPARE(window_->windowTitle(), QStringLiteral("青梧工坊图章制作软件"));
    QCOMPARE(window_->frameGeometry().topLeft(), QPoint(368, 128));
    QCOMPARE(outerSize(), QSize(253, 272));
    QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
}

// The rows name the controls by text, since no window exists yet when the table is built for them
// to point into.
void TestWindow::controlGeometry_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");  // in the parent's client area
    QTest::newRow("MainPanel") << "MainPanel" << QRect(38, 10, 162, 160);
    QTest::newRow("Pb") << "Pb" << QRect(1, 1, 160, 158);
    QTest::newRow("btn_Input") << "btn_Input" << QRect(62, 210, 75, 25);
    QTest::newRow("Button1") << "Button1" << QRect(144, 210, 89, 25);
    QTest::newRow("MemoAbout") << "MemoAbout" << QRect(6, 253, 236, 89);
    QTest::newRow("Bevel1") << "Bevel1" << QRect(8, 246, 273, 2);
}

void TestWindow::controlGeometry()
{
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    if (control == "MemoAbout")
        QTest::keyClick(window_->edt_Input, Qt::Key_F1);  // the memo is made when F1 shows it
    // Built after F1 was sent, because the table copies the pointers as they are now; made
    // earlier, it would hold a null memo.
    const QHash<QString, QWidget*> controls{
        {"MainPanel", window_->MainPanel}, {"Pb", window_->Pb},           {"btn_Input", window_->btn_Input},
        {"Button1", window_->Button1},     {"MemoAbout", window_->MemoAbout}, {"Bevel1", window_->Bevel1}};
    QCOMPARE(controls.value(control)->geometry(), geometry);
}

void TestWindow::startsInTheEditBoxWithAllSelected()
{
    QLineEdit* edit = window_->edt_Input;
    QCOMPARE(edit->geometry().topLeft(), QPoint(38, 178));
    QCOMPARE(edit->width(), 163);
    // The height follows the font of the machine, so it is worked out from the font's metrics and
    // not given as a number.
    QCOMPARE(edit->height(), edit->fontMetrics().height() + 8);  // fitted to its font
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->text(), QStringLiteral("青梧工坊图章制作软件"));
    QCOMPARE(edit->selectedText(), edit->text());

    // With the whole text selected, the key leaves only its own letter; with just a cursor it
    // would have been added to the old text.
    QTest::keyClick(edit, Qt::Key_Z);  // the first key replaces the initial text
    QCOMPARE(edit->text(), QStringLiteral("z"));
}

void TestWindow::tabOrder()
{
    // By name: the memo is made only when the focus first comes its way.
    const QStringList forward{"btn_Input", "MemoAbout", "Button1", "edt_Input"};
    const QStringList backward{"Button1", "MemoAbout", "btn_Input", "edt_Input"};
    // Functions, not pointers, so that the memo's member is read after the Tab that has it made. A
    // pointer stored here would stay null.
    const QHash<QString, std::function<QWidget*()>> control{{"edt_Input", [this] { return window_->edt_Input; }},
        {"btn_Input", [this] { return window_->btn_Input; }}, {"MemoAbout", [this] { return window_->MemoAbout; }},
        {"Button1", [this] { return window_->Button1; }}};
    for (const QString& expected : forward) {
        // The key goes to whatever has the focus now, so each step starts where the last one
        // ended; four steps lead from the edit box round to it again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control.value(expected)());
        // If a control were missing and the focus lost, both sides of the comparison above would
        // be null and equal; this catches that.
        QVERIFY(QApplication::focusWidget() != nullptr);
    }
    for (const QString& expected : backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), control.value(expected)());
    }
    QCOMPARE(window_->MainPanel->focusPolicy(), Qt::NoFocus);
}

void TestWindow::keyboardEntrySelectsMouseEntryDoesNot()
{
    QLineEdit* edit = window_->edt_Input;
    edit->setSelection(2, 3);  // a partial selection, then leave and come back by Tab
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window_->btn_Input);
    QTest::keyClick(window_->btn_Input, Qt::Key_Backtab, Qt::ShiftModifier);
    // Coming back by keyboard replaces the partial selection of three characters with the whole
    // text.
    QCOMPARE(edit->selectedText(), edit->text());

    QTest::keyClick(edit, Qt::Key_Tab);
    // The click is made from the button, so it also brings the focus back, and must leave a cursor
    // without a selection.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, edit->height() / 2));
    QCOMPARE(QApplication::focusWidget(), edit);
    QVERIFY(!edit->hasSelectedText());
}

// Each key is sent to the edit box and then to the memo, where a dialog would take Return for its
// default button and Escape for closing. The checks after it rule out a message, a drawn seal, an
// opened page, a closed window and a changed memo.
void TestWindow::enterAndEscapeStartNothing()
{
    const QImage before = grabSeal(*window_);
    QTest::keyClick(window_->edt_Input, Qt::Key_Return);
    QTest::keyClick(window_->edt_Input, Qt::Key_Enter);
    QTest::keyClick(window_->edt_Input, Qt::Key_Escape);
    QTest::keyClick(window_->edt_Input, Qt::Key_Tab);
    QTest::keyClick(window_->btn_Input, Qt::Key_Tab);  // into the memo
    QVERIFY(window_->MemoAbout != nullptr);
    QCOMPARE(QApplication::focusWidget(), window_->MemoAbout);
    QTest::keyClick(window_->MemoAbout, Qt::Key_Return);
    QTest::keyClick(window_->MemoAbout, Qt::Key_Escape);
    QCOMPARE(boxes_, 0);
    QVERIFY(window_->Pb->glyphs().empty());
    QVERIFY(opened_.isEmpty());
    QVERIFY(window_->isVisible());
    QCOMPARE(grabSeal(*window_), before);
    QCOMPARE(window_->MemoAbout->toPlainText(), memoNotes().join('\n'));
}

void TestWindow::spaceAndEnterPressTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestWindow::spaceAndEnterPressTheFocusedButton()
{
    QFETCH(int, key);
    window_->btn_Input->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window_->btn_Input, Qt::Key(key));
    // The text at the start has ten characters, so a press that reached Generate leaves ten
    // glyphs.
    QCOMPARE(window_->Pb->glyphs().size(), size_t(10));

    window_->Button1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window_->Button1, Qt::Key(key));
    // Exactly one: a key that acted both on press and on release would open the page twice.
    QCOMPARE(opened_.size(), 1);
}

void TestWindow::websiteButtonOpensOnlyTheAddress()
{
    const QImage before = grabSeal(*window_);
    const QString text = window_->edt_Input->text();
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(opened_, QList<QUrl>{QUrl(QStringLiteral(CHOPMARK_WEBSITE))});
    // The address must be the bare site, without a page of its own behind it.
    QVERIFY(opened_.front().path().isEmpty() || opened_.front().path() == "/");
    QCOMPARE(boxes_, 0);
    QCOMPARE(window_->edt_Input->text(), text);
    QCOMPARE(grabSeal(*window_), before);
    QCOMPARE(outerSize(), QSize(253, 272));
}

void TestWindow::helpKeyShowsTheMemo()
{
    QTest::keyClick(window_->edt_Input, Qt::Key_F1);
    // The window grows by 103, from 272 to 375. The client area is then 245 + 103 = 348 high, 6
    // pixels more than the memo's lower edge at 253 + 89 = 342.
    QCOMPARE(outerSize(), QSize(253, 375));
    QVERIFY(window_->MemoAbout != nullptr);
    QVERIFY(window_->MemoAbout->isVisible());
    QVERIFY(window_->MemoAbout->geometry().bottom() < window_->height());
    QCOMPARE(QApplication::focusWidget(), window_->edt_Input);  // F1 moves no focus
}

// Checks the wording at a few fixed places, then that the notes fit, and last that typing changes
// nothing.
void TestWindow::memoHoldsTheNotesReadOnly()
{
    QTest::keyClick(window_->edt_Input, Qt::Key_F1);
    QPlainTextEdit* memo = window_->MemoAbout;
    QVERIFY(memo != nullptr);
    QVERIFY(memo->isVisible());
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    const QStringList notes = memoNotes();
    QCOMPARE(notes.size(), 23);
    QCOMPARE(notes.front(), QStringLiteral("设计思想如下："));
    QCOMPARE(notes.at(13), QStringLiteral("“排入”按扭的过程 "));
    QCOMPARE(notes.at(21), QStringLiteral("TzTextOut;//输出汉字"));
    // One block for each note, so no note holds a line break of its own.
    QCOMPARE(memo->document()->blockCount(), 23);
    // Each note fits on one display line at the memo's width and font.
    // The memo lays out only what it shows, so each note is laid out here at
    // the width that the memo gives its text.
    const qreal textWidth = memo->viewport()->width() - 2 * memo->document()->documentMargin();
    // Guards the layout below: with a width near zero every note would wrap, and the failure would
    // blame the notes.
    QVERIFY(textWidth > 150);
    // The one exception is the quoted note 6: fourteen 14-pixel hanzi and
    // "2-18" are wider than any memo of this width can show on one line.
    const QString tooWide = QStringLiteral("如果字符数不为2-18个汉字提示中");
    QCOMPARE(notes.at(5), tooWide);
    QStringList wrapped;
    for (const QString& note : notes) {
        if (note == tooWide)
            continue;
        QTextLayout layout(note, memo->font());
        layout.beginLayout();
        int lines = 0;
        // A new line takes as much text as its width allows, so the width must be set before the
        // next line is asked for. createLine turns invalid when no text is left, and the count is
        // then the number of display lines.
        while (layout.createLine().isValid()) {
            layout.lineAt(lines).setLineWidth(textWidth);
            ++lines;
        }
        layout.endLayout();
        if (lines != 1)
            wrapped << note;
    }
    QVERIFY2(wrapped.isEmpty(), qPrintable(wrapped.join(" | ")));

    // A read-only memo ignores the letter but keeps the normal background, which the palette check
    // below confirms.
    QTest::keyClick(memo, Qt::Key_A);
    QCOMPARE(memo->toPlainText(), notes.join('\n'));
    QCOMPARE(memo->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
}

void TestWindow::blankFaceAtStartUp()
{
    // The edit box already holds a text, but nothing is drawn before Generate.
    const QImage seal = grabSeal(*window_);
    QCOMPARE(seal.size(), QSize(160, 158));
    QCOMPARE(countPixels(seal, seal.rect(), isBlueInk), 0);
    // The ring's outer left edge falls between x = 19 and x = 20; at 119 pixels across it reaches
    // to x = 138, with the star in the middle.
    QVERIFY(isRed(seal.pixel(20, 80)));
    QVERIFY(isWhite(seal.pixel(19, 80)));
    QVERIFY(isRed(seal.pixel(78, 79)));  // the star

    const QImage panel = window_->MainPanel->grab().toImage();
    const QColor shadow(128, 128, 128);
    const QColor highlight(255, 255, 255);
    // Grey at the top left and white at the other three corners make the one-pixel sunken edge:
    // the white sides own the two corners that they share with the grey ones.
    QCOMPARE(panel.pixelColor(0, 0), shadow);
    QCOMPARE(panel.pixelColor(161, 0), highlight);
    QCOMPARE(panel.pixelColor(0, 159), highlight);
    QCOMPARE(panel.pixelColor(161, 159), highlight);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
