// Which installed face really draws each character, with the faces this
// machine has (LXGW WenKai and Noto CJK from Debian). The refusal on a machine
// without any CJK face is tested in tests/app/tst_generate_without_faces.cpp.

#include "face_coverage.h"
#include "seal_fonts.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QtTest>

#include <optional>

using namespace chopmark::render;

Q_DECLARE_METATYPE(std::optional<char32_t>)

namespace {

QFont onlyFamily(const QString& family)
{
    QFont font;
    font.setFamilies({ family });
    font.setPixelSize(20);
    return font;
}

} // namespace

class TestFaceCoverage : public QObject {
    Q_OBJECT

private slots:
    void firstUndrawable_data();
    void firstUndrawable();
    void fallbackBeyondTheListCounts();
    void drawingFace_data();
    void drawingFace();
    void message_data();
    void message();
};

void TestFaceCoverage::firstUndrawable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<char32_t>>("expected");
    // Plane 15 and 16 private use characters, which no installed face has.
    const QString plane15 = QString::fromUcs4(U"\U000F0000");
    const QString plane16 = QString::fromUcs4(U"\U0010FFFD");
    QTest::newRow("a name") << QStringLiteral("张三") << std::optional<char32_t>();
    QTest::newRow("18 rare hanzi") << QString(18, QChar(0x9F98)) << std::optional<char32_t>(); // 龘
    QTest::newRow("the window's sample") << QStringLiteral("青梧工坊图章制作软件") << std::optional<char32_t>();
    QTest::newRow("empty") << QString() << std::optional<char32_t>();
    QTest::newRow("spaces and line ends are never drawn") << QStringLiteral(" 张\t三\n") << std::optional<char32_t>();
    QTest::newRow("missing in the middle")
        << QStringLiteral("张") + plane16 + QStringLiteral("三") << std::optional<char32_t>(U'\U0010FFFD');
    QTest::newRow("the first of two missing")
        << QStringLiteral("张三") + plane15 + plane16 << std::optional<char32_t>(U'\U000F0000');
}

void TestFaceCoverage::firstUndrawable()
{
    QFETCH(QString, text);
    QFETCH(std::optional<char32_t>, expected);
    const auto found = firstUndrawableCharacter(sealGlyphFont(96), text);
    QCOMPARE(found.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(uint(*found), uint(*expected));
}

// A face without hanzi at the head of the list does not make a hanzi
// undrawable: Qt falls back to an installed CJK face, and that is what draws.
void TestFaceCoverage::fallbackBeyondTheListCounts()
{
    const QFont latinOnly = onlyFamily(QStringLiteral("DejaVu Sans"));
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));
    QVERIFY(!QRawFont::fromFont(latinOnly).supportsCharacter(QChar(0x5F20)));
    QVERIFY(!firstUndrawableCharacter(latinOnly, QStringLiteral("张三")).has_value());
    const QString face = drawingFaceName(latinOnly, U'张');
    QVERIFY(!face.isEmpty());
    QVERIFY2(face != QStringLiteral("DejaVu Sans"), qPrintable(face));
    QCOMPARE(drawingFaceName(latinOnly, U'A'), QStringLiteral("DejaVu Sans"));
}

void TestFaceCoverage::drawingFace_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<uint>("sample");
    QTest::addColumn<QStringList>("allowed");
    // The designed faces when this machine has them, else the stand-ins
    // installed from Debian; fontconfig may give LXGW WenKai its Chinese name.
    const QStringList brush { QStringLiteral("华文行楷"), QStringLiteral("STXingkai"), QStringLiteral("LXGW WenKai"),
        QStringLiteral("霞鹜文楷") };
    const QStringList song { QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC") };
    QTest::newRow("seal characters") << sealGlyphFont(96) << uint(0x5F20) << brush;
    QTest::newRow("edit box") << brushScriptFont(13) << uint(0x9F8D) << brush;
    QTest::newRow("star") << songFont(29) << uint(0x2605) << song;
    QTest::newRow("nothing draws it") << sealGlyphFont(96) << uint(0x10FFFD) << QStringList { QString() };
}

void TestFaceCoverage::drawingFace()
{
    QFETCH(QFont, font);
    QFETCH(uint, sample);
    QFETCH(QStringList, allowed);
    const QString face = drawingFaceName(font, char32_t(sample));
    QVERIFY2(allowed.contains(face), qPrintable(face));
}

void TestFaceCoverage::message_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("codePoint");
    QTest::newRow("a hanzi") << uint(0x5F20) << QStringLiteral("“张”") << QStringLiteral("U+5F20");
    QTest::newRow("beyond the first plane")
        << uint(0x20000) << QStringLiteral("“\U00020000”") << QStringLiteral("U+20000");
    QTest::newRow("below U+1000") << uint(0x2605) << QStringLiteral("“★”") << QStringLiteral("U+2605");
}

void TestFaceCoverage::message()
{
    QFETCH(uint, character);
    QFETCH(QString, shown);
    QFETCH(QString, codePoint);
    const QString text = undrawableCharacterMessage(char32_t(character));
    QVERIFY2(text.contains(shown), qPrintable(text));
    QVERIFY2(text.contains(codePoint), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("fonts-lxgw-wenkai")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("字体")), qPrintable(text));
}

QTEST_MAIN(TestFaceCoverage)
#include "tst_face_coverage.moc"
