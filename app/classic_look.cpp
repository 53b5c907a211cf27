/*
 * Gives the program one fixed look, whatever theme the desktop has, and tests the environment for
 * a display. applyClassicLook works through static QApplication setters, so widgets made after it
 * start out with its style, palette and icon. displayAvailable reads nothing but environment
 * variables and can therefore run before a QApplication exists.
 */
#include "classic_look.h"

#include "app_icon.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include <cstdlib>

namespace chopmark {

void applyClassicLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));

    const QColor face(212, 208, 200);
    const QColor shadow(128, 128, 128);
    const QColor highlight(255, 255, 255);
    QPalette palette(face);
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::Light, highlight);
    palette.setColor(QPalette::Midlight, face);
    palette.setColor(QPalette::Dark, shadow);
    palette.setColor(QPalette::Mid, shadow);
    palette.setColor(QPalette::Shadow, QColor(64, 64, 64));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(10, 36, 106));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // The Disabled entries come after the plain ones: setColor without a group writes all groups,
    // so in the other order black would overwrite this grey.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, shadow);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, shadow);
    palette.setColor(QPalette::Disabled, QPalette::Text, shadow);
    QApplication::setPalette(palette);

    QApplication::setApplicationName(QStringLiteral("chopmark"));
    QGuiApplication::setDesktopFileName(QStringLiteral("chopmark"));  // ties the window to its menu entry
    // No display name: Qt would append it to every dialog's title ("提示 —
    // 青梧工坊图章制作软件"), and the boxes' captions must read as they are set.
    QApplication::setWindowIcon(render::appIcon());
}

bool displayAvailable()
{
    // A variable set to an empty string counts as unset: with DISPLAY empty and the other two
    // absent, the answer is false.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace chopmark
