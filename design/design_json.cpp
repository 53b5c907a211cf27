/*
 * Turns a SealDesign into the JSON of a design file and back, refusing input it cannot place.
 * Loading parses the bytes, picks a base design, checks the version, lets Reader lay the file's
 * values over a copy of the base, and last checks that the parts fit together. The field table
 * drives both directions, so saving and loading agree on the keys and on which fields a kind may
 * hold. The first problem ends a load, and the result then carries a message and no design.
 * Loading from a path adds a size limit and resolves relative file names.
 */
#include "design_json.h"

#include "design_fields.h"
#include "design_picture.h"
#include "design_presets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace chopmark::design {
namespace {

const QString kVersionKey = QStringLiteral("version");

// A picture seal's PNG in base64 and its few fields, with room to spare;
// anything larger is not a design file.
constexpr qint64 kLargestDesignFile = 32 * 1024 * 1024;
// Base64 writes 4 characters for 3 bytes or a part of 3, so the division rounds up: 20971520 bytes
// give 6990507 groups, or 27962028 characters, which still fits in the 32 MiB allowed for a file.
constexpr qsizetype kLongestPictureText = (kLargestPictureBytes + 2) / 3 * 4;

// Puts value at a dotted key, making the objects on the way.
void insertAt(QJsonObject& object, QStringView key, const QJsonValue& value)
{
    // Splits at the first dot and recurses on the rest: "shape.width" becomes the member "width"
    // of the object "shape".
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        object.insert(key.toString(), value);
        return;
    }
    const QString head = key.left(dot).toString();
    // A missing head gives an empty object. This is a copy, so it has to be inserted again after
    // the recursion or the new value would be lost.
    QJsonObject inner = object.value(head).toObject();
    insertAt(inner, key.mid(dot + 1), value);
    object.insert(head, inner);
}

bool isObjectPrefix(const QString& path)
{
    // The dot makes the match end at a whole key part, so "main" is a prefix of "main.text" but
    // "mai" is not.
    const QString prefix = path + QLatin1Char('.');
    const auto& fields = designFields();
    return std::any_of(fields.begin(), fields.end(), [&](const DesignField& f) { return f.name.startsWith(prefix); });
}

QString typeName(FieldType type)
{
    return type == FieldType::Number ? QStringLiteral("数字") : QStringLiteral("字符串");
}

// Holds a copy of the base design and overwrites it field by field. After a failure the copy may
// be half changed, so it is to be used only when read() returned true.
class Reader {
public:
    // kind is the kind the file declares, or the base's: it decides which
    // fields the file may hold.
    Reader(const QString& fileName, SealDesign design, SealKind kind)
        : m_fileName(fileName)
        , m_design(std::move(design))
        , m_kind(kind)
    {
    }

    // Reads every member of object under the key prefix; false at the first problem.
    bool read(const QJsonObject& object, const QString& prefix)
    {
        // Members come in the object's own order, not the table's, so "color" can be met before
        // "kind". That is why the kind is settled before reading starts.
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString path = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
            if (prefix.isEmpty() && path == kVersionKey)
                continue;
            if (prefix.isEmpty() && path == pictureKey()) {
                if (!readPicture(it.value()))
                    return false;
                continue;
            }
            // The order of these tests picks the message: a known field first, then an object that
            // leads to known fields, then such a key with a plain value ("shape": 5), and what is
            // left is unknown.
            if (const DesignField* field = findDesignField(path)) {
                // Refused rather than passed over: a text or border in a
                // picture seal's file would never show, and its writer
                // should know.
                if (!fieldAppliesTo(*field, m_kind))
                    return fail(QStringLiteral(
                        "图片印章不用字段%1：它只有种类、形状、大小、印色、纸张、印迹、名称（main.text）和图片")
                                    .arg(fieldDisplayName(*field)));
                if (!readField(*field, it.value()))
                    return false;
            } else if (it.value().isObject() && isObjectPrefix(path)) {
                // Recursing with the path as prefix turns {"shape": {"width": 40}} into the
                // table's key "shape.width".
                if (!read(it.value().toObject(), path))
                    return false;
            } else if (isObjectPrefix(path)) {
                return fail(QStringLiteral("字段“%1”应为对象").arg(path));
            } else {
                return fail(QStringLiteral("有未知的字段“%1”").arg(path));
            }
        }
        return true;
    }

    bool fail(const QString& why)
    {
        // Both arguments go in at once, so a "%2" inside the file name is not taken for a
        // placeholder. Returning false lets callers write "return fail(...)".
        m_error = QStringLiteral("设计文件 %1：%2").arg(m_fileName, why);
        return false;
    }

    const QString& error() const { return m_error; }
    const SealDesign& design() const { return m_design; }

private:
    bool readPicture(const QJsonValue& json)
    {
        const QString key = pictureKey();
        if (m_kind != SealKind::Picture)
            return fail(QStringLiteral("只有图片印章（kind 为 picture）才能有字段“%1”").arg(key));
        if (!json.isString())
            return fail(QStringLiteral("字段“%1”应为 base64 写出的 PNG 图片").arg(key));
        const QString text = json.toString();
        // Checked before decoding, so an oversized text costs no decoding.
        if (text.size() > kLongestPictureText)
            return fail(QStringLiteral("字段“%1”的图片超过 %2 MiB").arg(key).arg(kLargestPictureBytes / (1024 * 1024)));
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The decoder stops at invalid characters; the length test also refuses text that was cut
        // short or lacks its padding.
        if (!decoded || text.size() % 4 != 0)
            return fail(QStringLiteral("字段“%1”不是有效的 base64").arg(key));
        // The byte limit is tested again in here, and has to be: 27962028 characters without
        // padding decode to 20971521 bytes, one more than allowed.
        if (const QString problem = picturePngProblem(*decoded); !problem.isEmpty())
            return fail(problem);
        m_design.picture = std::move(*decoded);
        return true;
    }

    bool readField(const DesignField& field, const QJsonValue& json)
    {
        const bool wantsNumber = field.type == FieldType::Number;
        // The JSON type must match exactly; a number written as the string "42" is refused, not
        // converted.
        if (wantsNumber ? !json.isDouble() : !json.isString())
            return fail(QStringLiteral("字段%1应为%2").arg(fieldDisplayName(field), typeName(field.type)));
        const QVariant value = wantsNumber ? QVariant(json.toDouble()) : QVariant(json.toString());
        const QString problem = fieldValueProblem(field, value);
        if (!problem.isEmpty())
            return fail(QStringLiteral("字段%1的值 %2").arg(fieldDisplayName(field), problem));
        // Set only after the value passed its check, so a refused value does not reach the design.
        field.set(m_design, value);
        return true;
    }

    QString m_fileName;
    SealDesign m_design;
    SealKind m_kind = SealKind::Custom;
    QString m_error;
};

// The design the file's fields are laid over: the preset of its kind.
SealDesign baseFor(const QJsonObject& root)
{
    // Custom, Picture and a word that names no kind all end at the fresh design; Picture does so
    // because it has no entry among the presets.
    const auto kind = kindFromWord(root.value(QStringLiteral("kind")).toString());
    if (kind && *kind != SealKind::Custom)
        if (const auto preset = presetForKind(*kind))
            return *preset;
    return SealDesign {};
}

} // namespace

QByteArray saveDesignJson(const SealDesign& design)
{
    QJsonObject root;
    root.insert(kVersionKey, kDesignVersion);
    // The same test refuses fields in Reader, so a field that does not apply must be left out here
    // or the saved file could not be loaded again.
    for (const DesignField& field : designFields())
        if (fieldAppliesTo(field, design.kind))
            insertAt(root, field.name, QJsonValue::fromVariant(field.get(design)));
    if (design.kind == SealKind::Picture)
        root.insert(pictureKey(), QString::fromLatin1(design.picture.toBase64()));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

DesignLoad loadDesignJson(const QByteArray& bytes, const QString& fileName)
{
    // Parse errors are ignored here: broken bytes give an empty object and thus a fresh base, and
    // the call below parses again and reports the error.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    return loadDesignJson(bytes, fileName, baseFor(root));
}

DesignLoad loadDesignJson(const QByteArray& bytes, const QString& fileName, const SealDesign& base)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // The file's own kind wins over the base's. After a failed parse the object is empty, so this
    // is harmless before the error check.
    const SealKind kind = kindFromWord(document.object().value(QStringLiteral("kind")).toString()).value_or(base.kind);
    Reader reader(fileName, base, kind);
    if (parseError.error != QJsonParseError::NoError) {
        // The parser counts bytes from 0, the message from 1.
        reader.fail(QStringLiteral("不是有效的 JSON（第 %1 个字节处：%2）")
                        .arg(parseError.offset + 1)
                        .arg(parseError.errorString()));
        return { std::nullopt, reader.error() };
    }
    if (!document.isObject()) {
        reader.fail(QStringLiteral("应为一个 JSON 对象"));
        return { std::nullopt, reader.error() };
    }
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(kVersionKey);
    if (version.isUndefined()) {
        reader.fail(QStringLiteral("缺少字段“version”"));
        return { std::nullopt, reader.error() };
    }
    // toInt() gives 0 for a number that is not whole, so 1.5 fails the comparison with 0, while 0
    // itself passes it and is caught by the last test.
    if (!version.isDouble() || version.toDouble() != version.toInt() || version.toInt() < 1) {
        reader.fail(QStringLiteral("字段“version”应为正整数"));
        return { std::nullopt, reader.error() };
    }
    if (version.toInt() > kDesignVersion) {
        reader.fail(QStringLiteral("版本 %1 比本程序能读的版本 %2 新").arg(version.toInt()).arg(kDesignVersion));
        return { std::nullopt, reader.error() };
    }
    if (!reader.read(root, QString()))
        return { std::nullopt, reader.error() };
    // Has to wait until the whole file is read, since fields depend on each other: width 40 alone
    // over a round 42 mm base leaves the height at 42 and is refused.
    const QString problem = designConsistencyProblem(reader.design());
    if (!problem.isEmpty()) {
        reader.fail(problem);
        return { std::nullopt, reader.error() };
    }
    return { reader.design(), QString() };
}

DesignLoad loadDesignFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { std::nullopt, QStringLiteral("无法读取设计文件 %1：%2").arg(path, file.errorString()) };
    // One byte past the limit is enough to tell that a file is too large without reading the rest;
    // a file of exactly 32 MiB still passes.
    const QByteArray bytes = file.read(kLargestDesignFile + 1);
    if (bytes.size() > kLargestDesignFile)
        return { std::nullopt,
            QStringLiteral("设计文件 %1 超过 %2 MiB，不是设计文件").arg(path).arg(kLargestDesignFile / (1024 * 1024)) };
    DesignLoad load = loadDesignJson(bytes, path);
    if (load.design) {
        // A logo or face kept beside the design file is found wherever the
        // design is opened from.
        const QDir folder = QFileInfo(path).absoluteDir();
        for (QString* named : { &load.design->mark.image, &load.design->main.fontFile, &load.design->under.fontFile,
                 &load.design->serial.fontFile, &load.design->title.fontFile })
            if (!named->isEmpty() && QDir::isRelativePath(*named))
                *named = QDir::cleanPath(folder.absoluteFilePath(*named));
    }
    return load;
}

QString designConsistencyProblem(const SealDesign& design)
{
    const SealShape& shape = design.shape;
    // Stands before the picture branch, so a round picture seal must have equal sides too.
    if (shape.type == ShapeType::Round && shape.width != shape.height)
        return QStringLiteral("圆形印章的宽度 %1 mm 与高度 %2 mm 应相等")
            .arg(numberText(shape.width), numberText(shape.height));
    if (design.kind == SealKind::Picture)
        return picturePngProblem(design.picture); // its borders and mark are not drawn
    if (!design.picture.isEmpty())
        return QStringLiteral("只有图片印章（kind 为 picture）才能带印章图片");
    const double smaller = std::min(shape.width, shape.height);
    // On a 20 × 30 mm rectangle a radius of 10 is accepted, since the short sides may become half
    // circles, and 10.5 is refused.
    if (shape.type == ShapeType::Rect && shape.cornerRadius * 2 > smaller)
        return QStringLiteral("圆角半径 %1 mm 超过了印章较短边的一半").arg(numberText(shape.cornerRadius));
    // The gap counts only when there is an inner ring. With a border of 1, a gap of 0.5 and a ring
    // of 0.5, both sides take 4 mm, so a seal 4 mm across is refused because nothing is left
    // inside.
    const double inner = design.innerBorder.width > 0 ? design.innerBorder.gap + design.innerBorder.width : 0;
    if ((design.borderWidth + inner) * 2 >= smaller)
        return QStringLiteral("边框比印章本身还宽");
    if (design.mark.type == MarkType::Image && design.mark.image.isEmpty())
        return QStringLiteral("中心图案为图片，但没有给出图片文件（mark.image）");
    return {};
}

} // namespace chopmark::design
