#pragma once

#include <QLocale>

class QCoreApplication;

namespace chopmark {

// Installs Qt's own translations (the message boxes' buttons, the file
// dialog, its overwrite question) for locale into app, so that a Chinese
// desktop shows "确定", "保存" and "取消". Returns false when Qt has none
// for that language (English stays) or they are not installed.
bool installQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale());

} // namespace chopmark
