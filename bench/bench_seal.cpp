// The work of one press of "生成图章": the check and the layout alone, and the
// whole seal drawn into an image the size of the paint box.
#include "cp936.h"
#include "seal_face.h"
#include "seal_layout.h"
#include "seal_text.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const std::string kLongestText = chopmark::utf8ToCp936("赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦");  // 18 hanzi

void checkAndLayout(benchmark::State& state)
{
    for (auto _ : state) {
        const bool accepted = chopmark::checkInput(kLongestText, [](std::string_view, std::string_view) {});
        auto glyphs = chopmark::computeSealLayout(kLongestText);
        benchmark::DoNotOptimize(accepted);
        benchmark::DoNotOptimize(glyphs.data());
    }
}
BENCHMARK(checkAndLayout);

// A batch of a million rejected names spends all its time here: the
// conversion from UTF-8 and the check, for a name that is refused.
void rejectName(benchmark::State& state)
{
    const std::string utf8 = "张三a";
    for (auto _ : state) {
        const std::string cp936 = chopmark::utf8ToCp936(utf8);
        const bool accepted = chopmark::checkInput(cp936, [](std::string_view, std::string_view) {});
        benchmark::DoNotOptimize(accepted);
    }
}
BENCHMARK(rejectName);

void wholeSealIntoImage(benchmark::State& state)
{
    const auto face = chopmark::render::classicSealFace();
    QImage image(chopmark::render::kSealFieldSize, QImage::Format_RGB32);
    for (auto _ : state) {
        const auto glyphs = chopmark::computeSealLayout(kLongestText);
        QPainter painter(&image);
        chopmark::render::paintSeal(painter, face, glyphs, 96);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(wholeSealIntoImage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
