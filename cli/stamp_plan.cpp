/*
 * Turns a JSON list of seals into PlanEntry values or into one error line. loadStampPlan reads the
 * file in chunks and hands the bytes to readStampPlan, which checks the outer object and gives
 * each array element to its own EntryReader. The reader fills in the seal first and the place
 * second; a false result carries a failure up while the message waits in error_. The first fault
 * ends the reading and drops the entries read so far, so a caller gets a whole plan or none.
 */
#include "stamp_plan.h"

#include "shown_text.h"
#include "stamp_options.h"
#include "system_error_text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

namespace chopmark::cli {
namespace {

// A plan lists a few seals; a file this large is something else.
constexpr long long kLargestPlan = 1 << 20;

const QString kStamps = QStringLiteral("stamps");

// The fields an entry may hold, and the design fields its texts set.
const QStringList& entryFields()
{
    // A key that is missing here is refused by read() before readSeal or readPlace can look it up,
    // so a new field has to be added in both places.
    static const QStringList fields { QStringLiteral("design"), QStringLiteral("preset"), QStringLiteral("text"),
        QStringLiteral("under"), QStringLiteral("serial"), QStringLiteral("title"), QStringLiteral("page"),
        QStringLiteral("pages"), QStringLiteral("at"), QStringLiteral("at-text"), QStringLiteral("offset"),
        QStringLiteral("occurrence"), QStringLiteral("straddle") };
    return fields;
}

// Pairs a plan key with the dotted name of the design field it sets, so that readSeal can treat
// the texts alike.
struct TextField {
    const char* key;
    const char* field;
};
constexpr TextField kTextFields[]
    = { { "text", "main.text" }, { "under", "under.text" }, { "serial", "serial.text" }, { "title", "title.text" } };

std::string quoted(const QString& key)
{
    return "“" + key.toStdString() + "”";
}

// Reads one entry object, which it holds by reference and which must therefore outlive it. The
// bool methods set error_ before they return false, so their callers pass the false on without
// adding a message.
class EntryReader {
public:
    EntryReader(const QJsonObject& entry, int number, const QString& folder)
        : entry_(entry)
        , number_(number)
        , folder_(folder)
    {
    }

    // The entry, or nothing with why in error().
    std::optional<PlanEntry> read()
    {
        // Unknown keys are refused before any value is read. A misspelt optional field such as
        // "ofset" thus gives an error instead of being ignored.
        for (auto it = entry_.begin(); it != entry_.end(); ++it) {
            if (!entryFields().contains(it.key()))
                return fail("有未知的字段" + quoted(it.key()));
        }
        PlanEntry entry;
        // The seal comes first, so an entry with faults in both parts reports the one in the seal.
        if (!readSeal(entry) || !readPlace(entry))
            return std::nullopt;
        return entry;
    }

    const std::string& error() const { return error_; }

private:
    // The prefix runs straight into why, so each message is worded to continue it: number 2 and
    // "缺少位置…" give "第 2 枚印章缺少位置…". The nullopt lets read() return the call directly.
    std::nullopt_t fail(const std::string& why)
    {
        error_ = "第 " + std::to_string(number_) + " 枚印章" + why;
        return std::nullopt;
    }

    bool failed(const std::string& why)
    {
        fail(why);
        return false;
    }

    bool wrongType(const QString& key, const std::string& wanted)
    {
        return failed("的字段" + quoted(key) + "应为" + wanted);
    }

    bool has(const QString& key) const { return entry_.contains(key); }

    // A string field that says something; nothing when it is not there.
    bool text(const QString& key, std::optional<QString>& into)
    {
        // An absent key is a success that leaves into empty; whether the field was required is for
        // the caller to decide.
        if (!has(key))
            return true;
        const QJsonValue value = entry_.value(key);
        if (!value.isString())
            return wrongType(key, "字符串");
        // Trimming serves only this test. A value of blanks is refused, but " A " is kept with its
        // spaces.
        if (value.toString().trimmed().isEmpty())
            return failed("的字段" + quoted(key) + "不能为空");
        into = value.toString();
        return true;
    }

    // [a, b]: two numbers, neither below lowest when it is given.
    bool pair(const QString& key, std::optional<double> lowest, const std::string& wanted, QPointF& into)
    {
        // An absent key yields an undefined value, which is no array and so counts as a wrong
        // type. Callers must check has() first when the pair is optional.
        const QJsonValue value = entry_.value(key);
        const QJsonArray array = value.toArray();
        if (!value.isArray() || array.size() != 2 || !array[0].isDouble() || !array[1].isDouble())
            return wrongType(key, wanted);
        const double a = array[0].toDouble();
        const double b = array[1].toDouble();
        // The limit itself is allowed: with lowest 0, [0, 12.5] passes and [-1, 5] is refused.
        // Without a limit negative numbers pass, as offsets need.
        if (!std::isfinite(a) || !std::isfinite(b) || (lowest && (a < *lowest || b < *lowest)))
            return wrongType(key, wanted);
        into = QPointF(a, b);
        return true;
    }

    bool pageList(const QString& key, std::optional<stamp::PageList>& into)
    {
        if (!has(key))
            return true;
        const QJsonValue value = entry_.value(key);
        QString written;
        if (value.isDouble()) {
            const double page = value.toDouble();
            // Whole numbers from 1 to 1e9 pass. 2.5 fails because its floor is 2, and the upper
            // bound keeps the cast below in range.
            if (page < 1 || page != std::floor(page) || page > 1e9)
                return wrongType(key, "从 1 起的页码，或如 “1,3-5”、“last”、“odd” 的页码列表");
            // The number becomes its digits, so that 3 and "3" go through the same page list
            // parser.
            written = QString::number(static_cast<long long>(page));
        } else if (value.isString()) {
            written = value.toString();
        } else {
            return wrongType(key, "从 1 起的页码，或如 “1,3-5”、“last”、“odd” 的页码列表");
        }
        const stamp::PageListParse parsed = stamp::parsePageList(written);
        if (!parsed.list)
            return failed("的字段" + quoted(key) + "的值无效：" + shownLine(parsed.error.toStdString()));
        into = parsed.list;
        return true;
    }

    bool readSeal(PlanEntry& entry)
    {
        std::optional<QString> design;
        std::optional<QString> preset;
        if (!text(QStringLiteral("design"), design) || !text(QStringLiteral("preset"), preset))
            return false;
        // Together with the next test this leaves exactly one of design and preset set, which the
        // branches below rely on.
        if (design && preset)
            return failed("的字段“design”和“preset”不能同时使用");
        if (!design && !preset)
            return failed("缺少字段“design”或“preset”：请给出设计文件或预设的印章");
        if (preset) {
            entry.design.preset = preset->toStdString();
            // Only presence is tested here. A text that is blank or not a string is refused by
            // text() in the loop below.
            if (!has(QStringLiteral("text")))
                return failed("用预设的印章时要有字段“text”，即印章的主文字");
        } else {
            // A relative path starts from the plan's folder, not from the working directory: with
            // folder /a/plans, "../s.json" becomes /a/s.json once cleaned.
            const QString path = QDir::isAbsolutePath(*design) ? *design : QDir(folder_).filePath(*design);
            entry.design.file = QDir::cleanPath(path).toStdString();
        }
        // Settings are added in the order of the table, whatever the order in the entry. An absent
        // key adds no setting.
        for (const TextField& field : kTextFields) {
            std::optional<QString> value;
            if (!text(QString::fromLatin1(field.key), value))
                return false;
            if (value)
                entry.design.settings.push_back({ QString::fromLatin1(field.field), *value });
        }
        return true;
    }

    // Settles which kind of place applies before any place value but straddle is read, so that a
    // conflict is reported instead of one field silently winning. After these tests exactly one of
    // straddle, at and atText is true.
    bool readPlace(PlanEntry& entry)
    {
        // Writing "straddle": false is the same as leaving it out, so such an entry still needs
        // "at" or "at-text".
        bool straddle = false;
        if (has(QStringLiteral("straddle"))) {
            const QJsonValue value = entry_.value(QStringLiteral("straddle"));
            if (!value.isBool())
                return wrongType(QStringLiteral("straddle"), " true 或 false");
            straddle = value.toBool();
        }
        const bool at = has(QStringLiteral("at"));
        const bool atText = has(QStringLiteral("at-text"));
        if (at && atText)
            return failed("的字段“at”和“at-text”不能同时使用");
        if (straddle && (at || atText))
            return failed(
                std::string("是骑缝章（“straddle”: true），盖在页边，不能有字段") + (at ? "“at”" : "“at-text”"));
        if (!straddle && !at && !atText)
            return failed("缺少位置：要有字段“at”、“at-text”或“straddle”");
        // Both fields act on a found text, so without "at-text" they are refused rather than
        // dropped.
        for (const char* key : { "offset", "occurrence" }) {
            if (has(QString::fromLatin1(key)) && !atText)
                return failed(std::string("的字段“") + key + "”只能与字段“at-text”同用");
        }
        // The key is "pages" here and "page" in the other cases. Both end up in entry.pages, and
        // using the wrong one is an error.
        if (straddle) {
            if (has(QStringLiteral("page")))
                return failed("是骑缝章，所跨的页请用字段“pages”");
            entry.place = PlanEntry::Place::Straddle;
            return pageList(QStringLiteral("pages"), entry.pages);
        }
        if (has(QStringLiteral("pages")))
            return failed("的字段“pages”只用于骑缝章（“straddle”: true）；盖在页面上请用字段“page”");
        if (!pageList(QStringLiteral("page"), entry.pages))
            return false;
        if (at) {
            entry.place = PlanEntry::Place::At;
            // An empty page list has a meaning for a text search but not for a fixed position, so
            // "at" insists on "page".
            if (!entry.pages)
                return failed("的字段“at”要与字段“page”同用，写明盖在哪些页");
            return pair(
                QStringLiteral("at"), 0.0, "两个不小于 0 的数 [X, Y]，即图章中心离页面左上角的毫米数", entry.at);
        }
        entry.place = PlanEntry::Place::AtText;
        std::optional<QString> found;
        if (!text(QStringLiteral("at-text"), found))
            return false;
        // The key is known to be present here, so a successful text() has filled found and the
        // dereference is valid.
        entry.atText = *found;
        if (has(QStringLiteral("offset"))
            && !pair(QStringLiteral("offset"), std::nullopt, "两个数 [DX, DY]，即向右、向下移开的毫米数", entry.offset))
            return false;
        if (has(QStringLiteral("occurrence"))) {
            const QJsonValue value = entry_.value(QStringLiteral("occurrence"));
            std::optional<stamp::Occurrence> which;
            // Values such as 0, 1.5 or 2e9 leave which empty and are refused below. The upper
            // bound also keeps the cast to int in range.
            if (value.isDouble() && value.toDouble() >= 1 && value.toDouble() == std::floor(value.toDouble())
                && value.toDouble() <= 1e9)
                which = stamp::Occurrence { stamp::Occurrence::Kind::Nth, static_cast<int>(value.toDouble()) };
            else if (value.isString())
                which = occurrenceFromText(value.toString().toStdString());
            // A sequence number has to be a JSON number; a string that is read as the Nth kind is
            // refused even though it parsed.
            if (!which || (value.isString() && which->kind == stamp::Occurrence::Kind::Nth))
                return wrongType(QStringLiteral("occurrence"), "从 1 起的序号、“last”或“all”");
            entry.occurrence = *which;
        }
        return true;
    }

    const QJsonObject& entry_;
    int number_;
    QString folder_;
    std::string error_;
};

// Lets unique_ptr close the file on each return, also when the size limit or a read error ends the
// loading early.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

StampPlan readStampPlan(const QByteArray& bytes, const std::string& shownName, const QString& folder)
{
    StampPlan plan;
    // Clearing the entries means that a fault in the third seal drops the first two as well.
    const auto failed = [&](const std::string& why) {
        plan.entries.clear();
        plan.error = "印章计划 " + shownName + "：" + why;
        return plan;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failed("不是有效的 JSON（第 " + std::to_string(parseError.offset) + " 个字节附近有误）");
    if (!document.isObject())
        return failed("应为一个 JSON 对象");
    const QJsonObject root = document.object();
    // Done before "stamps" is looked for, so a misspelt "stamp" is named as unknown instead of
    // being reported as missing.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != kStamps)
            return failed("有未知的字段" + quoted(it.key()));
    }
    if (!root.contains(kStamps))
        return failed("缺少字段“stamps”，即要盖的印章的列表");
    if (!root.value(kStamps).isArray())
        return failed("字段“stamps”应为列表");
    const QJsonArray stamps = root.value(kStamps).toArray();
    // An empty list is a fault, so a plan returned here without an error has at least one entry.
    if (stamps.isEmpty())
        return failed("字段“stamps”中没有印章");
    int number = 0;
    for (const QJsonValue& value : stamps) {
        ++number;
        if (!value.isObject())
            return failed("第 " + std::to_string(number) + " 枚印章应为 JSON 对象");
        // A named local, because the reader keeps a reference to it; a temporary would be gone
        // before read() runs.
        const QJsonObject object = value.toObject();
        EntryReader reader(object, number, folder);
        std::optional<PlanEntry> entry = reader.read();
        if (!entry)
            return failed(reader.error());
        plan.entries.push_back(std::move(*entry));
    }
    return plan;
}

StampPlan loadStampPlan(const std::string& path)
{
    const auto failed = [&](const std::string& why) { return StampPlan { {}, why }; };
    const auto unreadable = [&](int error) {
        return failed(
            "无法读取印章计划 " + shownInQuotes(path) + "：" + files::systemErrorReason(error, files::Access::Read));
    };
    // Cleared so that an old value cannot be reported as the reason for a failure here.
    errno = 0;
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return unreadable(errno);
    QByteArray bytes;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, static_cast<qsizetype>(got));
        // Tested after each chunk, so a huge file is refused after at most one chunk beyond the
        // limit. Exactly 1 MiB still passes.
        if (bytes.size() > kLargestPlan)
            return failed("印章计划 " + shownInQuotes(path) + " 超过 1 MiB，不像是印章计划");
    }
    // fread gives 0 both at the end and on an error, and only ferror tells them apart. EIO stands
    // in when no call has set errno.
    if (std::ferror(file.get()))
        return unreadable(errno != 0 ? errno : EIO);
    // Made absolute, so that the design paths built from it do not depend on the working
    // directory.
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    return readStampPlan(bytes, shownText(path), folder);
}

} // namespace chopmark::cli
