// Leaks a QObject from inside Qt's event loop, as a slot of ours would. The
// test around it passes only if LeakSanitizer, with the tests' suppressions,
// still reports it: a suppression that names a whole Qt library would not.
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [&app] {
        auto* lost = new QObject;
        lost->setObjectName(QStringLiteral("lost"));
        lost = nullptr;
        app.quit();
    });
    return app.exec();
}
