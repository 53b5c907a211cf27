// A signature's files laid out in an OFD package and read back: Python's
// zipfile and ElementTree read what we write, openssl computes the SM3
// digests the references must hold, the samples signed elsewhere are read.

#include "ofd_document.h"
#include "ofd_package.h"
#include "ofd_signature_files.h"
#include "ofd_opened.h"
#include "ofd_zip_dump.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <set>

using namespace chopmark::ofd;
using namespace ofdtest;

namespace {

const QString kOfdNs = QStringLiteral("http://www.ofdspec.org/2016");

// SM3 as the openssl command computes it.
QByteArray opensslSm3(const QByteArray& data)
{
    QProcess openssl;
    openssl.start(
        QStringLiteral(OPENSSL), { QStringLiteral("dgst"), QStringLiteral("-sm3"), QStringLiteral("-binary") });
    if (!openssl.waitForStarted())
        return {};
    openssl.write(data);
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return {};
    return openssl.readAllStandardOutput();
}

QStringList childNames(const XmlNode& node)
{
    QStringList names;
    for (const XmlNode& child : node.children)
        names << child.name;
    return names;
}

// Checks every CheckValue against openssl's digest of the entry it names.
void checkReferences(const std::vector<SignatureFiles::Reference>& references, const ZipDump& dump)
{
    for (const SignatureFiles::Reference& reference : references) {
        QVERIFY2(dump.data.contains(reference.path), qPrintable(reference.fileRef));
        const QByteArray digest = opensslSm3(dump.data.value(reference.path));
        QCOMPARE(digest.size(), 32);
        QVERIFY2(reference.checkValue == digest, qPrintable(reference.fileRef));
    }
}

} // namespace

class TestOfdSignatureFiles : public QObject {
    Q_OBJECT

private slots:
    void prepare_data();
    void prepare();
    void readSamples();
    void brokenSignature_data();
    void brokenSignature();
    void refusedDraft_data();
    void refusedDraft();
};

void TestOfdSignatureFiles::prepare_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QList<int>>("stampPages");
    QTest::addColumn<QString>("signFolder");
    QTest::addColumn<QString>("signId"); // empty: any number no other signature has
    QTest::addColumn<QString>("signaturesPath");
    QTest::addColumn<bool>("ofdChanges");
    QTest::newRow("first signature") << QStringLiteral("helloworld.ofd") << QList<int> { 0 }
                                     << QStringLiteral("Doc_0/Signs/Sign_0/") << QStringLiteral("1")
                                     << QStringLiteral("Doc_0/Signs/Signatures.xml") << true;
    QTest::newRow("second signature") << QStringLiteral("signedFile.ofd") << QList<int> { 0 }
                                      << QStringLiteral("Doc_0/Signs/Sign_1/") << QStringLiteral("3")
                                      << QStringLiteral("Doc_0/Signs/Signatures.xml") << false;
    QTest::newRow("Signatures.xml beside Document.xml, indented")
        << QStringLiteral("n.ofd") << QList<int> { 1 } << QStringLiteral("Doc_0/Signs/Sign_1/") << QStringLiteral("2")
        << QStringLiteral("Doc_0/Signatures.xml") << false;
    QTest::newRow("MaxSignId not a number, written last")
        << QStringLiteral("DigitalSign.ofd") << QList<int> {} << QStringLiteral("Doc_0/Signs/Sign_1/") << QString()
        << QStringLiteral("Doc_0/Signs/Signatures.xml") << false;
    QTest::newRow("gaps between the signature folders")
        << QStringLiteral("keyword.ofd") << QList<int> { 0 } << QStringLiteral("Doc_0/Signs/Sign_0/")
        << QStringLiteral("5") << QStringLiteral("Doc_0/Signs/Signatures.xml") << false;
    QTest::newRow("across pages, clipped")
        << QStringLiteral("Page5.ofd") << QList<int> { 0, 2, 4 } << QStringLiteral("Doc_0/Signs/Sign_0/")
        << QStringLiteral("1") << QStringLiteral("Doc_0/Signs/Signatures.xml") << true;
}

void TestOfdSignatureFiles::prepare()
{
    QFETCH(QString, sample);
    QFETCH(QList<int>, stampPages);
    QFETCH(QString, signFolder);
    QFETCH(QString, signId);
    QFETCH(QString, signaturesPath);
    QFETCH(bool, ofdChanges);

    const QByteArray zip = readSample(sample);
    QVERIFY(!zip.isEmpty());
    Loaded loaded = load(zip);
    QVERIFY(loaded.package);
    const std::size_t signaturesBefore = loaded.document.signatures.size();

    SignatureDraft draft;
    draft.providerName = QStringLiteral("chopmark");
    draft.providerVersion = QStringLiteral("2.5");
    // 11:04:05.678 at UTC+8 is 03:04:05.678 UTC.
    draft.time = QDateTime(QDate(2024, 1, 2), QTime(11, 4, 5, 678), Qt::OffsetFromUTC, 8 * 3600);
    const int n = int(stampPages.size());
    for (int i = 0; i < n; ++i) {
        StampAnnotDraft stamp { stampPages[i], QRectF(150 + 10.5 * i, 200, 42, 42), std::nullopt };
        if (n > 1)
            stamp.clipMm = QRectF(42.0 * i / n, 0, 42.0 / n, 42);
        draft.stamps.push_back(stamp);
    }
    const PreparedSignature prepared = prepareSignature(*loaded.package, loaded.document, draft, sample);
    QVERIFY2(prepared.error.isEmpty(), qPrintable(prepared.error));
    QCOMPARE(prepared.signatureXmlPath, signFolder + QStringLiteral("Signature.xml"));
    QCOMPARE(prepared.signedValuePath, signFolder + QStringLiteral("SignedValue.dat"));
    QVERIFY(!loaded.package->contains(prepared.signedValuePath));
    loaded.package->put(prepared.signedValuePath, QByteArray("not really DER"));

    const ZipDump old = dumpZip(zip);
    const ZipDump now = dumpZip(loaded.package->write());
    QVERIFY2(old.error.isEmpty() && now.error.isEmpty(), qPrintable(old.error + now.error));
    QVERIFY2(now.badCrc.isEmpty(), qPrintable(now.badCrc));
    // What we wrote parses (signedFile.ofd brings a tag file that never did).
    for (const QString& name : now.badXml.keys())
        QVERIFY2(old.badXml.contains(name) && now.data.value(name) == old.data.value(name), qPrintable(name));

    // Only Signatures.xml, OFD.xml when it named none, and the new files change.
    for (const QString& name : old.names) {
        if (name == signaturesPath || (ofdChanges && name == QLatin1String("OFD.xml")))
            continue;
        QVERIFY2(now.data.value(name) == old.data.value(name), qPrintable(name));
    }
    QSet<QString> added;
    for (const QString& name : now.names) {
        if (!old.data.contains(name))
            added.insert(name);
    }
    QSet<QString> expectedAdded { prepared.signatureXmlPath, prepared.signedValuePath };
    if (!old.data.contains(signaturesPath))
        expectedAdded.insert(signaturesPath);
    QCOMPARE(added, expectedAdded);
    QCOMPARE(now.data.value(prepared.signatureXmlPath), prepared.signatureXml);

    // OFD.xml: unchanged, or the pointer added and nothing else.
    const XmlNode* ofd = now.root(QStringLiteral("OFD.xml"));
    QVERIFY(ofd);
    const XmlNode* pointer = ofd->child(QStringLiteral("DocBody"))->child(QStringLiteral("Signatures"));
    QVERIFY(pointer);
    QCOMPARE(resolved(QString(), pointer->text), signaturesPath);
    if (ofdChanges) {
        QCOMPARE(pointer->ns, kOfdNs);
        QString back = QString::fromUtf8(now.data.value(QStringLiteral("OFD.xml")));
        back.remove(QRegularExpression(QStringLiteral("<ofd:Signatures>[^<]*</ofd:Signatures>")));
        QCOMPARE(back, QString::fromUtf8(old.data.value(QStringLiteral("OFD.xml"))));
    }

    // Signatures.xml: the old entries as they were, the new one, MaxSignId.
    const XmlNode* list = now.root(signaturesPath);
    QVERIFY(list);
    QCOMPARE(list->name, QStringLiteral("Signatures"));
    const std::vector<const XmlNode*> entries = list->childrenNamed(QStringLiteral("Signature"));
    QCOMPARE(entries.size(), signaturesBefore + 1);
    if (signId.isEmpty()) {
        signId = entries.back()->attrs.value(QStringLiteral("ID"));
        bool number = false;
        QVERIFY(signId.toULongLong(&number) > 0 && number);
        for (std::size_t i = 0; i + 1 < entries.size(); ++i)
            QVERIFY(entries[i]->attrs.value(QStringLiteral("ID")) != signId);
    }
    QCOMPARE(list->child(QStringLiteral("MaxSignId"))->text.trimmed(), signId);
    const XmlNode* entry = entries.back();
    QCOMPARE(entry->ns, kOfdNs);
    QCOMPARE(entry->attrs.value(QStringLiteral("ID")), signId);
    QCOMPARE(entry->attrs.value(QStringLiteral("Type")), QStringLiteral("Seal"));
    QCOMPARE(entry->attrs.value(QStringLiteral("BaseLoc")), QLatin1Char('/') + prepared.signatureXmlPath);
    if (const XmlNode* oldList = old.root(signaturesPath)) {
        for (std::size_t i = 0; i < signaturesBefore; ++i)
            QCOMPARE(entries[i]->attrs, oldList->childrenNamed(QStringLiteral("Signature"))[i]->attrs);
        QString back = QString::fromUtf8(now.data.value(signaturesPath));
        back.remove(QStringLiteral("<ofd:Signature ID=\"%1\" Type=\"Seal\" BaseLoc=\"/%2\"/>")
                        .arg(signId, prepared.signatureXmlPath));
        back.replace(QRegularExpression(QStringLiteral("(MaxSignId>\\s*)%1(\\s*<)").arg(signId)),
            QStringLiteral("\\1%1\\2").arg(oldList->child(QStringLiteral("MaxSignId"))->text.trimmed()));
        QCOMPARE(back, QString::fromUtf8(old.data.value(signaturesPath)));
    }

    // Signature.xml, element by element.
    const XmlNode* signature = now.root(prepared.signatureXmlPath);
    QVERIFY(signature);
    QVERIFY(prepared.signatureXml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(prepared.signatureXml.contains("<ofd:Signature xmlns:ofd=\"http://www.ofdspec.org/2016\">"));
    signature->walk([&](const XmlNode& node) { QCOMPARE(node.ns, kOfdNs); });
    QCOMPARE(childNames(*signature), (QStringList { QStringLiteral("SignedInfo"), QStringLiteral("SignedValue") }));
    QCOMPARE(signature->child(QStringLiteral("SignedValue"))->text, QLatin1Char('/') + prepared.signedValuePath);
    const XmlNode* info = signature->child(QStringLiteral("SignedInfo"));
    QStringList infoNames { QStringLiteral("Provider"), QStringLiteral("SignatureMethod"),
        QStringLiteral("SignatureDateTime"), QStringLiteral("References") };
    for (int i = 0; i < n; ++i)
        infoNames << QStringLiteral("StampAnnot");
    QCOMPARE(childNames(*info), infoNames);
    const XmlNode* provider = info->child(QStringLiteral("Provider"));
    QCOMPARE(provider->attrs.value(QStringLiteral("ProviderName")), QStringLiteral("chopmark"));
    QCOMPARE(provider->attrs.value(QStringLiteral("Version")), QStringLiteral("2.5"));
    QCOMPARE(provider->attrs.value(QStringLiteral("Company")), QStringLiteral("chopmark"));
    QCOMPARE(info->child(QStringLiteral("SignatureMethod"))->text, QStringLiteral("1.2.156.10197.1.501"));
    QCOMPARE(info->child(QStringLiteral("SignatureDateTime"))->text, QStringLiteral("20240102030405.678Z"));
    const XmlNode* references = info->child(QStringLiteral("References"));
    QCOMPARE(references->attrs.value(QStringLiteral("CheckMethod")), QStringLiteral("1.2.156.10197.1.401"));

    // One reference per file, in the package's order, except Signatures.xml
    // and the new signature's own files; the digests as openssl makes them,
    // of the files as they are now (OFD.xml with its pointer).
    QStringList expectedRefs;
    for (const QString& name : old.names) {
        if (!name.endsWith(QLatin1Char('/')) && name != signaturesPath)
            expectedRefs << QLatin1Char('/') + name;
    }
    QStringList refs;
    for (const XmlNode* reference : references->childrenNamed(QStringLiteral("Reference"))) {
        const QString fileRef = reference->attrs.value(QStringLiteral("FileRef"));
        refs << fileRef;
        const QByteArray digest = opensslSm3(now.data.value(fileRef.mid(1)));
        QCOMPARE(digest.size(), 32);
        QCOMPARE(reference->child(QStringLiteral("CheckValue"))->text, QString::fromLatin1(digest.toBase64()));
    }
    QCOMPARE(refs, expectedRefs);
    for (const SignatureEntry& earlier : loaded.document.signatures) {
        if (earlier.path != prepared.signatureXmlPath)
            QVERIFY2(refs.contains(QLatin1Char('/') + earlier.path), qPrintable(earlier.path));
    }

    // StampAnnots: the page's ID (not its index), the boxes, unique IDs.
    const std::vector<const XmlNode*> pageRefs
        = now.root(loaded.document.documentPath)->child(QStringLiteral("Pages"))->childrenNamed(QStringLiteral("Page"));
    std::set<QString> ids;
    const std::vector<const XmlNode*> stamps = info->childrenNamed(QStringLiteral("StampAnnot"));
    for (int i = 0; i < n; ++i) {
        const XmlNode* stamp = stamps[std::size_t(i)];
        QVERIFY(ids.insert(stamp->attrs.value(QStringLiteral("ID"))).second);
        bool number = false;
        QVERIFY(stamp->attrs.value(QStringLiteral("ID")).toULongLong(&number) > 0 && number);
        QCOMPARE(stamp->attrs.value(QStringLiteral("PageRef")),
            pageRefs.at(std::size_t(stampPages[i]))->attrs.value(QStringLiteral("ID")));
        const auto boundary = boxOf(stamp->attrs.value(QStringLiteral("Boundary")));
        QVERIFY(boundary && near(*boundary, draft.stamps[std::size_t(i)].boundaryMm));
        QCOMPARE(stamp->attrs.contains(QStringLiteral("Clip")), n > 1);
        if (n > 1) {
            const auto clip = boxOf(stamp->attrs.value(QStringLiteral("Clip")));
            QVERIFY(clip && near(*clip, *draft.stamps[std::size_t(i)].clipMm));
        }
    }

    // What the caller's document now says, and what a reader finds.
    QCOMPARE(loaded.document.signaturesPath.value_or(QString()), signaturesPath);
    QCOMPARE(loaded.document.signatures.back().path, prepared.signatureXmlPath);
    QCOMPARE(loaded.document.signatures.back().id, signId);
    Loaded again = load(loaded.package->write());
    QVERIFY(again.package);
    QCOMPARE(again.document.signatures.size(), signaturesBefore + 1);
    const std::vector<SignatureFiles> read = readSignatures(*again.package, again.document, sample);
    QCOMPARE(read.size(), signaturesBefore + 1);
    const SignatureFiles& mine = read.back();
    QVERIFY2(mine.error.isEmpty(), qPrintable(mine.error));
    QCOMPARE(mine.signatureXml, prepared.signatureXml);
    QCOMPARE(int(mine.references.size()), expectedRefs.size());
    checkReferences(mine.references, now);
    QCOMPARE(int(mine.stamps.size()), n);
    QCOMPARE(mine.signedValue, QByteArray("not really DER"));
}

void TestOfdSignatureFiles::readSamples()
{
    {
        const QByteArray zip = readSample(QStringLiteral("signedFile.ofd"));
        Loaded loaded = load(zip);
        QVERIFY(loaded.package);
        const ZipDump dump = dumpZip(zip);
        const std::vector<SignatureFiles> read = readSignatures(*loaded.package, loaded.document, QStringLiteral("s"));
        QCOMPARE(read.size(), std::size_t(1));
        const SignatureFiles& files = read.front();
        QVERIFY2(files.error.isEmpty(), qPrintable(files.error));
        QCOMPARE(files.id, QStringLiteral("2"));
        QCOMPARE(files.type, QStringLiteral("Seal"));
        QCOMPARE(files.providerName, QStringLiteral("gomain_eseal"));
        QCOMPARE(files.checkMethod, QStringLiteral("1.2.156.10197.1.401"));
        QCOMPARE(files.signatureMethod, QStringLiteral("1.2.156.10197.1.501"));
        QCOMPARE(files.dateTime, QStringLiteral("20201004072855.302Z"));
        QCOMPARE(files.references.size(), std::size_t(13));
        QCOMPARE(files.references.front().fileRef, QStringLiteral("/Doc_0/Annots/Page_0/Annotation.xml"));
        QCOMPARE(files.references.back().path, QStringLiteral("OFD.xml"));
        checkReferences(files.references, dump);
        QCOMPARE(files.stamps.size(), std::size_t(1));
        QCOMPARE(files.stamps.front().pageRef, QStringLiteral("1"));
        QCOMPARE(files.stamps.front().boundaryMm, QRectF(90, 8, 30, 20));
        QVERIFY(!files.stamps.front().clipMm);
        QCOMPARE(files.signedValuePath, QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat"));
        QCOMPARE(files.signedValue, dump.data.value(files.signedValuePath));
        QCOMPARE(files.signatureXml, dump.data.value(QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml")));
    }
    {
        // SignedValue written before SignedInfo, "SM3" as the method.
        const QByteArray zip = readSample(QStringLiteral("DigitalSign.ofd"));
        Loaded loaded = load(zip);
        QVERIFY(loaded.package);
        const ZipDump dump = dumpZip(zip);
        const std::vector<SignatureFiles> read = readSignatures(*loaded.package, loaded.document, QStringLiteral("d"));
        QCOMPARE(read.size(), std::size_t(1));
        const SignatureFiles& files = read.front();
        QVERIFY2(files.error.isEmpty(), qPrintable(files.error));
        QCOMPARE(files.id, QStringLiteral("s001"));
        QCOMPARE(files.type, QStringLiteral("Sign"));
        QCOMPARE(files.checkMethod, QStringLiteral("SM3"));
        QCOMPARE(files.dateTime, QStringLiteral("2020-04-22 16:22:44"));
        QCOMPARE(files.references.size(), std::size_t(4));
        checkReferences(files.references, dump);
        QVERIFY(files.stamps.empty());
        QCOMPARE(files.signedValuePath, QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat"));
        QCOMPARE(files.signedValue, dump.data.value(files.signedValuePath));
        QVERIFY(!files.signedValue.isEmpty());
    }
}

void TestOfdSignatureFiles::brokenSignature_data()
{
    QTest::addColumn<QByteArray>("from"); // replaced in a copy of signedFile.ofd's Signature.xml
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("not XML") << QByteArray("</ofd:Signature>") << QByteArray("");
    QTest::newRow("CheckValue not base64") << QByteArray("afw9LQlHy/iFpYgq") << QByteArray("afw9LQlHy/iF*Ygq");
    QTest::newRow("CheckValue cut short") << QByteArray("afw9LQlHy/iFpYgqFX2sBVWELplp+aIu+udBowwTztI=")
                                          << QByteArray("afw9LQlHy/iFpYgqFX2sBVWELplp+aIu+udBowwTztI");
    QTest::newRow("no FileRef") << QByteArray("FileRef=\"/Doc_0/PublicRes.xml\"") << QByteArray("");
    QTest::newRow("no SignedInfo") << QByteArray("ofd:SignedInfo>") << QByteArray("ofd:SignedInf>");
    QTest::newRow("Boundary with three numbers")
        << QByteArray("Boundary=\"90.00 8.00 30.00 20.00\"") << QByteArray("Boundary=\"90.00 8.00 30.00\"");
    QTest::newRow("Clip not numbers") << QByteArray("Boundary=\"90.00 8.00 30.00 20.00\"")
                                      << QByteArray("Boundary=\"90.00 8.00 30.00 20.00\" Clip=\"a b c d\"");
    QTest::newRow("SignedValue missing") << QByteArray(
        "<ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat</ofd:SignedValue>")
                                         << QByteArray("");
    QTest::newRow("SignedValue names nothing")
        << QByteArray("Sign_0/SignedValue.dat<") << QByteArray("Sign_0/Nothing.dat<");
    QTest::newRow("SignedValue leaves the package")
        << QByteArray("/Doc_0/Signs/Sign_0/SignedValue.dat<") << QByteArray("../../../../etc/passwd<");
    QTest::newRow("a DOCTYPE") << QByteArray("<ofd:Signature ")
                               << QByteArray("<!DOCTYPE x [<!ENTITY a \"b\">]><ofd:Signature ");
}

void TestOfdSignatureFiles::brokenSignature()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    // signedFile.ofd with a second signature whose Signature.xml is broken:
    // that one reports why, the first is read as before.
    auto opened = Package::open(readSample(QStringLiteral("signedFile.ofd")), QStringLiteral("signedFile.ofd"));
    QVERIFY(opened.package);
    Package& package = *opened.package;
    QByteArray broken = package.file(QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml"));
    QVERIFY(broken.contains(from));
    broken.replace(from, to);
    package.put(QStringLiteral("Doc_0/Signs/Sign_5/Signature.xml"), broken);
    QByteArray list = package.file(QStringLiteral("Doc_0/Signs/Signatures.xml"));
    list.replace("</ofd:Signatures>",
        "<ofd:Signature ID=\"5\" BaseLoc=\"/Doc_0/Signs/Sign_5/Signature.xml\"/></ofd:Signatures>");
    package.put(QStringLiteral("Doc_0/Signs/Signatures.xml"), list);
    Loaded loaded = load(package.write());
    QVERIFY(loaded.package);
    QCOMPARE(loaded.document.signatures.size(), std::size_t(2));
    const std::vector<SignatureFiles> read = readSignatures(*loaded.package, loaded.document, QStringLiteral("b.ofd"));
    QCOMPARE(read.size(), std::size_t(2));
    QVERIFY2(read[0].error.isEmpty(), qPrintable(read[0].error));
    QCOMPARE(read[0].references.size(), std::size_t(13));
    QVERIFY(!read[1].error.isEmpty());
    QVERIFY2(read[1].error.contains(QStringLiteral("b.ofd")), qPrintable(read[1].error));
    QCOMPARE(read[1].id, QStringLiteral("5"));
}

void TestOfdSignatureFiles::refusedDraft_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QRectF>("clip");
    QTest::addColumn<bool>("validTime");
    QTest::addColumn<QString>("provider");
    const QRectF box(10, 10, 40, 40);
    QTest::newRow("no such page") << 1 << box << QRectF() << true << QStringLiteral("chopmark");
    QTest::newRow("negative page") << -1 << box << QRectF() << true << QStringLiteral("chopmark");
    QTest::newRow("empty box") << 0 << QRectF(10, 10, 0, 40) << QRectF() << true << QStringLiteral("chopmark");
    QTest::newRow("huge box") << 0 << QRectF(10, 10, 1e9, 40) << QRectF() << true << QStringLiteral("chopmark");
    QTest::newRow("clip not finite") << 0 << box << QRectF(0, 0, std::nan(""), 40) << true
                                     << QStringLiteral("chopmark");
    QTest::newRow("no time") << 0 << box << QRectF() << false << QStringLiteral("chopmark");
    QTest::newRow("no provider") << 0 << box << QRectF() << true << QString();
}

void TestOfdSignatureFiles::refusedDraft()
{
    QFETCH(int, page);
    QFETCH(QRectF, box);
    QFETCH(QRectF, clip);
    QFETCH(bool, validTime);
    QFETCH(QString, provider);
    Loaded loaded = load(readSample(QStringLiteral("helloworld.ofd")));
    QVERIFY(loaded.package);
    const QStringList names = loaded.package->names();
    SignatureDraft draft;
    draft.providerName = provider;
    draft.time = validTime ? QDateTime::currentDateTimeUtc() : QDateTime();
    draft.stamps.push_back({ page, box, clip.isNull() ? std::nullopt : std::optional<QRectF>(clip) });
    const PreparedSignature prepared
        = prepareSignature(*loaded.package, loaded.document, draft, QStringLiteral("h.ofd"));
    QVERIFY(!prepared.error.isEmpty());
    QVERIFY2(prepared.error.contains(QStringLiteral("h.ofd")), qPrintable(prepared.error));
    QCOMPARE(loaded.package->names(), names);
    for (const QString& name : names)
        QVERIFY2(!loaded.package->changed(name), qPrintable(name));
    QVERIFY(!loaded.document.signaturesPath);
    QVERIFY(loaded.document.signatures.empty());
}

QTEST_GUILESS_MAIN(TestOfdSignatureFiles)
#include "tst_ofd_signature_files.moc"
