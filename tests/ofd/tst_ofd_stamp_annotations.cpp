// Unsigned stamps as page annotations, judged by Python's zipfile and
// ElementTree: the pictures reachable from Document.xml through the
// annotation and resource files, fresh IDs, and every byte that was there
// before still there.

#include "ofd_document.h"
#include "ofd_package.h"
#include "ofd_stamp_annotations.h"
#include "ofd_opened.h"
#include "ofd_zip_dump.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <set>

using namespace chopmark::ofd;
using namespace ofdtest;

namespace {

// Every element a stamp adds is compared with this namespace, so one that has the right local name
// but a wrong or unbound prefix still fails.
const QString kOfdNs = QStringLiteral("http://www.ofdspec.org/2016");

// Returns PNG's eight signature bytes followed by plain text, so it passes for a PNG by its
// signature but holds no image to decode. Different numbers give different bytes, which lets a
// stored file be matched to its picture by content alone.
QByteArray png(int which)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + "picture number " + QByteArray::number(which);
}

// Gives 0 when the root, CommonData or MaxUnitID is missing, and also when the text is no number,
// because toULongLong() returns 0 on failure.
quint64 maxUnitIdOf(const ZipDump& dump, const QString& documentPath)
{
    const XmlNode* root = dump.root(documentPath);
    const XmlNode* common = root ? root->child(QStringLiteral("CommonData")) : nullptr;
    const XmlNode* max = common ? common->child(QStringLiteral("MaxUnitID")) : nullptr;
    return max ? max->text.trimmed().toULongLong() : 0;
}

// Every ID attribute of every XML file, with how often it occurs.
std::map<QString, int> idsOf(const ZipDump& dump)
{
    std::map<QString, int> ids;
    for (const auto& [name, root] : dump.xml) {
        root.walk([&](const XmlNode& node) {
            // Only the attribute named exactly ID is counted. References such as ResourceID and
            // PageID have other names, so pointing at an object does not count as using its ID a
            // second time.
            if (node.attrs.contains(QStringLiteral("ID")))
                ++ids[node.attrs.value(QStringLiteral("ID"))];
        });
    }
    return ids;
}

// The text with every match of pattern removed for which drop(match) holds.
QString without(const QString& text, const QRegularExpression& pattern,
    const std::function<bool(const QRegularExpressionMatch&)>& drop)
{
    QString out;
    // Marks the end of the last match dropped. A match that is kept is not copied at once; it goes
    // out with the next slice or the tail. With text "aXbYc", pattern [XY] and only Y dropped, X
    // is passed over, the slice "aXb" is copied, at becomes 4 and the tail "c" gives "aXbc".
    qsizetype at = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!drop(match))
            continue;
        out += text.mid(at, match.capturedStart() - at);
        at = match.capturedEnd();
    }
    return out + text.mid(at);
}

// What an existing file was before the stamp: its new bytes with the parts a
// stamp adds taken out again.
QString undone(const QString& kind, const QString& text, quint64 oldMax, const ZipDump& before, const QString& folder,
    bool hadChild)
{
    // In both patterns that use this test, group 1 is the namespace prefix and group 2 the ID. IDs
    // are handed out above the old maximum, so with oldMax 7 an element with ID 6 stays and one
    // with ID 9 is taken out.
    const auto newId = [&](const QRegularExpressionMatch& m) { return m.captured(2).toULongLong() > oldMax; };
    const auto all = [](const QRegularExpressionMatch&) { return true; };
    // (?s) lets the dot cross line breaks, and the lazy .*? stops at the first closing tag with
    // the same prefix, so one match never swallows the next annotation. The image object inside
    // goes out together with its Annot.
    if (kind == QLatin1String("PageAnnot"))
        return without(
            text, QRegularExpression(QStringLiteral("(?s)<(\\w+:)?Annot ID=\"(\\d+)\".*?</\\1Annot>")), newId);
    if (kind == QLatin1String("Res")) {
        QString back = without(text,
            QRegularExpression(QStringLiteral("(?s)<(\\w+:)?MultiMedia ID=\"(\\d+)\".*?</\\1MultiMedia>")), newId);
        // The list element is removed only if the stamp had to create it. This has to come after
        // the MultiMedia entries are cut, since the pattern matches nothing but an opening tag
        // directly followed by its closing tag.
        if (!hadChild)
            back = without(back, QRegularExpression(QStringLiteral("<(\\w+:)?MultiMedias></\\1MultiMedias>")), all);
        return back;
    }
    // Page entries have no ID of their own, only the PageID they refer to, so the number test
    // cannot tell old from new. An entry counts as added when its FileLoc, resolved against the
    // folder of the list, leads to a file the old package did not have.
    if (kind == QLatin1String("Annotations")) {
        return without(text,
            QRegularExpression(
                QStringLiteral("<(\\w+:)?Page PageID=\"[^\"]*\"><\\1FileLoc>([^<]*)</\\1FileLoc></\\1Page>")),
            [&](const QRegularExpressionMatch& m) { return !before.data.contains(resolved(folder, m.captured(2))); });
    }
    return text;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. stamps() and
// stampTwice() go through stampAndCheck(), which takes the additions out again and compares the
// rest with the old bytes. The hand-made documents are compared with the exact bytes expected, and
// refused() checks that a failed call leaves the package and the document as they were.
class TestOfdStampAnnotations : public QObject {
    Q_OBJECT

private:
    // Stamps pictures (page index, which picture) on a package and checks
    // the result against the package before, as Python reads both.
    void stampAndCheck(const QByteArray& zip, const QList<int>& pages, const QList<int>& pictureOf);

private slots:
    void stamps_data();
    void stamps();
    void selfClosingElementsAndAnotherPrefix_data();
    void selfClosingElementsAndAnotherPrefix();
    void stampTwice();
    void refused_data();
    void refused();
};

// The two lists run in parallel: entry i puts png(pictureOf[i]) on page pages[i], counted from 0.
// A failing QVERIFY or QCOMPARE returns from this helper only, so a caller with further steps must
// ask QTest::currentTestFailed() before it goes on.
void TestOfdStampAnnotations::stampAndCheck(const QByteArray& zip, const QList<int>& pages, const QList<int>& pictureOf)
{
    Loaded loaded = load(zip);
    QVERIFY(loaded.package);
    // Copied before the call, because addStampAnnotations() updates loaded.document in place.
    const OfdDocument before = loaded.document;
    std::vector<PagePicture> pictures;
    std::set<int> distinct;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The box moves with the index, to (10, 20) for the first picture and (17, 23) for the
        // second, so that two stamps on one page can be told apart by their Boundary further down.
        const QRectF box(10 + 7 * i, 20 + 3 * i, 40.5, 30.25);
        pictures.push_back({ pages[i], box, png(pictureOf[i]) });
        distinct.insert(pictureOf[i]);
    }
    const QString error = addStampAnnotations(*loaded.package, loaded.document, pictures, QStringLiteral("test.ofd"));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Taken from the bytes passed in, not from the opened package, so the old state does not
    // depend on what the package object has done since.
    const ZipDump old = dumpZip(zip);
    const ZipDump now = dumpZip(loaded.package->write());
    QVERIFY2(old.error.isEmpty() && now.error.isEmpty(), qPrintable(old.error + now.error));
    QVERIFY2(now.badCrc.isEmpty(), qPrintable(now.badCrc));
    QVERIFY2(now.badXml.isEmpty(), qPrintable(now.badXml.keys().join(QLatin1Char(' '))));

    // MaxUnitID rose by exactly the IDs taken, and those are new everywhere.
    const QString docPath = before.documentPath;
    const quint64 oldMax = maxUnitIdOf(old, docPath);
    const quint64 newMax = maxUnitIdOf(now, docPath);
    // A distinct picture takes one ID for its MultiMedia entry, and each placement takes two, for
    // the Annot and its ImageObject. Three placements of two pictures make 2 + 2 * 3 = 8.
    QCOMPARE(newMax, oldMax + distinct.size() + 2 * pictures.size());
    QCOMPARE(loaded.document.maxUnitId, newMax);
    const std::map<QString, int> oldIds = idsOf(old);
    const std::map<QString, int> newIds = idsOf(now);
    quint64 added = 0;
    for (const auto& [id, count] : newIds) {
        const auto was = oldIds.find(id);
        const int wasCount = was == oldIds.end() ? 0 : was->second;
        // An ID that a sample already used several times is accepted as long as its count stays
        // the same. A count that did change must have gone from 0 to 1.
        if (count == wasCount)
            continue;
        QVERIFY2(wasCount == 0 && count == 1, qPrintable(QStringLiteral("ID %1 used %2 times").arg(id).arg(count)));
        QVERIFY2(id.toULongLong() > oldMax && id.toULongLong() <= newMax, qPrintable(id));
        ++added;
    }
    // The added IDs lie above oldMax and not beyond newMax, and each was counted once, so equality
    // here means that no number was reserved and then left unused.
    QCOMPARE(added, newMax - oldMax);

    // The files that were there are unchanged, or only extended.
    const XmlNode* oldDocRoot = old.root(docPath);
    QVERIFY(oldDocRoot);
    const XmlNode* oldCommon = oldDocRoot->child(QStringLiteral("CommonData"));
    for (const QString& name : old.names) {
        QVERIFY2(now.data.contains(name), qPrintable(name));
        if (now.data.value(name) == old.data.value(name))
            continue;
        // A file whose bytes changed must be one the old dump has as parsed XML. A changed picture
        // or other binary file has no root and fails here.
        const XmlNode* oldRoot = old.root(name);
        QVERIFY2(oldRoot, qPrintable(QStringLiteral("%1 changed").arg(name)));
        const QString kind = oldRoot->name;
        const QString text = QString::fromUtf8(now.data.value(name));
        QString back;
        if (kind == QLatin1String("Document")) {
            QCOMPARE(name, docPath);
            back = text;
            // The pattern starts at the local name and so fits whatever prefix the document uses.
            // In the replacement the old number directly follows the back-reference, as in \14 for
            // 4. Qt reads two digits as one reference only if the pattern has that many groups;
            // with two groups this is group 1 and then the digit 4.
            back.replace(QRegularExpression(QStringLiteral("(MaxUnitID>)%1(<)").arg(newMax)),
                QStringLiteral("\\1%1\\2").arg(oldMax));
            const auto all = [](const QRegularExpressionMatch&) { return true; };
            // A reference is cut only if the document had none before. The cut takes the element
            // alone, so a line break or indent added along with it would show up as a difference
            // in the final comparison.
            if (!oldCommon->child(QStringLiteral("DocumentRes")))
                back = without(
                    back, QRegularExpression(QStringLiteral("<(\\w+:)?DocumentRes>[^<]*</\\1DocumentRes>")), all);
            if (!oldDocRoot->child(QStringLiteral("Annotations")))
                back = without(
                    back, QRegularExpression(QStringLiteral("<(\\w+:)?Annotations>[^<]*</\\1Annotations>")), all);
        } else {
            // These three kinds and Document.xml are the only files a stamp may touch; a changed
            // page or other part fails here with its name.
            QVERIFY2(kind == QLatin1String("PageAnnot") || kind == QLatin1String("Res")
                    || kind == QLatin1String("Annotations"),
                qPrintable(QStringLiteral("%1 changed").arg(name)));
            back = undone(
                kind, text, oldMax, old, folderOfName(name), oldRoot->child(QStringLiteral("MultiMedias")) != nullptr);
        }
        QCOMPARE(back, QString::fromUtf8(old.data.value(name)));
    }

    // New files: the pictures as given, and XML in our namespace.
    std::set<QByteArray> given;
    for (const PagePicture& picture : pictures)
        given.insert(picture.png);
    std::set<QByteArray> stored;
    for (const QString& name : now.names) {
        if (old.data.contains(name))
            continue;
        if (name.endsWith(QLatin1String(".png"))) {
            QVERIFY2(given.count(now.data.value(name)) == 1, qPrintable(name));
            // insert() reports false when another new file already held the same bytes, so a
            // picture placed several times in one call must be stored once.
            QVERIFY2(stored.insert(now.data.value(name)).second, qPrintable(name + QStringLiteral(" stored twice")));
            continue;
        }
        const XmlNode* root = now.root(name);
        QVERIFY2(root, qPrintable(name));
        QVERIFY2(now.data.value(name).contains("xmlns:ofd=\"http://www.ofdspec.org/2016\""), qPrintable(name));
        // A QCOMPARE that fails in the lambda leaves only the lambda. The failure is still
        // recorded for the test, while the walk and the checks after it carry on.
        root->walk([&](const XmlNode& node) { QCOMPARE(node.ns, kOfdNs); });
    }
    // The loop has shown that each stored picture was given; equality adds that none of the given
    // ones is missing.
    QCOMPARE(stored, given);

    // Each picture reachable as a reader finds it: Document.xml, the page's
    // annotations, the appearance, its resource and the picture's bytes.
    const XmlNode* docRoot = now.root(docPath);
    QVERIFY(docRoot);
    const QString docFolder = folderOfName(docPath);
    const XmlNode* annotationsRef = docRoot->child(QStringLiteral("Annotations"));
    const XmlNode* resRef = docRoot->child(QStringLiteral("CommonData"))->child(QStringLiteral("DocumentRes"));
    QVERIFY(annotationsRef && resRef);
    QCOMPARE(annotationsRef->ns, kOfdNs);
    QCOMPARE(resRef->ns, kOfdNs);
    const QString annotationsPath = resolved(docFolder, annotationsRef->text);
    const QString resPath = resolved(docFolder, resRef->text);
    // The document in memory has to name the same files as the written Document.xml. A path that
    // was never set turns into an empty string and fails the comparison.
    QCOMPARE(loaded.document.annotationsPath.value_or(QString()), annotationsPath);
    QCOMPARE(loaded.document.documentResPath.value_or(QString()), resPath);
    const XmlNode* annotations = now.root(annotationsPath);
    const XmlNode* res = now.root(resPath);
    QVERIFY(annotations && res);
    // MediaFile is relative to BaseLoc, which is itself relative to the resource file; without
    // BaseLoc the folder of the resource file counts. In the hand-made document below, BaseLoc
    // "Res" in Doc_0/DocumentRes.xml puts stamp_0.png at Doc_0/Res/stamp_0.png.
    const QString mediaFolder = res->attrs.contains(QStringLiteral("BaseLoc"))
        ? resolved(folderOfName(resPath), res->attrs.value(QStringLiteral("BaseLoc"))) + QLatin1Char('/')
        : folderOfName(resPath);
    // Annotation lists name a page by its ID, while PagePicture holds an index from 0. The order
    // of the Page elements in Document.xml links the two.
    const std::vector<const XmlNode*> pageRefs
        = docRoot->child(QStringLiteral("Pages"))->childrenNamed(QStringLiteral("Page"));
    // Holds the annotations already matched to a picture, as file path plus ID, so that one
    // annotation cannot answer for two pictures.
    std::set<QString> seenAnnots;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const PagePicture& picture = pictures[i];
        const QString pageId = pageRefs.at(std::size_t(picture.pageIndex))->attrs.value(QStringLiteral("ID"));
        QString annotPath;
        for (const XmlNode* entry : annotations->childrenNamed(QStringLiteral("Page"))) {
            if (entry->attrs.value(QStringLiteral("PageID")) == pageId) {
                QCOMPARE(entry->ns, kOfdNs);
                annotPath = resolved(folderOfName(annotationsPath), entry->child(QStringLiteral("FileLoc"))->text);
                break;
            }
        }
        const XmlNode* pageAnnot = now.root(annotPath);
        QVERIFY2(pageAnnot, qPrintable(QStringLiteral("page %1: no annotation file").arg(picture.pageIndex)));
        const XmlNode* found = nullptr;
        for (const XmlNode* annot : pageAnnot->childrenNamed(QStringLiteral("Annot"))) {
            const XmlNode* appearance = annot->child(QStringLiteral("Appearance"));
            const auto box = appearance ? boxOf(appearance->attrs.value(QStringLiteral("Boundary"))) : std::nullopt;
            // The insert has to stay last in this condition. Run earlier, it would mark
            // annotations as used whose type or box did not match, and a later picture could no
            // longer find its own.
            if (annot->attrs.value(QStringLiteral("Type")) == QLatin1String("Stamp") && box
                && near(*box, picture.boundaryMm)
                && seenAnnots.insert(annotPath + annot->attrs.value(QStringLiteral("ID"))).second) {
                found = annot;
                break;
            }
        }
        QVERIFY2(found, qPrintable(QStringLiteral("picture %1 has no annotation").arg(i)));
        QCOMPARE(found->ns, kOfdNs);
        QCOMPARE(found->attrs.value(QStringLiteral("Creator")), QStringLiteral("chopmark"));
        const QString date = found->attrs.value(QStringLiteral("LastModDate"));
        // Qt's ISO parsing also takes a date with a time behind it, so the length of 10 is what
        // holds the value to yyyy-MM-dd.
        QVERIFY2(QDate::fromString(date, Qt::ISODate).isValid() && date.size() == 10, qPrintable(date));
        const XmlNode* image = found->child(QStringLiteral("Appearance"))->child(QStringLiteral("ImageObject"));
        QVERIFY(image);
        const auto imageBox = boxOf(image->attrs.value(QStringLiteral("Boundary")));
        // The image's box is relative to the appearance, which already carries the position on the
        // page. It therefore starts at 0,0 and repeats only the size.
        QVERIFY(imageBox && near(*imageBox, QRectF(0, 0, picture.boundaryMm.width(), picture.boundaryMm.height())));
        // The matrix is expected to scale and nothing else: width first, height fourth and zeros
        // elsewhere, so "40.5 0 0 30.25 0 0" for the boxes used here.
        const QStringList ctm = image->attrs.value(QStringLiteral("CTM")).split(QLatin1Char(' '));
        QCOMPARE(ctm.size(), 6);
        QCOMPARE(ctm[0].toDouble(), picture.boundaryMm.width());
        QCOMPARE(ctm[3].toDouble(), picture.boundaryMm.height());
        QCOMPARE(ctm[1].toDouble() + ctm[2].toDouble() + ctm[4].toDouble() + ctm[5].toDouble(), 0.0);
        const QString resourceId = image->attrs.value(QStringLiteral("ResourceID"));
        const XmlNode* media = nullptr;
        const XmlNode* multiMedias = res->child(QStringLiteral("MultiMedias"));
        QVERIFY(multiMedias);
        for (const XmlNode* candidate : multiMedias->childrenNamed(QStringLiteral("MultiMedia"))) {
            if (candidate->attrs.value(QStringLiteral("ID")) == resourceId)
                media = candidate;
        }
        QVERIFY2(media, qPrintable(resourceId));
        QCOMPARE(media->ns, kOfdNs);
        QCOMPARE(media->attrs.value(QStringLiteral("Type")), QStringLiteral("Image"));
        const QString file = resolved(mediaFolder, media->child(QStringLiteral("MediaFile"))->text);
        // The picture has to lie inside the document's own folder, whatever BaseLoc says, before
        // its bytes are compared.
        QVERIFY2(file.startsWith(docFolder), qPrintable(file));
        QCOMPARE(now.data.value(file), picture.png);
    }

    // And our own reader agrees with what was reported.
    Loaded again = load(loaded.package->write());
    QVERIFY(again.package);
    QCOMPARE(again.document.maxUnitId, newMax);
    QCOMPARE(again.document.annotationsPath, loaded.document.annotationsPath);
    QCOMPARE(again.document.documentResPath, loaded.document.documentResPath);
}

// pages and pictureOf must have the same length in every row, because stampAndCheck() counts up to
// the size of the first and indexes the second with it.
void TestOfdStampAnnotations::stamps_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QList<int>>("pictureOf");
    QTest::newRow("nothing there before") << QStringLiteral("helloworld.ofd") << QList<int> { 0 } << QList<int> { 0 };
    QTest::newRow("three pages, one picture twice")
        << QStringLiteral("Page5.ofd") << QList<int> { 0, 2, 4 } << QList<int> { 0, 1, 0 };
    // Both stamps share one PageAnnot file, so the second has to be added beside the first instead
    // of replacing it.
    QTest::newRow("two pictures on one page")
        << QStringLiteral("VPage7.ofd") << QList<int> { 3, 3 } << QList<int> { 0, 1 };
    QTest::newRow("MaxUnitID written first")
        << QStringLiteral("multiKeywordInTextCode.ofd") << QList<int> { 0 } << QList<int> { 1 };
    // Annotation files already listed (one by an absolute FileLoc), one page
    // without, resources with pictures of their own, tab-indented Document.xml.
    QTest::newRow("annotations and resources already there")
        << QStringLiteral("ano.ofd") << QList<int> { 0, 2, 1 } << QList<int> { 0, 0, 1 };
}

void TestOfdStampAnnotations::stamps()
{
    QFETCH(QString, sample);
    QFETCH(QList<int>, pages);
    QFETCH(QList<int>, pictureOf);
    const QByteArray zip = readSample(sample);
    QVERIFY(!zip.isEmpty());
    stampAndCheck(zip, pages, pictureOf);
}

void TestOfdStampAnnotations::selfClosingElementsAndAnotherPrefix_data()
{
    // A hand-made document: prefix "x", a comment and a blank line before the
    // root, empty resource and annotation lists written as self-closing tags.
    const QByteArray documentXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- by hand -->\n\n"
                                   "<x:Document xmlns:x=\"http://www.ofdspec.org/2016\">\n"
                                   "  <x:CommonData>\n"
                                   "    <x:MaxUnitID>40</x:MaxUnitID>\n"
                                   "    <x:PageArea><x:PhysicalBox>0 0 210 297</x:PhysicalBox></x:PageArea>\n"
                                   "    <x:PublicRes>PublicRes.xml</x:PublicRes>\n"
                                   "    <x:DocumentRes>DocumentRes.xml</x:DocumentRes>\n"
                                   "  </x:CommonData>\n"
                                   "  <x:Pages>\n"
                                   "    <x:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>\n"
                                   "  </x:Pages>\n"
                                   "  <x:Annotations>Annots/Annotations.xml</x:Annotations>\n"
                                   "</x:Document>\n";
    // Spliced into the root tags below. In the rows + binds tighter than <<, so each chain of +
    // makes up a single column.
    const QByteArray ns = "xmlns:x=\"http://www.ofdspec.org/2016\"";
    QTest::addColumn<QByteArray>("documentXml");
    QTest::addColumn<QByteArray>("resXml");
    QTest::addColumn<QByteArray>("annotationsXml");
    // Left empty, the file is not put into the package at all.
    QTest::addColumn<QByteArray>("pageAnnotXml"); // Annots/Page_0/Annotation.xml, when there is one
    QTest::addColumn<QByteArray>("resAfter");
    QTest::addColumn<QByteArray>("annotationsAfter");
    // Left empty, the annotation file is a new one and is checked for a few traits instead of byte
    // for byte.
    QTest::addColumn<QByteArray>("pageAnnotAfter"); // %DATE% for the day

    // MaxUnitID is 40 in the document, so the picture takes 41, the annotation 42 and its image
    // object 43. The box of 30 by 40 at (10, 20) gives the Boundary and the two scale factors of
    // the CTM.
    const QByteArray annot = "<x:Annot ID=\"42\" Type=\"Stamp\" Creator=\"chopmark\" LastModDate=\"%DATE%\">"
                             "<x:Appearance Boundary=\"10 20 30 40\"><x:ImageObject ID=\"43\" ResourceID=\"41\" "
                             "Boundary=\"0 0 30 40\" CTM=\"30 0 0 40 0 0\"/></x:Appearance></x:Annot>";
    const QByteArray media
        = "<x:MultiMedia ID=\"41\" Type=\"Image\"><x:MediaFile>stamp_0.png</x:MediaFile></x:MultiMedia>";
    // The self-closing MultiMedias and Annotations tags have to open up into a pair to take a
    // child, keeping their prefix, attributes and any XML declaration. Page 1 has no annotation
    // file yet, so an entry for it is added to the list.
    QTest::newRow("empty lists") << documentXml << "<x:Res " + ns + " BaseLoc=\"Res\"><x:MultiMedias/></x:Res>"
                                 << "<?xml version=\"1.0\"?><x:Annotations " + ns + "/>" << QByteArray()
                                 << "<x:Res " + ns + " BaseLoc=\"Res\"><x:MultiMedias>" + media
            + "</x:MultiMedias></x:Res>"
                                 << "<?xml version=\"1.0\"?><x:Annotations " + ns
            + "><x:Page PageID=\"1\"><x:FileLoc>Page_0/Annotation.xml</x:FileLoc></x:Page></x:Annotations>"
                                 << QByteArray();
    // Here the roots themselves are self-closing, with a space before the slash that must survive
    // in the opened tag. The resource file also lacks MultiMedias, which is created with the
    // prefix x. The page is already listed, so the annotation list must come out unchanged.
    QTest::newRow("empty files") << documentXml << "<x:Res " + ns + " BaseLoc=\"Res\" />"
                                 << "<x:Annotations " + ns
            + "><x:Page PageID=\"1\"><x:FileLoc>Page_0/Annotation.xml</x:FileLoc></x:Page></x:Annotations>"
                                 << "<x:PageAnnot " + ns + " />"
                                 << "<x:Res " + ns + " BaseLoc=\"Res\" ><x:MultiMedias>" + media
            + "</x:MultiMedias></x:Res>"
                                 << "<x:Annotations " + ns
            + "><x:Page PageID=\"1\"><x:FileLoc>Page_0/Annotation.xml</x:FileLoc></x:Page></x:Annotations>"
                                 << "<x:PageAnnot " + ns + " >" + annot + "</x:PageAnnot>";
}

void TestOfdStampAnnotations::selfClosingElementsAndAnotherPrefix()
{
    QFETCH(QByteArray, documentXml);
    QFETCH(QByteArray, resXml);
    QFETCH(QByteArray, annotationsXml);
    QFETCH(QByteArray, pageAnnotXml);
    QFETCH(QByteArray, resAfter);
    QFETCH(QByteArray, annotationsAfter);
    QFETCH(QByteArray, pageAnnotAfter);

    // The sample serves as a carrier: it supplies the parts the fixture does not write, while the
    // files put below take their places under Doc_0.
    auto opened = Package::open(readSample(QStringLiteral("helloworld.ofd")), QStringLiteral("helloworld.ofd"));
    QVERIFY(opened.package);
    Package& package = *opened.package;
    package.put(QStringLiteral("Doc_0/Document.xml"), documentXml);
    package.put(QStringLiteral("Doc_0/DocumentRes.xml"), resXml);
    package.put(QStringLiteral("Doc_0/Annots/Annotations.xml"), annotationsXml);
    if (!pageAnnotXml.isEmpty())
        package.put(QStringLiteral("Doc_0/Annots/Page_0/Annotation.xml"), pageAnnotXml);
    // Written out and loaded again, so that the document handed to the stamp code is read from the
    // hand-made XML and not from the sample's.
    const QByteArray fixture = package.write();

    Loaded loaded = load(fixture);
    QVERIFY(loaded.package);
    // The day is taken in UTC on both sides of the call. If midnight passes in between, the stamp
    // may carry either date, and both are accepted below.
    const QString dayBefore = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    const QString error = addStampAnnotations(*loaded.package, loaded.document,
        { PagePicture { 0, QRectF(10, 20, 30, 40), png(7) } }, QStringLiteral("fixture.ofd"));
    const QString dayAfter = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const ZipDump now = dumpZip(loaded.package->write());
    QVERIFY2(now.error.isEmpty(), qPrintable(now.error));
    QVERIFY2(now.badXml.isEmpty(), qPrintable(now.badXml.keys().join(QLatin1Char(' '))));

    QByteArray documentAfter = documentXml;
    // Both references exist already, so the number is all that may change. The comment, the blank
    // line and the indentation must come through untouched, and 40 becomes 43 for the three IDs
    // taken.
    documentAfter.replace("<x:MaxUnitID>40<", "<x:MaxUnitID>43<");
    QCOMPARE(now.data.value(QStringLiteral("Doc_0/Document.xml")), documentAfter);
    QCOMPARE(now.data.value(QStringLiteral("Doc_0/DocumentRes.xml")), resAfter);
    QCOMPARE(now.data.value(QStringLiteral("Doc_0/Annots/Annotations.xml")), annotationsAfter);
    QCOMPARE(now.data.value(QStringLiteral("Doc_0/Res/stamp_0.png")), png(7));
    const QByteArray pageAnnot = now.data.value(QStringLiteral("Doc_0/Annots/Page_0/Annotation.xml"));
    if (!pageAnnotAfter.isEmpty()) {
        QByteArray expected = pageAnnotAfter;
        QByteArray other = pageAnnotAfter;
        expected.replace("%DATE%", dayBefore.toLatin1());
        other.replace("%DATE%", dayAfter.toLatin1());
        QVERIFY2(pageAnnot == expected || pageAnnot == other, pageAnnot.constData());
    } else {
        // A new file: ours, in the "ofd" prefix.
        const XmlNode* root = now.root(QStringLiteral("Doc_0/Annots/Page_0/Annotation.xml"));
        QVERIFY(root);
        QCOMPARE(root->name, QStringLiteral("PageAnnot"));
        QVERIFY(pageAnnot.contains("<ofd:Annot ID=\"42\""));
        QVERIFY(pageAnnot.contains("ResourceID=\"41\""));
    }
}

void TestOfdStampAnnotations::stampTwice()
{
    // The second stamp extends the files the first one made.
    Loaded loaded = load(readSample(QStringLiteral("helloworld.ofd")));
    QVERIFY(loaded.package);
    QString error = addStampAnnotations(
        *loaded.package, loaded.document, { PagePicture { 0, QRectF(1, 2, 3, 4), png(1) } }, QStringLiteral("h.ofd"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray once = loaded.package->write();
    // One picture on one page takes three IDs, so the sample started at 4.
    QCOMPARE(loaded.document.maxUnitId, quint64(7));
    // png(1) is already in the package from the first stamp, yet the helper expects it among the
    // new files as well: equal pictures share a file within one call, not with what an earlier
    // call stored. The helper loads its own package from these bytes, so once can be used again
    // below.
    stampAndCheck(once, { 0, 0 }, { 2, 1 });
    // A failed check inside the helper returns only to this point; without this test the steps
    // below would run on after it.
    if (QTest::currentTestFailed())
        return;
    Loaded again = load(once);
    QVERIFY(again.package);
    error = addStampAnnotations(
        *again.package, again.document, { PagePicture { 0, QRectF(5, 6, 7, 8), png(2) } }, QStringLiteral("h.ofd"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const ZipDump now = dumpZip(again.package->write());
    const XmlNode* doc = now.root(QStringLiteral("Doc_0/Document.xml"));
    QVERIFY(doc);
    // The second stamp must reuse the references and the page entry the first one wrote, so each
    // may occur only once while the number of annotations grows to two.
    QCOMPARE(doc->childrenNamed(QStringLiteral("Annotations")).size(), std::size_t(1));
    QCOMPARE(
        doc->child(QStringLiteral("CommonData"))->childrenNamed(QStringLiteral("DocumentRes")).size(), std::size_t(1));
    const XmlNode* annotations = now.root(again.document.annotationsPath.value_or(QString()));
    QVERIFY(annotations);
    QCOMPARE(annotations->childrenNamed(QStringLiteral("Page")).size(), std::size_t(1));
    int annots = 0;
    for (const auto& [name, root] : now.xml) {
        if (root.name == QLatin1String("PageAnnot"))
            annots += int(root.childrenNamed(QStringLiteral("Annot")).size());
    }
    QCOMPARE(annots, 2);
    // Starting from 7, the picture, its annotation and its image object take 8, 9 and 10.
    QCOMPARE(again.document.maxUnitId, quint64(7 + 3));
}

// Each row describes the second picture of a call whose first one is good, apart from the signed
// samples, where the package itself is the reason to refuse.
void TestOfdStampAnnotations::refused_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QByteArray>("picture");
    const QRectF box(10, 10, 40, 40);
    QTest::newRow("signed: a stamp would break the signature") << QStringLiteral("n.ofd") << 0 << box << png(1);
    QTest::newRow("signed twice") << QStringLiteral("keyword.ofd") << 0 << box << png(1);
    // The sample has a single page, so index 1 is the first one past the end.
    QTest::newRow("no such page") << QStringLiteral("helloworld.ofd") << 1 << box << png(1);
    QTest::newRow("negative page") << QStringLiteral("Page5.ofd") << -1 << box << png(1);
    QTest::newRow("not a PNG") << QStringLiteral("helloworld.ofd") << 0 << box << QByteArray("GIF89a....");
    QTest::newRow("no width") << QStringLiteral("helloworld.ofd") << 0 << QRectF(10, 10, 0, 40) << png(1);
    // Width and height are fine here and only x is NaN. Comparisons with NaN are false, so a test
    // for a positive size alone would let this box through.
    QTest::newRow("not a number") << QStringLiteral("helloworld.ofd") << 0 << QRectF(std::nan(""), 10, 30, 40)
                                  << png(1);
}

void TestOfdStampAnnotations::refused()
{
    QFETCH(QString, sample);
    QFETCH(int, page);
    QFETCH(QRectF, box);
    QFETCH(QByteArray, picture);
    Loaded loaded = load(readSample(sample));
    QVERIFY(loaded.package);
    // The state before the call, kept to show that a refusal leaves no trace.
    const quint64 maxUnitId = loaded.document.maxUnitId;
    const QStringList names = loaded.package->names();
    // A good picture first: nothing of it may be left behind either.
    const QString error = addStampAnnotations(*loaded.package, loaded.document,
        { PagePicture { 0, QRectF(1, 1, 20, 20), png(0) }, PagePicture { page, box, picture } }, sample);
    QVERIFY(!error.isEmpty());
    // The message has to contain the name passed as the last argument, so that a user can tell
    // which file was refused.
    QVERIFY2(error.contains(sample), qPrintable(error));
    // Equal names rule out added or removed files, changed() rules out rewritten ones, and the
    // maximum ID shows that no numbers were used up for the good picture.
    QCOMPARE(loaded.package->names(), names);
    for (const QString& name : names)
        QVERIFY2(!loaded.package->changed(name), qPrintable(name));
    QCOMPARE(loaded.document.maxUnitId, maxUnitId);
}

// Runs on QCoreApplication, so no display is needed. The moc file has to be included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOfdStampAnnotations)
#include "tst_ofd_stamp_annotations.moc"
