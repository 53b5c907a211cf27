/*
 * Reads one resource file and adds what it declares to maps that several files may share.
 * addResources settles the folder that file names are relative to, then runs through each group
 * with forEachDeclared, which hands over the items that have a usable ID. An ID already in a map
 * is left alone, so the order in which files are added decides which declaration wins.
 */
#include "ofd_resources.h"

#include "ofd_reading.h"

namespace chopmark::ofd {

namespace {

// Only the lower-case word counts, blanks around it aside: a missing value, "True" and "1" are all
// false.
bool isTrue(const std::optional<QString>& value)
{
    return value && value->trimmed() == QLatin1String("true");
}

// Entries in a resource file are named relative to its BaseLoc, itself
// relative to the file's folder; a name starting with "/" is from the root.
QString entryOf(const QString& base, const XmlElement* element)
{
    if (!element)
        return {};
    return resolvePath(base, element->text.trimmed());
}

// A group may occur more than once and all its lists are read. Items without a valid ID are
// skipped without an error.
template<typename Add> void forEachDeclared(const XmlElement& root, QStringView group, QStringView item, Add add)
{
    for (const XmlElement* list : root.childrenNamed(group)) {
        for (const XmlElement* element : list->childrenNamed(item)) {
            if (const auto id = parseId(element->attribute(u"ID").value_or(QString())))
                add(*id, *element);
        }
    }
}

} // namespace

QString addResources(const Package& package, const QString& resPath, Resources& resources, const QString& shownName)
{
    const EntryXml read = readEntryXml(package, resPath, shownName);
    if (!read.root)
        return read.error;
    const XmlElement& root = *read.root;
    QString base = folderOf(resPath);
    // In Doc_0/PublicRes.xml a BaseLoc of "Res" makes the base "Doc_0/Res/". Without a BaseLoc the
    // file's own folder stays the base; one that resolves to nothing makes it the package root.
    if (const auto baseLoc = root.attribute(u"BaseLoc"); baseLoc && !baseLoc->trimmed().isEmpty()) {
        const QString resolved = resolvePath(base, *baseLoc);
        base = resolved.isEmpty() ? QString() : resolved + QLatin1Char('/');
    }
    forEachDeclared(root, u"Fonts", u"Font", [&](quint64 id, const XmlElement& element) {
        FontResource font;
        font.fontName = element.attribute(u"FontName").value_or(QString());
        font.familyName = element.attribute(u"FamilyName").value_or(QString());
        font.bold = isTrue(element.attribute(u"Bold"));
        font.italic = isTrue(element.attribute(u"Italic"));
        font.serif = isTrue(element.attribute(u"Serif"));
        font.fixedWidth = isTrue(element.attribute(u"FixedWidth"));
        font.fontFile = entryOf(base, element.child(u"FontFile"));
        resources.fonts.emplace(id, std::move(font));
    });
    // The element is copied into the map, because the tree it belongs to is gone when this
    // function returns.
    forEachDeclared(root, u"ColorSpaces", u"ColorSpace",
        [&](quint64 id, const XmlElement& element) { resources.colourSpaces.emplace(id, element); });
    forEachDeclared(root, u"DrawParams", u"DrawParam",
        [&](quint64 id, const XmlElement& element) { resources.drawParams.emplace(id, element); });
    forEachDeclared(root, u"MultiMedias", u"MultiMedia", [&](quint64 id, const XmlElement& element) {
        MediaResource media;
        media.type = element.attribute(u"Type").value_or(QString());
        media.format = element.attribute(u"Format").value_or(QString());
        media.path = entryOf(base, element.child(u"MediaFile"));
        resources.media.emplace(id, std::move(media));
    });
    forEachDeclared(root, u"CompositeGraphicUnits", u"CompositeGraphicUnit",
        [&](quint64 id, const XmlElement& element) { resources.compositeUnits.emplace(id, element); });
    return {};
}

} // namespace chopmark::ofd
