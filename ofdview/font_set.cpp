/*
 * Turns a font resource into an ordered list of faces to draw with, building each list once and
 * keeping it by font ID. facesFor asks make on the first request; make tries the embedded file
 * first, then installed families by name and by kind. When the set serves a PDF, forPdf also
 * registers installed faces under fresh names. Both ways of registering go through registered,
 * whose list of IDs the destructor uses to take the fonts out of Qt's database.
 */
#include "font_set.h"

#include "sfnt_family.h"

#include <QFont>
#include <QFontDatabase>
#include <QUuid>

namespace chopmark::ofdview {

namespace {

// Free faces installed with the program for the fonts Chinese documents
// name most; a name not listed is looked up as it is, then by its kind.
QStringList standInsFor(const ofd::FontResource& font)
{
    const QString name = font.fontName + QLatin1Char(' ') + font.familyName;
    const auto has = [&](std::initializer_list<const char*> words) {
        for (const char* word : words) {
            if (name.contains(QString::fromUtf8(word), Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    // The first matching test wins, so a name holding both Kai and Mono gets the Kai faces, and
    // fixedWidth counts only when no earlier word matched.
    if (has({ "楷", "Kai" }))
        return { QStringLiteral("LXGW WenKai"), QStringLiteral("Noto Serif CJK SC") };
    if (has({ "黑", "Hei", "雅黑", "YaHei", "等线", "DengXian", "Arial", "Helvetica", "Calibri", "Verdana", "Tahoma" }))
        return { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans") };
    if (has({ "Courier", "Consolas", "Mono" }) || font.fixedWidth)
        return { QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans CJK SC") };
    return { QStringLiteral("Noto Serif CJK SC"), QStringLiteral("DejaVu Serif") };
}

QRawFont rawFontOf(const QString& family, bool bold, bool italic)
{
    QFont font(family);
    font.setPixelSize(int(kEm));
    font.setBold(bold);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    // With merging off, a glyph the family lacks stays missing, so the caller's list of faces
    // decides what comes next.
    font.setStyleStrategy(QFont::NoFontMerging);
    return QRawFont::fromFont(font);
}

QString uniqueFamily(const QString& what)
{
    // Twelve hex digits of a fresh UUID keep names apart even when a second set registers the same
    // font ID while the first still lives.
    return QStringLiteral("chopmark-ofd-%1-%2").arg(what, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

bool installed(const QString& family)
{
    return !family.isEmpty() && QFontDatabase::hasFamily(family);
}

} // namespace

FontSet::FontSet(const ofd::Package& package, std::set<QString>& unsupported)
    : package_(package)
    , unsupported_(unsupported)
    , forPdf_(false)
{
}

FontSet::FontSet(const ofd::Package& package, std::set<QString>& unsupported, CharacterGlyphs forPdf)
    : package_(package)
    , unsupported_(unsupported)
    , forPdf_(true)
    , characterGlyphs_(std::move(forPdf))
{
}

FontSet::~FontSet()
{
    faces_.clear();
    pdfFaces_.clear();
    for (const int id : registered_)
        QFontDatabase::removeApplicationFont(id);
}

const FontFaces& FontSet::facesFor(quint64 id, const ofd::FontResource* font)
{
    auto found = faces_.find(id);
    if (found == faces_.end())
        found = faces_.emplace(id, make(id, font)).first;
    return found->second;
}

QRawFont FontSet::registered(const QByteArray& font, const QString& family, const std::map<char32_t, quint32>& added)
{
    const QByteArray renamed = withFamilyName(font, family, added);
    if (renamed.isEmpty())
        return {};
    const int id = QFontDatabase::addApplicationFontFromData(renamed);
    if (id < 0)
        return {};
    // Recorded before the face is checked, so that the destructor also removes a font that loaded
    // but is then turned down.
    registered_.push_back(id);
    QRawFont raw = rawFontOf(family, false, false);
    // Qt may answer a request for a family with another one, so the name is compared before the
    // face is accepted.
    return raw.isValid() && raw.familyName() == family ? raw : QRawFont();
}

QRawFont FontSet::embedded(quint64 id, const ofd::FontResource& font)
{
    const QByteArray bytes = package_.file(font.fontFile);
    if (bytes.isEmpty())
        return {};
    const auto added = characterGlyphs_.find(id);
    QRawFont raw = registered(bytes, uniqueFamily(QString::number(id)),
        added == characterGlyphs_.end() ? std::map<char32_t, quint32>() : added->second);
    if (raw.isValid())
        return raw;
    // Not registrable: drawn from its bytes (as outlines in a PDF).
    raw = QRawFont(bytes, kEm, QFont::PreferNoHinting);
    return raw.isValid() ? raw : QRawFont();
}

QRawFont FontSet::forPdf(const QRawFont& installed)
{
    const QString key
        = QStringLiteral("%1/%2/%3").arg(installed.familyName(), installed.styleName()).arg(int(installed.weight()));
    auto found = pdfFaces_.find(key);
    // A face that failed to register is kept as an invalid one too, so each family, style and
    // weight is tried once.
    if (found == pdfFaces_.end())
        found = pdfFaces_.emplace(key, registered(sfntOf(installed), uniqueFamily(QStringLiteral("face")))).first;
    return found->second;
}

FontFaces FontSet::make(quint64 id, const ofd::FontResource* font)
{
    FontFaces made;
    std::vector<QRawFont>& faces = made.faces;
    if (font && !font->fontFile.isEmpty()) {
        QRawFont raw = embedded(id, *font);
        // Set only when the document's own face goes in first; a replacement numbers its glyphs
        // differently.
        made.embedded = raw.isValid();
        if (raw.isValid())
            faces.push_back(raw);
        else
            unsupported_.insert(QStringLiteral("无法读取的嵌入字体（%1），以其他字体代替").arg(font->fontFile));
    }
    const ofd::FontResource none;
    const ofd::FontResource& named = font ? *font : none;
    QStringList families;
    for (const QString& name : { named.fontName, named.familyName }) {
        if (installed(name))
            families.append(name);
    }
    families += standInsFor(named);
    families
        += { QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans") };
    // KaiTi not installed, for example, leaves LXGW WenKai, Noto Serif CJK SC, Noto Sans CJK SC
    // and DejaVu Sans in that order: the second Noto Serif is dropped and the first keeps its
    // place.
    families.removeDuplicates();
    std::vector<QRawFont> asInstalled;
    for (const QString& family : families) {
        if (!installed(family))
            continue;
        QRawFont raw = rawFontOf(family, named.bold, named.italic);
        if (!raw.isValid())
            continue;
        if (forPdf_) {
            if (QRawFont clean = forPdf(raw); clean.isValid())
                faces.push_back(clean);
        }
        // Held back until the loop ends, so that every re-registered face ranks before the first
        // one as installed.
        asInstalled.push_back(raw);
    }
    faces.insert(faces.end(), asInstalled.begin(), asInstalled.end());
    if (faces.empty())
        faces.push_back(rawFontOf(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), false, false));
    return made;
}

} // namespace chopmark::ofdview
