/*
 * Describes the settable values of a SealDesign as a table of fields with a dotted name, limits, a
 * label, a getter and a setter, so that a value can be read, checked and set by name. makeFields
 * builds the table from small helpers, and designFields keeps it for the life of the program. Text
 * input goes through setFieldFromText, which finds the field, lets parseFieldText convert and
 * check the text, and only then calls the setter. The setters do not test limits, so other callers
 * must run fieldValueProblem first.
 */
#include "design_fields.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace chopmark::design {
namespace {

const QString kMm = QStringLiteral("mm");
const QString kDegrees = QStringLiteral("°");

// Long enough for any company name and any path, short enough that a broken
// file cannot make us lay out a book.
constexpr double kLongestText = 200;
constexpr double kLongestPath = 4096;

// Links enum values with their words in both directions by a linear search. The first match wins,
// so a value or word listed twice would be reachable only through its first row.
template<typename Enum, std::size_t N> struct WordTable {
    std::array<std::pair<Enum, const char*>, N> entries;

    QString word(Enum value) const
    {
        for (const auto& [e, w] : entries)
            if (e == value)
                return QString::fromUtf8(w);
        // A value without a row gives an empty string.
        return {};
    }
    std::optional<Enum> value(const QString& word) const
    {
        // The comparison is exact and sensitive to case: "round" is found, "Round" is not.
        for (const auto& [e, w] : entries)
            if (word == QLatin1StringView(w))
                return e;
        return std::nullopt;
    }
    // The words keep the order of the table, and with it the order in which the choices are
    // offered in messages.
    QStringList words() const
    {
        QStringList list;
        for (const auto& entry : entries)
            list << QString::fromUtf8(entry.second);
        return list;
    }
};

// The count has to match the rows, here and in the tables below. A smaller one does not compile,
// and a larger one leaves zero-filled rows whose word is a null pointer.
constexpr WordTable<SealKind, 8> kKinds { { {
    { SealKind::Custom, "custom" },
    { SealKind::Official, "official" },
    { SealKind::Contract, "contract" },
    { SealKind::Finance, "finance" },
    { SealKind::Invoice, "invoice" },
    { SealKind::Personal, "personal" },
    { SealKind::Name, "name" },
    { SealKind::Picture, "picture" },
} } };
constexpr WordTable<ShapeType, 3> kShapes { { {
    { ShapeType::Round, "round" },
    { ShapeType::Oval, "oval" },
    { ShapeType::Rect, "rect" },
} } };
constexpr WordTable<MarkType, 3> kMarks { { {
    { MarkType::Star, "star" },
    { MarkType::None, "none" },
    { MarkType::Image, "image" },
} } };
constexpr WordTable<SerialLayout, 2> kSerialLayouts { { {
    { SerialLayout::Arc, "arc" },
    { SerialLayout::Line, "line" },
} } };
constexpr WordTable<Paper, 2> kPapers { { {
    { Paper::White, "white" },
    { Paper::Transparent, "transparent" },
} } };

// Makes a field for a double that sits directly in SealDesign. type is not set, so it keeps the
// default of DesignField, whereas the text, choice and colour fields set theirs. The member
// pointer is copied into both lambdas, which outlive this call.
DesignField number(const char* name, const QString& unit, double minimum, double maximum, const char* label,
    double SealDesign::*member)
{
    DesignField f;
    f.name = QString::fromUtf8(name);
    f.unit = unit;
    f.minimum = minimum;
    f.maximum = maximum;
    f.label = QString::fromUtf8(label);
    f.get = [member](const SealDesign& d) { return QVariant(d.*member); };
    f.set = [member](SealDesign& d, const QVariant& v) { d.*member = v.toDouble(); };
    return f;
}

// Like number(), but for a double one level down. With part &SealDesign::shape and member
// &SealShape::width, d.*part.*member is d.shape.width.
template<typename Part>
DesignField partNumber(const char* name, const QString& unit, double minimum, double maximum, const char* label,
    Part SealDesign::*part, double Part::*member)
{
    DesignField f;
    f.name = QString::fromUtf8(name);
    f.unit = unit;
    f.minimum = minimum;
    f.maximum = maximum;
    f.label = QString::fromUtf8(label);
    f.get = [part, member](const SealDesign& d) { return QVariant(d.*part.*member); };
    f.set = [part, member](SealDesign& d, const QVariant& v) { d.*part.*member = v.toDouble(); };
    return f;
}

template<typename Part>
DesignField partText(const char* name, double maximum, const char* label, Part SealDesign::*part, QString Part::*member)
{
    DesignField f;
    f.name = QString::fromUtf8(name);
    f.type = FieldType::Text;
    // For text the maximum is a length and not a value; fieldValueProblem compares it with the
    // size of the string.
    f.maximum = maximum;
    f.label = QString::fromUtf8(label);
    f.get = [part, member](const SealDesign& d) { return QVariant(d.*part.*member); };
    f.set = [part, member](SealDesign& d, const QVariant& v) { d.*part.*member = v.toString(); };
    return f;
}

// The lambdas keep a reference to the table, so it must live as long as the field. The constant
// tables above do; a temporary would leave the reference dangling.
template<typename Enum, std::size_t N, typename Get, typename Set>
DesignField choice(const char* name, const char* label, const WordTable<Enum, N>& table, Get get, Set set)
{
    DesignField f;
    f.name = QString::fromUtf8(name);
    f.type = FieldType::Choice;
    f.choices = table.words();
    f.label = QString::fromUtf8(label);
    f.get = [&table, get](const SealDesign& d) { return QVariant(table.word(get(d))); };
    f.set = [&table, set](SealDesign& d, const QVariant& v) {
        // An unknown word leaves the design unchanged and reports nothing, so the word has to be
        // checked before.
        if (const auto value = table.value(v.toString()))
            set(d, *value);
    };
    return f;
}

// Bit flags, so a row that can lie either way passes Arc | Straight and gets the fields of both.
enum RowPart : unsigned { Arc = 1, Straight = 2 };

// The fields of one text row; which of them mean something depends on where
// the row can lie.
void addRow(
    std::vector<DesignField>& fields, const char* key, const char* label, TextRow SealDesign::*row, unsigned parts)
{
    // Joins key and field: "main" and "text" give "main.text". The result is a temporary that
    // lasts to the end of the full expression, long enough because the helpers copy the characters
    // into a QString.
    const auto name = [key](const char* field) { return QByteArray(key) + '.' + field; };
    const auto text = [label](const char* what) { return QByteArray(label) + what; };
    fields.push_back(partText(name("text").constData(), kLongestText, text("内容").constData(), row, &TextRow::text));
    fields.push_back(partText(name("font").constData(), kLongestPath, text("字体").constData(), row, &TextRow::font));
    fields.push_back(
        partText(name("fontFile").constData(), kLongestPath, text("字体文件").constData(), row, &TextRow::fontFile));
    fields.push_back(
        partNumber(name("height").constData(), kMm, 0.5, 100, text("字高").constData(), row, &TextRow::height));
    // Held in a local because the flag must be set before push_back copies the field. The flag
    // lets 0 pass although the minimum is 0.3.
    DesignField widthFactor = partNumber(
        name("widthFactor").constData(), QString(), 0.3, 2, text("字宽比例").constData(), row, &TextRow::widthFactor);
    widthFactor.zeroIsAutomatic = true;
    fields.push_back(widthFactor);
    fields.push_back(
        partNumber(name("spacing").constData(), kMm, 0, 50, text("字间距").constData(), row, &TextRow::spacing));
    // The main row gets arcSpan and inset, the under and title rows get offset, and the serial row
    // gets all of them.
    if (parts & Arc) {
        DesignField span = partNumber(
            name("arcSpan").constData(), kDegrees, 5, 330, text("弧度范围").constData(), row, &TextRow::arcSpan);
        span.zeroIsAutomatic = true;
        fields.push_back(span);
        fields.push_back(
            partNumber(name("inset").constData(), kMm, 0, 100, text("距边框").constData(), row, &TextRow::inset));
    }
    if (parts & Straight)
        fields.push_back(
            partNumber(name("offset").constData(), kMm, -150, 150, text("距中心").constData(), row, &TextRow::offset));
}

void addImpression(std::vector<DesignField>& fields)
{
    fields.push_back(
        partNumber("impression.wear", QString(), 0, 1, "磨损程度", &SealDesign::impression, &Impression::wear));
    fields.push_back(
        partNumber("impression.ink", QString(), 0, 1, "印泥不匀", &SealDesign::impression, &Impression::ink));
    fields.push_back(
        partNumber("impression.rough", QString(), 0, 1, "边缘粗糙", &SealDesign::impression, &Impression::rough));
    fields.push_back(
        partNumber("impression.turn", kDegrees, -180, 180, "旋转角度", &SealDesign::impression, &Impression::turn));

    // Built by hand because the getter and setter have to convert between the stored seed and a
    // double. A double holds every 32-bit integer exactly, so even the maximum, 4294967295,
    // survives the round trip.
    DesignField seed;
    seed.name = QStringLiteral("impression.seed");
    seed.minimum = 0;
    seed.maximum = std::numeric_limits<std::uint32_t>::max();
    seed.whole = true;
    seed.label = QStringLiteral("随机种子");
    seed.get = [](const SealDesign& d) { return QVariant(double(d.impression.seed)); };
    // The cast relies on the range check made earlier; converting a negative or too large double
    // to an unsigned integer is undefined.
    seed.set = [](SealDesign& d, const QVariant& v) { d.impression.seed = static_cast<std::uint32_t>(v.toDouble()); };
    fields.push_back(seed);
}

// The order of the push_back calls is the order in which users of designFields() meet the fields.
std::vector<DesignField> makeFields()
{
    std::vector<DesignField> fields;
    fields.push_back(choice(
        "kind", "印章种类", kKinds, [](const SealDesign& d) { return d.kind; },
        [](SealDesign& d, SealKind v) { d.kind = v; }));
    fields.push_back(choice(
        "shape.type", "形状", kShapes, [](const SealDesign& d) { return d.shape.type; },
        [](SealDesign& d, ShapeType v) { d.shape.type = v; }));
    fields.push_back(partNumber("shape.width", kMm, 5, 300, "宽度或直径", &SealDesign::shape, &SealShape::width));
    fields.push_back(partNumber("shape.height", kMm, 5, 300, "高度", &SealDesign::shape, &SealShape::height));
    fields.push_back(
        partNumber("shape.cornerRadius", kMm, 0, 150, "圆角半径", &SealDesign::shape, &SealShape::cornerRadius));
    fields.push_back(number("border.width", kMm, 0, 20, "边框宽度", &SealDesign::borderWidth));
    fields.push_back(
        partNumber("innerBorder.gap", kMm, 0, 50, "内框间距", &SealDesign::innerBorder, &InnerBorder::gap));
    fields.push_back(
        partNumber("innerBorder.width", kMm, 0, 20, "内框宽度", &SealDesign::innerBorder, &InnerBorder::width));
    fields.push_back(choice(
        "mark.type", "中心图案", kMarks, [](const SealDesign& d) { return d.mark.type; },
        [](SealDesign& d, MarkType v) { d.mark.type = v; }));
    fields.push_back(partNumber("mark.size", kMm, 0, 300, "中心图案大小", &SealDesign::mark, &CentreMark::size));
    fields.push_back(partText("mark.image", kLongestPath, "中心图片文件", &SealDesign::mark, &CentreMark::image));
    addRow(fields, "main", "主文字", &SealDesign::main, Arc);
    addRow(fields, "under", "下排文字", &SealDesign::under, Straight);
    addRow(fields, "serial", "编码", &SealDesign::serial, Arc | Straight);
    fields.push_back(choice(
        "serial.layout", "编码排法", kSerialLayouts, [](const SealDesign& d) { return d.serialLayout; },
        [](SealDesign& d, SerialLayout v) { d.serialLayout = v; }));
    addRow(fields, "title", "标题", &SealDesign::title, Straight);

    // The setter stores the string as it comes. parseFieldText passes on the lower-case #rrggbb
    // form, and fieldValueProblem refuses any other.
    DesignField colour;
    colour.name = QStringLiteral("color");
    colour.type = FieldType::Colour;
    colour.label = QStringLiteral("印色");
    colour.get = [](const SealDesign& d) { return QVariant(d.color); };
    colour.set = [](SealDesign& d, const QVariant& v) { d.color = v.toString(); };
    fields.push_back(colour);
    fields.push_back(choice(
        "paper", "纸张", kPapers, [](const SealDesign& d) { return d.paper; },
        [](SealDesign& d, Paper v) { d.paper = v; }));
    addImpression(fields);

    // Defaults are read from a fresh design through each getter, so they follow SealDesign and are
    // not written down twice. This has to come after the last field is added.
    const SealDesign fresh;
    for (DesignField& field : fields)
        field.defaultValue = field.get(fresh);
    return fields;
}

// Gives for instance "0.5–100 mm", or "5–330 °，或 0 表示自动" for a field where 0 means automatic.
QString rangeText(const DesignField& field)
{
    QString range = numberText(field.minimum) + QStringLiteral("–") + numberText(field.maximum);
    if (!field.unit.isEmpty())
        range += QLatin1Char(' ') + field.unit;
    if (field.zeroIsAutomatic)
        range += QStringLiteral("，或 0 表示自动");
    return range;
}

} // namespace

// The table is built on the first call and not changed afterwards, so pointers from
// findDesignField stay valid until the program ends.
const std::vector<DesignField>& designFields()
{
    static const std::vector<DesignField> fields = makeFields();
    return fields;
}

// Names must match exactly. An unknown one gives a null pointer, which the caller has to test.
const DesignField* findDesignField(QStringView name)
{
    const auto& fields = designFields();
    const auto it = std::find_if(fields.begin(), fields.end(), [name](const DesignField& f) { return f.name == name; });
    return it == fields.end() ? nullptr : &*it;
}

QString numberText(double value)
{
    QString text = QString::number(value, 'f', 3);
    // Stops once the point is gone, so that only decimals are cut: 2.500 becomes 2.5 and 100.000
    // becomes 100, not 1.
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    // Small negative values round to "-0.000", which the loop shortens to "-0"; the sign is
    // dropped here.
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

QString fieldDisplayName(const DesignField& field)
{
    return field.label + QStringLiteral("（") + field.name + QStringLiteral("）");
}

// Returns an empty string when the value may be set, otherwise the reason in Chinese without the
// name of the field, which setFieldFromText puts in front.
QString fieldValueProblem(const DesignField& field, const QVariant& value)
{
    switch (field.type) {
    case FieldType::Number: {
        const double v = value.toDouble();
        // Has to come before the range test: NaN compares false with both limits and would pass
        // it.
        if (!std::isfinite(v))
            return QStringLiteral("不是有限的数");
        // Comes before the range test because the automatic 0 can lie below the minimum, as with
        // arcSpan, which starts at 5.
        if (field.zeroIsAutomatic && v == 0)
            return {};
        if (v < field.minimum || v > field.maximum)
            return QStringLiteral("%1 超出范围 %2").arg(numberText(v), rangeText(field));
        // The message uses 15 digits because numberText keeps only three decimals: 7.0001 would
        // appear as 7 and be called not whole.
        if (field.whole && v != std::floor(v))
            return QStringLiteral("%1 不是整数").arg(QString::number(v, 'g', 15));
        return {};
    }
    case FieldType::Text:
        // size() counts UTF-16 units, so a character outside the basic plane counts as two.
        if (value.toString().size() > field.maximum)
            return QStringLiteral("超过 %1 个字符").arg(numberText(field.maximum));
        return {};
    case FieldType::Choice:
        if (!field.choices.contains(value.toString()))
            return QStringLiteral("“%1”不是可选值（可选：%2）")
                .arg(value.toString(), field.choices.join(QStringLiteral("、")));
        return {};
    case FieldType::Colour:
        // Only the form that parseColour itself returns is accepted. "#FF0000" comes back as
        // "#ff0000", differs and is refused, and so is text that does not parse at all.
        if (parseColour(value.toString()) != value.toString())
            return QStringLiteral("“%1”不是 #rrggbb 形式的颜色").arg(value.toString());
        return {};
    }
    return {};
}

// Converts the text to the field's type and then applies the same checks as for any other value.
// error may be null, and is written only on failure.
std::optional<QVariant> parseFieldText(const DesignField& field, const QString& text, QString* error)
{
    QVariant value;
    switch (field.type) {
    case FieldType::Number: {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (!ok) {
            if (error)
                *error = QStringLiteral("“%1”不是数字").arg(text);
            return std::nullopt;
        }
        value = v;
        break;
    }
    case FieldType::Colour: {
        const auto colour = parseColour(text);
        if (!colour) {
            if (error)
                *error = QStringLiteral("“%1”不是颜色（应写作 #rrggbb 或 红,绿,蓝）").arg(text);
            return std::nullopt;
        }
        // Stores the normal form, so "255,0,0" and "#FF0000" both reach the check below as
        // "#ff0000".
        value = *colour;
        break;
    }
    case FieldType::Text:
    case FieldType::Choice:
        value = text;
        break;
    }
    const QString problem = fieldValueProblem(field, value);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    return value;
}

// Returns an empty string on success, else a message to show. The design is touched only after
// each check has passed, so a failure leaves it as it was.
QString setFieldFromText(SealDesign& design, const QString& name, const QString& text)
{
    const DesignField* field = findDesignField(name);
    if (!field)
        return QStringLiteral("没有名为“%1”的设计字段").arg(name);
    QString problem;
    const auto value = parseFieldText(*field, text, &problem);
    if (!value)
        return fieldDisplayName(*field) + QStringLiteral("：") + problem;
    field->set(design, *value);
    return {};
}

QString kindWord(SealKind kind)
{
    return kKinds.word(kind);
}

std::optional<SealKind> kindFromWord(const QString& word)
{
    return kKinds.value(word);
}

// Takes #rrggbb in either case or three decimal numbers, and returns lower-case #rrggbb for both.
// Outer spaces and spaces around each number are ignored.
std::optional<QString> parseColour(const QString& text)
{
    const QString t = text.trimmed();
    static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    if (hex.match(t).hasMatch())
        return t.toLower();
    const QStringList parts = t.split(QLatin1Char(','));
    if (parts.size() != 3)
        return std::nullopt;
    QString result = QStringLiteral("#");
    for (const QString& part : parts) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        // An empty part, as in "1,,3", fails in toInt and is refused here along with numbers
        // outside 0 to 255.
        if (!ok || v < 0 || v > 255)
            return std::nullopt;
        // Two hex digits padded with a zero: "255, 0, 10" gives #ff000a. Without the padding 10
        // would add a single "a" and the string would be too short.
        result += QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0'));
    }
    return result;
}

} // namespace chopmark::design
