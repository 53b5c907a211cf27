#pragma once

#include "ses_seal.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace chopmark::eseal {

// Whether the seal maker's signature over the seal's information holds:
// empty when it does, otherwise why not.
[[nodiscard]] QString makerSignatureProblem(const ses::Seal& seal);

// Where a time lies in the seal's period of validity: empty inside it,
// otherwise "已过期（…）" or "尚未生效（…）".
[[nodiscard]] QString validityProblem(const ses::Seal& seal, const QDateTime& at);

// "单位印章", "个人印章" or the number for other types.
[[nodiscard]] QString sealTypeText(int type);

// Every field of an electronic seal as lines "名称：值" for a person to
// read, the maker's signature checked and the validity judged at now.
struct EsealReport {
    QStringList lines;
    bool makerSignatureHolds = false;
    bool validNow = false;
};
[[nodiscard]] EsealReport describeEseal(const ses::Seal& seal, const QDateTime& now);

// "2020-04-22 02:09:00 UTC"
[[nodiscard]] QString shownTime(const QDateTime& time);

} // namespace chopmark::eseal
