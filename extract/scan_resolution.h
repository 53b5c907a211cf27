#pragma once

#include <QByteArray>

#include <optional>

namespace chopmark::extract {

// The resolution a PNG or JPEG file states in its own header, in dots per
// inch: PNG pHYs in metres, EXIF XResolution, JFIF density in inches or
// centimetres. A density without a unit is only an aspect ratio, and 72 or
// 96 dpi are what programs write when they know nothing: neither is a scan's
// resolution. head is the file's start (the header lies there).
[[nodiscard]] std::optional<double> statedDpi(const QByteArray& head);

// The same judgement for a resolution a reader reported.
[[nodiscard]] std::optional<double> plausibleDpi(double dpi);

} // namespace chopmark::extract
