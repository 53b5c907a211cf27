/*
 * Draws ordinary seals on an unsigned OFD document as stamp annotations. The package is opened
 * once, from the first seal's request, and each seal is placed on that same document. Pictures for
 * all seals are gathered first and handed over in one call, so a seal that cannot be placed or cut
 * stops the work before the package is touched.
 */
#include "ofd_stamp.h"

#include "ofd_open.h"
#include "ofd_placement.h"
#include "ofd_stamp_annotations.h"

namespace chopmark::eseal {

OfdStampResult stampOfd(const std::vector<OfdSealOnDocument>& seals, const QString& shownName)
{
    if (seals.empty())
        return { {}, QStringLiteral("没有要盖的印章") };
    OpenedOfd opened = openOfd(seals.front().request.document, shownName);
    if (!opened.ok())
        return { {}, opened.error };
    // Tested before placing, so a signed document is refused even when each seal's position is
    // good.
    if (!opened.document.signatures.empty())
        return { {},
            QStringLiteral("OFD 文档“%1”已有签章，普通印章会改动签章保护的文件；请用电子印章签章（--eseal … --sign）")
                .arg(shownName) };

    std::vector<ofd::PagePicture> pictures;
    for (std::size_t i = 0; i < seals.size(); ++i) {
        const OfdSealOnDocument& seal = seals[i];
        const QString about = seals.size() > 1 ? QStringLiteral("第 %1 个印章：").arg(i + 1) : QString();
        const OfdPlacements placed = placeOnOfd(opened.document, seal.request, seal.picture.sizeMm);
        if (!placed.error.isEmpty())
            return { {}, about + placed.error };
        for (const OfdPlacement& placement : placed.placements) {
            if (!placement.sliceMm) {
                pictures.push_back({ placement.pageIndex, placement.sealMm, seal.picture.png });
                continue;
            }
            // An annotation of its own per slice, cut from the picture: a
            // clip on a stamp annotation is not drawn alike by every reader.
            const QRectF slice = *placement.sliceMm;
            const QSizeF size = seal.picture.sizeMm;
            // The slice in millimetres becomes fractions of the picture, whatever its pixel size:
            // 14 to 28 mm of a 42 mm seal gives left 1/3 and width 1/3.
            const QRectF fraction(slice.left() / size.width(), slice.top() / size.height(),
                slice.width() / size.width(), slice.height() / size.height());
            const QByteArray part = pngPart(seal.picture.png, fraction);
            if (part.isEmpty())
                return { {}, about + QStringLiteral("图章图片无法切分") };
            // The slice is in the seal's coordinates, so the seal's corner is added. On a page 210
            // mm wide with the seal's left at 182, the slice from 14 to 28 lands at 196 to 210.
            pictures.push_back({ placement.pageIndex, slice.translated(placement.sealMm.topLeft()), part });
        }
    }
    if (const QString error = ofd::addStampAnnotations(*opened.package, opened.document, pictures, shownName);
        !error.isEmpty())
        return { {}, error };
    QByteArray written = opened.package->write();
    if (written.isEmpty())
        return { {}, QStringLiteral("OFD 文档“%1”无法写成 zip 包").arg(shownName) };
    return { written, {} };
}

} // namespace chopmark::eseal
