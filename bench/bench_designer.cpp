// One keystroke in the designer's main text as the user makes it, on a shown
// window: the edit, its undo step, the layout and a synchronous repaint of the
// true-size preview of an aged official seal.
#include "design_form.h"
#include "design_impression.h"
#include "design_presets.h"
#include "design_preview.h"
#include "designer_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardPaths>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using chopmark::designer::DesignerWindow;

const QString kName = QStringLiteral("北京星辰科技有限公司");
const QString kTyped = QStringLiteral("部");

DesignerWindow* shownWindow()
{
    static DesignerWindow* window = [] {
        auto* w = new DesignerWindow;
        w->setErrorBox([](const QString&) {});
        chopmark::design::SealDesign design
            = chopmark::design::presetForKind(chopmark::design::SealKind::Official).value();
        design.main.text = kName;
        design.impression = chopmark::design::agedImpression(design);
        w->document().reset(design, QString());
        w->show();
        QElapsedTimer waited;
        waited.start();
        while (!w->windowHandle()->isExposed() && waited.elapsed() < 5000)
            QApplication::processEvents();
        QApplication::processEvents();
        w->focusMainText();
        if (auto* edit = qobject_cast<QLineEdit*>(w->form()->editorFor(QStringLiteral("main.text"))))
            edit->end(false);
        return w;
    }();
    return window;
}

// A key as the window system hands it to the focused field.
void press(QWidget* target, Qt::Key key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

void BM_DesignerKeystroke(benchmark::State& state)
{
    DesignerWindow* window = shownWindow();
    auto* edit = qobject_cast<QLineEdit*>(window->form()->editorFor(QStringLiteral("main.text")));
    if (!window->windowHandle()->isExposed() || edit == nullptr) {
        state.SkipWithError("the window was never shown");
        return;
    }
    for (auto _ : state) {
        // One character typed, then taken back, so that every keystroke
        // lays out and draws a seal different from the last.
        if (edit->text() == kName)
            press(edit, Qt::Key_unknown, kTyped);
        else
            press(edit, Qt::Key_Backspace, QString());
        window->preview()->repaint();
        // What else the keystroke asked to be redrawn is the window's
        // business, not the preview's: it is drawn off the clock.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    const QString shown = window->document().design().main.text;
    if (shown != edit->text() || (shown != kName && shown != kName + kTyped))
        state.SkipWithError("the keystrokes did not reach the design");
}
BENCHMARK(BM_DesignerKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // The user's recent files and window place stay out of the measure.
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setOrganizationName(QStringLiteral("chopmark-bench"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
