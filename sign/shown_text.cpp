#include "shown_text.h"

namespace chopmark::sign {

QString shownText(const QString& text, qsizetype maxChars)
{
    QString shown;
    qsizetype kept = 0;
    for (const QChar c : text) {
        if (kept == maxChars) {
            shown += QChar(0x2026);
            break;
        }
        ++kept;
        const char16_t u = c.unicode();
        if (u == '\n')
            shown += QStringLiteral("\\n");
        else if (u == '\r')
            shown += QStringLiteral("\\r");
        else if (u == '\t')
            shown += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            shown += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029 || c.category() == QChar::Other_Format)
            // Line separators and invisible direction marks would let the
            // address look like something else.
            shown += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString shownAddress(const QString& url)
{
    QString address = url;
    const qsizetype scheme = address.indexOf(QStringLiteral("://"));
    if (scheme >= 0) {
        const qsizetype start = scheme + 3;
        qsizetype end = start;
        while (end < address.size() && address[end] != '/' && address[end] != '?' && address[end] != '#')
            ++end;
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= start)
            address.remove(start, at - start + 1);
    }
    return shownText(address);
}

} // namespace chopmark::sign
