/*
 * Turns a date or a date with a time into a UTC moment, by pattern for the bare day and by Qt's
 * ISO reader for the rest. On a fault, into keeps its old value.
 */
#include "eseal_options.h"

#include "shown_text.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace chopmark::cli {

std::string readEsealDate(std::string_view spelled, std::string_view value, bool until, std::optional<QDateTime>& into)
{
    const QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).trimmed();
    QDateTime time;
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (day.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            time = QDateTime(date, until ? QTime(23, 59, 59) : QTime(0, 0), QTimeZone::utc());
    } else {
        time = QDateTime::fromString(text, Qt::ISODate);
        // The clock reading is relabelled, not converted: 08:00 without an offset stays 08:00 UTC,
        // while 08:00+08:00 becomes 00:00 in toUTC() below.
        if (time.isValid() && time.timeSpec() == Qt::LocalTime)
            time = QDateTime(time.date(), time.time(), QTimeZone::utc());
    }
    if (!time.isValid() || time.date().year() < 1950 || time.date().year() > 9999)
        return "选项 " + std::string(spelled) + " 的值无效：" + shownInQuotes(value)
            + "（须为 2026-12-16 或 2026-12-16T08:00:00 这样的日期）";
    into = time.toUTC();
    return {};
}

} // namespace chopmark::cli
