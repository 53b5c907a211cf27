#include "worn_frame.h"

#include "design_painter.h"

#include <memory>
#include <optional>

namespace chopmark::render {
namespace {

// Everything the frame is made from, and nothing more: the texts, the colour
// and the paper can change without the frame being made again.
struct FrameKey {
    design::SealShape shape;
    double borderWidth = 0;
    design::InnerBorder innerBorder;
    design::MarkType markType = design::MarkType::None;
    double markSize = 0;
    design::Impression impression;
    friend bool operator==(const FrameKey&, const FrameKey&) = default;
};

FrameKey keyOf(const design::SealDesign& design)
{
    return { design.shape, design.borderWidth, design.innerBorder, design.mark.type, design.mark.size,
        design.impression };
}

// A ring between two outlines: even-odd keeps the curves exact, where a
// boolean subtraction would flatten them to polygons.
QPainterPath band(const design::SealShape& shape, double outerInset, double innerInset)
{
    QPainterPath path = shapeOutline(shape, outerInset);
    path.addPath(shapeOutline(shape, innerInset));
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

WornFrame makeFrame(const design::SealDesign& design)
{
    WornFrame frame { StampWear(design.shape, design.impression), {}, {}, {} };
    frame.border = frame.stamp.shaped(band(design.shape, 0, design.borderWidth));
    if (design.innerBorder.width > 0) {
        const double start = design.borderWidth + design.innerBorder.gap;
        frame.innerBorder = frame.stamp.shaped(band(design.shape, start, start + design.innerBorder.width));
    }
    if (design.mark.type == design::MarkType::Star && design.mark.size > 0)
        frame.star = frame.stamp.shaped(starOutline(QPointF(0, 0), design.mark.size));
    return frame;
}

struct KeptFrame {
    FrameKey key;
    WornFrame frame;
};

} // namespace

WornFrame wornFrame(const design::SealDesign& design)
{
    // The initial-exec model: no call into the dynamic loader per access.
    // chopmark-render loads this library in a module, for which the loader
    // has only a few hundred bytes of such room: a pointer, not the frame.
    [[gnu::tls_model("initial-exec")]] thread_local std::unique_ptr<KeptFrame> kept;
    const FrameKey key = keyOf(design);
    if (!kept || !(kept->key == key))
        kept = std::make_unique<KeptFrame>(KeptFrame { key, makeFrame(design) });
    return kept->frame;
}

} // namespace chopmark::render
