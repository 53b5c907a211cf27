// The document reader and the page text: the samples against what their
// XML says (read with unzip -p), small made-up documents for the rest.
#include "ofd_document.h"

#include <QFile>
#include <QtTest>

#ifndef OFD_SAMPLES
#error "OFD_SAMPLES must name the folder of sample OFD files"
#endif

using namespace chopmark::ofd;

namespace {

// A sample that is missing or does not open ends the whole run through qFatal, so callers get a
// plain Package and need no check of their own.
Package sample(const QString& name)
{
    QFile file(QStringLiteral(OFD_SAMPLES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing sample %s", qPrintable(name));
    Package::Opened opened = Package::open(file.readAll(), name);
    if (!opened.package)
        qFatal("%s", qPrintable(opened.error));
    return std::move(*opened.package);
}

// One PlacedChar can hold two UTF-16 units, so a position in the joined string is not always an
// index into chars: "a𠀀b" has four units but three chars.
QString textOf(const PageText& text)
{
    QString joined;
    for (const PlacedChar& placed : text.chars)
        joined += placed.text;
    return joined;
}

// The signatures argument is put as raw XML right after DocRoot, inside DocBody. Left out, it
// gives a document that declares no signatures.
QString ofdXml(const QString& signatures = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\" Version=\"1.0\" DocType=\"OFD\">"
                          "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>%1</ofd:DocBody></ofd:OFD>")
        .arg(signatures);
}

// commonExtra lands inside CommonData, where the template definitions go, and pages inside Pages.
// An empty pageArea drops the whole PageArea element instead of writing an empty box, which is how
// a test gets a document without a default size.
QByteArray documentXml(const QString& commonExtra, const QString& pages, const QString& pageArea = "0 0 210 297")
{
    const QString area = pageArea.isEmpty()
        ? QString()
        : QStringLiteral("<PageArea><PhysicalBox>%1</PhysicalBox></PageArea>").arg(pageArea);
    // The elements here use a default namespace, while ofdXml and pageXml use the ofd prefix, so
    // the made-up packages exercise both spellings. The three-argument arg fills the places in one
    // pass, so a percent sign inside an argument is not replaced again.
    return QStringLiteral("<Document xmlns=\"http://www.ofdspec.org/2016\"><CommonData><MaxUnitID>40</MaxUnitID>%1%2"
                          "</CommonData><Pages>%3</Pages></Document>")
        .arg(area, commonExtra, pages)
        .toUtf8();
}

QByteArray pageXml(const QString& inner)
{
    return QStringLiteral("<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\">%1</ofd:Page>").arg(inner).toUtf8();
}

// Wraps the objects in a single Layer and gives the page no Area, so its size has to come from the
// document.
QByteArray textPage(const QString& objects)
{
    return pageXml(QStringLiteral("<ofd:Content><ofd:Layer ID=\"2\">%1</ofd:Layer></ofd:Content>").arg(objects));
}

// A one-page document whose files a test then changes.
Package smallPackage()
{
    // Readable as it stands: the page has no Area or template and takes the 210 by 297 PageArea. A
    // test that breaks one entry can therefore blame the refusal on that entry.
    Package package;
    package.put(QStringLiteral("OFD.xml"), ofdXml().toUtf8());
    package.put(QStringLiteral("Doc_0/Document.xml"),
        documentXml(QString(), QStringLiteral("<Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>")));
    package.put(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"), textPage(QString()));
    return package;
}

// QFAIL returns from this helper only, so the calling test runs on after a mismatch, though it is
// marked as failed.
void compareBox(const QRectF& actual, const QRectF& expected)
{
    // An absolute tolerance in millimetres, because the expected boxes are sums whose last digits
    // can differ from the reader's, and some coordinates are 0, where a relative tolerance would
    // allow nothing.
    const double tolerance = 1e-6;
    if (std::abs(actual.x() - expected.x()) > tolerance || std::abs(actual.y() - expected.y()) > tolerance
        || std::abs(actual.width() - expected.width()) > tolerance
        || std::abs(actual.height() - expected.height()) > tolerance)
        QFAIL(qPrintable(QStringLiteral("box %1 %2 %3 %4, expected %5 %6 %7 %8")
                             .arg(actual.x())
                             .arg(actual.y())
                             .arg(actual.width())
                             .arg(actual.height())
                             .arg(expected.x())
                             .arg(expected.y())
                             .arg(expected.width())
                             .arg(expected.height())));
}

} // namespace

// Qt Test calls the private slots itself, and a slot ending in _data supplies the rows for the one
// it is named after. No state is kept between tests: each builds or opens its own package, reads
// it with readDocument and, where text matters, passes both to pageText.
class TestOfdDocument : public QObject {
    Q_OBJECT

private slots:
    // Expected values read from each sample's OFD.xml, Document.xml, the
    // pages' Content.xml and Signatures.xml with unzip -p.
    void samples_data()
    {
        // Names and types here have to match the QFETCH lines in samples, which look the columns
        // up by name at run time.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("namespaceUri");
        QTest::addColumn<QStringList>("pageIds");
        QTest::addColumn<QString>("lastContent");
        QTest::addColumn<QSizeF>("firstSize");
        QTest::addColumn<quint64>("maxUnitId");
        // An empty string in this column, as in the annotations one, stands for a path the
        // document does not have.
        QTest::addColumn<QString>("signaturesPath");
        QTest::addColumn<QStringList>("signatures"); // "ID Type path"
        QTest::addColumn<quint64>("maxSignId");
        QTest::addColumn<QString>("annotations");
        const QString ns = QStringLiteral("http://www.ofdspec.org/2016");
        QTest::newRow("helloworld") << "helloworld.ofd" << ns << QStringList { "1" } << "Doc_0/Pages/Page_0/Content.xml"
                                    << QSizeF(210, 297) << quint64(4) << "" << QStringList() << quint64(0) << "";
        QTest::newRow("signedFile") << "signedFile.ofd" << ns << QStringList { "1" } << "Doc_0/Pages/Page_0/Content.xml"
                                    << QSizeF(210, 140) << quint64(101) << "Doc_0/Signs/Signatures.xml"
                                    << QStringList { "2 Seal Doc_0/Signs/Sign_0/Signature.xml" } << quint64(2)
                                    << "Doc_0/Annots/Annotations.xml";
        // The older namespace, a page size of its own, "s4" as MaxSignId.
        QTest::newRow("keyword") << "keyword.ofd"
                                 << "http://www.ofdspec.org" << QStringList { "1" } << "Doc_0/Pages/Page_0/Content.xml"
                                 << QSizeF(283, 196) << quint64(23) << "Doc_0/Signs/Signatures.xml"
                                 << QStringList { "2 Seal Doc_0/Signs/Sign_1/Signature.xml",
                                        "4 Sign Doc_0/Signs/Sign_3/Signature.xml" }
                                 << quint64(4) << "Doc_0/Annotations.xml";
        // The page IDs jump from 1 to 21 to 43, so an ID is not a page's position. The last
        // content path shows that the five pages keep their order.
        QTest::newRow("Page5") << "Page5.ofd" << ns << QStringList { "1", "21", "43", "63", "83" }
                               << "Doc_0/Pages/Page_4/Content.xml" << QSizeF(210, 297) << quint64(88) << ""
                               << QStringList() << quint64(0) << "";
        // Absolute DocRoot and Signatures, signature ID "0" with MaxSignId 1.
        QTest::newRow("n") << "n.ofd" << ns << QStringList { "1001", "1021" } << "Doc_0/Pages/Page_1/Content.xml"
                           << QSizeF(210, 297) << quint64(1032) << "Doc_0/Signatures.xml"
                           << QStringList { "0 Seal Doc_0/Signs/Sign_0/Signature.xml" } << quint64(1) << "";
        // A size with four decimals, which has to come through without rounding to whole
        // millimetres.
        QTest::newRow("ano") << "ano.ofd" << ns << QStringList { "1", "2", "3" } << "Doc_0/Pages/Page_2/Content.xml"
                             << QSizeF(210.0157, 297.0107) << quint64(13297) << "" << QStringList() << quint64(0)
                             << "Doc_0/Annotations.xml";
        // The signature's ID stays text, "s001", whereas the highest sign ID is expected as the
        // number 1.
        QTest::newRow("DigitalSign") << "DigitalSign.ofd" << ns << QStringList { "1" }
                                     << "Doc_0/Pages/Page_0/Content.xml" << QSizeF(210, 297) << quint64(4)
                                     << "Doc_0/Signs/Signatures.xml"
                                     << QStringList { "s001 Sign Doc_0/Signs/Sign_0/Signature.xml" } << quint64(1)
                                     << "";
        QTest::newRow("1") << "1.ofd" << ns << QStringList { "1" } << "Doc_0/Pages/Page_0/Content.xml"
                           << QSizeF(210, 140) << quint64(98) << "Doc_0/Signs/Signatures.xml"
                           << QStringList { "2 Seal Doc_0/Signs/Sign_0/Signature.xml" } << quint64(2)
                           << "Doc_0/Annots/Annotations.xml";
    }
    void samples()
    {
        QFETCH(QString, file);
        QFETCH(QString, namespaceUri);
        QFETCH(QStringList, pageIds);
        QFETCH(QString, lastContent);
        QFETCH(QSizeF, firstSize);
        QFETCH(quint64, maxUnitId);
        QFETCH(QString, signaturesPath);
        QFETCH(QStringList, signatures);
        QFETCH(quint64, maxSignId);
        QFETCH(QString, annotations);
        const Package package = sample(file);
        const DocumentRead read = readDocument(package, file);
        // Has to come before the optional is dereferenced; a refused sample ends the row here with
        // the reader's own message.
        QVERIFY2(read.document, qPrintable(read.error));
        const OfdDocument& document = *read.document;
        QCOMPARE(document.namespaceUri, namespaceUri);
        // The path carries no leading slash, even for the sample whose DocRoot is absolute,
        // because it is the entry's name in the package.
        QCOMPARE(document.documentPath, QStringLiteral("Doc_0/Document.xml"));
        QStringList ids;
        for (const OfdPage& page : document.pages)
            ids << page.id;
        // Every row lists at least one ID, so passing this comparison also proves that front and
        // back below have a page to return.
        QCOMPARE(ids, pageIds);
        QCOMPARE(document.pages.back().contentPath, lastContent);
        // The box has to start at the origin as well as have the right size.
        QCOMPARE(document.pages.front().physicalBoxMm, QRectF(QPointF(0, 0), firstSize));
        QCOMPARE(document.maxUnitId, maxUnitId);
        QCOMPARE(document.signaturesPath.value_or(QString()), signaturesPath);
        // Each signature becomes one "ID Type path" string, so a single comparison checks the
        // count, the order and all three fields.
        QStringList found;
        for (const SignatureEntry& entry : document.signatures)
            found << QStringLiteral("%1 %2 %3").arg(entry.id, entry.type, entry.path);
        QCOMPARE(found, signatures);
        QCOMPARE(document.maxSignId, maxSignId);
        QCOMPARE(document.annotationsPath.value_or(QString()), annotations);
        // The same path is expected of every sample, so it has no column of its own.
        QCOMPARE(document.publicResPath.value_or(QString()), QStringLiteral("Doc_0/PublicRes.xml"));
    }

    // Whatever the package lacks or holds wrongly is refused with a message
    // naming the document and the file.
    void refused_data()
    {
        QTest::addColumn<QString>("entry"); // the file to replace; "-" removes nothing but OFD.xml
        QTest::addColumn<QByteArray>("bytes");
        // Text the message has to contain: the bad value or path, or the name of the file or
        // element at fault.
        QTest::addColumn<QString>("named");
        // Points at the page smallPackage already holds, so a row that uses it is wrong only in
        // what it adds or changes around it.
        const QString onePage = QStringLiteral("<Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>");
        QTest::newRow("no DocRoot")
            << "OFD.xml" << QByteArray("<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:DocBody/></ofd:OFD>")
            << "DocRoot";
        QTest::newRow("DocRoot missing") << "OFD.xml"
                                         << ofdXml().replace("Doc_0/Document.xml", "Doc_1/Document.xml").toUtf8()
                                         << "Doc_1/Document.xml";
        // OFD.xml lies at the package root, so one step up already leaves the package.
        QTest::newRow("DocRoot outside") << "OFD.xml"
                                         << ofdXml().replace("Doc_0/Document.xml", "../Document.xml").toUtf8()
                                         << "../Document.xml";
        // An address is not taken for a relative path, and the message has to quote it as written.
        QTest::newRow("DocRoot a web address")
            << "OFD.xml" << ofdXml().replace("Doc_0/Document.xml", "http://example.com/Document.xml").toUtf8()
            << "http://example.com/Document.xml";
        // The target exists, so checking for a missing entry would not be enough; a document root
        // that leads back to OFD.xml has to be refused in its own right.
        QTest::newRow("DocRoot is OFD.xml")
            << "OFD.xml" << ofdXml().replace("Doc_0/Document.xml", "/OFD.xml").toUtf8() << "OFD.xml";
        QTest::newRow("Document.xml not XML")
            << "Doc_0/Document.xml" << QByteArray("<Document><Pages>") << "Doc_0/Document.xml";
        // This XML is well formed. It is refused for having a DOCTYPE at all, and the message has
        // to say so.
        QTest::newRow("Document.xml with a DOCTYPE")
            << "Doc_0/Document.xml" << QByteArray("<!DOCTYPE Document [<!ENTITY e \"x\">]><Document/>") << "DOCTYPE";
        QTest::newRow("no pages") << "Doc_0/Document.xml" << documentXml(QString(), QString()) << "Doc_0/Document.xml";
        // Page IDs have to be numeric, unlike signature IDs, where the DigitalSign sample has
        // "s001".
        QTest::newRow("page ID not a number")
            << "Doc_0/Document.xml"
            << documentXml(QString(), QStringLiteral("<Page ID=\"p1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>")) << "p1";
        // There is no ID to quote here, so the message names the file instead.
        QTest::newRow("page without an ID")
            << "Doc_0/Document.xml"
            << documentXml(QString(), QStringLiteral("<Page BaseLoc=\"Pages/Page_0/Content.xml\"/>"))
            << "Doc_0/Document.xml";
        // Both the ID and the page file are repeated, and the message has to report the ID. The
        // space after the 1 keeps a longer number such as 10 from matching.
        QTest::newRow("same page ID twice")
            << "Doc_0/Document.xml"
            << documentXml(
                   QString(), onePage + QStringLiteral("<Page ID=\"1\" BaseLoc=\"/Doc_0/Pages/Page_0/Content.xml\"/>"))
            << "编号为 1 ";
        // The IDs differ, and one BaseLoc is relative while the other is absolute. Both resolve to
        // the same entry, so the repeat shows only when resolved paths are compared.
        QTest::newRow("same page twice")
            << "Doc_0/Document.xml"
            << documentXml(
                   QString(), onePage + QStringLiteral("<Page ID=\"2\" BaseLoc=\"/Doc_0/Pages/Page_0/Content.xml\"/>"))
            << "Doc_0/Pages/Page_0/Content.xml";
        QTest::newRow("page missing") << "Doc_0/Document.xml"
                                      << documentXml(QString(),
                                             QStringLiteral("<Page ID=\"1\" BaseLoc=\"Pages/Page_9/Content.xml\"/>"))
                                      << "Pages/Page_9/Content.xml";
        // The entry exists and is valid XML, but one file cannot be both the document and one of
        // its pages.
        QTest::newRow("page is the document itself")
            << "Doc_0/Document.xml"
            << documentXml(QString(), QStringLiteral("<Page ID=\"1\" BaseLoc=\"/Doc_0/Document.xml\"/>"))
            << "Doc_0/Document.xml";
        QTest::newRow("page is OFD.xml") << "Doc_0/Document.xml"
                                         << documentXml(
                                                QString(), QStringLiteral("<Page ID=\"1\" BaseLoc=\"/OFD.xml\"/>"))
                                         << "OFD.xml";
        // The page has no Area, it uses no template and the document has no PageArea, so nothing
        // is left to take a size from.
        QTest::newRow("page without a size")
            << "Doc_0/Document.xml" << documentXml(QString(), onePage, QString()) << "Doc_0/Pages/Page_0/Content.xml";
        // A box needs four numbers and this one has three; the bad value is refused and not filled
        // in.
        QTest::newRow("page size unreadable")
            << "Doc_0/Document.xml" << documentXml(QString(), onePage, QStringLiteral("0 0 210")) << "0 0 210";
        // The replacement relies on documentXml writing 40 right after the tag. If that number
        // changes there, nothing is replaced, the document stays readable and this row fails.
        QTest::newRow("MaxUnitID not a number")
            << "Doc_0/Document.xml"
            << QByteArray(documentXml(QString(), onePage)).replace("<MaxUnitID>40", "<MaxUnitID>forty") << "forty";
        QTest::newRow("template not defined")
            << "Doc_0/Pages/Page_0/Content.xml" << pageXml(QStringLiteral("<ofd:Template TemplateID=\"7\"/>")) << "7";
        // The page does not use template 7, yet defining a template whose file is missing is
        // enough to refuse the document.
        QTest::newRow("template missing")
            << "Doc_0/Document.xml"
            << documentXml(QStringLiteral("<TemplatePage ID=\"7\" BaseLoc=\"Tpls/None.xml\"/>"), onePage)
            << "Tpls/None.xml";
        // The template of the page is the page itself.
        QTest::newRow("template is the page")
            << "Doc_0/Document.xml"
            << documentXml(QStringLiteral("<TemplatePage ID=\"7\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"),
                   QStringLiteral("<Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"))

            << "Doc_0/Pages/Page_0/Content.xml";
        // The package holds no such file. A declared signature list that is missing refuses the
        // whole document, and the message keeps the reference's leading slash.
        QTest::newRow("Signatures missing")
            << "OFD.xml"
            << ofdXml(QStringLiteral("<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>")).toUtf8()
            << "/Doc_0/Signs/Signatures.xml";
    }
    void refused()
    {
        QFETCH(QString, entry);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, named);
        Package package = smallPackage();
        // A row carries one replaced entry, but this case needs two: the template definition from
        // the row and a page that uses it. The text has to match the row's name. Comparing through
        // QLatin1String compares the characters, where two plain C strings would compare
        // addresses.
        if (QTest::currentDataTag() == QLatin1String("template is the page"))
            package.put(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
                pageXml(QStringLiteral("<ofd:Template TemplateID=\"7\"/>")));
        package.put(entry, bytes);
        // The name is only a label for messages. It is not ASCII, so the check below also covers
        // such names coming through intact, inside Chinese quotation marks.
        const DocumentRead read = readDocument(package, QStringLiteral("来文.ofd"));
        QVERIFY(!read.document);
        QVERIFY2(read.error.contains(QStringLiteral("“来文.ofd”")), qPrintable(read.error));
        QVERIFY2(read.error.contains(named), qPrintable(read.error));
        // Messages stay on one line, also in the rows where the XML does not parse.
        QVERIFY(!read.error.contains(QLatin1Char('\n')));
    }

    void noOfdXmlIsRefused()
    {
        // Starts from an empty package because smallPackage would bring its own OFD.xml.
        // Document.xml is there, which shows that the reader does not go looking for it without
        // OFD.xml.
        Package package;
        package.put(QStringLiteral("Doc_0/Document.xml"), documentXml(QString(), QString()));
        const DocumentRead read = readDocument(package, QStringLiteral("来文.ofd"));
        QVERIFY(!read.document);
        QVERIFY2(read.error.contains(QStringLiteral("OFD.xml")), qPrintable(read.error));
    }

    // Two templates naming each other, whichever the page starts from.
    void circularTemplatesAreRefused()
    {
        // The page uses 7, which is A.xml; A uses 8, which is B.xml; and B uses 7 again. One
        // BaseLoc is relative and the other absolute, so the loop has to be found on resolved
        // templates.
        Package package = smallPackage();
        package.put(QStringLiteral("Doc_0/Document.xml"),
            documentXml(QStringLiteral("<TemplatePage ID=\"7\" BaseLoc=\"Tpls/A.xml\"/>"
                                       "<TemplatePage ID=\"8\" BaseLoc=\"/Doc_0/Tpls/B.xml\"/>"),
                QStringLiteral("<Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>")));
        package.put(QStringLiteral("Doc_0/Tpls/A.xml"), pageXml(QStringLiteral("<ofd:Template TemplateID=\"8\"/>")));
        package.put(QStringLiteral("Doc_0/Tpls/B.xml"), pageXml(QStringLiteral("<ofd:Template TemplateID=\"7\"/>")));
        package.put(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
            pageXml(QStringLiteral("<ofd:Template TemplateID=\"7\"/>")));
        const DocumentRead read = readDocument(package, QStringLiteral("来文.ofd"));
        QVERIFY(!read.document);
        // A.xml is the template the chain comes back to, and the message has to name it.
        QVERIFY2(read.error.contains(QStringLiteral("Doc_0/Tpls/A.xml")), qPrintable(read.error));
    }

    // Reads the same package twice, first without the signature file and then with it, so the
    // second success proves that the missing file was the only reason for the refusal.
    void signatureEntryPointingNowhereIsRefused()
    {
        Package package = smallPackage();
        package.put(QStringLiteral("OFD.xml"),
            ofdXml(QStringLiteral("<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>")).toUtf8());
        package.put(QStringLiteral("Doc_0/Signs/Signatures.xml"),
            "<Signatures><MaxSignId>1</MaxSignId><Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/></Signatures>");
        // Signatures.xml itself is present this time; it is the entry inside it that leads
        // nowhere.
        const DocumentRead read = readDocument(package, QStringLiteral("来文.ofd"));
        QVERIFY(!read.document);
        QVERIFY2(read.error.contains(QStringLiteral("Sign_0/Signature.xml")), qPrintable(read.error));
        // With the file there, the relative BaseLoc is taken from Signatures.xml's folder.
        package.put(QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml"), "<Signature/>");
        const DocumentRead again = readDocument(package, QStringLiteral("来文.ofd"));
        QVERIFY2(again.document, qPrintable(again.error));
        QCOMPARE(again.document->signatures.size(), std::size_t(1));
        // "Sign_0/Signature.xml" is joined to "Doc_0/Signs/". Taken from the root or from the
        // document's folder, it would miss the file.
        QCOMPARE(again.document->signatures[0].path, QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml"));
        // The entry has no Type attribute, so this is the default.
        QCOMPARE(again.document->signatures[0].type, QStringLiteral("Seal"));
        QCOMPARE(again.document->maxSignId, quint64(1));
    }

    // Absolute and relative BaseLocs; the page's own Area, then its
    // template's, then the document's PageArea.
    void pagePathsAndSizes()
    {
        // Three pages, one for each source of a size. Their IDs run 1, 5, 3, so sorting by ID
        // would put them in the wrong order.
        Package package = smallPackage();
        package.put(QStringLiteral("Doc_0/Document.xml"),
            documentXml(QStringLiteral("<TemplatePage ID=\"9\" BaseLoc=\"Tpls/T.xml\"/>"),
                QStringLiteral("<Page ID=\"1\" BaseLoc=\"/Doc_0/Pages/Page_0/Content.xml\"/>"
                               "<Page ID=\"5\" BaseLoc=\"Pages/Page_1/Content.xml\"/>"
                               "<Page ID=\"3\" BaseLoc=\"Pages/Page_2/Content.xml\"/>"),
                QStringLiteral("0 0 210 297")));
        package.put(QStringLiteral("Doc_0/Tpls/T.xml"),
            pageXml(QStringLiteral("<ofd:Area><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:Area>")));
        package.put(QStringLiteral("Doc_0/Pages/Page_1/Content.xml"),
            pageXml(QStringLiteral("<ofd:Area><ofd:PhysicalBox>0 0 297 210</ofd:PhysicalBox></ofd:Area>")));
        package.put(QStringLiteral("Doc_0/Pages/Page_2/Content.xml"),
            pageXml(QStringLiteral("<ofd:Template TemplateID=\"9\"/>")));
        const DocumentRead read = readDocument(package, QStringLiteral("来文.ofd"));
        QVERIFY2(read.document, qPrintable(read.error));
        const auto& pages = read.document->pages;
        QCOMPARE(pages.size(), std::size_t(3));
        QCOMPARE(pages[0].contentPath, QStringLiteral("Doc_0/Pages/Page_0/Content.xml"));
        QCOMPARE(pages[1].contentPath, QStringLiteral("Doc_0/Pages/Page_1/Content.xml"));
        // The second page listed stays second although its ID is the highest.
        QCOMPARE(pages[1].id, QStringLiteral("5"));
        // This page has neither an Area nor a template, which leaves the document's PageArea.
        QCOMPARE(pages[0].physicalBoxMm, QRectF(0, 0, 210, 297));
        QCOMPARE(pages[1].physicalBoxMm, QRectF(0, 0, 297, 210));
        // The template's 100 by 50 wins over the document's 210 by 297.
        QCOMPARE(pages[2].physicalBoxMm, QRectF(0, 0, 100, 50));
    }

    // "你好呀，OFD Reader&amp;Writer！" at Boundary 31.7 25.4, Size 3,
    // X 0 Y 3, DeltaX 3 3 3 3 then 1.5 for the rest.
    void helloworldText()
    {
        const Package package = sample(QStringLiteral("helloworld.ofd"));
        const DocumentRead read = readDocument(package, QStringLiteral("helloworld.ofd"));
        QVERIFY2(read.document, qPrintable(read.error));
        // Pages are counted from 0 here, whatever their IDs are.
        const PageText text = pageText(package, *read.document, 0);
        QVERIFY2(text.error.isEmpty(), qPrintable(text.error));
        QCOMPARE(textOf(text), QStringLiteral("你好呀，OFD Reader&Writer！"));
        // Four full-width characters, 17 in "OFD Reader&Writer" with its space, and the closing
        // mark make 22. The escaped ampersand counts as one. Passing this also keeps the indices
        // below in range.
        QCOMPARE(text.chars.size(), std::size_t(22));
        // The top is the Boundary's y plus Y less Size, since Y gives the baseline and the box
        // reaches one Size above it. The width is the character's own DeltaX.
        compareBox(text.chars[0].boxMm, QRectF(31.7, 25.4 + 3 - 3, 3, 3));
        // Four advances of 3 put the O 12 to the right. It is 1.5 wide because that is its DeltaX.
        compareBox(text.chars[4].boxMm, QRectF(31.7 + 12, 25.4, 1.5, 3));
        QCOMPARE(text.chars[4].text, QStringLiteral("O"));
        // The last has no DeltaX: a full-width character is one em wide.
        compareBox(text.chars[21].boxMm, QRectF(31.7 + 12 + 17 * 1.5, 25.4, 3, 3));
        // Wide and narrow characters share one baseline, at 25.4 + 3 = 28.4.
        for (const PlacedChar& placed : text.chars)
            QCOMPARE(placed.boxMm.bottom(), 25.4 + 3);
    }

    // Phrases to find on the first page, not its whole text, so a row says nothing about where the
    // phrase stands or what surrounds it.
    void sampleWords_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("keyword") << "keyword.ofd"
                                 << QStringList { "鲁（2020）泰安市不动产证明第0014777号",
                                        "中国建设银行股份有限公司泰安分行", "岱岳区青春创业开发区鑫源小区25号",
                                        "37000015590" };
        QTest::newRow("multiKeywordInTextCode")
            << "multiKeywordInTextCode.ofd" << QStringList { "打发打发打发打发打发哈哈打发哈哈哈哈哈哈哈哈哈打发" };
        QTest::newRow("signedFile") << "signedFile.ofd"
                                    << QStringList { "江苏增值税电子普通发票",
                                           "新北区河海街道时代商务广场3幢1910室18015826027" };
    }
    void sampleWords()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, words);
        const Package package = sample(file);
        const DocumentRead read = readDocument(package, file);
        QVERIFY2(read.document, qPrintable(read.error));
        const PageText text = pageText(package, *read.document, 0);
        QVERIFY2(text.error.isEmpty(), qPrintable(text.error));
        // The characters of the whole page are joined before searching, so a phrase split over
        // several text objects is still found if its parts follow each other.
        const QString all = textOf(text);
        for (const QString& word : words)
            QVERIFY2(all.contains(word), qPrintable(all));
    }

    // Boundary 31.197 26.2888, X 0.553, nine DeltaX values alternating
    // 3.6829 and 3.7251, Size 3.6865: past the ninth, one em each.
    void multiKeywordPositions()
    {
        const Package package = sample(QStringLiteral("multiKeywordInTextCode.ofd"));
        const DocumentRead read = readDocument(package, QStringLiteral("multiKeywordInTextCode.ofd"));
        QVERIFY2(read.document, qPrintable(read.error));
        const PageText text = pageText(package, *read.document, 0);
        // Stops the test before the fixed indices below if any character is lost.
        QCOMPARE(text.chars.size(), std::size_t(25));
        const double x0 = 31.197 + 0.553;
        // The nine values start and end with 3.6829, so it occurs five times and 3.7251 four
        // times: 18.4145 + 14.9004 = 33.3149.
        const double ninth = 5 * 3.6829 + 4 * 3.7251;
        // The Y is 3.175, less than the Size, so the box starts at 25.7773, above the Boundary's
        // own top. It is not clipped to the Boundary.
        compareBox(text.chars[0].boxMm, QRectF(x0, 26.2888 + 3.175 - 3.6865, 3.6829, 3.6865));
        // Character 9 is the tenth and has no DeltaX left, so its width falls back to one Size,
        // 3.6865.
        compareBox(text.chars[9].boxMm, QRectF(x0 + ninth, 26.2888 + 3.175 - 3.6865, 3.6865, 3.6865));
        // Characters 9, 10 and 11 each advance one Size, which adds 11.0595 to the nine given
        // steps.
        compareBox(text.chars[12].boxMm, QRectF(x0 + ninth + 3 * 3.6865, 26.2888 + 3.175 - 3.6865, 3.6865, 3.6865));
    }

    // Made-up pages: what each of X, Y, DeltaX, DeltaY, "g", CTM, PageBlock
    // and templates does to where a character lands.
    void placement_data()
    {
        QTest::addColumn<QString>("objects");
        QTest::addColumn<QString>("text");
        // Counts placed characters, not UTF-16 units of the text.
        QTest::addColumn<int>("index");
        QTest::addColumn<QRectF>("box");
        // The first place takes extra attributes and the second the TextCodes. With this Boundary
        // and Size, X 0 and Y 4 put a character's top left at 10, 20, since 20 + 4 - 4 = 20.
        // Without a delta, a Latin letter is 2 wide and a Chinese character 4.
        const QString object
            = QStringLiteral("<ofd:TextObject ID=\"3\" Boundary=\"10 20 100 10\" Size=\"4\"%1>%2</ofd:TextObject>");
        // "g 3 2 7" means 2 three times and then 7, four steps for five letters. So e stands at 10
        // + 1 + 6 + 7 = 24 and, having no step of its own, is half a Size wide.
        QTest::newRow("g repeats") << object.arg(
            QString(), "<ofd:TextCode X=\"1\" Y=\"5\" DeltaX=\"g 3 2 7\">abcde</ofd:TextCode>")
                                   << "abcde" << 4 << QRectF(10 + 1 + 2 * 3 + 7, 20 + 5 - 4, 2, 4);
        // The repeat count is far larger than the text. Only two steps matter, which put c at 10 +
        // 2 + 2 = 14, and the count must not be unrolled in full.
        QTest::newRow("g repeats past the text")
            << object.arg(QString(), "<ofd:TextCode X=\"0\" Y=\"4\" DeltaX=\"g 999999999 2\">abc</ofd:TextCode>")
            << "abc" << 2 << QRectF(10 + 4, 20, 2, 4);
        // Each letter advances half the Size and the Chinese character is a full Size wide, so it
        // starts at 14.
        QTest::newRow("no deltas, Latin then CJK")
            << object.arg(QString(), "<ofd:TextCode X=\"0\" Y=\"4\">ab章</ofd:TextCode>") << "ab章" << 2
            << QRectF(10 + 2 + 2, 20, 4, 4);
        // "5 g 1 6" is 5 and then 6 once, so the third character sits 11 lower, at 31. The zero
        // DeltaX values keep all three in one column.
        QTest::newRow("DeltaY moves down") << object.arg(
            QString(), "<ofd:TextCode X=\"0\" Y=\"4\" DeltaX=\"0 0\" DeltaY=\"5 g 1 6\">竖排字</ofd:TextCode>")
                                           << "竖排字" << 2 << QRectF(10, 20 + 4 + 11 - 4, 4, 4);
        // A step of -3 moves the pen back but cannot serve as a width, so the first box is 4 wide,
        // as if it had no delta.
        QTest::newRow("step back takes the advance")
            << object.arg(QString(), "<ofd:TextCode X=\"3\" Y=\"4\" DeltaX=\"-3\">换行</ofd:TextCode>") << "换行" << 0
            << QRectF(13, 20, 4, 4);
        // Without an X or Y of its own, the second TextCode continues where the pen stopped: 3 for
        // a, then 2 for b, which has no delta, gives 15.
        QTest::newRow("second TextCode goes on") << object.arg(
            QString(), "<ofd:TextCode X=\"0\" Y=\"4\" DeltaX=\"3\">ab</ofd:TextCode><ofd:TextCode>c</ofd:TextCode>")
                                                 << "abc" << 2 << QRectF(10 + 3 + 2, 20, 2, 4);
        // X and Y given here count from the Boundary again and not from the previous TextCode: 10
        // + 1 = 11 and 20 + 9 - 4 = 25.
        QTest::newRow("second TextCode with its own Y") << object.arg(
            QString(), "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode><ofd:TextCode X=\"1\" Y=\"9\">c</ofd:TextCode>")
                                                        << "abc" << 2 << QRectF(11, 25, 2, 4);
        // The matrix applies inside the object, before the Boundary's corner is added. The second
        // character's x is (2 + 8) * 0.5 = 5, its top (8 - 4) * 0.5 = 2, and its box shrinks to 2
        // by 2.
        QTest::newRow("CTM scales") << object.arg(
            " CTM=\"0.5 0 0 0.5 0 0\"", "<ofd:TextCode X=\"2\" Y=\"8\" DeltaX=\"8\">印章</ofd:TextCode>")
                                    << "印章" << 1 << QRectF(10 + 5, 20 + 2, 2, 2);
        // The last two numbers of the matrix shift the text by 3 and 4 and leave its size alone.
        QTest::newRow("CTM moves") << object.arg(
            " CTM=\"1 0 0 1 3 4\"", "<ofd:TextCode X=\"0\" Y=\"4\">a</ofd:TextCode>")
                                   << "a" << 0 << QRectF(13, 24, 2, 4);
        // Two blocks deep, so looking only at a Layer's direct children, or one level below, would
        // miss the text.
        QTest::newRow("in PageBlocks") << QStringLiteral(
            "<ofd:PageBlock><ofd:PageBlock>%1</ofd:PageBlock></ofd:PageBlock>")
                                              .arg(object.arg(
                                                  QString(), "<ofd:TextCode X=\"0\" Y=\"4\">块</ofd:TextCode>"))
                                       << "块" << 0 << QRectF(10, 20, 4, 4);
        // The middle character takes two UTF-16 units but one step and one index. Counting units
        // would spend both steps on it and b would no longer be character 2.
        QTest::newRow("past the BMP") << object.arg(
            QString(), "<ofd:TextCode X=\"0\" Y=\"4\" DeltaX=\"5 5\">a𠀀b</ofd:TextCode>")
                                      << "a𠀀b" << 2 << QRectF(20, 20, 2, 4);
        // The first object has three numbers for a Boundary and is skipped without an error, and
        // the one after it is still placed. A page size with three numbers, by contrast, refuses
        // the document.
        QTest::newRow("bad Boundary adds nothing")
            << QStringLiteral("<ofd:TextObject Boundary=\"1 2 3\" Size=\"4\"><ofd:TextCode X=\"0\" "
                              "Y=\"4\">x</ofd:TextCode></ofd:TextObject>")
                + object.arg(QString(), "<ofd:TextCode X=\"0\" Y=\"4\">y</ofd:TextCode>")
            << "y" << 0 << QRectF(10, 20, 2, 4);
    }
    void placement()
    {
        QFETCH(QString, objects);
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(QRectF, box);
        Package package = smallPackage();
        package.put(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"), textPage(objects));
        const DocumentRead read = readDocument(package, QStringLiteral("来文.ofd"));
        QVERIFY2(read.document, qPrintable(read.error));
        const PageText placed = pageText(package, *read.document, 0);
        QVERIFY2(placed.error.isEmpty(), qPrintable(placed.error));
        // Comes before the box because a row's index is only sure to be in range once the text is
        // as expected.
        QCOMPARE(textOf(placed), text);
        compareBox(placed.chars[std::size_t(index)].boxMm, box);
    }

    // The template's text comes before the page's own.
    void templateTextFirst()
    {
        // The template's text stands at the top of the page and the page's own 10 mm lower, so the
        // boxes show which source each character came from.
        Package package = smallPackage();
        package.put(QStringLiteral("Doc_0/Document.xml"),
            documentXml(QStringLiteral("<TemplatePage ID=\"9\" BaseLoc=\"Tpls/T.xml\"/>"),
                QStringLiteral("<Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>")));
        package.put(QStringLiteral("Doc_0/Tpls/T.xml"),
            textPage(QStringLiteral("<ofd:TextObject Boundary=\"0 0 50 5\" Size=\"3\"><ofd:TextCode X=\"1\" "
                                    "Y=\"3\">模板</ofd:TextCode></ofd:TextObject>")));
        package.put(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
            pageXml(QStringLiteral("<ofd:Template TemplateID=\"9\" ZOrder=\"Background\"/><ofd:Content><ofd:Layer>"
                                   "<ofd:TextObject Boundary=\"0 10 50 5\" Size=\"3\"><ofd:TextCode X=\"0\" "
                                   "Y=\"3\">正文</ofd:TextCode></ofd:TextObject>"
                                   "</ofd:Layer></ofd:Content>")));
        const DocumentRead read = readDocument(package, QStringLiteral("来文.ofd"));
        QVERIFY2(read.document, qPrintable(read.error));
        const PageText text = pageText(package, *read.document, 0);
        QCOMPARE(textOf(text), QStringLiteral("模板正文"));
        compareBox(text.chars[0].boxMm, QRectF(1, 0, 3, 3));
        // Character 2 is the first of the page's own text; the template's two characters fill the
        // indices before it.
        compareBox(text.chars[2].boxMm, QRectF(0, 10, 3, 3));
    }

    // The sample has one page, so 1 is the first index past the end. It and a negative index have
    // to come back as an error in the result.
    void pageOutOfRange()
    {
        const Package package = sample(QStringLiteral("helloworld.ofd"));
        const DocumentRead read = readDocument(package, QStringLiteral("helloworld.ofd"));
        QVERIFY(read.document);
        QVERIFY(!pageText(package, *read.document, 1).error.isEmpty());
        QVERIFY(!pageText(package, *read.document, -1).error.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestOfdDocument)
#include "tst_ofd_document.moc"
