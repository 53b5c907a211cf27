/*
 * Checks the list of font families that facesForText returns for a text. One data-driven test
 * compares the places of a face that draws the text and one that does not, and skips its row when
 * either is not installed. The other compares the list with the families of the font database.
 */
#include "face_choice.h"

#include <QFontDatabase>
#include <QTest>

using namespace chopmark::designer;

// The faces offered for a row: those that draw its text come first.
class TestFaceChoice : public QObject {
    Q_OBJECT

private slots:
    void facesThatDrawTheTextComeFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<QString>("notDrawing");
        // DejaVu has no hanzi; the brush script's stand-in has them all.
        QTest::newRow("company name") << "北京松竹文化传播有限公司"
                                      << "LXGW WenKai"
                                      << "DejaVu Sans";
        QTest::newRow("rare hanzi") << "龘"
                                    << "LXGW WenKai"
                                    << "DejaVu Sans";
    }

    void facesThatDrawTheTextComeFirst()
    {
        QFETCH(QString, text);
        QFETCH(QString, drawing);
        QFETCH(QString, notDrawing);
        const QStringList families = QFontDatabase::families();
        if (!families.contains(drawing) || !families.contains(notDrawing))
            QSKIP("the faces of the test are not installed (fonts-lxgw-wenkai, fonts-dejavu-core)");
        const QStringList offered = facesForText(text);
        // indexOf gives -1 for a missing face, which would pass the comparison below, so presence
        // is checked first.
        QVERIFY(offered.indexOf(drawing) >= 0);
        QVERIFY(offered.indexOf(drawing) < offered.indexOf(notDrawing));
    }

    void everyInstalledFaceIsOfferedOnce()
    {
        const QStringList offered = facesForText(QStringLiteral("张三"));
        // The set drops duplicates, so equal sizes mean that no family is listed twice.
        QCOMPARE(QSet<QString>(offered.begin(), offered.end()).size(), offered.size());
        for (const QString& family : QFontDatabase::families())
            if (!QFontDatabase::isPrivateFamily(family))
                QVERIFY2(offered.contains(family), qPrintable(family));
    }
};

QTEST_MAIN(TestFaceChoice)
#include "tst_face_choice.moc"
