// Stamping with no extras, as a run that never loads the GUI library does:
// seals kept by an earlier run of the program go on PDF pages exactly as the
// program itself puts them; anything that needs drawing, words, OFD or
// signing is left to the program, before a byte is written or a word said.
// This test links no GUI library, which objdump confirms, so the stamping
// code it runs needs none either.

#include "command_line.h"
#include "design_options.h"
#include "render_command.h"
#include "seal_pdf_cache.h"
#include "stamp_jobs.h"

#include "render_process.h"

#include "test_files.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <sstream>

namespace {

using chopmark::cli::parseCommandLine;

using chopmark::test::readFile;
using chopmark::test::writeFile;

// Two blank A4 pages, made with qpdf.
QByteArray blankDocument()
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (int i = 0; i < 2; ++i) {
        QPDFObjectHandle page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << >> >>"));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 0 1 RG 10 10 m 20 20 l S\n"));
        pages.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

struct Outcome {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// The command line as the program reads it, run here with no extras.
Outcome runWithoutExtras(const QStringList& args)
{
    std::vector<std::string> words;
    for (const QString& arg : args)
        words.push_back(arg.toStdString());
    const chopmark::cli::ParsedCommandLine parsed = parseCommandLine(words);
    if (!parsed.error.empty())
        qFatal("the test's command line is refused: %s", parsed.error.c_str());
    std::ostringstream out;
    std::ostringstream err;
    chopmark::cli::Console console { out, err, false, {} };
    Outcome outcome;
    outcome.status = chopmark::cli::runStampJobs(parsed.command, console, nullptr);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// A cache entry is known by the program file that drew it, and this test is
// another program: the entry the program kept is kept again under this
// process's own name for the same design, so that both stamp the same seal.
void keepProgramsSealHere(const QStringList& command)
{
    chopmark::cli::SealPdfCache cache;
    const QStringList entries = QDir(QString::fromStdString(cache.folder())).entryList(QDir::Files);
    QCOMPARE(entries.size(), 1);
    const std::optional<chopmark::stamp::StampSeal> seal = cache.find(entries.front().toUtf8());
    QVERIFY(seal.has_value());
    std::vector<std::string> words;
    for (const QString& arg : command)
        words.push_back(arg.toStdString());
    const chopmark::cli::ParsedCommandLine parsed = parseCommandLine(words);
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const chopmark::cli::BuiltDesign built = chopmark::cli::buildDesign(parsed.command.design);
    QVERIFY(built.design.has_value());
    const std::optional<QByteArray> key = cache.keyFor(*built.design);
    QVERIFY(key.has_value());
    cache.keep(*key, *seal);
}

const QStringList kSeal { "--preset", "公章", "--text", "北京星辰科技有限公司" };

} // namespace

class TestStampWithoutGui : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        // The program's runs and this test's share one cache of their own.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
        writeFile(dir_.filePath("doc.pdf"), blankDocument());
    }

    void cleanup()
    {
        dir_.remove();
        dir_ = QTemporaryDir();
    }

    // What the program would do, byte for byte, once the program has kept the seal.
    void keptSealStampedAsTheProgramDoes_data()
    {
        QTest::addColumn<QStringList>("place");
        QTest::newRow("at a place") << QStringList { "--page", "2", "--at", "100,120" };
        QTest::newRow("across the pages") << QStringList { "--straddle", "--at", "150" };
        QTest::newRow("varied") << QStringList { "--page", "1", "--at", "60,80", "--vary", "5,1", "--seed", "7" };
    }

    void keptSealStampedAsTheProgramDoes()
    {
        QFETCH(QStringList, place);
        const QStringList common = kSeal + QStringList { "--stamp", dir_.filePath("doc.pdf") } + place;
        const chopmark::test::RenderRun program
            = chopmark::test::runRender(common + QStringList { "-o", dir_.filePath("program.pdf") }, dir_.path());
        QVERIFY2(program.status == 0, qPrintable(program.err));
        keepProgramsSealHere(common + QStringList { "-o", "x.pdf" });
        if (QTest::currentTestFailed())
            return;

        const Outcome ours = runWithoutExtras(common + QStringList { "-o", dir_.filePath("ours.pdf") });
        QVERIFY2(ours.status == 0, ours.err.c_str());
        QVERIFY(ours.out.empty() && ours.err.empty());
        const QByteArray stamped = readFile(dir_.filePath("ours.pdf"));
        QVERIFY(stamped.startsWith(readFile(dir_.filePath("doc.pdf"))));
        QCOMPARE(stamped, readFile(dir_.filePath("program.pdf")));

        QProcess check;
        check.start(QStringLiteral(QPDF_PROGRAM), { "--check", dir_.filePath("ours.pdf") });
        QVERIFY(check.waitForFinished(60000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
    }

    // Left to the program: nothing written, nothing said.
    void leftToTheProgram_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QStringList>("args");
        const QStringList at { "--page", "1", "--at", "100,120" };
        QTest::newRow("a seal not kept") << false << kSeal + QStringList { "--stamp", "doc.pdf" } + at;
        QTest::newRow("words to find") << true
                                       << kSeal
                + QStringList { "--stamp", "doc.pdf", "--page", "1", "--at-text", "甲方" };
        QTest::newRow("signing") << true << kSeal + QStringList { "--stamp", "doc.pdf", "--sign", "key.p12" } + at;
        QTest::newRow("an OFD document") << true << kSeal + QStringList { "--stamp", "doc.ofd" } + at;
        QTest::newRow("a folder holding an OFD document") << true << kSeal + QStringList { "--stamp", "both" } + at;
        QTest::newRow("a plan with words to find")
            << true << QStringList { "--plan", "plan.json", "--stamp", "doc.pdf" };
    }

    void leftToTheProgram()
    {
        QFETCH(bool, keep);
        QFETCH(QStringList, args);
        writeFile(dir_.filePath("doc.ofd"), QByteArray("PK\x03\x04", 4) + QByteArray(100, 'x'));
        QVERIFY(QDir(dir_.path()).mkpath("both"));
        writeFile(dir_.filePath("both/a.pdf"), blankDocument());
        writeFile(dir_.filePath("both/b.ofd"), readFile(dir_.filePath("doc.ofd")));
        writeFile(dir_.filePath("plan.json"),
            R"({ "stamps": [ { "preset": "公章", "text": "北京星辰科技有限公司", "page": "1", "at": [100, 120] },
                 { "preset": "公章", "text": "北京星辰科技有限公司", "page": "2", "at-text": "甲方" } ] })");
        if (keep) {
            const chopmark::test::RenderRun program = chopmark::test::runRender(
                kSeal + QStringList { "--stamp", "doc.pdf", "--page", "1", "--at", "100,120", "-o", "kept.pdf" },
                dir_.path());
            QVERIFY2(program.status == 0, qPrintable(program.err));
            keepProgramsSealHere(kSeal + QStringList { "--stamp", "x.pdf", "--page", "1", "--at", "1,1", "-o", "y" });
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(QDir::setCurrent(dir_.path()));
        const Outcome ours = runWithoutExtras(args + QStringList { "-o", "out" });
        QVERIFY(!ours.status.has_value());
        QCOMPARE(ours.out, std::string());
        QCOMPARE(ours.err, std::string());
        QVERIFY(!QFile::exists(dir_.filePath("out")));
    }

    // Refusals that need nothing more are given here, as the program gives them.
    void refusedHere()
    {
        const QStringList args = kSeal
            + QStringList { "--stamp", dir_.filePath("missing.pdf"), "--page", "1", "--at", "100,120", "-o",
                  dir_.filePath("out.pdf") };
        const chopmark::test::RenderRun program = chopmark::test::runRender(args, dir_.path());
        QCOMPARE(program.status, 1);
        keepProgramsSealHere(args);
        if (QTest::currentTestFailed())
            return;
        const Outcome ours = runWithoutExtras(args);
        QCOMPARE(ours.status, std::optional<int>(1));
        QCOMPARE(QString::fromStdString(ours.err), program.err);
        QVERIFY(!QFile::exists(dir_.filePath("out.pdf")));
    }

    // The GUI library is nowhere among what this test loads.
    void linksNoGui()
    {
        QProcess objdump;
        objdump.start(QStringLiteral(OBJDUMP), { "-p", QCoreApplication::applicationFilePath() });
        QVERIFY(objdump.waitForFinished(60000));
        const QByteArray needed = objdump.readAllStandardOutput();
        QVERIFY(needed.contains("libQt6Core"));
        QVERIFY2(!needed.contains("libQt6Gui"), needed.constData());
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestStampWithoutGui)
#include "tst_stamp_without_gui.moc"
