// The window's Generate as the user presses it: check, layout and a
// synchronous repaint of the paint box, on a shown window.
#include "classic_look.h"
#include "controls.h"
#include "uChopmark.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Two different 18-character names in turn, so that every press lays out and
// puts together a new seal instead of showing the last one again.
const QString kNames[2] = {
    QStringLiteral("赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦"),
    QStringLiteral("欧阳司马上官东方独孤南宫诸葛慕容令狐"),
};

chopmark::TfrmChopmark* shownWindow()
{
    static chopmark::TfrmChopmark* window = [] {
        chopmark::applyClassicLook();
        auto* w = new chopmark::TfrmChopmark(96);
        w->setInfoBox([](std::string_view, std::string_view) {});
        w->show();
        QElapsedTimer waited;
        waited.start();
        while (!w->windowHandle()->isExposed() && waited.elapsed() < 5000)
            QApplication::processEvents();
        QApplication::processEvents();
        return w;
    }();
    return window;
}

void BM_Generate(benchmark::State& state)
{
    chopmark::TfrmChopmark* window = shownWindow();
    if (!window->windowHandle()->isExposed()) {
        state.SkipWithError("the window was never shown");
        return;
    }
    // Every name's characters seen once, as after the user's first two presses.
    for (const QString& name : kNames) {
        window->edt_Input->setText(name);
        window->btn_InputClick();
    }
    int turn = 0;
    for (auto _ : state) {
        // The typing is not Generate: the edit box is repainted before the clock runs.
        state.PauseTiming();
        window->edt_Input->setText(kNames[turn]);
        window->edt_Input->repaint();
        turn ^= 1;
        state.ResumeTiming();
        window->btn_InputClick();
    }
    if (window->Pb->glyphs().size() != 18)
        state.SkipWithError("the name was not accepted");
}
BENCHMARK(BM_Generate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
