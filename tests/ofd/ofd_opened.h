#pragma once

// An OFD package opened with its document, as the writers' tests start
// from, and boxes as OFD writes them ("x y w h").

#include "ofd_document.h"
#include "ofd_package.h"

#include <QRectF>
#include <QStringList>
#include <QtGlobal>

#include <cmath>
#include <optional>

namespace ofdtest {

struct Loaded {
    std::optional<chopmark::ofd::Package> package;
    chopmark::ofd::OfdDocument document;
};

// Empty (and why on the test's log) when the package or its document does not open.
inline Loaded load(const QByteArray& zip)
{
    Loaded loaded;
    auto opened = chopmark::ofd::Package::open(zip, QStringLiteral("test.ofd"));
    if (!opened.package) {
        qWarning("%s", qPrintable(opened.error));
        return loaded;
    }
    const chopmark::ofd::DocumentRead read = chopmark::ofd::readDocument(*opened.package, QStringLiteral("test.ofd"));
    if (!read.document) {
        qWarning("%s", qPrintable(read.error));
        return loaded;
    }
    loaded.package = std::move(opened.package);
    loaded.document = *read.document;
    return loaded;
}

inline std::optional<QRectF> boxOf(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    return QRectF(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
}

inline bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) < 1e-3 && std::abs(a.y() - b.y()) < 1e-3 && std::abs(a.width() - b.width()) < 1e-3
        && std::abs(a.height() - b.height()) < 1e-3;
}

} // namespace ofdtest
