/*
 * Finds the faces for a row of text and turns its characters into outlines in millimetres.
 * resolveRowFaces builds an ordered list, the row's own file before the installed families, and
 * faceFor takes the first face that has a character. glyphOutline scales that face's glyph to suit
 * the box laid out for it. checkDesignFaces goes through the same list and lookup, so a character
 * it reports is one that glyphOutline would leave blank.
 */
#include "design_faces.h"

#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QSvgRenderer>
#include <QTransform>

namespace chopmark::render {
namespace {

// Outlines are taken at this size and scaled to millimetres; large enough
// that no curve loses precision.
constexpr int kOutlinePixels = 256;

struct NamedRow {
    const char* label;
    design::TextRow design::SealDesign::*row;
};

// The order here is the order of the messages, and a row missing from the table would go
// unchecked.
constexpr NamedRow kRows[] = {
    { "主文字", &design::SealDesign::main },
    { "下排文字", &design::SealDesign::under },
    { "编码", &design::SealDesign::serial },
    { "标题", &design::SealDesign::title },
};

QRawFont installedFace(const QString& family)
{
    QFont font;
    font.setFamily(family);
    font.setPixelSize(kOutlinePixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QRawFont raw = QRawFont::fromFont(font);
    // Anything but the family asked for is fontconfig's substitute.
    if (!raw.isValid() || raw.familyName().compare(family, Qt::CaseInsensitive) != 0)
        return {};
    return raw;
}

quint32 glyphIndex(const QRawFont& font, const QString& text)
{
    const QList<quint32> indexes = font.glyphIndexesForString(text);
    return indexes.isEmpty() ? 0 : indexes.front();
}

bool isDrawn(char32_t c)
{
    return !QChar::isSpace(c) && QChar::category(c) != QChar::Other_Control;
}

bool imageReadable(const QString& path)
{
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive))
        return QSvgRenderer(path).isValid();
    return QImageReader(path).canRead();
}

} // namespace

// installedFace accepts a face only under the name it reports, so a family that may go by two
// names needs both in the list.
QStringList defaultDesignFamilies()
{
    return { QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC") };
}

RowFaces resolveRowFaces(const design::TextRow& row)
{
    RowFaces faces;
    if (!row.fontFile.isEmpty()) {
        // An unreadable file is noted but does not end the search: the families below are still
        // tried and may draw the row.
        QRawFont file(row.fontFile, kOutlinePixels, QFont::PreferNoHinting);
        if (file.isValid())
            faces.fonts.push_back(file);
        else
            faces.fileProblem = QStringLiteral("字体文件 %1 无法读取").arg(row.fontFile);
    }
    for (const QString& part : row.font.split(QLatin1Char(','), Qt::SkipEmptyParts))
        faces.families << part.trimmed();
    if (faces.families.isEmpty())
        faces.families = defaultDesignFamilies();
    for (const QString& family : faces.families) {
        const QRawFont raw = installedFace(family);
        if (raw.isValid())
            faces.fonts.push_back(raw);
    }
    return faces;
}

// The pointer leads into faces.fonts, so it holds only while that RowFaces lives and its list is
// unchanged.
const QRawFont* faceFor(const RowFaces& faces, char32_t character)
{
    for (const QRawFont& font : faces.fonts)
        if (font.supportsCharacter(character))
            return &font;
    return nullptr;
}

bool hasHanzi(const QString& text)
{
    // Code points, not UTF-16 units, are tested, so rare hanzi beyond U+FFFF count as well. Kana
    // and shared punctuation such as U+3002 lie above 0x2E80 but are not of the Han script.
    for (const char32_t c : text.toUcs4())
        if (c >= 0x2E80 && QChar::script(c) == QChar::Script_Han)
            return true;
    return false;
}

QPainterPath glyphOutline(const RowFaces& faces, const design::PlacedGlyph& glyph, bool rowHasHanzi)
{
    const QList<uint> ucs4 = glyph.text.toUcs4();
    if (ucs4.isEmpty() || !isDrawn(ucs4.front()))
        return {};
    const QRawFont* face = faceFor(faces, ucs4.front());
    if (!face)
        return {};
    const quint32 index = glyphIndex(*face, glyph.text);
    const QPainterPath outline = face->pathForGlyph(index);
    const double advance = face->advancesForGlyphIndexes(QList<quint32> { index }).value(0).x();

    // Sizing by a reference instead of the character's own box keeps proportions: 一 would
    // otherwise be stretched to the full height of its box.
    const QString reference = rowHasHanzi ? QStringLiteral("国") : QStringLiteral("0");
    QRectF box = face->supportsCharacter(reference.front())
        ? face->pathForGlyph(glyphIndex(*face, reference)).boundingRect()
        : QRectF();
    if (box.isEmpty()) // a face without the reference: its em square stands in
        box = QRectF(0, -face->ascent(), face->averageCharWidth() > 0 ? face->averageCharWidth() : kOutlinePixels,
            face->ascent() + face->descent());

    // The steps apply to the outline in reverse: centre it, scale, turn, then move to its place.
    // With a reference box of 240 x 240 and a glyph box of 12 x 12 mm the factor is 0.05, so an
    // advance of 256 becomes 12.8 mm, half on either side of the centre.
    QTransform transform;
    transform.translate(glyph.place.centre.x(), glyph.place.centre.y());
    transform.rotate(glyph.place.angle);
    transform.scale(glyph.width / box.width(), glyph.height / box.height());
    transform.translate(-advance / 2, -box.center().y());
    QPainterPath placed = transform.map(outline);
    placed.setFillRule(Qt::WindingFill);
    return placed;
}

QStringList checkDesignFaces(const design::SealDesign& design)
{
    QStringList problems;
    if (design.kind == design::SealKind::Name)
        return problems; // the window's seal checks its own face
    for (const NamedRow& named : kRows) {
        const design::TextRow& row = design.*named.row;
        if (row.text.isEmpty())
            continue;
        const QString label = QString::fromUtf8(named.label);
        const RowFaces faces = resolveRowFaces(row);
        if (!faces.fileProblem.isEmpty())
            problems << label + QStringLiteral("的") + faces.fileProblem;
        if (faces.fonts.empty()) {
            problems << QStringLiteral("%1的字体都没有安装：%2").arg(label, faces.families.join(QStringLiteral("、")));
            continue;
        }
        for (const char32_t c : row.text.toUcs4()) {
            if (isDrawn(c) && !faceFor(faces, c)) {
                problems << QStringLiteral("%1中的“%2”没有字体可以显示（%3）")
                                .arg(label, QString::fromUcs4(&c, 1), faces.families.join(QStringLiteral("、")));
                // One missing character per row is enough for a message; the rest of the row is
                // not looked at.
                break;
            }
        }
    }
    if (design.mark.type == design::MarkType::Image && !imageReadable(design.mark.image))
        problems << QStringLiteral("中心图片 %1 无法读取").arg(design.mark.image);
    return problems;
}

} // namespace chopmark::render
