/*
 * Checks for a display, sets up translations and look, then shows the window and runs the event
 * loop.
 */
#include "uChopmark.h"

#include "classic_look.h"
#include "qt_translations.h"

#include <QApplication>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    // This has to precede QApplication, whose constructor aborts the process when no platform
    // plugin can start.
    if (!chopmark::displayAvailable()) {
        std::fputs("chopmark: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    chopmark::installQtTranslations(app);
    chopmark::applyClassicLook();

    // Rounded, not cut off: 95.9 becomes 96.
    const int ppi = static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
    chopmark::TfrmChopmark window(ppi);
    chopmark::frmChopmark = &window;
    window.show();
    return app.exec();
}
