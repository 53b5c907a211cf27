#include "design_export.h"
#include "design_impression.h"
#include "design_presets.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <ctime>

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
// Qt may spread large fills (a gradient, say) over a pool of threads, whose
// work would otherwise go uncounted.
void BM_SealAtPrintSize(benchmark::State& state)
{
    const design::SealDesign design = official();
    for (auto _ : state)
        benchmark::DoNotOptimize(render::renderDesignImage(design));
}
BENCHMARK(BM_SealAtPrintSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same seal aged: wear, uneven ink, rough edges and a turn. The
// impression may add at most half of the time above (compared in turns below).
void BM_AgedSealAtPrintSize(benchmark::State& state)
{
    design::SealDesign design = official();
    design.impression = design::agedImpression(design);
    for (auto _ : state)
        benchmark::DoNotOptimize(render::renderDesignImage(design));
}
BENCHMARK(BM_AgedSealAtPrintSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The goal as one figure: the plain and the aged seal drawn in turns, so
// that both meet the machine in the same state (on a shared machine the two
// benchmarks above, run one after the other, can differ by a third for the
// same work). The counter is the aged seal's process CPU time over the
// plain one's: with the whole impression (0), or with one part of it alone
// (wear, uneven ink, rough edges, turn), to see which one costs.
void BM_AgedOverPlain(benchmark::State& state)
{
    const design::SealDesign plain = official();
    design::SealDesign aged = plain;
    const design::Impression whole = design::agedImpression(aged);
    aged.impression.seed = whole.seed;
    switch (state.range(0)) {
    case 0: aged.impression = whole; state.SetLabel("all"); break;
    case 1: aged.impression.wear = whole.wear; state.SetLabel("wear"); break;
    case 2: aged.impression.ink = whole.ink; state.SetLabel("ink"); break;
    case 3: aged.impression.rough = whole.rough; state.SetLabel("rough"); break;
    default: aged.impression.turn = whole.turn; state.SetLabel("turn"); break;
    }
    double plainSeconds = 0;
    double agedSeconds = 0;
    for (auto _ : state) {
        const double start = processSeconds();
        benchmark::DoNotOptimize(render::renderDesignImage(plain));
        const double between = processSeconds();
        benchmark::DoNotOptimize(render::renderDesignImage(aged));
        const double end = processSeconds();
        plainSeconds += between - start;
        agedSeconds += end - between;
    }
    state.counters["aged_over_plain"] = plainSeconds > 0 ? agedSeconds / plainSeconds : 0;
}
BENCHMARK(BM_AgedOverPlain)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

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
