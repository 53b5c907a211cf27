/*
 * Appends revisions to PDF documents and checks that other readers accept them and that the
 * changes are judged rightly. The fixtures are made on the spot: Qt writes three pages, and qpdf
 * rewrites them with object streams or encryption. Each changing test opens the bytes, creates an
 * IncrementalUpdate from the document and those same bytes, alters objects, reports them and calls
 * write(). The result goes back through openPdf(), and for the reading tests also through the
 * mutool program; changesAfter() compares it with the length of the original.
 */
#include "incremental_update.h"
#include "pdf_open.h"
#include "revision_changes.h"
#include "seal_annotation.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace chopmark;

namespace {

// Three pages of text, as Qt writes them (a cross-reference table).
QByteArray qtDocument()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    for (int page = 1; page <= 3; ++page) {
        painter.drawText(QPointF(100, 100), QStringLiteral("page %1").arg(page));
        // A new page is started only between pages; after the last one it would add a blank fourth
        // page, and the tests count three.
        if (page < 3)
            writer.newPage();
    }
    // Ending the painter makes the writer finish the file with its cross-reference table and
    // trailer. Without it bytes would be copied out incomplete, as writer and buffer are still
    // alive at the return.
    painter.end();
    return bytes;
}

// The same document rewritten by qpdf with object streams, so that its
// cross-reference section is a stream and most objects live compressed.
QByteArray withObjectStreams(const QByteArray& bytes)
{
    // qpdf reads from the caller's memory and fetches objects when they are needed, so bytes must
    // stay alive until write() is done.
    auto pdf = pdf::quietPdf();
    pdf->processMemoryFile("document", bytes.constData(), static_cast<size_t>(bytes.size()));
    QPDFWriter writer(*pdf);
    writer.setOutputMemory();
    // Must be set before write(). Objects inside object streams can only be located through a
    // cross-reference stream, so this choice brings about both.
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    // The QByteArray copies the data, which is needed because the shared buffer is released on
    // return.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// A status of -1 stands for a run that did not exit normally, so comparing it with 0 also catches
// a crash.
struct Mutool {
    int status = -1;
    QString out;
};

// Waits for the program and joins its standard output and error output in one text, so the tests
// can look for results and for warnings in the same place.
Mutool mutool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(MUTOOL), args);
    process.waitForFinished(60000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()) };
}

// Adds a stamp annotation on page 2 (a new appearance, a new annotation, a
// changed page) and returns the document with that revision appended.
QByteArray annotated(const QByteArray& original)
{
    // Failures here end the program with qFatal: QVERIFY returns without a value and cannot be
    // used in a function that returns bytes.
    pdf::OpenedPdf opened = pdf::openPdf(original, {});
    if (!opened.pdf)
        qFatal("cannot open the fixture");
    QPDF& document = *opened.pdf;
    pdf::IncrementalUpdate update(document, original);
    // qpdf's list counts from 0, so index 1 is page 2; mutool's paths count the same page as 2.
    QPDFObjectHandle page = QPDFPageDocumentHelper(document).getAllPages()[1].getObjectHandle();
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&document, "1 0 0 rg 0 0 20 20 re f");
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 20 20]"));
    // Moves the 20 by 20 form to the rectangle from (50, 60) to (70, 80). The appearance and the
    // annotation's rectangle are both worked out from this one placement, so that they agree.
    const pdf::FormPlacement placement { pdf::Affine::translation(50, 60), std::nullopt };
    QPDFObjectHandle appearance = pdf::appearanceForm(document, form, placement, false);
    QPDFObjectHandle annotation
        = pdf::sealStampAnnotation(document, page, appearance, pdf::appearanceRect(form, placement));
    pdf::addToAnnots(page, annotation, &update);
    pdf::IncrementalUpdate::Result written = update.write();
    // Empty bytes mean that writing failed, and error then holds the reason.
    if (written.bytes.isEmpty())
        qFatal("%s", qPrintable(written.error));
    return written.bytes;
}

} // namespace

class TestIncrementalUpdate : public QObject {
    Q_OBJECT

private slots:
    void appendedRevisionReads_data();
    void appendedRevisionReads();
    void changesAfterRevision_data();
    void changesAfterRevision();
    void encryptedRevisionReads_data();
    void encryptedRevisionReads();
};

void TestIncrementalUpdate::appendedRevisionReads_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("sectionStart"); // how the appended cross-reference section begins
    // Both rows come from one document, so they differ only in how the objects and
    // cross-references are stored.
    const QByteArray table = qtDocument();
    QTest::newRow("cross-reference table") << table << QByteArray("xref\n");
    // A cross-reference stream is an ordinary numbered object. The pattern starts after the object
    // number, which can vary.
    QTest::newRow("cross-reference stream") << withObjectStreams(table) << QByteArray(" 0 obj\n<< /Type /XRef");
}

void TestIncrementalUpdate::appendedRevisionReads()
{
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, sectionStart);
    const QByteArray result = annotated(original);
    // The original must stay byte for byte at the front: an earlier signature covers those bytes.
    QVERIFY(result.startsWith(original));
    const QByteArray appended = result.mid(original.size());
    QVERIFY2(appended.contains(sectionStart), appended.right(400).constData());
    QVERIFY(appended.endsWith("%%EOF\n"));
    // Counted in the appended part only, so the original's own startxref does not matter. One
    // means that a single revision was added.
    QCOMPARE(appended.count("startxref"), 1);

    // qpdf reads it without repairing anything.
    pdf::OpenedPdf reopened = pdf::openPdf(result, {});
    QVERIFY(reopened.pdf);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*reopened.pdf).getAllPages();
    QCOMPARE(int(pages.size()), 3);
    QVERIFY(pages[1].getObjectHandle().getKey("/Annots").isArray());
    // Asked after the pages were walked, since qpdf resolves objects only on demand and may meet
    // damage while doing so.
    QVERIFY(!pdf::neededRepair(*reopened.pdf));

    // So does MuPDF, and it follows /Prev back to every earlier object.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("result.pdf"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(result) == result.size());
    // Closing writes out what QFile still holds in its buffer; mutool must find the whole file.
    out.close();
    const Mutool annots = mutool({ "show", file, "pages/2/Annots/1/Subtype" });
    QCOMPARE(annots.status, 0);
    QVERIFY2(annots.out.contains("/Stamp"), qPrintable(annots.out));
    // An exit status of 0 is not enough, as a reader may complain about a file and carry on.
    QVERIFY2(!annots.out.contains("error", Qt::CaseInsensitive) && !annots.out.contains("warning", Qt::CaseInsensitive),
        qPrintable(annots.out));
    const Mutool info = mutool({ "pages", file });
    QCOMPARE(info.out.count("<page pagenum="), 3);
    QVERIFY2(!info.out.contains("error", Qt::CaseInsensitive), qPrintable(info.out));
}

// change picks what is done: 0 nothing, 1 a stamp, 2 text added to page 3, 3 the last page
// removed. disallowed is the entry expected in the report, naming page 3 or the number of pages;
// empty means that no entry may appear.
void TestIncrementalUpdate::changesAfterRevision_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("annotations");
    QTest::addColumn<QString>("disallowed");
    QTest::newRow("nothing after") << 0 << false << QString();
    QTest::newRow("a stamp annotation") << 1 << true << QString();
    QTest::newRow("new text on page 3") << 2 << false << QStringLiteral("第 3 页");
    QTest::newRow("a page dropped from the tree") << 3 << false << QStringLiteral("页数");
}

// Makes one kind of change in a revision and checks how changesAfter() sorts it: harmless, an
// annotation, or something no certification level permits.
void TestIncrementalUpdate::changesAfterRevision()
{
    QFETCH(int, change);
    QFETCH(bool, annotations);
    QFETCH(QString, disallowed);
    const QByteArray original = qtDocument();
    QByteArray result = original;
    if (change == 1) {
        result = annotated(original);
    } else if (change >= 2) {
        pdf::OpenedPdf opened = pdf::openPdf(original, {});
        QPDF& document = *opened.pdf;
        pdf::IncrementalUpdate update(document, original);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
        if (change == 2) {
            // The false places the new stream after the page's existing contents. Only the page is
            // reported as changed; the stream is a new object.
            pages[2].addPageContents(QPDFObjectHandle::newStream(&document, "BT /F1 12 Tf (forged) Tj ET"), false);
            update.changed(pages[2].getObjectHandle());
        } else {
            QPDFObjectHandle tree = document.getRoot().getKey("/Pages");
            QPDFObjectHandle kids = tree.getKey("/Kids");
            // Takes the last page out of the tree. /Count is lowered to 2 with it, so the tree
            // stays consistent and the document still reads as a proper one with a page fewer.
            kids.eraseItem(kids.getArrayNItems() - 1);
            tree.replaceKey("/Count", QPDFObjectHandle::newInteger(2));
            update.changed(tree);
            // If /Kids is an object of its own, the edit lives there and not in the tree node, so
            // it has to be reported separately. A direct array is written along with the node.
            if (kids.isIndirect())
                update.changed(kids);
        }
        result = update.write().bytes;
    }
    // The original's length marks where the old revision ends. With change 0 nothing follows that
    // point.
    const pdf::RevisionChanges changes = pdf::changesAfter(result, original.size());
    QCOMPARE(changes.error, QString());
    QCOMPARE(changes.annotations, annotations);
    QCOMPARE(changes.signatures, false);
    if (disallowed.isEmpty()) {
        QCOMPARE(changes.disallowed, QStringList());
        QVERIFY(changes.allowedUnder(std::nullopt));
    } else {
        QVERIFY2(changes.disallowed.contains(disallowed), qPrintable(changes.disallowed.join(',')));
        QVERIFY(!changes.allowedUnder(std::nullopt));
    }
    // Under a certification that allows form filling and signatures only, an
    // annotation is not allowed either.
    QCOMPARE(changes.allowedUnder(2), !annotations && disallowed.isEmpty());
    QCOMPARE(changes.allowedUnder(3), disallowed.isEmpty());
}

// A revision of an encrypted document stores its strings and streams
// encrypted with the document's own key, each object with its own, as
// qpdf and MuPDF read them back.
void TestIncrementalUpdate::encryptedRevisionReads_data()
{
    QTest::addColumn<int>("method"); // 0: RC4 128-bit (R3), 1: AES-128 (R4), 2: AES-256 (R6)
    QTest::newRow("RC4 128-bit") << 0;
    QTest::newRow("AES-128") << 1;
    QTest::newRow("AES-256") << 2;
}

// Encrypts the fixture with the row's method, appends a stamp to page 1, and reads the
// annotation's text and the seal's stream back with qpdf and MuPDF. Strings and streams are both
// checked because each is encrypted on its own.
void TestIncrementalUpdate::encryptedRevisionReads()
{
    QFETCH(int, method);
    const QByteArray original = qtDocument();
    auto plain = pdf::quietPdf();
    plain->processMemoryFile("document", original.constData(), static_cast<size_t>(original.size()));
    QPDFWriter writer(*plain);
    writer.setOutputMemory();
    // "open" is the user password and "owner" the owner password; everything below opens the file
    // with the first. In the R4 call the last true selects AES, without which that method would
    // use RC4 as well.
    if (method == 0)
        writer.setR3EncryptionParametersInsecure("open", "owner", true, true, true, true, true, true, qpdf_r3p_full);
    else if (method == 1)
        writer.setR4EncryptionParametersInsecure(
            "open", "owner", true, true, true, true, true, true, qpdf_r3p_full, true, true);
    else
        writer.setR6EncryptionParameters("open", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const QByteArray encrypted(
        reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));

    pdf::OpenedPdf opened = pdf::openPdf(encrypted, "open");
    QVERIFY(opened.pdf);
    QPDF& document = *opened.pdf;
    pdf::IncrementalUpdate update(document, encrypted);
    QPDFObjectHandle page = QPDFPageDocumentHelper(document).getAllPages()[0].getObjectHandle();
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&document, "0 0 1 rg 0 0 20 20 re f");
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 20 20]"));
    const pdf::FormPlacement placement { pdf::Affine::translation(50, 60), std::nullopt };
    QPDFObjectHandle annotation = pdf::sealStampAnnotation(
        document, page, pdf::appearanceForm(document, form, placement, false), pdf::appearanceRect(form, placement));
    pdf::addToAnnots(page, annotation, &update);
    const pdf::IncrementalUpdate::Result written = update.write();
    QCOMPARE(written.error, QString());
    // The encrypted original also has to stay untouched at the front, so the revision must use the
    // key already in the file.
    QVERIFY(written.bytes.startsWith(encrypted));
    // Nothing of the new revision is there in the clear.
    const QByteArray appended = written.bytes.mid(encrypted.size());
    QVERIFY(!appended.contains("0 0 1 rg"));
    QVERIFY(!appended.contains(QByteArray("\x53\x70\x7B\xE0", 4))); // 印章 in UTF-16

    pdf::OpenedPdf reopened = pdf::openPdf(written.bytes, "open");
    QVERIFY(reopened.pdf);
    // The fixture's pages have no annotations, so the stamp is the first item of the array.
    QPDFObjectHandle read
        = QPDFPageDocumentHelper(*reopened.pdf).getAllPages()[0].getObjectHandle().getKey("/Annots").getArrayItem(0);
    QCOMPARE(QString::fromStdString(read.getKey("/Contents").getUTF8Value()), QStringLiteral("印章"));
    QPDFObjectHandle appearance = read.getKey("/AP").getKey("/N");
    QVERIFY2(appearance.isStream(), appearance.unparse().c_str());
    // The appearance is a form that wraps the seal's form, which it names /Seal in its resources.
    // The drawing commands written above are found in that inner stream.
    QPDFObjectHandle seal = appearance.getDict().getKey("/Resources").getKey("/XObject").getKey("/Seal");
    QVERIFY2(seal.isStream(), appearance.getDict().unparse().c_str());
    const std::shared_ptr<Buffer> data = seal.getStreamData();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data->getBuffer()), static_cast<qsizetype>(data->getSize())),
        QByteArray("0 0 1 rg 0 0 20 20 re f"));
    QVERIFY(!pdf::neededRepair(*reopened.pdf));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("encrypted.pdf"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(written.bytes) == written.bytes.size());
    out.close();
    // mutool may print the text itself or its UTF-16 bytes in hex after the byte order mark FEFF,
    // so the check below takes either.
    const Mutool contents = mutool({ "show", "-p", "open", file, "pages/1/Annots/1/Contents" });
    QCOMPARE(contents.status, 0);
    QVERIFY2(
        contents.out.contains(QStringLiteral("印章")) || contents.out.contains("<FEFF53707AE0>", Qt::CaseInsensitive),
        qPrintable(contents.out));
    const Mutool stream = mutool({ "show", "-p", "open", "-b", file, "pages/1/Annots/1/AP/N/Resources/XObject/Seal" });
    QVERIFY2(stream.out.contains("0 0 1 rg 0 0 20 20 re f"), qPrintable(stream.out));
}

// This macro also creates the application object, which Qt needs for the fonts when qtDocument()
// draws text.
QTEST_MAIN(TestIncrementalUpdate)
#include "tst_incremental_update.moc"
