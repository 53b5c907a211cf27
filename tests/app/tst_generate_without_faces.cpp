// A machine with no CJK face at all: fontconfig is pointed at a configuration
// of its own that knows only DejaVu, which has no hanzi. Generate must refuse
// with a message that says what to install, and never draw boxes.

#include "controls.h"
#include "face_coverage.h"
#include "message_box_watch.h"
#include "seal_actions.h"
#include "seal_fonts.h"
#include "window_fixture.h"

#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

using namespace chopmark;
using namespace chopmark::test;

namespace {

// Written before the application starts, as fontconfig reads its
// configuration once; the cache goes into the same scratch folder.
bool useFontsWithoutHanzi(const QTemporaryDir& folder)
{
    QFile config(folder.filePath(QStringLiteral("fonts.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                "<fontconfig>\n"
                                "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                                "  <cachedir>%1</cachedir>\n"
                                "</fontconfig>\n")
                     .arg(folder.filePath(QStringLiteral("cache")))
                     .toUtf8());
    config.close();
    return setenv("FONTCONFIG_FILE", QFile::encodeName(config.fileName()).constData(), 1) == 0;
}

} // namespace

class TestGenerateWithoutFaces : public QObject {
    Q_OBJECT

private slots:
    void noFaceHasHanzi();
    void undrawableFound_data();
    void undrawableFound();
    void generateRefusesAndKeepsTheSeal_data();
    void generateRefusesAndKeepsTheSeal();
};

// The premise: what this test runs with is really a machine without hanzi.
void TestGenerateWithoutFaces::noFaceHasHanzi()
{
    const QStringList families = QFontDatabase::families();
    QVERIFY(families.contains(QStringLiteral("DejaVu Sans")));
    for (const QString& family : families)
        QVERIFY2(!QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese), qPrintable(family));
}

void TestGenerateWithoutFaces::undrawableFound_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("expected");
    QTest::newRow("seal characters") << render::sealGlyphFont(96) << QStringLiteral("张三") << uint(0x5F20);
    QTest::newRow("edit box, after Latin that DejaVu has")
        << render::brushScriptFont(13) << QStringLiteral("ab龍") << uint(0x9F8D);
}

void TestGenerateWithoutFaces::undrawableFound()
{
    QFETCH(QFont, font);
    QFETCH(QString, text);
    QFETCH(uint, expected);
    const auto found = render::firstUndrawableCharacter(font, text);
    QVERIFY(found.has_value());
    QCOMPARE(uint(*found), expected);
    QCOMPARE(render::drawingFaceName(font, char32_t(expected)), QString());
    // DejaVu still draws the star and Latin letters: nothing refuses them.
    QVERIFY(!render::drawingFaceName(render::songFont(29), U'★').isEmpty());
    QVERIFY(!render::firstUndrawableCharacter(font, QStringLiteral("Seal")).has_value());
}

void TestGenerateWithoutFaces::generateRefusesAndKeepsTheSeal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    QTest::newRow("a name") << QStringLiteral("张三") << QStringLiteral("“张”");
    QTest::newRow("the window's sample") << QStringLiteral("青梧工坊图章制作软件") << QStringLiteral("“青”");
}

void TestGenerateWithoutFaces::generateRefusesAndKeepsTheSeal()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    const auto window = showMainWindow();
    const QImage blank = grabSeal(*window);
    window->edt_Input->setText(text);

    const auto seen = std::make_shared<SeenMessageBox>();
    answerNextMessageBox(seen);
    QTest::mouseClick(window->btn_Input, Qt::LeftButton);

    QVERIFY(seen->shown);
    QCOMPARE(seen->title, QStringLiteral("提示"));
    QVERIFY2(seen->text.contains(named), qPrintable(seen->text));
    QVERIFY2(seen->text.contains(QStringLiteral("fonts-lxgw-wenkai")), qPrintable(seen->text));
    QVERIFY(window->Pb->glyphs().empty());
    QCOMPARE(grabSeal(*window), blank);
    QCOMPARE(window->edt_Input->text(), text); // nothing the user typed is lost
    QVERIFY(!window->sealActions->saveAction->isEnabled());
}

int main(int argc, char* argv[])
{
    const QTemporaryDir folder;
    if (!folder.isValid() || !useFontsWithoutHanzi(folder)) {
        std::fputs("cannot write a fontconfig configuration\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    TestGenerateWithoutFaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_generate_without_faces.moc"
