#pragma once

#include "seal_face.h"

#include <QColor>
#include <QImage>
#include <QSize>

namespace chopmark::render {

// How a blank face is to lie on an image: its pixel size, the scale from
// field pixels, the device pixel ratio and the image's format and paper.
struct FaceRaster {
    QSize size; // in device pixels
    double scale = 1; // field pixels to logical pixels
    qreal devicePixelRatio = 1;
    QImage::Format format = QImage::Format_RGB32;
    QColor paper = kSealPaper;

    friend bool operator==(const FaceRaster&, const FaceRaster&) = default;
};

[[nodiscard]] bool operator==(const SealFace& a, const SealFace& b);

// The blank face exactly as paintSealFace leaves it on a fresh image of the
// raster's size, format and ratio that was first filled with the paper
// colour and scaled by raster.scale. Painted once for each face and raster
// and shared after that (the ring's path subtraction and the star's text
// are most of a seal's drawing); callers copy it before painting on it.
// Safe to call from several threads at once. Null when the memory cannot be had.
[[nodiscard]] QImage blankFaceImage(const SealFace& face, const FaceRaster& raster);

} // namespace chopmark::render
