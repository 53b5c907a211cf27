/*
 * Holds the design file format to its promises from both ends: presets are found by name, designs
 * go out through saveDesignJson and come back through loadDesignJson or loadDesignFile. A load
 * yields a design or a message; accepted input is compared as a whole design, refused input by its
 * message. Presets are the baseline, since a file states a kind and that kind's preset supplies
 * whatever the file leaves out. The in-memory tests pass a made-up file name, which the messages
 * then repeat, while the last two use a temporary folder because they depend on real paths.
 */
#include "design_fields.h"
#include "design_json.h"
#include "design_presets.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace chopmark::design;

class DesignJsonTest : public QObject {
    Q_OBJECT

private slots:
    void everyPresetLoadsByBothNames_data()
    {
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("alias");
        // The kind travels as int, so SealKind needs no metatype declaration and a mismatch prints
        // as a number.
        QTest::addColumn<int>("kind");
        QTest::newRow("official") << "公章"
                                  << "official" << int(SealKind::Official);
        QTest::newRow("contract") << "合同专用章"
                                  << "contract" << int(SealKind::Contract);
        QTest::newRow("finance") << "财务专用章"
                                 << "finance" << int(SealKind::Finance);
        // Upper case here, while savedFileIsVersionedAndNested asks for "invoice": together they
        // require the alias to be found whatever its letter case.
        QTest::newRow("invoice") << "发票专用章"
                                 << "INVOICE" << int(SealKind::Invoice);
        QTest::newRow("personal") << "私章"
                                  << "personal" << int(SealKind::Personal);
        QTest::newRow("name") << "姓名章"
                              << "name" << int(SealKind::Name);
    }
    void everyPresetLoadsByBothNames()
    {
        QFETCH(QString, chinese);
        QFETCH(QString, alias);
        QFETCH(int, kind);
        const auto byChinese = findPreset(chinese);
        // Must come before the dereference below; a miss ends the test here.
        QVERIFY(byChinese);
        QCOMPARE(int(byChinese->kind), kind);
        // The kind was checked on one result only; equality carries it over to the alias.
        QVERIFY(findPreset(alias) == byChinese);
    }

    void unknownPresetIsNothing()
    {
        // Close to a real name, but not one: the lookup has to come back empty instead of picking
        // a near match or a default.
        QVERIFY(!findPreset(QStringLiteral("公司章")));
        QVERIFY(!findPreset(QStringLiteral("custom")));
    }

    // Every field changed away from the preset comes back from the file.
    void roundTripGivesTheSameDesign_data()
    {
        QTest::addColumn<QString>("preset");
        // Rows come from presetNames(), so a preset added there is tested without a change here.
        // newRow copies the tag, which matters because qPrintable's buffer dies with the
        // statement.
        for (const PresetName& preset : presetNames())
            QTest::newRow(qPrintable(preset.alias)) << preset.alias;
    }
    void roundTripGivesTheSameDesign()
    {
        QFETCH(QString, preset);
        // Dereferenced unchecked, because the alias comes from presetNames() itself.
        SealDesign design = *findPreset(preset);
        // Curly quotes, a backslash that JSON must escape, and a character beyond U+FFFF, which
        // takes two QChars in memory and four bytes in UTF-8.
        design.main.text = QStringLiteral("“引号”\\ 与 𠀋 之公司");
        // Ten decimals: a writer that rounded to six digits would give 0.712346 and fail the
        // comparison.
        design.main.widthFactor = 0.7123456789;
        // Width and height change together because a round seal with unequal sides is refused on
        // loading, and this body runs for all presets.
        design.shape.width = 41.25;
        design.shape.height = 41.25;
        design.innerBorder = { 0.8, 0.3 };
        design.mark.image = QStringLiteral("/tmp/标志.svg");
        design.serial.text = QStringLiteral("1234567890123");
        design.title.offset = -9.75;
        design.color = QStringLiteral("#c80a14");
        design.paper = Paper::Transparent;
        // The seed is 2^32 - 1, the largest 32-bit unsigned value; a detour through a signed int
        // would turn it into -1.
        design.impression = { 0.25, 0.5, 0.75, -2.5, 4294967295U };
        const QByteArray saved = saveDesignJson(design);
        const DesignLoad loaded = loadDesignJson(saved, QStringLiteral("a.json"));
        // Compared before the design so that a refusal prints its message and not just a failed
        // condition.
        QCOMPARE(loaded.error, QString());
        QVERIFY(loaded.design == design);
    }

    void savedFileIsVersionedAndNested()
    {
        // Read with Qt's parser and not loadDesignJson: a key misspelt the same way in writer and
        // reader would survive the round trip but not this.
        const QJsonObject root
            = QJsonDocument::fromJson(saveDesignJson(*findPreset(QStringLiteral("invoice")))).object();
        QCOMPARE(root.value("version").toInt(), 1);
        QCOMPARE(root.value("kind").toString(), QStringLiteral("invoice"));
        QCOMPARE(root.value("shape").toObject().value("height").toDouble(), 30.0);
        QCOMPARE(root.value("under").toObject().value("text").toString(), QStringLiteral("发票专用章"));
        QCOMPARE(root.value("serial").toObject().value("layout").toString(), QStringLiteral("line"));
        // A preset is stamped clean and upright.
        const QJsonObject impression = root.value("impression").toObject();
        // The names are pinned before the values because a missing key would also read as 0.0 in
        // the loop. QJsonObject returns its keys sorted, hence the alphabetical order.
        QCOMPARE(impression.keys(), QStringList({ "ink", "rough", "seed", "turn", "wear" }));
        for (const QString& key : impression.keys())
            QCOMPARE(impression.value(key).toDouble(), 0.0);
    }

    void seedIsWrittenAsAWholeNumber()
    {
        SealDesign design;
        design.impression.seed = 4000000001U;
        // Searches the raw text, since parsing would hide the notation. 4000000001 is above the
        // signed 32-bit limit of 2147483647, and six significant digits would make it 4e+09. The
        // single space after the colon is part of the match.
        QVERIFY(saveDesignJson(design).contains("\"seed\": 4000000001"));
    }

    void fieldsLeftOutComeFromTheKind()
    {
        const DesignLoad loaded
            = loadDesignJson("{\"version\": 1, \"kind\": \"invoice\", \"main\": {\"text\": \"示例商贸有限公司\"}}",
                QStringLiteral("b.json"));
        QVERIFY(loaded.design);
        // The file says "invoice" and this asks by the Chinese name; both must lead to the same
        // defaults.
        SealDesign expected = *findPreset(QStringLiteral("发票专用章"));
        expected.main.text = QStringLiteral("示例商贸有限公司");
        QVERIFY(*loaded.design == expected);
    }

    // Rows that are not about the version or the outer array state version 1, so that loading gets
    // as far as the rule under test. Structural faults quote the bare key, while bad values give
    // the field's Chinese label followed by its dotted name.
    void refusedFilesSayWhy_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("array") << QByteArray("[]") << "设计文件 f.json：应为一个 JSON 对象";
        QTest::newRow("no version") << QByteArray("{\"kind\": \"official\"}") << "设计文件 f.json：缺少字段“version”";
        QTest::newRow("version as text") << QByteArray("{\"version\": \"1\"}")
                                         << "设计文件 f.json：字段“version”应为正整数";
        // One above the version that saveDesignJson writes; a newer file is turned away outright
        // instead of being read in part.
        QTest::newRow("newer version") << QByteArray("{\"version\": 2}")
                                       << "设计文件 f.json：版本 2 比本程序能读的版本 1 新";
        QTest::newRow("unknown field") << QByteArray("{\"version\": 1, \"colour\": \"#ff0000\"}")
                                       << "设计文件 f.json：有未知的字段“colour”";
        QTest::newRow("unknown nested field")
            << QByteArray("{\"version\": 1, \"main\": {\"size\": 5}}") << "设计文件 f.json：有未知的字段“main.size”";
        QTest::newRow("object as text") << QByteArray("{\"version\": 1, \"main\": \"公司\"}")
                                        << "设计文件 f.json：字段“main”应为对象";
        QTest::newRow("number as text") << QByteArray("{\"version\": 1, \"main\": {\"height\": \"5\"}}")
                                        << "设计文件 f.json：字段主文字字高（main.height）应为数字";
        QTest::newRow("text as number") << QByteArray("{\"version\": 1, \"main\": {\"text\": 5}}")
                                        << "设计文件 f.json：字段主文字内容（main.text）应为字符串";
        QTest::newRow("too large") << QByteArray("{\"version\": 1, \"border\": {\"width\": 25}}")
                                   << "设计文件 f.json：字段边框宽度（border.width）的值 25 超出范围 0–20 mm";
        QTest::newRow("negative height")
            << QByteArray("{\"version\": 1, \"under\": {\"height\": -1}}")
            << "设计文件 f.json：字段下排文字字高（under.height）的值 -1 超出范围 0.5–100 mm";
        QTest::newRow("unknown shape")
            << QByteArray("{\"version\": 1, \"shape\": {\"type\": \"heart\"}}")
            << "设计文件 f.json：字段形状（shape.type）的值 “heart”不是可选值（可选：round、oval、rect）";
        QTest::newRow("colour by name") << QByteArray("{\"version\": 1, \"color\": \"red\"}")
                                        << "设计文件 f.json：字段印色（color）的值 “red”不是 #rrggbb 形式的颜色";
        // The JSON type is right and only the fraction is wrong: 7.5 must not quietly become 7.
        QTest::newRow("seed with a fraction") << QByteArray("{\"version\": 1, \"impression\": {\"seed\": 7.5}}")
                                              << "设计文件 f.json：字段随机种子（impression.seed）的值 7.5 不是整数";
        QTest::newRow("impression as a number")
            << QByteArray("{\"version\": 1, \"impression\": 0.5}") << "设计文件 f.json：字段“impression”应为对象";
        // The rule concerns the pair, so the message gives both numbers instead of blaming one
        // field.
        QTest::newRow("round but not round")
            << QByteArray("{\"version\": 1, \"shape\": {\"type\": \"round\", \"width\": 40, \"height\": 30}}")
            << "设计文件 f.json：圆形印章的宽度 40 mm 与高度 30 mm 应相等";
        QTest::newRow("image without a file") << QByteArray("{\"version\": 1, \"mark\": {\"type\": \"image\"}}")
                                              << "设计文件 f.json：中心图案为图片，但没有给出图片文件（mark.image）";
    }
    void refusedFilesSayWhy()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        const DesignLoad loaded = loadDesignJson(json, QStringLiteral("f.json"));
        QVERIFY(!loaded.design);
        QCOMPARE(loaded.error, message);
    }

    void brokenJsonNamesFileAndPlace()
    {
        const DesignLoad loaded = loadDesignJson("{\"version\": 1,", QStringLiteral("g.json"));
        QVERIFY(!loaded.design);
        // Stops at the opening of the position, leaving the place and the parser's own wording
        // free to differ.
        QVERIFY2(
            loaded.error.startsWith(QStringLiteral("设计文件 g.json：不是有效的 JSON（第 ")), qPrintable(loaded.error));
    }

    void filesBesideTheDesignAreFoundFromIt()
    {
        QTemporaryDir dir;
        // The design sits one level down so that "../faces" still lands inside the temporary
        // folder.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("seals")));
        const QString path = dir.filePath(QStringLiteral("seals/公司.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // From seals/公司.json, "logo.svg" becomes seals/logo.svg, "../faces/seal.ttf" becomes
        // faces/seal.ttf with the dots resolved, and the absolute path stays as it is. The logo
        // and the first font are never created, so loading must not insist that they exist.
        file.write("{\"version\": 1, \"mark\": {\"type\": \"image\", \"image\": \"logo.svg\"},"
                   " \"main\": {\"fontFile\": \"../faces/seal.ttf\"}, \"under\": {\"fontFile\": \"/usr/x.ttf\"}}");
        // QFile buffers its writes, so the loader could find an empty file if this were still
        // open.
        file.close();
        const DesignLoad loaded = loadDesignFile(path);
        QVERIFY2(loaded.design, qPrintable(loaded.error));
        QCOMPARE(loaded.design->mark.image, dir.filePath(QStringLiteral("seals/logo.svg")));
        QCOMPARE(loaded.design->main.fontFile, dir.filePath(QStringLiteral("faces/seal.ttf")));
        QCOMPARE(loaded.design->under.fontFile, QStringLiteral("/usr/x.ttf"));
    }

    void fileThatCannotBeRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("没有.json"));
        const DesignLoad loaded = loadDesignFile(path);
        QVERIFY(!loaded.design);
        // The text after the colon is the reason for the failure and is not compared.
        QVERIFY2(loaded.error.startsWith(QStringLiteral("无法读取设计文件 %1：").arg(path)), qPrintable(loaded.error));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(DesignJsonTest)
#include "tst_design_json.moc"
