#include "cp936.h"
#include "seal_export.h"
#include "seal_face.h"
#include "seal_file.h"
#include "seal_layout.h"
#include "seal_text.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace chopmark;

namespace {

constexpr int kBatchSize = 1000;
constexpr double kScale = 4;

render::SealExportOptions fourTimes()
{
    render::SealExportOptions options;
    options.scale = kScale;
    options.dpi = render::kScreenDpi * kScale;
    return options;
}

// kBatchSize different names of two to four hanzi from the full rows of the
// common hanzi, B0 to D6 (row D7 stops short), so that no two seals are alike.
std::vector<std::string> batchNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < kBatchSize; ++i) {
        std::string name;
        const int length = 2 + i % 3;
        for (int c = 0; c < length; ++c) {
            const int code = i * 7 + c * 1231;
            name += static_cast<char>(0xB0 + code / 94 % 39);
            name += static_cast<char>(0xA1 + code % 94);
        }
        names.push_back(cp936ToUtf8(name));
    }
    return names;
}

// The longest seal, 18 hanzi, drawn at four times and encoded in memory.
void BM_Png18At4x(benchmark::State& state)
{
    const render::SealFace face = render::classicSealFace();
    const auto glyphs = computeSealLayout(utf8ToCp936("欧阳司马上官东方独孤南宫诸葛慕容令狐"));
    const render::SealExportOptions options = fourTimes();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!render::writeSeal(buffer, render::SealFileFormat::Png, face, glyphs, options))
            state.SkipWithError("the seal was not written");
        benchmark::DoNotOptimize(buffer.data().size());
    }
}
BENCHMARK(BM_Png18At4x)->Unit(benchmark::kMillisecond);

// A batch as the command line runs it: check, lay out, write each PNG to disk.
void BM_Batch1000PngAt4x(benchmark::State& state)
{
    const render::SealFace face = render::classicSealFace();
    const std::vector<std::string> names = batchNames();
    const render::SealExportOptions options = fourTimes();
    QTemporaryDir dir;
    for (auto _ : state) {
        for (int i = 0; i < kBatchSize; ++i) {
            const std::string cp936 = utf8ToCp936(names[static_cast<std::size_t>(i)]);
            if (!checkInput(cp936, [](std::string_view, std::string_view) {})) {
                state.SkipWithError("a batch name was rejected");
                return;
            }
            const QString path = dir.filePath(QString::number(i) + QStringLiteral(".png"));
            if (!render::saveSealFile(path, render::SealFileFormat::Png, face, computeSealLayout(cp936), options)
                     .isEmpty()) {
                state.SkipWithError("a seal was not written");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatchSize);
    state.counters["per_seal"]
        = benchmark::Counter(kBatchSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Batch1000PngAt4x)->Unit(benchmark::kSecond)->Iterations(1);

// The same batch as a user runs it, one chopmark-render for all 1000 names,
// and the Python peer on the same names, in the same run: the figures that
// count are their times side by side, as the machine is shared and noisy.
std::vector<double> commandLineSeconds;
std::vector<double> peerSeconds;

QString writeNameList(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("names.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (const std::string& name : batchNames())
        file.write(QByteArray::fromStdString(name + '\n'));
    return path;
}

// Runs program with the name list on its standard input or as an argument;
// the wall time in seconds, or a negative number when it failed.
double runBatch(const QString& program, const QStringList& arguments, const QString& stdinPath)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!stdinPath.isEmpty())
        process.setStandardInputFile(stdinPath);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

void reportPerSeal(benchmark::State& state, double seconds, std::vector<double>& kept)
{
    state.SetIterationTime(seconds);
    kept.push_back(seconds);
    state.counters["per_seal"]
        = benchmark::Counter(kBatchSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Batch1000CommandLineAt4x(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString list = writeNameList(dir);
        const double seconds = runBatch(QStringLiteral(CHOPMARK_RENDER_PROGRAM),
            {QStringLiteral("--scale"), QStringLiteral("4"), QStringLiteral("--list"), list, QStringLiteral("-o"),
                dir.filePath(QStringLiteral("%n.png"))},
            {});
        if (seconds < 0) {
            state.SkipWithError("chopmark-render failed");
            return;
        }
        reportPerSeal(state, seconds, commandLineSeconds);
    }
}
BENCHMARK(BM_Batch1000CommandLineAt4x)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_Batch1000PilPeerAt4x(benchmark::State& state)
{
    const QString peer = QStringLiteral(CHOPMARK_PIL_PEER);
    if (!QFileInfo(peer).isExecutable()) {
        state.SkipWithError("the Python peer is not at CHOPMARK_PIL_PEER");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString list = writeNameList(dir);
        const double seconds = runBatch(peer, {QStringLiteral("4"), dir.path()}, list);
        if (seconds < 0) {
            state.SkipWithError("the Python peer failed (is python3-pil installed?)");
            return;
        }
        reportPerSeal(state, seconds, peerSeconds);
    }
}
BENCHMARK(BM_Batch1000PilPeerAt4x)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Fonts need a GUI application; a display does not come into it.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!commandLineSeconds.empty() && !peerSeconds.empty()) {
        const double ours = median(commandLineSeconds);
        const double peer = median(peerSeconds);
        std::printf("batch of %d at 4x: chopmark-render %.2f s, Python peer %.2f s, ratio %.3f (goal <= 0.05)\n",
            kBatchSize, ours, peer, ours / peer);
    }
    return 0;
}
