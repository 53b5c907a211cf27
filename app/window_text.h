#pragma once

#include <QString>
#include <QStringList>

namespace chopmark {

inline const QString kWindowCaption = QStringLiteral("青梧工坊图章制作软件");
inline const QString kInitialSealText = QStringLiteral("青梧工坊图章制作软件");
inline const QString kGenerateCaption = QStringLiteral("生成图章");
inline const QString kWebsiteCaption = QStringLiteral("青梧工坊网站");

// The input method that the edit box and the memo would switch to on focus.
// Qt and the Linux input-method frameworks offer no per-control keyboard
// layout switch, so the name is kept as data and nothing is switched.
inline const QString kPreferredInputMethod = QStringLiteral("中文 (简体) - 搜狗拼音输入法");

// The notes on the design shown in the memo, one entry a line.
QStringList memoNotes();

}  // namespace chopmark
