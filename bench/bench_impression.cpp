#include "design_export.h"
#include "design_impression.h"
#include "design_presets.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace chopmark;

namespace {

design::SealDesign official()
{
    design::SealDesign design = *design::findPreset(QStringLiteral("official"));
    design.main.text = QStringLiteral("北京示例科技有限公司");
    design.under.text = QStringLiteral("合同专用章");
    design.serial.text = QStringLiteral("1101080001234");
    return design;
}

// A 42 mm seal at print size (300 dpi) as designed, the time an aged one is
// compared with. The time of the whole process is taken, not of this thread:
// Qt spreads large fills, such as the aged seal's thinning ink, over a pool of
// threads, whose work would otherwise go uncounted.
void BM_SealAtPrintSize(benchmark::State& state)
{
    const design::SealDesign design = official();
    for (auto _ : state)
        benchmark::DoNotOptimize(render::renderDesignImage(design));
}
BENCHMARK(BM_SealAtPrintSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same seal aged: wear, uneven ink, rough edges and a turn. The wear may
// add at most half of the time above.
void BM_AgedSealAtPrintSize(benchmark::State& state)
{
    design::SealDesign design = official();
    design.impression = design::agedImpression(design);
    for (auto _ : state)
        benchmark::DoNotOptimize(render::renderDesignImage(design));
}
BENCHMARK(BM_AgedSealAtPrintSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One part of the aged impression at a time, to see which one costs.
void BM_OnePartOfTheImpression(benchmark::State& state)
{
    design::SealDesign design = official();
    const design::Impression aged = design::agedImpression(design);
    design.impression.seed = aged.seed;
    switch (state.range(0)) {
    case 0: design.impression.wear = aged.wear; state.SetLabel("wear"); break;
    case 1: design.impression.ink = aged.ink; state.SetLabel("ink"); break;
    case 2: design.impression.rough = aged.rough; state.SetLabel("rough"); break;
    default: design.impression.turn = aged.turn; state.SetLabel("turn"); break;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(render::renderDesignImage(design));
}
BENCHMARK(BM_OnePartOfTheImpression)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    // Faces need a GUI application; a display does not come into it.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
