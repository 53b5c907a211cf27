#pragma once

#include "ofd_resources.h"

#include <QColor>

#include <optional>

namespace chopmark::ofdview {

// A FillColor or StrokeColor element as a colour: Value in its colour
// space (RGB, GRAY or CMYK, at its bits per component, numbers or "#FF"
// hex), or Index into the space's palette, with Alpha. A shading (axial,
// radial, gouraud, pattern) is drawn as its first colour, and shaded is
// then set. Nothing when the element says no colour.
[[nodiscard]] std::optional<QColor> colourOf(
    const ofd::XmlElement& element, const ofd::Resources& resources, bool* shaded = nullptr);

} // namespace chopmark::ofdview
