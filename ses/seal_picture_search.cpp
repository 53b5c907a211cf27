/*
 * Walks nested DER depth first and returns the first content that reads as a picture, whatever
 * structure surrounds it. Each level tries its whole content as a picture and then descends into
 * its constructed elements. A broken element ends the search of its own level only; the level
 * above goes on with its next element.
 */
#include "seal_picture_search.h"

#include "der_reader.h"

namespace chopmark::ses {

namespace {

// The picture sits four levels down in both versions; a little more room
// for writers who wrap it once more.
constexpr int kDeepest = 8;

std::optional<SealPicture> pictureIn(const QByteArray& content)
{
    der::Reader fields(content);
    const auto type = fields.next(der::kIa5String);
    // Each read depends on the one before, so height alone tells whether all four succeeded.
    const auto data = type ? fields.next(der::kOctetString) : std::nullopt;
    const auto width = data ? fields.next(der::kInteger) : std::nullopt;
    const auto height = width ? fields.next(der::kInteger) : std::nullopt;
    if (!height || !fields.atEnd())
        return std::nullopt;
    const auto name = der::ia5Text(type->content);
    const auto w = der::integerValue(width->content);
    const auto h = der::integerValue(height->content);
    if (!name || name->isEmpty() || data->content.isEmpty() || !w || !h || *w <= 0 || *h <= 0 || *w > 1000 || *h > 1000)
        return std::nullopt;
    return SealPicture { *name, data->content, int(*w), int(*h) };
}

std::optional<SealPicture> search(const QByteArray& content, int depth)
{
    // Bounds the recursion, however deeply the input is nested; depth 0 is the input itself.
    if (depth > kDeepest)
        return std::nullopt;
    if (auto picture = pictureIn(content))
        return picture;
    der::Reader reader(content);
    while (!reader.atEnd()) {
        const auto element = reader.next();
        if (!element)
            break;
        // Constructed elements: SEQUENCE and the context-specific wrappers.
        if (element->tag == der::kSequence || (element->tag & 0xe0) == 0xa0) {
            if (auto picture = search(element->content, depth + 1))
                return picture;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<SealPicture> searchSealPicture(const QByteArray& der)
{
    return search(der, 0);
}

} // namespace chopmark::ses
