/*
 * Drives the real window through its edit box and button and compares grabbed pictures of the
 * seal. Accepted text has to give a picture that depends on that text alone, whatever was drawn
 * before; rejected text has to bring up a message box and leave the picture as it was. Where a box
 * is expected, its watcher is started before the click, because the click does not return until
 * the box is closed.
 */
#include "controls.h"
#include "cp936.h"
#include "pixels.h"
#include "seal_layout.h"
#include "uChopmark.h"
#include "window_fixture.h"

#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace chopmark;
using namespace chopmark::test;

namespace {

struct SeenBox {
    QString text;
    QString caption;
    // Stays NoIcon when no box came, so the comparison with Information then fails.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Good for counting only once the box has closed: the buttons belong to the box and go with
    // it.
    QList<QAbstractButton*> buttons;
};

// Closes the next modal message box with OK, recording what it showed. Gives
// up after a while, so a box that never comes cannot leave a timer behind.
void closeNextMessageBox(const std::shared_ptr<SeenBox>& seen, int triesLeft = 500)
{
    // Returns at once; the timer fires later, inside the event loop that the modal box runs. With
    // 500 tries left there are up to 501 looks, 2 ms apart, hence about a second.
    QTimer::singleShot(2, [seen, triesLeft] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (triesLeft > 0)
                closeNextMessageBox(seen, triesLeft - 1);
            return;
        }
        *seen = {box->text(), box->windowTitle(), box->icon(), box->buttons()};
        // Clicked last, as this closes the box and lets the code that opened it go on and destroy
        // it.
        box->button(QMessageBox::Ok)->click();
    });
}

// Where the middle of a glyph's turned cell lies: half an em right and down of
// the anchor before the turn.
QPoint cellMiddle(const TSealGlyph& glyph)
{
    // Y grows downwards, so a positive angle turns clockwise. An anchor at (50, 60) turned by 90
    // degrees gives x = 50 - 8 = 42 and y = 60 + 6.5, rounded to 67.
    const double a = glyph.Angle * M_PI / 180;
    const double dx = 6.5;
    const double dy = 8;
    return QPoint(int(std::lround(glyph.X + dx * std::cos(a) - dy * std::sin(a))),
                  int(std::lround(glyph.Y + dx * std::sin(a) + dy * std::cos(a))));
}

}  // namespace

class TestGenerate : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initialTextDrawsTenCharacters();
    void rejectedTextKeepsTheSeal_data();
    void rejectedTextKeepsTheSeal();
    void shorterTextLeavesNothingOfTheLonger();
    void sameTextSamePicture();
    void sealSurvivesRepaints();
    void focusAndSelectionStay();
    void paintBoxShowsTheSealAsPaintedAfresh_data();
    void paintBoxShowsTheSealAsPaintedAfresh();

private:
    void generate(const QString& text);
    std::unique_ptr<TfrmChopmark> window_;
};

// Qt Test calls this before every test function and every data row, so no seal carries over from
// one to the next.
void TestGenerate::init() { window_ = showMainWindow(); }

void TestGenerate::cleanup() { window_.reset(); }

// The click is handled before this returns. For text that will be rejected, call
// closeNextMessageBox first, or the test hangs in the open box.
void TestGenerate::generate(const QString& text)
{
    window_->edt_Input->setText(text);
    QTest::mouseClick(window_->btn_Input, Qt::LeftButton);
}

void TestGenerate::initialTextDrawsTenCharacters()
{
    // Grabbed before the click, to show below that the ink found in each cell came from
    // generating.
    const QImage blank = grabSeal(*window_);
    QTest::mouseClick(window_->btn_Input, Qt::LeftButton);
    const QImage seal = grabSeal(*window_);

    // The edit box is left as the window starts with it, so this also pins the sample text:
    // another text of a different length would put ink elsewhere.
    const auto glyphs = computeSealLayout(utf8ToCp936("青梧工坊图章制作软件"));
    QCOMPARE(glyphs.size(), size_t(10));
    for (const TSealGlyph& glyph : glyphs) {
        const QPoint middle = cellMiddle(glyph);
        const QRect around(middle - QPoint(5, 5), QSize(11, 11));
        QVERIFY2(countPixels(seal, around, isBlueInk) > 5, qPrintable(QString::number(glyph.Angle)));
        QCOMPARE(countPixels(blank, around, isBlueInk), 0);
    }
    // The open quarter at the bottom stays empty.
    QCOMPARE(countPixels(seal, QRect(70, 125, 20, 12), isBlueInk), 0);
}

void TestGenerate::rejectedTextKeepsTheSeal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString length = QStringLiteral("请输入2-18个之内的汉字！");
    const QString notHanzi = QStringLiteral("不是有效的汉字！");
    // The length limits are tried from just outside, with 1 and 19 characters, and all of these
    // are hanzi or nothing, so only the length can be at fault.
    QTest::newRow("one hanzi") << QStringLiteral("张") << length;
    QTest::newRow("19 hanzi") << QString(19, QChar(0x5F20)) << length;
    QTest::newRow("empty") << QString() << length;
    QTest::newRow("a Latin letter") << QStringLiteral("张三A") << notHanzi;
    QTest::newRow("a digit") << QStringLiteral("张三1") << notHanzi;
    QTest::newRow("a space") << QStringLiteral("张 三") << notHanzi;
    // Unlike the Hangul below, this star does exist in code page 936, so being encodable there
    // must not be enough to pass.
    QTest::newRow("a black star") << QStringLiteral("张三★") << notHanzi;
    QTest::newRow("an emoji") << QStringLiteral("张三😀") << notHanzi;
    QTest::newRow("Hangul, outside the code page") << QStringLiteral("张三한") << notHanzi;
}

void TestGenerate::rejectedTextKeepsTheSeal()
{
    QFETCH(QString, text);
    QFETCH(QString, message);

    // An accepted seal comes first, so that there is a picture to lose.
    generate(QStringLiteral("张三李四"));
    const QImage drawn = grabSeal(*window_);

    const auto seen = std::make_shared<SeenBox>();
    closeNextMessageBox(seen);
    generate(text);

    QCOMPARE(seen->text, message);
    QCOMPARE(seen->caption, QStringLiteral("提示"));
    QCOMPARE(seen->icon, QMessageBox::Information);
    QCOMPARE(seen->buttons.size(), 1);
    QCOMPARE(grabSeal(*window_), drawn);
    // The rejected text stays in the edit box for the user to correct.
    QCOMPARE(window_->edt_Input->text(), text);
}

void TestGenerate::shorterTextLeavesNothingOfTheLonger()
{
    generate(QString(18, QChar(0x9F8D)));  // 18 × 龍
    generate(QStringLiteral("张三"));
    const QImage afterLonger = grabSeal(*window_);

    // This window never held the longer text, so any trace of the 18 characters makes the two
    // pictures differ.
    auto fresh = showMainWindow();
    fresh->edt_Input->setText(QStringLiteral("张三"));
    QTest::mouseClick(fresh->btn_Input, Qt::LeftButton);
    QCOMPARE(afterLonger, grabSeal(*fresh));
    // Only the two ends of the arc carry ink: the top is empty.
    QCOMPARE(countPixels(afterLonger, QRect(40, 25, 80, 30), isBlueInk), 0);
}

void TestGenerate::sameTextSamePicture()
{
    generate(QStringLiteral("王小明"));
    const QImage first = grabSeal(*window_);
    // Smoothed edges painted a second time over themselves would come out darker, which an exact
    // comparison catches.
    generate(QStringLiteral("王小明"));
    QCOMPARE(grabSeal(*window_), first);
    const auto seen = std::make_shared<SeenBox>();
    closeNextMessageBox(seen);
    generate(QStringLiteral("李"));  // rejected in between
    // Proves that the rejection took place; without a box the caption would be empty.
    QCOMPARE(seen->caption, QStringLiteral("提示"));
    generate(QStringLiteral("赵钱孙李周吴郑王"));
    generate(QStringLiteral("王小明"));
    QCOMPARE(grabSeal(*window_), first);
}

void TestGenerate::sealSurvivesRepaints()
{
    generate(QStringLiteral("张三李四王五"));
    const QImage drawn = grabSeal(*window_);
    // Guards the comparisons below, which a blank picture would pass as well.
    QVERIFY(countPixels(drawn, drawn.rect(), isBlueInk) > 100);

    window_->Pb->repaint();
    QCOMPARE(grabSeal(*window_), drawn);
    window_->showMinimized();
    window_->showNormal();
    // Lets the events of minimising and restoring be handled before the picture is taken.
    QTest::qWait(20);
    QCOMPARE(grabSeal(*window_), drawn);

    const auto seen = std::make_shared<SeenBox>();  // a message box over the seal, then gone
    closeNextMessageBox(seen);
    generate(QStringLiteral("张"));
    QCOMPARE(seen->caption, QStringLiteral("提示"));
    window_->repaint();
    QCOMPARE(grabSeal(*window_), drawn);
}

void TestGenerate::focusAndSelectionStay()
{
    window_->edt_Input->setText(QStringLiteral("张三李四"));
    window_->edt_Input->selectAll();
    window_->btn_Input->setFocus(Qt::TabFocusReason);
    // Space presses the focused button, so this generates from the keyboard without a mouse click
    // moving the focus.
    QTest::keyClick(window_->btn_Input, Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget(), window_->btn_Input);
    QCOMPARE(window_->edt_Input->text(), QStringLiteral("张三李四"));
    QCOMPARE(window_->Pb->glyphs().size(), size_t(4));
}

void TestGenerate::paintBoxShowsTheSealAsPaintedAfresh_data()
{
    QTest::addColumn<QString>("text");
    // Every length, so every place a character can take; 龍 and 鑫 are dense
    // enough to smooth ink over the neighbouring cells.
    const QString hanzi = QStringLiteral("龍鑫一乙赵钱孙李周吴郑王冯陈褚卫蒋沈");
    // The string has exactly 18 characters, so left(n) runs from 龍鑫 at n = 2 to the whole string
    // at n = 18, which makes 17 rows.
    for (int n = 2; n <= 18; ++n)
        QTest::addRow("%d hanzi", n) << hanzi.left(n);
    QTest::newRow("18 × 龍") << QString(18, QChar(0x9F8D));
}

void TestGenerate::paintBoxShowsTheSealAsPaintedAfresh()
{
    QFETCH(QString, text);
    // Twice, so that the second time every character comes from what was kept.
    for (int round = 0; round < 2; ++round) {
        // Another seal in between makes the second round really change the picture back to the
        // text, instead of generating what is already shown.
        generate(QStringLiteral("张三"));
        generate(text);
        // At the screen's ratio, so that QT_SCALE_FACTOR=2 checks a high-density screen too.
        const qreal dpr = window_->Pb->devicePixelRatioF();
        // Sized in device pixels, as the grabbed picture is: at a ratio of 2 each side doubles,
        // while the ratio set on the image lets paintSeal keep its logical coordinates.
        QImage expected(render::kSealFieldSize * dpr, QImage::Format_RGB32);
        expected.setDevicePixelRatio(dpr);
        // A new QImage has undefined pixels, so it needs a known colour before anything is
        // painted.
        expected.fill(Qt::black);
        {
            // The inner block ends the painter before the image is compared.
            QPainter painter(&expected);
            render::paintSeal(painter, window_->Pb->face(), window_->Pb->glyphs(), window_->Pb->ppi());
        }
        QCOMPARE(grabSeal(*window_), expected);
    }
}

QTEST_MAIN(TestGenerate)
#include "tst_generate.moc"
