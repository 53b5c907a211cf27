/*
 * Starts the designer: names the application, installs Qt's translations, reads the command line,
 * shows one window and opens in it the file named there, either as itself or, with --new, as an
 * unnamed design.
 */
#include "designer_window.h"
#include "qt_translations.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("chopmark"));
    QApplication::setApplicationName(QStringLiteral("chopmark-designer"));
    QApplication::setDesktopFileName(QStringLiteral("chopmark-designer"));
    chopmark::installQtTranslations(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("印章设计：设计各类印章，实际尺寸预览，保存和导出"));
    parser.addHelpOption();
    const QCommandLineOption asNew(QStringLiteral("new"), QStringLiteral("把文件作为未命名的新设计打开"));
    parser.addOption(asNew);
    parser.addPositionalArgument(
        QStringLiteral("file"), QStringLiteral("要打开的印章设计文件（JSON）"), QStringLiteral("[文件]"));
    // Ends the program here for --help or an unknown option, before a window exists.
    parser.process(app);

    chopmark::designer::DesignerWindow window;
    window.show();
    // Just the first name counts; further ones are passed over.
    if (const QStringList files = parser.positionalArguments(); !files.isEmpty()) {
        if (parser.isSet(asNew))
            window.openAsNew(files.front());
        else
            window.openFile(files.front());
    }
    window.focusMainText();
    return app.exec();
}
