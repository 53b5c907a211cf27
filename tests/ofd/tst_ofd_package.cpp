// The package: what comes back out is judged by Python's zipfile and
// unzip, hostile zips are made by a script that writes whatever headers
// it is told to.
#include "ofd_package.h"

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef PYTHON3
#error "PYTHON3 must name the Python interpreter"
#endif
#ifndef OFD_ZIP_FIXTURES
#error "OFD_ZIP_FIXTURES must name ofd_zip_fixtures.py"
#endif
#ifndef OFD_SAMPLES
#error "OFD_SAMPLES must name the folder of sample OFD files"
#endif
#ifndef UNZIP
#error "UNZIP must name the unzip program"
#endif

using namespace chopmark::ofd;

namespace {

using chopmark::test::readFile;
using chopmark::test::writeFile;

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Python's view of a zip: one object per entry, in stored order.
QJsonArray entriesOf(const QString& zipPath)
{
    const Run listed
        = run(QStringLiteral(PYTHON3), { QStringLiteral(OFD_ZIP_FIXTURES), QStringLiteral("entries"), zipPath });
    if (listed.status != 0)
        qWarning("zipfile could not read %s: %s", qPrintable(zipPath), listed.err.constData());
    return QJsonDocument::fromJson(listed.out).array();
}

QStringList namesOf(const QJsonArray& entries)
{
    QStringList names;
    for (const QJsonValue& entry : entries)
        names.append(entry.toObject().value(QStringLiteral("name")).toString());
    return names;
}

QJsonObject entryNamed(const QJsonArray& entries, const QString& name)
{
    for (const QJsonValue& entry : entries) {
        if (entry.toObject().value(QStringLiteral("name")).toString() == name)
            return entry.toObject();
    }
    return {};
}

QStringList sampleNames()
{
    return QDir(QStringLiteral(OFD_SAMPLES)).entryList({ QStringLiteral("*.ofd") }, QDir::Files, QDir::Name);
}

} // namespace

class TestOfdPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(sampleNames().size() >= 10, "the sample OFD files are missing");
    }

    void unchangedIsCopiedAsStored_data()
    {
        QTest::addColumn<QString>("sample");
        for (const QString& name : sampleNames())
            QTest::newRow(qPrintable(name)) << name;
    }
    // Every entry comes back in its place with the same content and the
    // same compressed bytes: a signature over the package stays valid.
    void unchangedIsCopiedAsStored()
    {
        QFETCH(QString, sample);
        const QString input = QStringLiteral(OFD_SAMPLES "/") + sample;
        const Package::Opened opened = Package::open(readFile(input), sample);
        QVERIFY2(opened.package, qPrintable(opened.error));
        const QString output = dir.filePath(sample + QStringLiteral(".same.zip"));
        writeFile(output, opened.package->write());

        const QJsonArray before = entriesOf(input);
        const QJsonArray after = entriesOf(output);
        QVERIFY(!before.isEmpty());
        QCOMPARE(namesOf(after), namesOf(before));
        QCOMPARE(opened.package->names(), namesOf(before));
        for (qsizetype i = 0; i < before.size(); ++i) {
            const QJsonObject a = before[i].toObject();
            const QJsonObject b = after[i].toObject();
            QCOMPARE(b.value(QStringLiteral("content")), a.value(QStringLiteral("content")));
            QCOMPARE(b.value(QStringLiteral("stored")), a.value(QStringLiteral("stored")));
            QCOMPARE(b.value(QStringLiteral("method")), a.value(QStringLiteral("method")));
        }
    }

    void oneChangedEntryOnlyDiffers_data() { unchangedIsCopiedAsStored_data(); }
    // One file replaced and one added: those two come last and hold the new
    // bytes; every other entry is still the same, stored bytes included.
    void oneChangedEntryOnlyDiffers()
    {
        QFETCH(QString, sample);
        const QString input = QStringLiteral(OFD_SAMPLES "/") + sample;
        Package::Opened opened = Package::open(readFile(input), sample);
        QVERIFY2(opened.package, qPrintable(opened.error));
        Package& package = *opened.package;
        const QByteArray newOfd = package.file(QStringLiteral("OFD.xml")) + "<!-- 盖章后 -->\n";
        const QByteArray added = QByteArray("新加的文件 ").repeated(50);
        package.put(QStringLiteral("OFD.xml"), newOfd);
        package.put(QStringLiteral("Doc_0/Signs/Sign_9/SignedValue.dat"), added);
        QVERIFY(package.changed(QStringLiteral("OFD.xml")));
        QVERIFY(package.changed(QStringLiteral("Doc_0/Signs/Sign_9/SignedValue.dat")));
        QVERIFY(!package.changed(QStringLiteral("Doc_0/Document.xml")));
        const QString output = dir.filePath(sample + QStringLiteral(".changed.zip"));
        writeFile(output, package.write());

        const Run tested = run(QStringLiteral(UNZIP), { QStringLiteral("-tq"), output });
        QVERIFY2(tested.status == 0, tested.out.constData());
        QCOMPARE(run(QStringLiteral(UNZIP), { QStringLiteral("-p"), output, QStringLiteral("OFD.xml") }).out, newOfd);
        QCOMPARE(run(QStringLiteral(UNZIP),
                     { QStringLiteral("-p"), output, QStringLiteral("Doc_0/Signs/Sign_9/SignedValue.dat") })
                     .out,
            added);

        const QJsonArray before = entriesOf(input);
        const QJsonArray after = entriesOf(output);
        QStringList expectedNames = namesOf(before);
        expectedNames.removeAll(QStringLiteral("OFD.xml"));
        expectedNames << QStringLiteral("OFD.xml") << QStringLiteral("Doc_0/Signs/Sign_9/SignedValue.dat");
        QCOMPARE(namesOf(after), expectedNames);
        for (const QJsonValue& value : before) {
            const QJsonObject a = value.toObject();
            const QString name = a.value(QStringLiteral("name")).toString();
            const QJsonObject b = entryNamed(after, name);
            if (name == QLatin1String("OFD.xml")) {
                QVERIFY(b.value(QStringLiteral("content")) != a.value(QStringLiteral("content")));
                QCOMPARE(b.value(QStringLiteral("method")).toInt(), 8);
                continue;
            }
            QCOMPARE(b.value(QStringLiteral("content")), a.value(QStringLiteral("content")));
            QCOMPARE(b.value(QStringLiteral("stored")), a.value(QStringLiteral("stored")));
        }
        QCOMPARE(entryNamed(after, QStringLiteral("Doc_0/Signs/Sign_9/SignedValue.dat"))
                     .value(QStringLiteral("method"))
                     .toInt(),
            8);

        // And it opens again with the new content.
        const Package::Opened again = Package::open(readFile(output), sample);
        QVERIFY2(again.package, qPrintable(again.error));
        QCOMPARE(again.package->file(QStringLiteral("OFD.xml")), newOfd);
        QVERIFY(!again.package->changed(QStringLiteral("OFD.xml")));
    }

    // A package made from nothing is a zip others read.
    void newPackageFromNothing()
    {
        Package package;
        package.put(QStringLiteral("OFD.xml"), "<ofd:OFD/>");
        package.put(QStringLiteral("Doc_0/Document.xml"), QByteArray("文档").repeated(100));
        package.put(QStringLiteral("OFD.xml"), "<ofd:OFD>2</ofd:OFD>");
        QCOMPARE(package.names(), (QStringList { QStringLiteral("OFD.xml"), QStringLiteral("Doc_0/Document.xml") }));
        QVERIFY(package.contains(QStringLiteral("Doc_0/Document.xml")));
        QVERIFY(!package.contains(QStringLiteral("Doc_0")));
        QVERIFY(package.file(QStringLiteral("nothing.xml")).isEmpty());
        const QString output = dir.filePath(QStringLiteral("new.zip"));
        writeFile(output, package.write());
        QCOMPARE(run(QStringLiteral(UNZIP), { QStringLiteral("-p"), output, QStringLiteral("OFD.xml") }).out,
            QByteArray("<ofd:OFD>2</ofd:OFD>"));
        QCOMPARE(namesOf(entriesOf(output)), package.names());
    }

    void hostileZipsAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named"); // what the message must name
        QTest::addColumn<QString>("why");
        QTest::newRow("parent folder") << "dotdot"
                                       << "“../x”"
                                       << "..";
        QTest::newRow("parent folder inside") << "inner-dotdot"
                                              << "“Doc_0/../../x”"
                                              << "..";
        QTest::newRow("absolute") << "absolute"
                                  << "“/abs”"
                                  << "/";
        QTest::newRow("backslash") << "backslash"
                                   << "“a\\b”"
                                   << "反斜杠";
        QTest::newRow("drive letter") << "drive"
                                      << "“C:/x”"
                                      << "盘符";
        QTest::newRow("not ASCII") << "non-ascii"
                                   << "“图.xml”"
                                   << "ASCII";
        QTest::newRow("duplicate") << "duplicate"
                                   << "“a.xml”"
                                   << "同名";
        QTest::newRow("claims 1 KB, inflates to 600 MB") << "bomb"
                                                         << "“bomb.bin”"
                                                         << "1024";
        QTest::newRow("compression ratio") << "ratio"
                                           << "“ratio.bin”"
                                           << "压缩比";
        QTest::newRow("larger than an entry may be") << "too-large"
                                                     << "“huge.bin”"
                                                     << "512 MiB";
        QTest::newRow("shorter than it claims") << "short"
                                                << "“short.xml”"
                                                << "100";
        QTest::newRow("too many entries") << "too-many"
                                          << "20001"
                                          << "20000";
        QTest::newRow("CRC stored") << "crc"
                                    << "“c.xml”"
                                    << "CRC";
        QTest::newRow("CRC deflated") << "crc-deflated"
                                      << "“d.xml”"
                                      << "CRC";
        QTest::newRow("encrypted") << "encrypted"
                                   << "“e.xml”"
                                   << "加密";
        QTest::newRow("bzip2") << "method"
                               << "“m.xml”"
                               << "压缩方式";
        QTest::newRow("not a zip") << "not-zip"
                                   << "zip"
                                   << "不是";
        QTest::newRow("cut in half") << "truncated"
                                     << "zip"
                                     << "OFD 包";
    }
    void hostileZipsAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        QFETCH(QString, why);
        const QString path = dir.filePath(kind + QStringLiteral(".zip"));
        const Run made
            = run(QStringLiteral(PYTHON3), { QStringLiteral(OFD_ZIP_FIXTURES), QStringLiteral("hostile"), kind, path });
        QVERIFY2(made.status == 0, made.err.constData());
        const Package::Opened opened = Package::open(readFile(path), QStringLiteral("来件.ofd"));
        QVERIFY(!opened.package);
        QVERIFY2(opened.error.contains(QStringLiteral("“来件.ofd”")), qPrintable(opened.error));
        QVERIFY2(opened.error.contains(named), qPrintable(opened.error));
        QVERIFY2(opened.error.contains(why), qPrintable(opened.error));
        QVERIFY2(!opened.error.contains(QLatin1Char('\n')), qPrintable(opened.error));
    }

    void emptyInputIsRefused()
    {
        const Package::Opened opened = Package::open(QByteArray(), QStringLiteral("空.ofd"));
        QVERIFY(!opened.package);
        QVERIFY(opened.error.contains(QStringLiteral("“空.ofd”")));
    }

    void resolvePath_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute") << "Doc_0/"
                                  << "/Doc_0/Pages/Page_0/Content.xml"
                                  << "Doc_0/Pages/Page_0/Content.xml";
        QTest::newRow("relative") << "Doc_0/"
                                  << "Pages/Page_0/Content.xml"
                                  << "Doc_0/Pages/Page_0/Content.xml";
        QTest::newRow("from the root") << ""
                                       << "Doc_0/Document.xml"
                                       << "Doc_0/Document.xml";
        QTest::newRow("spaces around") << "Doc_0/"
                                       << "  Res/a.png\n"
                                       << "Doc_0/Res/a.png";
        QTest::newRow("dot segments") << "Doc_0/Res/"
                                      << "./x/../a.png"
                                      << "Doc_0/Res/a.png";
        QTest::newRow("up within") << "Doc_0/Pages/"
                                   << "../Res/a.png"
                                   << "Doc_0/Res/a.png";
        QTest::newRow("up and out") << "Doc_0/"
                                    << "../../x"
                                    << "";
        QTest::newRow("up from absolute") << "Doc_0/"
                                          << "/../x"
                                          << "";
        QTest::newRow("backslash") << "Doc_0/"
                                   << "Res\\a.png"
                                   << "";
        QTest::newRow("scheme") << "Doc_0/"
                                << "http://example.com/a.png"
                                << "";
        QTest::newRow("file scheme") << ""
                                     << "file:///etc/passwd"
                                     << "";
        QTest::newRow("drive") << ""
                               << "C:/x.xml"
                               << "";
        QTest::newRow("empty") << "Doc_0/"
                               << ""
                               << "";
        QTest::newRow("only slashes") << "Doc_0/"
                                      << "///"
                                      << "";
    }
    void resolvePath()
    {
        QFETCH(QString, base);
        QFETCH(QString, reference);
        QFETCH(QString, expected);
        QCOMPARE(chopmark::ofd::resolvePath(base, reference), expected);
    }

    void folderOf_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested") << "Doc_0/Pages/Page_0/Content.xml"
                                << "Doc_0/Pages/Page_0/";
        QTest::newRow("one down") << "Doc_0/Document.xml"
                                  << "Doc_0/";
        QTest::newRow("root") << "OFD.xml"
                              << "";
    }
    void folderOf()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(chopmark::ofd::folderOf(name), expected);
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestOfdPackage)
#include "tst_ofd_package.moc"
