// The XML reader: what it refuses, the byte offsets that files are
// spliced at, the two namespaces, and the small value parsers.
#include "ofd_xml.h"

#include <QtTest>

using namespace chopmark::ofd;

namespace {

// Every element of the tree, depth first.
void collect(const XmlElement& element, std::vector<const XmlElement*>& into)
{
    // Pushing before the recursion puts a parent ahead of its children. The pointers reach into
    // the tree itself, so they hold only while the XmlRead that owns it lives.
    into.push_back(&element);
    for (const XmlElement& child : element.children)
        collect(child, into);
}

// The root counts as level 1: nested(2) is one element inside another, and nested(kDeepestXml)
// sits exactly on the limit.
QByteArray nested(int depth)
{
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table for its
// namesake, which then runs once per row and fetches the columns by name, so names and types must
// agree in both.
class TestOfdXml : public QObject {
    Q_OBJECT

private slots:
    void refused_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // A fragment the error must contain, so that a row passes only when the input was refused
        // for the right reason.
        QTest::addColumn<QString>("why");
        QTest::newRow("DOCTYPE with an entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"yyyy\">]><a>&x;</a>") << "DOCTYPE";
        QTest::newRow("DOCTYPE alone") << QByteArray("<!DOCTYPE a><a/>") << "DOCTYPE";
        QTest::newRow("external DOCTYPE") << QByteArray("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>") << "DOCTYPE";
        // Expanded, c would be four b, each four a of four letters: 4 x 4 x 4 = 64 characters.
        // That is harmless in size, so the row tests that the DOCTYPE is refused, not that some
        // memory limit is hit.
        QTest::newRow("billion laughs") << QByteArray(
            "<!DOCTYPE l [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;\">]>"
            "<l>&c;</l>") << "DOCTYPE";
        // XML itself defines only lt, gt, amp, apos and quot. Names known from HTML need a
        // declaration, and the error has to quote the one that lacks it.
        QTest::newRow("undeclared entity") << QByteArray("<a>&nbsp;</a>") << "nbsp";
        QTest::newRow("undeclared entity in attribute") << QByteArray("<a x=\"&copy;\"/>") << "copy";
        // One level past the limit. The error must state the limit, and deepestAllowedIsRead
        // covers the other side of the boundary.
        QTest::newRow("too deep") << nested(kDeepestXml + 1) << QString::number(kDeepestXml);
        QTest::newRow("not well formed") << QByteArray("<a><b></a></b>") << "XML";
        QTest::newRow("two roots") << QByteArray("<a/><b/>") << "XML";
        QTest::newRow("no element") << QByteArray("<?xml version=\"1.0\"?>") << "XML";
        QTest::newRow("empty") << QByteArray() << "XML";
        // The byte D6 opens a two-byte UTF-8 sequence, but D0 is not a continuation byte, so
        // decoding fails at once.
        QTest::newRow("not UTF-8") << QByteArray("<a>\xd6\xd0\xce\xc4</a>") << "UTF-8";
        // The length is given because the zero bytes would otherwise end the literal: two bytes of
        // byte order mark and four characters of two bytes make 10.
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0a\0/\0>\0", 10) << "XML";
    }
    void refused()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, why);
        const XmlRead read = readXml(xml, QStringLiteral("Doc_0/Document.xml"));
        QVERIFY(!read.root);
        QVERIFY2(read.error.contains(QStringLiteral("Doc_0/Document.xml")), qPrintable(read.error));
        // The comparison is case-sensitive, so the lower-case ending of the path cannot satisfy a
        // row that expects "XML"; the message has to say it.
        QVERIFY2(read.error.contains(why), qPrintable(read.error));
        QVERIFY(!read.error.contains(QLatin1Char('\n')));
    }

    void deepestAllowedIsRead()
    {
        const XmlRead read = readXml(nested(kDeepestXml), QStringLiteral("deep.xml"));
        QVERIFY2(read.root, qPrintable(read.error));
        // Starts at 1 for the root, then follows the first child down. That visits everything,
        // since nested gives each element at most one child.
        int depth = 1;
        for (const XmlElement* at = &*read.root; !at->children.empty(); at = &at->children.front())
            ++depth;
        QCOMPARE(depth, kDeepestXml);
    }

    // Decimal 20013 is hexadecimal 4E2D, so both reference forms must give the same character, and
    // 1F600 must become a surrogate pair. Inside CDATA nothing is decoded: the tag and the
    // reference there stay as plain characters and make no child.
    void predefinedAndCharacterReferences()
    {
        const XmlRead read = readXml(
            "<a t=\"&lt;&amp;&#x4E2D;&quot;\">&lt;&gt;&amp;&apos;&quot;&#20013;&#x1F600;<![CDATA[<b>&amp;]]></a>",
            QStringLiteral("x.xml"));
        QVERIFY2(read.root, qPrintable(read.error));
        QCOMPARE(read.root->attribute(u"t").value_or(QString()), QStringLiteral("<&中\""));
        QCOMPARE(read.root->text, QStringLiteral("<>&'\"中\U0001F600<b>&amp;"));
        QVERIFY(read.root->children.empty());
    }

    void byteOffsets_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // Chinese (three bytes each), a character past the BMP (four bytes,
        // two UTF-16 units), and the places a "<" or ">" does not start or
        // end a tag: a comment, CDATA, an attribute value, text.
        const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!-- 注释 <ofd:Fake> -->\n"
                                "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\">"
                                "<ofd:TextCode X=\"1\" 名=\"a>b\">你好，𠀀世界 a&gt;b</ofd:TextCode>"
                                "<ofd:Layer ID=\"中\"/>"
                                "<ofd:Note><![CDATA[<ofd:No>印章</ofd:No>]]>文字</ofd:Note>"
                                "<ofd:Empty></ofd:Empty>"
                                "<?pi 处理 <x> ?>"
                                "<ofd:Last\n  ID='2' >尾</ofd:Last >"
                                "</ofd:Page>\n";
        QTest::newRow("UTF-8") << body;
        // The mark is part of the file, so every offset must come out three bytes higher than in
        // the first row.
        QTest::newRow("with a BOM") << QByteArray("\xEF\xBB\xBF") + body;
        // XML parsers hand a CRLF on as a single line feed. Offsets counted from parsed characters
        // would fall one byte short for each line end passed, two of them before the root. The
        // copy is needed because replace changes its array in place.
        QTest::newRow("CRLF") << QByteArray(body).replace("\n", "\r\n");
    }
    // The offsets are looked up in the bytes here by the tags' own text,
    // not worked out the way the reader does.
    void byteOffsets()
    {
        QFETCH(QByteArray, xml);
        const XmlRead read = readXml(xml, QStringLiteral("Content.xml"));
        QVERIFY2(read.root, qPrintable(read.error));
        std::vector<const XmlElement*> all;
        collect(*read.root, all);
        // Page and its five children. The tag-like text in the comment, the CDATA section and the
        // processing instruction must not be counted.
        QCOMPARE(all.size(), std::size_t(6));
        struct Expected {
            const char* name;
            const char* startTag;
            const char* endTag; // nullptr: an empty-element tag
        };
        // Each tag text must be the first match in the document, because indexOf returns that one.
        // Names are given without a prefix, as the reader reports them.
        const Expected expected[] = {
            { "Page", "<ofd:Page xmlns", "</ofd:Page>" },
            { "TextCode", "<ofd:TextCode X", "</ofd:TextCode>" },
            { "Layer", "<ofd:Layer ID", nullptr },
            { "Note", "<ofd:Note>", "</ofd:Note>" },
            { "Empty", "<ofd:Empty>", "</ofd:Empty>" },
            { "Last", "<ofd:Last\n", "</ofd:Last >" },
        };
        for (const Expected& e : expected) {
            const XmlElement* element = nullptr;
            for (const XmlElement* candidate : all) {
                if (candidate->name == QLatin1String(e.name))
                    element = candidate;
            }
            QVERIFY2(element, e.name);
            // The tag of Last has a line break inside it, so it needs the same change as the
            // document in the CRLF row, or the search would return -1.
            QByteArray startTag(e.startTag);
            if (xml.contains("\r\n"))
                startTag.replace("\n", "\r\n");
            const qint64 start = xml.indexOf(startTag);
            // Rules out -1 for a tag that was not found. Zero cannot occur either, as the XML
            // declaration comes before every element.
            QVERIFY(start > 0);
            QCOMPARE(element->start, start);
            // With an end tag, contentEnd is the offset of its opening bracket, the place where
            // new content can be inserted. For Empty that is directly after the start tag, 11
            // bytes past start.
            if (e.endTag) {
                QCOMPARE(element->contentEnd, qint64(xml.indexOf(e.endTag)));
            } else {
                // An empty-element tag has no content, so contentEnd is the offset just past its
                // two closing characters.
                const qint64 close = xml.indexOf("/>", start);
                QCOMPARE(element->contentEnd, close + 2);
            }
        }
        // Splicing at the offsets gives the content back, in bytes.
        const XmlElement* text = read.root->child(u"TextCode");
        QVERIFY(text);
        // The search uses the whole end of the start tag because the attribute value holds a ">"
        // of its own. Its size is in bytes: three for the Chinese character and seven for the
        // rest.
        const QByteArray startTag = "名=\"a>b\">";
        const qint64 open = xml.indexOf(startTag) + startTag.size();
        // The bytes in the file keep the reference as written, while the element's text has it
        // decoded.
        QCOMPARE(xml.mid(open, text->contentEnd - open), QByteArray("你好，𠀀世界 a&gt;b"));
        QCOMPARE(text->text, QStringLiteral("你好，𠀀世界 a>b"));
        QCOMPARE(text->attribute(u"名").value_or(QString()), QStringLiteral("a>b"));
        const XmlElement* note = read.root->child(u"Note");
        QCOMPARE(note->text, QStringLiteral("<ofd:No>印章</ofd:No>文字"));
        QVERIFY(note->children.empty());
    }

    void namespaces_data()
    {
        QTest::addColumn<QByteArray>("xml");
        const QByteArray inner = "<CommonData><PageArea><PhysicalBox>0 0 210 297</PhysicalBox></PageArea></CommonData>"
                                 "<Pages><Page ID=\"1\"/><Page ID=\"2\"/></Pages>";
        QByteArray prefixed = inner;
        // The order matters: the first replace also puts the prefix ahead of the slash in end
        // tags, and the second moves the slash back to the front.
        prefixed.replace("<", "<ofd:").replace("<ofd:/", "</ofd:");
        QTest::newRow("2016, prefixed") << "<ofd:Document xmlns:ofd=\"http://www.ofdspec.org/2016\">" + prefixed
                + "</ofd:Document>";
        QTest::newRow("older, prefixed") << "<ofd:Document xmlns:ofd=\"http://www.ofdspec.org\">" + prefixed
                + "</ofd:Document>";
        QTest::newRow("2016, default") << "<Document xmlns=\"http://www.ofdspec.org/2016\">" + inner + "</Document>";
        QTest::newRow("no namespace") << "<Document>" + inner + "</Document>";
        QByteArray other = prefixed;
        other.replace("ofd:", "o:");
        QTest::newRow("another prefix") << "<o:Document xmlns:o=\"http://www.ofdspec.org/2016\">" + other
                + "</o:Document>";
    }
    void namespaces()
    {
        QFETCH(QByteArray, xml);
        const XmlRead read = readXml(xml, QStringLiteral("Document.xml"));
        QVERIFY2(read.root, qPrintable(read.error));
        QCOMPARE(read.root->name, QStringLiteral("Document"));
        // The path starts below the root, so it does not name Document. A step without a match
        // gives null, as the ApplicationBox lookup shows.
        const XmlElement* box = read.root->find(u"CommonData/PageArea/PhysicalBox");
        QVERIFY(box);
        QCOMPARE(box->text, QStringLiteral("0 0 210 297"));
        QVERIFY(!read.root->find(u"CommonData/PageArea/ApplicationBox"));
        const auto pages = read.root->child(u"Pages")->childrenNamed(u"Page");
        QCOMPARE(pages.size(), std::size_t(2));
        QCOMPARE(pages[1]->attribute(u"ID").value_or(QString()), QStringLiteral("2"));
        // A missing attribute is an empty optional, which callers can tell apart from one that is
        // present with an empty value.
        QVERIFY(!pages[1]->attribute(u"BaseLoc"));
        // Namespace declarations are not attributes.
        QVERIFY(read.root->attributes.empty());
    }

    void parseBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Left edge, top edge, width and height. Refused rows leave it empty, and the test returns
        // before reading it.
        QTest::addColumn<QList<double>>("box");
        QTest::newRow("plain") << "0 0 210 297" << true << QList<double> { 0, 0, 210, 297 };
        QTest::newRow("decimals, odd spaces")
            << "  31.7\t25.4\n 146.6  0.5 " << true << QList<double> { 31.7, 25.4, 146.6, 0.5 };
        QTest::newRow("negative origin") << "-5 -2.5 10 10" << true << QList<double> { -5, -2.5, 10, 10 };
        // Zero is the lowest size accepted, while the rows below refuse -210 and -1.
        QTest::newRow("zero size") << "1 1 0 0" << true << QList<double> { 1, 1, 0, 0 };
        QTest::newRow("exponent") << "1e2 0 1E1 1" << true << QList<double> { 100, 0, 10, 1 };
        QTest::newRow("largest") << "0 0 100000 100000" << true << QList<double> { 0, 0, 100000, 100000 };
        QTest::newRow("three") << "0 0 210" << false << QList<double>();
        QTest::newRow("five") << "0 0 210 297 1" << false << QList<double>();
        QTest::newRow("empty") << "" << false << QList<double>();
        QTest::newRow("negative width") << "0 0 -210 297" << false << QList<double>();
        QTest::newRow("negative height") << "0 0 210 -1" << false << QList<double>();
        // The limit of 100000 is itself allowed, as the row "largest" shows. It holds for the
        // origin too, and in both directions.
        QTest::newRow("past the largest") << "0 0 100000.5 1" << false << QList<double>();
        QTest::newRow("origin past the largest") << "-200000 0 1 1" << false << QList<double>();
        // NaN answers false to both "less than 0" and "greater than the limit", so range checks
        // written that way would let it in.
        QTest::newRow("nan") << "0 0 nan 1" << false << QList<double>();
        QTest::newRow("inf") << "0 0 1 inf" << false << QList<double>();
        QTest::newRow("commas") << "0,0,210,297" << false << QList<double>();
        QTest::newRow("decimal comma") << "0 0 210,5 297" << false << QList<double>();
        QTest::newRow("unit") << "0 0 210mm 297" << false << QList<double>();
    }
    void parseBox()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QList<double>, box);
        // The full name is needed because the slot of the same name hides the function inside this
        // class. The same goes for ofdNumber and escapedXml below.
        const auto parsed = chopmark::ofd::parseBox(text);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid)
            return;
        // QCOMPARE allows doubles a tiny relative error, so 31.7 need not match to the last bit.
        for (int i = 0; i < 4; ++i)
            QCOMPARE((*parsed)[std::size_t(i)], box[i]);
    }

    void ofdNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 210.0 << "210";
        // Dropping zeros must stop at the decimal point, or 100 would shrink to 1.
        QTest::newRow("zeros kept before the point") << 100.0 << "100";
        QTest::newRow("one decimal") << 2.5 << "2.5";
        QTest::newRow("rounded to three") << 12.3456 << "12.346";
        QTest::newRow("trailing zero dropped") << 0.1200001 << "0.12";
        QTest::newRow("negative") << -31.75 << "-31.75";
        // Rounded to three decimals this is minus zero, and the sign must not reach the output.
        QTest::newRow("tiny negative is zero") << -0.0001 << "0";
        QTest::newRow("zero") << 0.0 << "0";
        // Six significant digits, a common default, would turn this into exponent form.
        QTest::newRow("large") << 1234567.0 << "1234567";
        QTest::newRow("not a number") << qQNaN() << "0";
        QTest::newRow("infinite") << qInf() << "0";
    }
    void ofdNumber()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(chopmark::ofd::ofdNumber(value), text);
    }

    void escapedXml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readBack"); // what a reader finds after the escaping
        QTest::newRow("markup") << "a&b<c>\"d'e"
                                << "a&b<c>\"d'e";
        QTest::newRow("Chinese") << "电子印章“测试”"
                                 << "电子印章“测试”";
        // A parser turns a plain line break or tab in an attribute into a space, and CRLF in text
        // into a line feed. They survive only when written as character references.
        QTest::newRow("line breaks and tabs") << "一\n二\r\n三\t四"
                                              << "一\n二\r\n三\t四";
        // The literal is split because b is a hexadecimal digit and would otherwise be read as
        // part of the escape before it.
        QTest::newRow("control characters dropped") << QStringLiteral("a\x01\x1f"
                                                                      "b")
                                                    << "ab";
        QTest::newRow("lone surrogate dropped") << QString(QChar(0xD800)) + QStringLiteral("x") << "x";
        QTest::newRow("pair kept") << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F600");
        // The ampersands must be escaped again, or the reader would decode the references and
        // return other text.
        QTest::newRow("entity-looking") << "&amp;&#20013;"
                                        << "&amp;&#20013;";
    }
    // Read back through the reader, in an attribute and as text.
    void escapedXml()
    {
        QFETCH(QString, text);
        QFETCH(QString, readBack);
        const QString escaped = chopmark::ofd::escapedXml(text);
        // Every %1 is filled by the one call. The two kinds of quote around the attributes mean
        // that both quote characters have to be escaped.
        const QByteArray xml = QStringLiteral("<a v=\"%1\" w='%1'>%1</a>").arg(escaped).toUtf8();
        const XmlRead read = readXml(xml, QStringLiteral("x.xml"));
        QVERIFY2(read.root, qPrintable(read.error));
        QCOMPARE(read.root->attribute(u"v").value_or(QString()), readBack);
        QCOMPARE(read.root->attribute(u"w").value_or(QString()), readBack);
        QCOMPARE(read.root->text, readBack);
    }
};

// Creates only a QCoreApplication, so no display is needed. The moc include has to follow the
// class, because a Q_OBJECT class defined in a source file gets its generated code that way.
QTEST_GUILESS_MAIN(TestOfdXml)
#include "tst_ofd_xml.moc"
