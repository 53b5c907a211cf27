#include "design_export.h"
#include "design_impression.h"
#include "design_presets.h"
#include "worn_frame.h"

#include <QtTest>

#include <functional>
#include <thread>

using namespace chopmark;
using namespace chopmark::design;
using namespace chopmark::render;

namespace {

// Low enough to stay quick under the sanitizers, fine enough that a gap of
// the wear or a tenth of a millimetre of border shows.
constexpr double kDpi = 200;

using Change = std::function<void(SealDesign&)>;

SealDesign agedOfficial()
{
    SealDesign design = *presetForKind(SealKind::Official);
    design.main.text = QStringLiteral("北京星辰科技有限公司");
    design.innerBorder = { 0.6, 0.4 };
    design.impression = agedImpression(design);
    return design;
}

QImage draw(const SealDesign& design)
{
    return renderDesignImage(design, kDpi).convertToFormat(QImage::Format_ARGB32);
}

// Drawn on a thread of its own, where nothing was drawn before.
QImage drawFresh(const SealDesign& design)
{
    QImage image;
    std::thread([&] { image = draw(design); }).join();
    return image;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestWornFrame : public QObject {
    Q_OBJECT

private slots:
    // A seal drawn right after another must be the seal it would be on its
    // own, whatever of its measures or impression differs from the last one.
    void drawnAfterAnotherAsOnItsOwn_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("frameChanges");
        QTest::newRow("main text") << Change([](SealDesign& d) { d.main.text = QStringLiteral("北京星辰科技有限公"); })
                                   << false;
        QTest::newRow("colour") << Change([](SealDesign& d) { d.color = QStringLiteral("#0000ff"); }) << false;
        QTest::newRow("border width") << Change([](SealDesign& d) { d.borderWidth += 0.3; }) << true;
        QTest::newRow("inner border width") << Change([](SealDesign& d) { d.innerBorder.width += 0.3; }) << true;
        QTest::newRow("inner border gap") << Change([](SealDesign& d) { d.innerBorder.gap += 0.5; }) << true;
        QTest::newRow("no inner border") << Change([](SealDesign& d) { d.innerBorder.width = 0; }) << true;
        QTest::newRow("star size") << Change([](SealDesign& d) { d.mark.size -= 2; }) << true;
        QTest::newRow("no star") << Change([](SealDesign& d) { d.mark.type = MarkType::None; }) << true;
        QTest::newRow("diameter") << Change([](SealDesign& d) {
            d.shape.width = 40;
            d.shape.height = 40;
        }) << true;
        QTest::newRow("oval") << Change([](SealDesign& d) {
            d.shape.type = ShapeType::Oval;
            d.shape.height = 30;
        }) << true;
        QTest::newRow("rectangle") << Change([](SealDesign& d) {
            d.shape.type = ShapeType::Rect;
            d.shape.cornerRadius = 3;
        }) << true;
        QTest::newRow("seed") << Change([](SealDesign& d) { d.impression.seed += 1; }) << true;
        QTest::newRow("wear") << Change([](SealDesign& d) { d.impression.wear = 0.9; }) << true;
        QTest::newRow("roughness") << Change([](SealDesign& d) { d.impression.rough = 0.1; }) << true;
        QTest::newRow("no wear") << Change([](SealDesign& d) {
            d.impression.wear = 0;
            d.impression.rough = 0;
        }) << true;
    }

    void drawnAfterAnotherAsOnItsOwn()
    {
        QFETCH(Change, change);
        QFETCH(bool, frameChanges);
        const SealDesign before = agedOfficial();
        SealDesign after = before;
        change(after);

        const QImage first = draw(before);
        const QImage second = draw(after);
        QVERIFY(!first.isNull());
        QVERIFY(second != first);
        QCOMPARE(second, drawFresh(after));
        // And back: the first seal again, not the one drawn last.
        QCOMPARE(draw(before), first);

        // The frame of the seal drawn after is its own.
        const WornFrame frame = wornFrame(after);
        const WornFrame firstFrame = wornFrame(before);
        const bool same = frame.border == firstFrame.border && frame.innerBorder == firstFrame.innerBorder
            && frame.star == firstFrame.star;
        QCOMPARE(!same, frameChanges);
    }

    // A seal drawn on several threads at once is the same seal on each.
    void sameOnEveryThread()
    {
        const SealDesign design = agedOfficial();
        const QImage alone = draw(design);
        QImage images[3];
        std::thread threads[3];
        for (int i = 0; i < 3; ++i)
            threads[i] = std::thread([&, i] { images[i] = draw(design); });
        for (std::thread& thread : threads)
            thread.join();
        for (const QImage& image : images)
            QCOMPARE(image, alone);
    }
};

QTEST_MAIN(TestWornFrame)
#include "tst_worn_frame.moc"
