#pragma once

// A shown, active main window with the classic look, as the program starts it.

#include "classic_look.h"
#include "controls.h"
#include "uChopmark.h"

#include <QtTest>

#include <memory>

namespace chopmark::test {

inline std::unique_ptr<TfrmChopmark> showMainWindow()
{
    applyClassicLook();
    auto window = std::make_unique<TfrmChopmark>(96);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the main window did not become active");
    return window;
}

inline QImage grabSeal(const TfrmChopmark& window) { return window.Pb->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace chopmark::test
