/*
 * Turns the number text of OFD attributes into values and maps rectangles through a six-number
 * transform. Text is split first, then each value token goes through the same finite and range
 * check, so lists and transforms agree on what a valid number is. They differ on bad input: a
 * delta list keeps what was read before it, while a transform is rejected whole.
 */
#include "ofd_numbers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace chopmark::ofd {

QStringList numbersOf(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.split(spaces, Qt::SkipEmptyParts);
}

std::optional<double> finiteNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The finite test is needed beside the range test: NaN compares false with everything, so the
    // range test alone would let it through. Exactly 1000000 is still accepted.
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e6)
        return std::nullopt;
    return value;
}

std::vector<double> deltasOf(const std::optional<QString>& text, qsizetype needed)
{
    std::vector<double> deltas;
    if (!text)
        return deltas;
    const QStringList parts = numbersOf(*text);
    for (qsizetype i = 0; i < parts.size() && qsizetype(deltas.size()) < needed; ++i) {
        if (parts[i] == QLatin1String("g")) {
            if (i + 2 >= parts.size())
                break;
            bool ok = false;
            const qlonglong count = parts[i + 1].toLongLong(&ok);
            const auto value = finiteNumber(parts[i + 2]);
            if (!ok || count < 0 || !value)
                break;
            // Clamping the count to the room left bounds the work by needed, not by the text. With
            // needed 5, "g 3 2.5 4" gives 2.5 2.5 2.5 4; with needed 2 it gives 2.5 2.5.
            const qsizetype room = needed - qsizetype(deltas.size());
            deltas.insert(deltas.end(), std::size_t(std::min<qlonglong>(count, room)), *value);
            i += 2;
            continue;
        }
        const auto value = finiteNumber(parts[i]);
        if (!value)
            break;
        deltas.push_back(*value);
    }
    return deltas;
}

bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

QRectF Affine::mapRect(const QRectF& r) const
{
    // All four corners are mapped because a rotation moves the extremes to other corners. With "0
    // 1 -1 0 0 0", a box 2 wide and 1 high at the origin becomes one from (-1, 0) to (0, 2).
    const QPointF p[4]
        = { map(r.left(), r.top()), map(r.right(), r.top()), map(r.left(), r.bottom()), map(r.right(), r.bottom()) };
    double left = p[0].x(), right = p[0].x(), top = p[0].y(), bottom = p[0].y();
    for (const QPointF& q : p) {
        left = std::min(left, q.x());
        right = std::max(right, q.x());
        top = std::min(top, q.y());
        bottom = std::max(bottom, q.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::optional<Affine> ctmOf(const XmlElement& object)
{
    const std::optional<QString> text = object.attribute(u"CTM");
    if (!text)
        return Affine();
    const QStringList parts = numbersOf(*text);
    if (parts.size() != 6)
        return std::nullopt;
    double m[6];
    for (int i = 0; i < 6; ++i) {
        const auto value = finiteNumber(parts[i]);
        if (!value)
            return std::nullopt;
        m[i] = *value;
    }
    return Affine { m[0], m[1], m[2], m[3], m[4], m[5] };
}

} // namespace chopmark::ofd
