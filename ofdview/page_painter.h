#pragma once

#include "ofd_resources.h"
#include "ofd_view.h"

#include <QColor>
#include <QPen>
#include <QTransform>

#include <optional>

class QPainter;

namespace chopmark::ofdview {

struct ViewResources;

// How an object is drawn where it says nothing itself: what its layer,
// block or drawing parameter gives.
struct DrawStyle {
    std::optional<QColor> fill;
    std::optional<QColor> stroke;
    double lineWidth = 0.353; // mm: a point, the width OFD takes when none is given
    Qt::PenJoinStyle join = Qt::MiterJoin;
    Qt::PenCapStyle cap = Qt::FlatCap;
    double miterLimit = 3.528;
    QList<qreal> dashes; // in mm
    double dashOffset = 0;
};

// Draws one page: its templates (background first, foreground last), its
// layers, its annotations, then the seals of the signatures on it.
struct PagePainter {
    PagePainter(const OfdView& view, QPainter& painter);
    void page(int index);

private:
    void pageRoot(const ofd::XmlElement& root, const QString& path, bool foreground);
    void objects(const ofd::XmlElement& parent, const QTransform& base, const DrawStyle& style, int depth);
    void object(const ofd::XmlElement& object, const QTransform& base, const DrawStyle& style, int depth);
    void text(const ofd::XmlElement& object, const QTransform& at, const DrawStyle& style);
    void path(const ofd::XmlElement& object, const QTransform& at, const DrawStyle& style);
    void image(const ofd::XmlElement& object, const QTransform& at);
    void composite(const ofd::XmlElement& object, const QTransform& at, const DrawStyle& style, int depth);
    void annotations(const QString& pageId, const QTransform& base);
    void signatureStamps(const QString& pageId, const QTransform& base);
    void clipTo(const ofd::XmlElement& object, const QTransform& boundary, const QTransform& at);
    [[nodiscard]] DrawStyle styleOf(const ofd::XmlElement& element, DrawStyle style, int depth = 0);
    [[nodiscard]] QPen penOf(const DrawStyle& style) const;
    void note(const QString& part);

    const OfdView& view_;
    ViewResources& shared_;
    QPainter& painter_;
    ofd::Resources resources_; // the document's, and the page's own
    qint64 unitsUsed_ = 0;
};

} // namespace chopmark::ofdview
