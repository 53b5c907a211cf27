/*
 * Works out a colour from an element's attributes, the colour space they refer to, or a shading's
 * first segment. colourOf picks the source and the space's type and bits, and colourFromValues
 * scales the components to 0..1 and builds the colour. Either gives nothing when the values cannot
 * be read, which differs from black, the result when none are named.
 */
#include "ofd_colour.h"

#include "ofd_numbers.h"
#include "ofd_reading.h"

#include <algorithm>
#include <cmath>

namespace chopmark::ofdview {

namespace {

std::optional<double> componentOf(const QString& text)
{
    if (text.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const int value = text.mid(1).toInt(&ok, 16);
        return ok ? std::optional<double>(value) : std::nullopt;
    }
    return ofd::finiteNumber(text);
}

std::optional<QColor> colourFromValues(const QStringList& parts, const QString& type, int bits)
{
    // 8 bits give a top of 255, so 51 becomes 0.2 and "#33" the same. Clamping bits to 1..16 keeps
    // top at 1 or more, also when the attribute did not parse and bits is 0.
    const double top = std::pow(2.0, std::clamp(bits, 1, 16)) - 1;
    std::vector<double> values;
    for (const QString& part : parts) {
        const auto value = componentOf(part);
        if (!value)
            return std::nullopt;
        values.push_back(std::clamp(*value / top, 0.0, 1.0));
    }
    if (type.compare(QLatin1String("GRAY"), Qt::CaseInsensitive) == 0 && values.size() >= 1)
        return QColor::fromRgbF(float(values[0]), float(values[0]), float(values[0]));
    if (type.compare(QLatin1String("CMYK"), Qt::CaseInsensitive) == 0 && values.size() >= 4)
        return QColor::fromCmykF(float(values[0]), float(values[1]), float(values[2]), float(values[3])).toRgb();
    // Also reached by an unknown type, and by CMYK with only three values, which are then read as
    // RGB.
    if (values.size() >= 3)
        return QColor::fromRgbF(float(values[0]), float(values[1]), float(values[2]));
    return std::nullopt;
}

} // namespace

std::optional<QColor> colourOf(const ofd::XmlElement& element, const ofd::Resources& resources, bool* shaded)
{
    // Shadings: the first colour of the first segment stands in.
    for (const QStringView kind : { u"AxialShd", u"RadialShd", u"GouraudShd", u"LaGouraudShd", u"Pattern" }) {
        if (const ofd::XmlElement* shading = element.child(kind)) {
            if (shaded)
                *shaded = true;
            // The segment's Color is resolved by the same function, with its own space and Alpha;
            // the flag is already set, so it is not passed on.
            if (const ofd::XmlElement* segment = shading->child(u"Segment")) {
                if (const ofd::XmlElement* colour = segment->child(u"Color"))
                    return colourOf(*colour, resources);
            }
            return std::nullopt;
        }
    }
    // These hold when no ColorSpace is named or its ID is not among the resources.
    QString type = QStringLiteral("RGB");
    int bits = 8;
    const ofd::XmlElement* space = nullptr;
    if (const auto id = ofd::parseId(element.attribute(u"ColorSpace").value_or(QString()))) {
        if (const auto found = resources.colourSpaces.find(*id); found != resources.colourSpaces.end()) {
            space = &found->second;
            type = space->attribute(u"Type").value_or(type);
            bits = space->attribute(u"BitsPerComponent").value_or(QStringLiteral("8")).toInt();
        }
    }
    std::optional<QColor> colour;
    // Value goes before Index. An index outside the palette leaves no colour, while an index
    // without a known space ends in the black below.
    if (const auto value = element.attribute(u"Value")) {
        colour = colourFromValues(ofd::numbersOf(*value), type, bits);
    } else if (const auto index = element.attribute(u"Index"); index && space) {
        bool ok = false;
        const int n = index->toInt(&ok);
        const ofd::XmlElement* palette = space->child(u"Palette");
        if (ok && palette) {
            const auto entries = palette->childrenNamed(u"CV");
            if (n >= 0 && std::size_t(n) < entries.size())
                colour = colourFromValues(ofd::numbersOf(entries[std::size_t(n)]->text), type, bits);
        }
    } else {
        // Neither: black, as the colour an element names without a value.
        colour = QColor(Qt::black);
    }
    if (colour) {
        if (const auto alpha = element.attribute(u"Alpha")) {
            bool ok = false;
            const int value = alpha->toInt(&ok);
            if (ok)
                colour->setAlpha(std::clamp(value, 0, 255));
        }
    }
    return colour;
}

} // namespace chopmark::ofdview
