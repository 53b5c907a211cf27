/*
 * Puts each text to the direct check, render::firstUndrawableCharacter, and then to
 * DrawableCharacters, and requires the same first missing character from both. One instance lives
 * across the rows and carries over what it has learnt, while new ones start from nothing.
 */
#include "drawable_characters.h"
#include "face_coverage.h"
#include "seal_fonts.h"

#include <QtTest>

using namespace chopmark;

class TestDrawableCharacters : public QObject {
    Q_OBJECT

private slots:
    void answersAsTheFullCheck_data();
    void answersAsTheFullCheck();
};

void TestDrawableCharacters::answersAsTheFullCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("missing"); // 0 when every character is drawn
    const QString noFace = QString::fromUcs4(U"\U0010FFFD", 1); // private use, in no installed face
    QTest::newRow("all drawn") << QStringLiteral("张三李四") << 0u;
    QTest::newRow("18 drawn") << QStringLiteral("欧阳司马上官东方独孤南宫诸葛慕容令狐") << 0u;
    QTest::newRow("one missing in the middle") << (QStringLiteral("张三") + noFace + QStringLiteral("李")) << 0x10FFFDu;
    QTest::newRow("missing after known ones") << (QStringLiteral("欧阳") + noFace) << 0x10FFFDu;
}

void TestDrawableCharacters::answersAsTheFullCheck()
{
    QFETCH(QString, text);
    QFETCH(uint, missing);
    const QFont font = render::sealGlyphFont(96);
    // Settles the row itself first: a font that did draw U+10FFFD would fail here, before the
    // class is asked.
    const auto full = render::firstUndrawableCharacter(font, text);
    QCOMPARE(full.value_or(0), char32_t(missing));

    // Asked again and again, with what it learnt from the other rows kept.
    static DrawableCharacters remembered(font);
    // The temporary has nothing kept, so a wrong answer from the shared instance alone points to
    // what it remembered.
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(remembered.firstUndrawable(text).value_or(0), char32_t(missing));
        QCOMPARE(DrawableCharacters(font).firstUndrawable(text).value_or(0), char32_t(missing));
    }
}

QTEST_MAIN(TestDrawableCharacters)
#include "tst_drawable_characters.moc"
