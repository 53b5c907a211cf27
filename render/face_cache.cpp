#include "face_cache.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace chopmark::render {
namespace {

// A window shows one or two rasters, a batch one; a few more cover the
// save dialog's sizes without letting a long session hoard images.
constexpr std::size_t kKeptFaces = 6;

struct KeptFace {
    SealFace face;
    FaceRaster raster;
    QImage image;
};

QImage paintFace(const SealFace& face, const FaceRaster& raster)
{
    QImage image(raster.size, raster.format);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(raster.devicePixelRatio);
    image.fill(raster.paper); // a field edge short of a whole pixel leaves no garbage
    QPainter painter(&image);
    painter.scale(raster.scale, raster.scale);
    paintSealFace(painter, face, raster.paper);
    painter.end();
    return image;
}

} // namespace

bool operator==(const SealFace& a, const SealFace& b)
{
    const SealRing& r = a.shapeCircle;
    const SealRing& s = b.shapeCircle;
    const SealStar& t = a.Label_Wx;
    const SealStar& u = b.Label_Wx;
    return r.shape == s.shape && r.penWidth == s.penWidth && r.color == s.color && t.topLeft == u.topLeft
        && t.caption == u.caption && t.font == u.font && t.color == u.color;
}

QImage blankFaceImage(const SealFace& face, const FaceRaster& raster)
{
    static QMutex mutex;
    static std::vector<KeptFace> kept; // the most recently used first

    QMutexLocker lock(&mutex);
    const auto found = std::find_if(
        kept.begin(), kept.end(), [&](const KeptFace& k) { return k.raster == raster && k.face == face; });
    if (found != kept.end()) {
        std::rotate(kept.begin(), found, found + 1);
        return kept.front().image;
    }
    // Painted under the lock: two workers starting together then paint it once.
    QImage image = paintFace(face, raster);
    if (image.isNull())
        return {};
    if (kept.size() == kKeptFaces)
        kept.pop_back();
    kept.insert(kept.begin(), KeptFace { face, raster, image });
    return image;
}

} // namespace chopmark::render
