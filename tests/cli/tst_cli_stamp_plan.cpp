/*
 * Runs JSON stamp plans through readStampPlan and checks the result from both sides: a valid plan
 * must give the expected entries, and a faulty one must give an exact error message and no
 * entries. For the valid side, the helpers flatten a parsed entry into one line of text, so that a
 * row of expectations is a plain string list and a mismatch can be read in the test output. The
 * data methods fill tables of JSON and expected result, and Qt Test runs the matching test method
 * once for each row. Both test methods pass the same file label and folder, which the expected
 * messages and design paths rely on.
 */
#include "stamp_plan.h"

#include <QtTest>

using namespace chopmark;
using namespace chopmark::cli;

namespace {

// Base folder for design files named by a relative path: "seals/our.json" is expected to come out
// as "/plans/seals/our.json". The tests create nothing there; only the path text is compared.
const QString kFolder = QStringLiteral("/plans");

// Writes a page list as comma-joined "first-last" spans with the parity stuck to the end, so pages
// 1 and 3-4 give "1-1,3-4". A single page still shows both ends, which keeps the format uniform.
QString pagesText(const std::optional<stamp::PageList>& list)
{
    // An entry that names no pages is not the same as one that names all of them. The dash keeps
    // the two apart in the expected rows, and also apart from a list with no spans, which would
    // give an empty string.
    if (!list)
        return QStringLiteral("-");
    QStringList spans;
    for (const stamp::PageSpan& span : list->spans)
        spans << QString::number(span.first) + QLatin1Char('-') + QString::number(span.last)
                + (span.parity == stamp::PageParity::Odd         ? QStringLiteral("odd")
                        : span.parity == stamp::PageParity::Even ? QStringLiteral("even")
                                                                 : QString());
    return spans.join(QLatin1Char(','));
}

QString occurrenceText(const stamp::Occurrence& which)
{
    // There is no default label, so a compiler that checks enum switches can point here when a
    // kind is added. The return after the switch covers a value outside the named kinds.
    switch (which.kind) {
    case stamp::Occurrence::Kind::All:
        return QStringLiteral("all");
    case stamp::Occurrence::Kind::Last:
        return QStringLiteral("last");
    case stamp::Occurrence::Kind::Nth:
        return QString::number(which.nth);
    }
    return {};
}

// An entry as one line: its seal, its texts, its place; so that a row says
// everything it expects and nothing else may differ.
QString entryText(const PlanEntry& entry)
{
    QStringList parts;
    if (entry.design.preset)
        parts << QStringLiteral("preset=") + QString::fromStdString(*entry.design.preset);
    if (entry.design.file)
        parts << QStringLiteral("design=") + QString::fromStdString(*entry.design.file);
    // Settings are written in the order they are stored, so the rows pin that order too: main,
    // under, serial, title.
    for (const FieldSetting& setting : entry.design.settings)
        parts << setting.field + QLatin1Char('=') + setting.value;
    parts << QStringLiteral("pages=") + pagesText(entry.pages);
    // Only the values that belong to the chosen place are written. A seal put at a text always
    // shows its offset and occurrence, so the defaults, "0,0" and "all", are checked even where
    // the JSON leaves them out.
    switch (entry.place) {
    case PlanEntry::Place::At:
        // The numbers are written in their short form, so 150 gives "150" and 10.5 gives "10.5";
        // expected rows must be spelled the same way.
        parts << QStringLiteral("at=%1,%2").arg(entry.at.x()).arg(entry.at.y());
        break;
    case PlanEntry::Place::AtText:
        parts << QStringLiteral("at-text=") + entry.atText
              << QStringLiteral("offset=%1,%2").arg(entry.offset.x()).arg(entry.offset.y())
              << QStringLiteral("occurrence=") + occurrenceText(entry.occurrence);
        break;
    case PlanEntry::Place::Straddle:
        parts << QStringLiteral("straddle");
        break;
    }
    return parts.join(QLatin1Char(' '));
}

// Wraps entries in the outer plan object. The caller supplies the commas between entries; an empty
// argument gives a plan whose list is empty, which a refused row uses.
QByteArray planOf(const QByteArray& entries)
{
    return "{ \"stamps\": [ " + entries + " ] }";
}

} // namespace

// Qt Test pairs a slot with the "_data" slot of the same name and calls that one first to build
// the table. Renaming one of a pair without the other leaves the test without its rows.
class TestCliStampPlan : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void refused_data();
    void refused();
};

void TestCliStampPlan::read_data()
{
    // The column names and types must match the QFETCH lines in read(), which look the values up
    // by name while the test runs.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("entries");

    // The last page is held as a fixed number, since a plan is read without knowing how long the
    // document is. Expected rows are built from the constant: "last" becomes a span with it at
    // both ends, "all" a span from 1 up to it.
    const QString last = QString::number(stamp::kLastPage);
    QTest::newRow("the owner's three seals")
        << planOf(
               R"({ "preset": "contract", "text": "北京青梧科技有限公司", "page": "last", "at-text": "甲方（盖章）" },
            { "preset": "personal", "text": "张三", "page": "last", "at": [150, 250] },
            { "preset": "contract", "text": "北京青梧科技有限公司", "straddle": true, "pages": "all" })")
        << QStringList {
               "preset=contract main.text=北京青梧科技有限公司 pages=" + last + "-" + last
                   + " at-text=甲方（盖章） offset=0,0 occurrence=all",
               "preset=personal main.text=张三 pages=" + last + "-" + last + " at=150,250",
               "preset=contract main.text=北京青梧科技有限公司 pages=1-" + last + " straddle",
           };
    QTest::newRow("every text of a seal, a page by number")
        << planOf(
               R"({ "preset": "发票专用章", "text": "北京公司", "under": "发票专用章", "serial": "91110108MA01ABCD2X",
            "title": "样", "page": 2, "at": [0, 10.5] })")
        << QStringList { "preset=发票专用章 main.text=北京公司 under.text=发票专用章 serial.text=91110108MA01ABCD2X "
                         "title.text=样 pages=2-2 at=0,10.5" };
    QTest::newRow("a design file beside the plan, its text replaced")
        << planOf(R"({ "design": "seals/our.json", "text": "新名字", "page": "1,3-4", "at": [20, 30] })")
        << QStringList { "design=/plans/seals/our.json main.text=新名字 pages=1-1,3-4 at=20,30" };
    // An absolute path is kept as it is, without the plan's folder. A design file can go without
    // "text", a seal placed at a text can go without "page", and an offset, unlike a position, may
    // be negative.
    QTest::newRow("a design file by its whole path, its own text")
        << planOf(R"({ "design": "/srv/seal.json", "at-text": "签字", "occurrence": 2, "offset": [-3, 4.5] })")
        << QStringList { "design=/srv/seal.json pages=- at-text=签字 offset=-3,4.5 occurrence=2" };
    QTest::newRow("the last occurrence, said in capitals")
        << planOf(R"({ "preset": "name", "text": "张三", "at-text": "乙方", "occurrence": "LAST", "page": "odd" })")
        << QStringList { "preset=name main.text=张三 pages=1-" + last + "odd at-text=乙方 offset=0,0 occurrence=last" };
    // Without "pages" a cross-page seal keeps its page list unset, shown as "-", whereas "all" in
    // the first row gives a real span.
    QTest::newRow("a cross-page seal on every page; straddle false is a plain seal")
        << planOf(R"({ "preset": "official", "text": "北京公司", "straddle": true },
            { "preset": "official", "text": "北京公司", "straddle": false, "page": "all", "at": [50, 50] })")
        << QStringList { "preset=official main.text=北京公司 pages=- straddle",
               "preset=official main.text=北京公司 pages=1-" + last + " at=50,50" };
}

void TestCliStampPlan::read()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, entries);

    const StampPlan plan = readStampPlan(json, "plan.json", kFolder);
    // Checked before the entries, so that a refused plan fails with the reader's own message
    // instead of a bare list mismatch.
    QVERIFY2(plan.ok(), plan.error.c_str());
    QStringList got;
    for (const PlanEntry& entry : plan.entries)
        got << entryText(entry);
    QCOMPARE(got, entries);
}

void TestCliStampPlan::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    // A valid entry to put before a faulty one. It shows that the count in the message starts at 1
    // and includes good entries, and that a good first entry is not handed back when the second
    // fails.
    const QByteArray good = R"({ "preset": "personal", "text": "张三", "page": 1, "at": [50, 50] })";
    // Must agree with the label "plan.json" that refused() passes to the reader.
    const QString prefix = QStringLiteral("印章计划 plan.json：");
    // The position counts bytes from 1: two for the brace and space, eight for the quoted name,
    // four up to the space after the bracket, so the closing brace is byte 15.
    QTest::newRow("not JSON") << QByteArray("{ \"stamps\": [ }") << prefix + "不是有效的 JSON（第 15 个字节附近有误）";
    QTest::newRow("a list, not an object") << QByteArray("[]") << prefix + "应为一个 JSON 对象";
    QTest::newRow("unknown field of the plan")
        << QByteArray("{ \"stamps\": [], \"seals\": [] }") << prefix + "有未知的字段“seals”";
    QTest::newRow("no stamps") << QByteArray("{}") << prefix + "缺少字段“stamps”，即要盖的印章的列表";
    QTest::newRow("stamps not a list") << QByteArray("{ \"stamps\": {} }") << prefix + "字段“stamps”应为列表";
    QTest::newRow("no seal") << planOf("") << prefix + "字段“stamps”中没有印章";
    QTest::newRow("an entry not an object") << planOf(good + ", 3") << prefix + "第 2 枚印章应为 JSON 对象";
    QTest::newRow("unknown field of the second")
        << planOf(good + R"(, { "preset": "personal", "text": "李四", "colour": "red", "page": 1, "at": [9, 9] })")
        << prefix + "第 2 枚印章有未知的字段“colour”";
    QTest::newRow("text a number") << planOf(R"({ "preset": "personal", "text": 12, "page": 1, "at": [9, 9] })")
                                   << prefix + "第 1 枚印章的字段“text”应为字符串";
    // The text is a single space, so this row covers text made of blanks, not just a missing or
    // zero-length one.
    QTest::newRow("blank text") << planOf(R"({ "preset": "personal", "text": " ", "page": 1, "at": [9, 9] })")
                                << prefix + "第 1 枚印章的字段“text”不能为空";
    QTest::newRow("design a list") << planOf(R"({ "design": ["a.json"], "page": 1, "at": [9, 9] })")
                                   << prefix + "第 1 枚印章的字段“design”应为字符串";
    QTest::newRow("no seal named") << planOf(R"({ "text": "张三", "page": 1, "at": [9, 9] })")
                                   << prefix + "第 1 枚印章缺少字段“design”或“preset”：请给出设计文件或预设的印章";
    QTest::newRow("design and preset") << planOf(
        R"({ "design": "a.json", "preset": "personal", "text": "张三", "page": 1, "at": [9, 9] })")
                                       << prefix + "第 1 枚印章的字段“design”和“preset”不能同时使用";
    QTest::newRow("preset without text") << planOf(R"({ "preset": "personal", "page": 1, "at": [9, 9] })")
                                         << prefix + "第 1 枚印章用预设的印章时要有字段“text”，即印章的主文字";
    QTest::newRow("at of one number") << planOf(R"({ "preset": "personal", "text": "张三", "page": 1, "at": [9] })")
                                      << prefix
            + "第 1 枚印章的字段“at”应为两个不小于 0 的数 [X, Y]，即图章中心离页面左上角的毫米数";
    QTest::newRow("at of words") << planOf(R"({ "preset": "personal", "text": "张三", "page": 1, "at": ["9", "9"] })")
                                 << prefix
            + "第 1 枚印章的字段“at”应为两个不小于 0 的数 [X, Y]，即图章中心离页面左上角的毫米数";
    // Zero itself is allowed, as the accepted position [0, 10.5] shows; -1 is the first whole
    // number outside the range.
    QTest::newRow("at below zero") << planOf(R"({ "preset": "personal", "text": "张三", "page": 1, "at": [-1, 9] })")
                                   << prefix
            + "第 1 枚印章的字段“at”应为两个不小于 0 的数 [X, Y]，即图章中心离页面左上角的毫米数";
    QTest::newRow("at a string") << planOf(R"({ "preset": "personal", "text": "张三", "page": 1, "at": "9,9" })")
                                 << prefix
            + "第 1 枚印章的字段“at”应为两个不小于 0 的数 [X, Y]，即图章中心离页面左上角的毫米数";
    QTest::newRow("at without a page") << planOf(R"({ "preset": "personal", "text": "张三", "at": [9, 9] })")
                                       << prefix + "第 1 枚印章的字段“at”要与字段“page”同用，写明盖在哪些页";
    QTest::newRow("page a fraction") << planOf(R"({ "preset": "personal", "text": "张三", "page": 1.5, "at": [9, 9] })")
                                     << prefix
            + "第 1 枚印章的字段“page”应为从 1 起的页码，或如 “1,3-5”、“last”、“odd” 的页码列表";
    QTest::newRow("page true") << planOf(R"({ "preset": "personal", "text": "张三", "page": true, "at": [9, 9] })")
                               << prefix
            + "第 1 枚印章的字段“page”应为从 1 起的页码，或如 “1,3-5”、“last”、“odd” 的页码列表";
    // The reason after the prefix comes from the page list parser itself, so rewording it there
    // does not break this row. What is checked is that the reader passes the reason on unchanged.
    QTest::newRow("page list backwards") << planOf(
        R"({ "preset": "personal", "text": "张三", "page": "3-1", "at": [9, 9] })")
                                         << prefix + "第 1 枚印章的字段“page”的值无效："
            + stamp::parsePageList(QStringLiteral("3-1")).error;
    QTest::newRow("no place") << planOf(R"({ "preset": "personal", "text": "张三", "page": 1 })")
                              << prefix + "第 1 枚印章缺少位置：要有字段“at”、“at-text”或“straddle”";
    QTest::newRow("at and at-text") << planOf(
        R"({ "preset": "personal", "text": "张三", "page": 1, "at": [9, 9], "at-text": "甲方" })")
                                    << prefix + "第 1 枚印章的字段“at”和“at-text”不能同时使用";
    QTest::newRow("cross-page seal with a position")
        << planOf(R"({ "preset": "personal", "text": "张三", "straddle": true, "at": [9, 9] })")
        << prefix + "第 1 枚印章是骑缝章（“straddle”: true），盖在页边，不能有字段“at”";
    // "page" and "pages" are not interchangeable: a cross-page seal takes only "pages", a seal on
    // the page only "page". This row and the next check one direction each.
    QTest::newRow("cross-page seal with a page")
        << planOf(R"({ "preset": "personal", "text": "张三", "straddle": true, "page": 1 })")
        << prefix + "第 1 枚印章是骑缝章，所跨的页请用字段“pages”";
    QTest::newRow("pages of a plain seal")
        << planOf(R"({ "preset": "personal", "text": "张三", "pages": "all", "at": [9, 9] })")
        << prefix + "第 1 枚印章的字段“pages”只用于骑缝章（“straddle”: true）；盖在页面上请用字段“page”";
    QTest::newRow("straddle a word") << planOf(R"({ "preset": "personal", "text": "张三", "straddle": "yes" })")
                                     << prefix + "第 1 枚印章的字段“straddle”应为 true 或 false";
    QTest::newRow("offset without text") << planOf(
        R"({ "preset": "personal", "text": "张三", "page": 1, "at": [9, 9], "offset": [1, 1] })")
                                         << prefix + "第 1 枚印章的字段“offset”只能与字段“at-text”同用";
    QTest::newRow("occurrence without text")
        << planOf(R"({ "preset": "personal", "text": "张三", "straddle": true, "occurrence": 1 })")
        << prefix + "第 1 枚印章的字段“occurrence”只能与字段“at-text”同用";
    QTest::newRow("offset of three") << planOf(
        R"({ "preset": "personal", "text": "张三", "at-text": "甲方", "offset": [1, 2, 3] })")
                                     << prefix
            + "第 1 枚印章的字段“offset”应为两个数 [DX, DY]，即向右、向下移开的毫米数";
    QTest::newRow("occurrence zero") << planOf(
        R"({ "preset": "personal", "text": "张三", "at-text": "甲方", "occurrence": 0 })")
                                     << prefix + "第 1 枚印章的字段“occurrence”应为从 1 起的序号、“last”或“all”";
    // A number in quotes is refused although the bare number 2 is accepted; strings are for the
    // words, which may be in capitals.
    QTest::newRow("occurrence a number as a word")
        << planOf(R"({ "preset": "personal", "text": "张三", "at-text": "甲方", "occurrence": "2" })")
        << prefix + "第 1 枚印章的字段“occurrence”应为从 1 起的序号、“last”或“all”";
    QTest::newRow("at-text a number") << planOf(R"({ "preset": "personal", "text": "张三", "at-text": 3 })")
                                      << prefix + "第 1 枚印章的字段“at-text”应为字符串";
}

void TestCliStampPlan::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);

    const StampPlan plan = readStampPlan(json, "plan.json", kFolder);
    QCOMPARE(QString::fromStdString(plan.error), error);
    // A refusal covers the whole plan, so a caller never gets the entries read before the fault.
    QVERIFY(plan.entries.empty());
    // The message must fit on one line. The comparison above can't ensure that for the row whose
    // expected text comes from the page list parser, since a line break there would be on both
    // sides.
    QVERIFY(!plan.error.empty() && plan.error.find('\n') == std::string::npos);
}

// Runs without creating an application object, so the code under test must not need one. The moc
// include after it is required because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_APPLESS_MAIN(TestCliStampPlan)
#include "tst_cli_stamp_plan.moc"
