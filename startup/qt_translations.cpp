#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace chopmark {

bool installQtTranslations(QCoreApplication& app, const QLocale& locale)
{
    // Owned by the application, which has to keep it for as long as it runs.
    auto* translator = new QTranslator(&app);
    // qtbase_zh_CN, then qtbase_zh, as the locale's language tags allow.
    if (!translator->load(
            locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace chopmark
