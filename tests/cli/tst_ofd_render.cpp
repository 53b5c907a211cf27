// OFD documents drawn through the built chopmark-render, as pictures
// (--render) and as a PDF (--to-pdf). What it writes is read by other
// programs: Python's zipfile and ElementTree tell what the document holds,
// poppler's pdfinfo, pdftotext, pdffonts and pdftoppm and mupdf's mutool
// what the PDF holds; the PNG chunks are read here byte by byte.
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

#ifndef CHOPMARK_RENDER_PROGRAM
#error "CHOPMARK_RENDER_PROGRAM must name the built chopmark-render"
#endif

namespace {

// Points per millimetre, about 2.8346: a page 210 mm wide comes to 595.28 pt. The constant
// converts page sizes to points and, as a divisor, character origins back to mm.
constexpr double kPtPerMm = 72 / 25.4;

// What one program left behind. A status of -1 with both texts empty means it did not start, ran
// out of time or crashed, so a comparison with a real exit code fails.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

using chopmark::test::readFile;
using chopmark::test::writeFile;

// OFD_SAMPLES has to be a string literal, since it is joined to "/" at compile time. The programs
// run in the temporary folder, so a relative samples path would be looked up there.
QString sample(const QString& name)
{
    return QStringLiteral(OFD_SAMPLES "/") + name;
}

// Both sides of a text comparison go through this: pdftotext adds line breaks and gaps of its own,
// while the document's strings are joined with nothing between them.
QString withoutSpaces(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// What a document holds, read from its XML: each page's PhysicalBox, the
// strings of its TextCode elements in the order of its content, and each
// character's origin (Boundary + X/Y + the DeltaX/DeltaY before it; null
// where the deltas ran out and a reader must guess). Also zip work for the
// refusals and the signatures' stamp boundaries.
const char* const kOfdTool = R"py(
import sys, json, zipfile, posixpath, re
import xml.etree.ElementTree as ET

def local(e):
    return e.tag.rsplit('}', 1)[-1]

def child(e, name):
    return next((c for c in e if local(c) == name), None)

def every(e, name):
    return [x for x in e.iter() if local(x) == name]

def numbers(text):
    return [float(v) for v in text.split()]

def deltas(text):
    parts, out, i = (text or '').split(), [], 0
    while i < len(parts):
        if parts[i] == 'g':
            out += [float(parts[i + 2])] * int(parts[i + 1])
            i += 3
        else:
            out.append(float(parts[i]))
            i += 1
    return out

def pages(path):
    z = zipfile.ZipFile(path)
    xml = lambda name: ET.fromstring(z.read(name.lstrip('/')))
    root = every(xml('OFD.xml'), 'DocRoot')[0].text.strip().lstrip('/')
    folder = posixpath.dirname(root)
    document = xml(root)
    common = child(every(document, 'PageArea')[0], 'PhysicalBox')
    result = []
    for page in every(child(document, 'Pages'), 'Page'):
        loc = page.get('BaseLoc')
        content = xml(loc if loc.startswith('/') else posixpath.join(folder, loc))
        area = child(content, 'Area')
        box = child(area, 'PhysicalBox') if area is not None else None
        texts, chars, ctm, templates = [], [], False, len(every(content, 'Template'))
        for obj in every(content, 'TextObject'):
            bx, by = numbers(obj.get('Boundary'))[:2]
            ctm = ctm or obj.get('CTM') is not None
            for code in (c for c in obj if local(c) == 'TextCode'):
                text = code.text or ''
                texts.append(text)
                known = code.get('X') is not None and code.get('Y') is not None
                x, y = float(code.get('X', 0)), float(code.get('Y', 0))
                dx, dy = deltas(code.get('DeltaX')), deltas(code.get('DeltaY'))
                for i, c in enumerate(text):
                    chars.append([c, bx + x if known else None, by + y if known else None])
                    if i < len(dx):
                        x += dx[i]
                    else:
                        known = False
                    if i < len(dy):
                        y += dy[i]
                    elif code.get('DeltaY'):
                        known = False
        result.append({'box': numbers((box if box is not None else common).text), 'texts': texts,
                       'chars': chars, 'ctm': ctm, 'templates': templates})
    return result

cmd, path = sys.argv[1], sys.argv[2]
if cmd == 'pages':
    print(json.dumps(pages(path)))
elif cmd == 'stamps':
    z = zipfile.ZipFile(path)
    found = []
    for name in z.namelist():
        if name.endswith('Signature.xml'):
            found += re.findall(r'<ofd:StampAnnot [^>]*Boundary="([^"]+)"', z.read(name).decode())
    print(json.dumps(found))
elif cmd == 'without':
    with zipfile.ZipFile(path) as z, zipfile.ZipFile(sys.argv[4], 'w', zipfile.ZIP_DEFLATED) as o:
        for i in z.infolist():
            if i.filename != sys.argv[3]:
                o.writestr(i, z.read(i.filename))
)py";

// One character of a TextCode, spaces included. The order in the page's vector is the order of the
// content, which the position test relies on.
struct Char {
    uint code = 0;
    // Empty once the deltas no longer tell the place. With Boundary at 10, X at 0 and DeltaX "g 2
    // 5", the text "abcd" has its first three origins at 10, 15 and 20 mm, and the fourth has
    // none.
    std::optional<QPointF> originMm;
};

// One page as the Python tool reports it. The tests that compare text or positions first check
// templates or ctm, because neither a template's text nor a CTM is worked into texts and chars.
struct OfdPage {
    QSizeF sizeMm;
    QStringList texts;
    std::vector<Char> chars;
    bool ctm = false;
    int templates = 0;
};

// A PNG's size and its pHYs chunk, read from the file's own bytes.
struct PngFacts {
    // The zeros stay when the file is missing, is not a PNG or ends before IHDR, so a comparison
    // with the expected size fails.
    int width = 0;
    int height = 0;
    quint32 dotsPerMetreX = 0;
    quint32 dotsPerMetreY = 0;
    int unit = -1; // 1 = metre
};

// Reads four bytes, so the caller must know that at + 4 lies within the array. The bytes 00 00 17
// 12 give 5906. The cast to quint8 keeps a byte above 0x7f from being sign-extended over the bits
// already gathered.
quint32 bigEndian(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

PngFacts pngFacts(const QString& path)
{
    const QByteArray bytes = readFile(path);
    PngFacts facts;
    // The eight signature bytes of a PNG. Anything else returns the facts untouched.
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return facts;
    // Chunks start right after the signature. Each has 12 bytes besides its data (length, type and
    // CRC), so fewer than 12 left cannot hold another one.
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        const quint32 length = bigEndian(bytes, at);
        const QByteArray type = bytes.mid(at + 4, 4);
        // A length that points past the end of the file stops the walk, and what was read before
        // it is kept. Without this the reads below could leave the array.
        if (at + 12 + qsizetype(length) > bytes.size())
            break;
        // The chunk's data begins 8 bytes in, after length and type; IHDR opens with the width and
        // then the height.
        if (type == "IHDR" && length >= 8) {
            facts.width = int(bigEndian(bytes, at + 8));
            facts.height = int(bigEndian(bytes, at + 12));
        } else if (type == "pHYs" && length == 9) {
            facts.dotsPerMetreX = bigEndian(bytes, at + 8);
            facts.dotsPerMetreY = bigEndian(bytes, at + 12);
            // The unit is the ninth data byte, after the two four-byte densities, hence the exact
            // length of 9 asked for above.
            facts.unit = quint8(bytes.at(at + 16));
        }
        // On to the next chunk: an IHDR of 13 data bytes at 8 takes 25 in all, so the next one
        // starts at 33. The CRC is stepped over, not checked.
        at += 12 + qsizetype(length);
    }
    return facts;
}

// Strong red only. White fails on green and blue, black text fails on red, and a pale edge pixel
// such as (255, 128, 128) fails too, so soft edges are not counted.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// Pure red passes this as well: qGray weighs it as 255 * 11 / 32, which is 87. To find text under
// a seal, the test must therefore ask the picture without the seal.
bool isDark(QRgb pixel)
{
    return qGray(pixel) < 110;
}

// Pixels of image inside a rectangle in mm at dpi for which test holds.
int count(const QImage& image, const QRectF& mm, double dpi, const std::function<bool(QRgb)>& test)
{
    // Dots per millimetre, 5.9055 at 150 dpi.
    const double dots = dpi / 25.4;
    int found = 0;
    // The start is rounded up and the end down, so only pixels wholly inside the rectangle count:
    // 0 to 20 mm at 150 dpi is rows 0 to 117. Clamping to the image lets callers pass rectangles
    // that reach past the page, and one wholly outside it gives 0.
    for (int y = std::max(0, int(std::ceil(mm.top() * dots))); y < std::min(image.height(), int(mm.bottom() * dots));
         ++y)
        for (int x = std::max(0, int(std::ceil(mm.left() * dots))); x < std::min(image.width(), int(mm.right() * dots));
             ++x)
            found += test(image.pixel(x, y)) ? 1 : 0;
    return found;
}

// "&#x4f60;", "&amp;" and the other XML escapes of mutool's c="…".
uint decodedChar(const QString& escaped)
{
    // Hexadecimal has to be tried first, because "&#x" also begins with "&#". In "&#x4f60;" the 8
    // characters less 4 leave "4f60".
    if (escaped.startsWith(QLatin1String("&#x")))
        return escaped.mid(3, escaped.size() - 4).toUInt(nullptr, 16);
    // Decimal: "&#65;" has 5 characters, and less 3 that leaves "65".
    if (escaped.startsWith(QLatin1String("&#")))
        return escaped.mid(2, escaped.size() - 3).toUInt();
    static const QMap<QString, uint> named { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' },
        { "&apos;", '\'' } };
    if (named.contains(escaped))
        return named.value(escaped);
    // Counted in code points, not QChars, so a character outside the BMP, stored as two QChars, is
    // still one. An empty or longer string gives 0.
    const QList<uint> codes = escaped.toUcs4();
    return codes.size() == 1 ? codes.front() : 0;
}

// The lines that say the signatures stay behind: of signatures, and of the PDF.
int signatureNotes(const QStringList& lines)
{
    // The two filters narrow one after the other, so a line counts only if it has both words, and
    // counts once however often they occur in it.
    return int(lines.filter(QStringLiteral("签")).filter(QStringLiteral("PDF")).size());
}

// A character as the PDF places it, already turned into mm by pdfChars. Unlike Char it always has
// an origin.
struct PdfChar {
    uint code = 0;
    QPointF originMm;
};

} // namespace

// Qt Test runs initTestCase first and then each test slot, once for every row of its _data slot.
// The tests share one temporary folder, which holds the keys, the seal, the spoilt inputs and all
// that the programs write, so names in it must not clash.
class TestOfdRender : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test finds a test's rows by the name with _data added, so each of these four needs its
    // own slot. They forward to samples_data, which is no slot and is thus not taken for a test
    // itself.
    void pdfPagesAtTheirSize_data() { samples_data(); }
    void pdfPagesAtTheirSize();
    void pdfTextAsWritten_data() { samples_data(); }
    void pdfTextAsWritten();
    void pdfFontsEmbedded_data() { samples_data(); }
    void pdfFontsEmbedded();
    void pdfCharactersInPlace_data() { samples_data(); }
    void pdfCharactersInPlace();
    void signaturesNotedOnce_data();
    void signaturesNotedOnce();
    void pictureAtItsSize();
    void pagesNamedByNumber();
    void sealDrawnOverText();
    void crossPageSealOnEveryPage_data();
    void crossPageSealOnEveryPage();
    void refused_data();
    void refused();

private:
    void samples_data();
    QString convertedPdf(const QString& name);
    Run tool(const QString& program, const QStringList& args);
    // The program under test, started the same way as the tools that check its work.
    Run run(const QStringList& args) { return tool(QStringLiteral(CHOPMARK_RENDER_PROGRAM), args); }
    QByteArray python(const QStringList& args);
    std::vector<OfdPage> ofdPages(const QString& ofd);
    std::vector<QSizeF> pdfPageSizesPt(const QString& pdf);
    std::vector<std::vector<PdfChar>> pdfChars(const QString& pdf);
    std::vector<QImage> pdfPictures(const QString& pdf, const QString& prefix);
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Removed with everything in it when the test object goes.
    QTemporaryDir dir_;
};

Run TestOfdRender::tool(const QString& program, const QStringList& args)
{
    QProcess process;
    // Bare names in the arguments, such as the keys made in initTestCase and the inputs/ of the
    // refusals, are resolved here.
    process.setWorkingDirectory(dir_.path());
    process.start(program, args);
    Run result;
    // Three minutes at most. Waiting also fails when the program cannot be started; in each of
    // these cases the status stays -1. A process still running is killed as the QProcess is
    // destroyed.
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    // Decoded as UTF-8 whatever the locale, since the messages looked for are Chinese.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QByteArray TestOfdRender::python(const QStringList& args)
{
    // With -c the script's sys.argv[0] is "-c", so the first of args is its command and the second
    // its path. The script is plain ASCII, which makes Latin-1 decoding exact.
    const Run ran = tool(QStringLiteral(PYTHON), QStringList { "-c", QString::fromLatin1(kOfdTool) } + args);
    // Ends the whole run: a helper that returns a value cannot use QVERIFY, and an empty answer
    // would look like a document without pages.
    if (ran.status != 0)
        qFatal("python %s: %s", qPrintable(args.join(' ')), qPrintable(ran.err));
    // json.dumps escapes everything beyond ASCII, so the trip through QString and back changes
    // nothing.
    return ran.out.toUtf8();
}

std::vector<OfdPage> TestOfdRender::ofdPages(const QString& ofd)
{
    std::vector<OfdPage> pages;
    for (const QJsonValue& value : QJsonDocument::fromJson(python({ "pages", ofd })).array()) {
        const QJsonObject object = value.toObject();
        OfdPage page;
        const QJsonArray box = object.value("box").toArray();
        // A PhysicalBox is x, y, width, height: "0 0 210 297" gives 210 by 297 mm.
        page.sizeMm = QSizeF(box.at(2).toDouble(), box.at(3).toDouble());
        for (const QJsonValue& text : object.value("texts").toArray())
            page.texts << text.toString();
        for (const QJsonValue& c : object.value("chars").toArray()) {
            const QJsonArray fields = c.toArray();
            // Python hands out whole code points, while QString may need two QChars for one;
            // toUcs4 makes it one again.
            const QList<uint> codes = fields.at(0).toString().toUcs4();
            Char placed;
            placed.code = codes.value(0);
            // Testing x is enough, as the tool sets x and y to null together.
            if (!fields.at(1).isNull())
                placed.originMm = QPointF(fields.at(1).toDouble(), fields.at(2).toDouble());
            page.chars.push_back(placed);
        }
        page.ctm = object.value("ctm").toBool();
        page.templates = object.value("templates").toInt();
        pages.push_back(page);
    }
    return pages;
}

std::vector<QSizeF> TestOfdRender::pdfPageSizesPt(const QString& pdf)
{
    // With a page range pdfinfo prints a size for each page instead of a single one for the file.
    // The high last page stands for the end of the document.
    const Run info = tool(QStringLiteral(PDFINFO), { "-f", "1", "-l", "100000", pdf });
    std::vector<QSizeF> sizes;
    // Matches lines such as "Page    1 size: 595.28 x 841.89 pts". If pdfinfo fails there are
    // none, and the empty list then differs from the document's page count.
    static const QRegularExpression size(
        QStringLiteral("^Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"), QRegularExpression::MultilineOption);
    for (auto m = size.globalMatch(info.out); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        sizes.emplace_back(match.captured(1).toDouble(), match.captured(2).toDouble());
    }
    return sizes;
}

// Each page's characters as mutool places them: the origin on the baseline,
// in pt from the page's top-left corner.
std::vector<std::vector<PdfChar>> TestOfdRender::pdfChars(const QString& pdf)
{
    // The structured text goes to standard output, so no file is left in the shared folder.
    const Run stext = tool(QStringLiteral(MUTOOL), { "draw", "-F", "stext", "-o", "-", pdf });
    std::vector<std::vector<PdfChar>> pages;
    static const QRegularExpression pageStart(QStringLiteral("<page "));
    // Here x must hold one lone number and be followed at once by y, which passes over attributes
    // that list several numbers. The character itself is still escaped.
    static const QRegularExpression character(
        QStringLiteral("<char [^>]*?x=\"([-\\d.]+)\" y=\"([-\\d.]+)\"[^>]*? c=\"([^\"]*)\""));
    const QStringList parts = stext.out.split(pageStart);
    // The first part is what stands before the first page, so pages start at index 1. A page
    // without text still adds an empty vector, which keeps the indexes in step with the document's
    // pages.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        std::vector<PdfChar> chars;
        for (auto m = character.globalMatch(parts[i]); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            // Points become mm here, so the origins can be compared directly with those of the
            // document.
            chars.push_back({ decodedChar(match.captured(3)),
                QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()) / kPtPerMm });
        }
        pages.push_back(chars);
    }
    return pages;
}

// The PDF's pages drawn by poppler at 150 dpi.
std::vector<QImage> TestOfdRender::pdfPictures(const QString& pdf, const QString& prefix)
{
    // The pictures are named by prefix, page number and .png. All files that match are gathered
    // afterwards, so each call needs a prefix of its own.
    const Run drawn = tool(QStringLiteral(PDFTOPPM), { "-r", "150", "-png", pdf, path(prefix) });
    std::vector<QImage> images;
    if (drawn.status != 0)
        return images;
    // The prefix goes into a wildcard pattern and must hold no wildcard characters itself.
    QStringList names = QDir(dir_.path()).entryList({ prefix + "-*.png" }, QDir::Files);
    // Sorted by the number after the last dash: "x-pdf-10.png" gives 10 and comes after 2, with or
    // without leading zeros. As plain text it could come before.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.section('-', -1).section('.', 0, 0).toInt() < b.section('-', -1).section('.', 0, 0).toInt();
    });
    for (const QString& name : names)
        images.emplace_back(path(name));
    return images;
}

void TestOfdRender::initTestCase()
{
    QVERIFY(dir_.isValid());
    // The seal maker and the seal's owner, for signing in the tests.
    const QString id = QStringLiteral("distid:1234567812345678");
    // A failure ends the run at once, because QVERIFY in a lambda would only leave the lambda and
    // let the setup go on without its keys.
    const auto openssl = [&](const QStringList& args) {
        const Run ran = tool(QStringLiteral(OPENSSL), args);
        if (ran.status != 0)
            qFatal("openssl %s: %s", qPrintable(args.join(' ')), qPrintable(ran.err));
    };
    openssl({ "genpkey", "-algorithm", "SM2", "-out", "maker-key.pem" });
    // The maker signs its own certificate. SM2 mixes the signer's identifier into what is signed,
    // so the same id has to be given wherever these signatures are made or checked.
    openssl({ "req", "-new", "-x509", "-key", "maker-key.pem", "-sm3", "-sigopt", id, "-subj", "/CN=Test Seal Maker",
        "-days", "3650", "-out", "maker.pem" });
    // The key and the certificate in one file, locked with the password that is written to
    // maker-pw.txt below; the two must stay the same.
    openssl({ "pkcs12", "-export", "-inkey", "maker-key.pem", "-in", "maker.pem", "-passout", "pass:maker-pw", "-out",
        "maker.p12" });
    openssl({ "genpkey", "-algorithm", "SM2", "-out", "owner-key.pem" });
    openssl(
        { "req", "-new", "-key", "owner-key.pem", "-sm3", "-sigopt", id, "-subj", "/CN=owner", "-out", "owner.csr" });
    // The maker issues the owner's certificate. -vfyopt gives the id for checking the request's
    // own signature, -sigopt the one for signing the certificate.
    openssl({ "x509", "-req", "-in", "owner.csr", "-CA", "maker.pem", "-CAkey", "maker-key.pem", "-CAcreateserial",
        "-days", "365", "-sm3", "-sigopt", id, "-vfyopt", id, "-out", "owner.pem" });
    // Used when a test signs; making the seal takes only the owner's certificate.
    openssl({ "pkcs12", "-export", "-inkey", "owner-key.pem", "-in", "owner.pem", "-passout", "pass:owner-pw", "-out",
        "owner.p12" });
    writeFile(path("maker-pw.txt"), "maker-pw\n");
    writeFile(path("owner-pw.txt"), "owner-pw\n");
    // One seal for all the signing tests, 40 mm across. It names the owner's certificate, so those
    // tests sign with the key that belongs to it.
    const Run made = run({ "--preset", "公章", "庚方有限公司", "--size", "40", "--make-eseal", path("seal.esl"),
        "--maker", path("maker.p12"), "--maker-password-file", path("maker-pw.txt"), "--owner", path("owner.pem") });
    // If this fails, Qt Test runs none of the tests, which would lack the seal.
    QVERIFY2(made.status == 0, qPrintable(made.err));

    // What the refusals are given.
    QVERIFY(QDir(dir_.path()).mkdir("inputs"));
    writeFile(path("inputs/plain.txt"), "这不是 OFD 文档\n");
    writeFile(
        path("inputs/doc.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    const QByteArray hello = readFile(sample("helloworld.ofd"));
    // A ZIP's directory stands at its end, so the first six tenths still begin like a package but
    // have lost the list of its entries.
    writeFile(path("inputs/truncated.ofd"), hello.left(hello.size() * 6 / 10));
    // Every entry is copied but OFD.xml, so this stays a readable ZIP and only the document's root
    // is gone.
    python({ "without", sample("helloworld.ofd"), "OFD.xml", path("inputs/no-root.ofd") });
}

// The rows for the four PDF tests. Three of them fetch only the name; positions matters to
// pdfCharactersInPlace alone.
void TestOfdRender::samples_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("positions"); // each character's origin checked against the document's

    QTest::newRow("helloworld") << "helloworld.ofd" << true;
    QTest::newRow("two pages, signed") << "n.ofd" << true;
    // Its last characters have no origin that can be known, so their places are not checked,
    // though pages, text and fonts are.
    QTest::newRow("deltas running out") << "multiKeywordInTextCode.ofd" << false;
}

QString TestOfdRender::convertedPdf(const QString& name)
{
    const QString pdf = path(QFileInfo(name).completeBaseName() + ".pdf");
    // The first test to need a sample's PDF makes it and the others read the same file, so none of
    // them may change it.
    if (QFile::exists(pdf))
        return pdf;
    const Run converted = run({ "--to-pdf", sample(name), "-o", pdf });
    if (converted.status != 0)
        qWarning("--to-pdf %s: %s", qPrintable(name), qPrintable(converted.err));
    // An empty name tells the caller that the conversion failed. The program's message is already
    // in the log by then.
    return converted.status == 0 ? pdf : QString();
}

void TestOfdRender::pdfPagesAtTheirSize()
{
    QFETCH(QString, name);

    const std::vector<OfdPage> pages = ofdPages(sample(name));
    QVERIFY(!pages.empty());
    const QString pdf = convertedPdf(name);
    QVERIFY(!pdf.isEmpty());
    const std::vector<QSizeF> sizes = pdfPageSizesPt(pdf);
    // Checked before the loop, which uses one index for both lists.
    QCOMPARE(sizes.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Half a point, about 0.18 mm, leaves room for rounding in the PDF and in what pdfinfo
        // prints.
        QVERIFY2(std::abs(sizes[i].width() - pages[i].sizeMm.width() * kPtPerMm) <= 0.5, qPrintable(name));
        QVERIFY2(std::abs(sizes[i].height() - pages[i].sizeMm.height() * kPtPerMm) <= 0.5, qPrintable(name));
    }
}

void TestOfdRender::pdfTextAsWritten()
{
    QFETCH(QString, name);

    // The text as another reader takes it out, in the order of the content.
    const std::vector<OfdPage> pages = ofdPages(sample(name));
    const QString pdf = convertedPdf(name);
    QVERIFY(!pdf.isEmpty());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        QVERIFY(pages[i].templates == 0); // their text would come first, and is not read here
        const QString page = QString::number(i + 1);
        // -raw keeps the order of the content stream instead of rebuilding the layout, and the
        // last "-" sends the text to standard output. Reading page by page also catches text that
        // landed on the wrong page.
        const Run text = tool(QStringLiteral(PDFTOTEXT), { "-raw", "-enc", "UTF-8", "-f", page, "-l", page, pdf, "-" });
        QCOMPARE(text.status, 0);
        QCOMPARE(withoutSpaces(text.out), withoutSpaces(pages[i].texts.join(QString())));
    }
}

void TestOfdRender::pdfFontsEmbedded()
{
    QFETCH(QString, name);

    const QString pdf = convertedPdf(name);
    QVERIFY(!pdf.isEmpty());
    const Run fonts = tool(QStringLiteral(PDFFONTS), { pdf });
    // The columns at the end of a pdffonts line: embedded, subset, unicode, then the object's two
    // numbers. Anchoring at the end avoids the name and type columns, which can hold spaces, and
    // the header lines do not match.
    static const QRegularExpression fontLine(QStringLiteral("\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"),
        QRegularExpression::MultilineOption);
    int fontCount = 0;
    // The first capture is the "embedded" column; the other two are only there to find it.
    for (auto m = fontLine.globalMatch(fonts.out); m.hasNext(); ++fontCount)
        QVERIFY2(m.next().captured(1) == QLatin1String("yes"), qPrintable(fonts.out));
    // Without a single matching line the loop above would pass having checked nothing.
    QVERIFY2(fontCount > 0, qPrintable(fonts.out));
}

void TestOfdRender::pdfCharactersInPlace()
{
    QFETCH(QString, name);
    QFETCH(bool, positions);
    if (!positions)
        QSKIP("the deltas run out: where the rest go is each reader's guess");

    // Each character where its TextCode puts it (no CTM on these pages).
    const std::vector<OfdPage> pages = ofdPages(sample(name));
    const QString pdf = convertedPdf(name);
    QVERIFY(!pdf.isEmpty());
    const std::vector<std::vector<PdfChar>> placed = pdfChars(pdf);
    QCOMPARE(placed.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        QVERIFY(!pages[i].ctm);
        // Spaces are dropped on both sides, since a PDF reader may add or leave out some. The rest
        // are paired by index.
        std::vector<Char> wanted;
        for (const Char& c : pages[i].chars)
            if (!QChar::isSpace(c.code))
                wanted.push_back(c);
        std::vector<PdfChar> got;
        for (const PdfChar& c : placed[i])
            if (!QChar::isSpace(c.code))
                got.push_back(c);
        // The pairing holds only if both lists are equally long; one missing character would shift
        // all those after it.
        QCOMPARE(got.size(), wanted.size());
        int checked = 0;
        for (std::size_t k = 0; k < got.size(); ++k) {
            // The wanted code serves the message only. Whether the characters are the right ones
            // is left to pdfTextAsWritten, while this test compares places.
            const QString about = QStringLiteral("page %1, character %2 (U+%3)")
                                      .arg(i + 1)
                                      .arg(k)
                                      .arg(wanted[k].code, 4, 16, QLatin1Char('0'));
            if (!wanted[k].originMm)
                continue;
            const QPointF off = got[k].originMm - *wanted[k].originMm;
            // The distance in any direction, with 0.2 mm (about 0.57 pt) allowed.
            QVERIFY2(std::hypot(off.x(), off.y()) <= 0.2,
                qPrintable(about + QStringLiteral(" is %1 mm, %2 mm off").arg(off.x()).arg(off.y())));
            ++checked;
        }
        // Guards against a page on which every origin was unknown and so nothing was compared.
        QVERIFY(checked > 0);
    }
}

void TestOfdRender::signaturesNotedOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("notes");

    QTest::newRow("unsigned") << "helloworld.ofd" << 0;
    QTest::newRow("signed") << "n.ofd" << 1;
    // Two signatures still make one note: it is said once for the document, not for each
    // signature.
    QTest::newRow("two signatures") << "keyword.ofd" << 1;
}

void TestOfdRender::signaturesNotedOnce()
{
    QFETCH(QString, name);
    QFETCH(int, notes);

    // A name apart from the one convertedPdf uses, and always a fresh run, because the messages of
    // this very conversion are what is checked.
    const QString pdf = path("noted-" + QFileInfo(name).completeBaseName() + ".pdf");
    const Run converted = run({ "--to-pdf", sample(name), "-o", pdf });
    QVERIFY2(converted.status == 0, qPrintable(converted.err));
    QVERIFY(QFile::exists(pdf));
    const QStringList lines = converted.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(signatureNotes(lines), notes);
    QVERIFY(converted.out.isEmpty());
}

void TestOfdRender::pictureAtItsSize()
{
    const std::vector<OfdPage> pages = ofdPages(sample("helloworld.ofd"));
    QCOMPARE(pages.size(), std::size_t(1));
    // No --dpi is given, so this also fixes the default of 150 that the sizes below are computed
    // with. %p becomes the page number, hence hello-1.png.
    const Run drawn = run({ "--render", sample("helloworld.ofd"), "-o", path("hello-%p.png") });
    QVERIFY2(drawn.status == 0, qPrintable(drawn.err));
    QVERIFY2(drawn.err.isEmpty(), qPrintable(drawn.err)); // everything of it can be drawn
    const PngFacts facts = pngFacts(path("hello-1.png"));
    // A part of a dot gets a whole one: 210 mm is 1240.16 dots and makes 1241 pixels.
    QCOMPARE(facts.width, int(std::ceil(pages[0].sizeMm.width() * 150 / 25.4)));
    QCOMPARE(facts.height, int(std::ceil(pages[0].sizeMm.height() * 150 / 25.4)));
    QCOMPARE(facts.unit, 1);
    // 150 dpi is 5905.51 dots per metre, and pHYs holds whole numbers, so 5905 and 5906 both pass.
    QVERIFY2(
        std::abs(double(facts.dotsPerMetreX) - 150 / 0.0254) <= 1, qPrintable(QString::number(facts.dotsPerMetreX)));
    QCOMPARE(facts.dotsPerMetreY, facts.dotsPerMetreX);

    // Ink on each character's em box (from its origin, Size 3 mm up and
    // across), paper where there is nothing.
    const QImage image(path("hello-1.png"));
    QVERIFY(!image.isNull());
    int inked = 0;
    int characters = 0;
    for (const Char& c : pages[0].chars) {
        if (QChar::isSpace(c.code) || !c.originMm)
            continue;
        ++characters;
        // The baseline is the bottom edge, so the box goes up from the origin. It covers the left
        // half of the em, about 9 by 18 pixels, and one dark pixel in it is enough.
        const QRectF em(c.originMm->x(), c.originMm->y() - 3, 1.5, 3);
        inked += count(image, em, 150, isDark) > 0 ? 1 : 0;
    }
    QCOMPARE(inked, characters);
    // The text lies between 20 and 40 mm down, and the strips above and below it must be free of
    // dark pixels.
    QCOMPARE(count(image, QRectF(0, 0, 210, 20), 150, isDark), 0);
    QCOMPARE(count(image, QRectF(0, 40, 210, 257), 150, isDark), 0);
    // Fewer than one pixel in fifty may be anything but near white, which catches a grey or tinted
    // background that isDark would miss. For 1241 by 1754 pixels the limit is 43534.
    QVERIFY(count(image, QRectF(0, 0, 210, 297), 150, [](QRgb p) { return qGray(p) < 250; })
        < image.width() * image.height() / 50);
}

void TestOfdRender::pagesNamedByNumber()
{
    const std::vector<OfdPage> pages = ofdPages(sample("Page5.ofd"));
    QCOMPARE(pages.size(), std::size_t(5));
    QDir(dir_.path()).mkdir("all");
    const Run all = run({ "--render", sample("Page5.ofd"), "-o", path("all/page-%p-of-5.png") });
    QVERIFY2(all.status == 0, qPrintable(all.err));
    QStringList expected;
    for (int i = 1; i <= 5; ++i)
        expected << QStringLiteral("page-%1-of-5.png").arg(i);
    // The folder is this run's own, so a surplus file would show up here. Sorting by name matches
    // the page order because the numbers have one digit.
    QCOMPARE(QDir(path("all")).entryList(QDir::Files, QDir::Name), expected);
    for (int i = 0; i < 5; ++i) {
        const PngFacts facts = pngFacts(path("all/" + expected[i]));
        QCOMPARE(facts.width, int(std::ceil(pages[std::size_t(i)].sizeMm.width() * 150 / 25.4)));
        QCOMPARE(facts.height, int(std::ceil(pages[std::size_t(i)].sizeMm.height() * 150 / 25.4)));
    }

    // Only the pages listed, at the dpi asked for.
    QDir(dir_.path()).mkdir("some");
    const Run some
        = run({ "--render", sample("Page5.ofd"), "--page", "even", "--dpi", "30", "-o", path("some/%p.png") });
    QVERIFY2(some.status == 0, qPrintable(some.err));
    // The names carry the page's number in the document, not a running count, which would give 1
    // and 2.
    QCOMPARE(QDir(path("some")).entryList(QDir::Files, QDir::Name), QStringList({ "2.png", "4.png" }));
    const PngFacts small = pngFacts(path("some/4.png"));
    // Index 3 is page 4. At 30 dpi a width of 210 mm would be 248.03 dots and so 249 pixels.
    QCOMPARE(small.width, int(std::ceil(pages[3].sizeMm.width() * 30 / 25.4)));
    QVERIFY(std::abs(double(small.dotsPerMetreX) - 30 / 0.0254) <= 1);

    // One page needs no %p.
    const Run one = run({ "--render", sample("Page5.ofd"), "--page", "last", "-o", path("last.png") });
    QVERIFY2(one.status == 0, qPrintable(one.err));
    QVERIFY(!QImage(path("last.png")).isNull());
}

void TestOfdRender::sealDrawnOverText()
{
    // The seal's centre on the line of text: its star and ring cross the characters.
    const QString signedOfd = path("signed-hello.ofd");
    // Signed with the seal from initTestCase. Centred on 50,27, a 40 mm seal reaches from 30 to 70
    // mm across and from 7 to 47 mm down.
    const Run signed_
        = run({ "--stamp", sample("helloworld.ofd"), "--eseal", path("seal.esl"), "--sign", path("owner.p12"),
            "--sign-password-file", path("owner-pw.txt"), "--page", "1", "--at", "50,27", "-o", signedOfd });
    QVERIFY2(signed_.status == 0, qPrintable(signed_.err));
    // The seal's place is read from the signed file, so the colour checks follow what was really
    // written there.
    const QJsonArray stamps = QJsonDocument::fromJson(python({ "stamps", signedOfd })).array();
    QCOMPARE(stamps.size(), 1);
    const QStringList box = stamps.at(0).toString().split(QLatin1Char(' '));
    const QRectF boundary(
        box.value(0).toDouble(), box.value(1).toDouble(), box.value(2).toDouble(), box.value(3).toDouble());
    // A missing number counts as 0, so a boundary that could not be read ends here and not in
    // misleading pixel counts.
    QVERIFY(boundary.width() > 30);

    // The same page without the seal, which shows where the text's pixels are.
    QVERIFY(run({ "--render", sample("helloworld.ofd"), "-o", path("plain-hello.png") }).status == 0);
    const QImage plain(path("plain-hello.png"));
    const Run drawn = run({ "--render", signedOfd, "-o", path("signed-hello.png") });
    QVERIFY2(drawn.status == 0, qPrintable(drawn.err));
    const Run converted = run({ "--to-pdf", signedOfd, "-o", path("signed-hello.pdf") });
    QVERIFY2(converted.status == 0, qPrintable(converted.err));
    QCOMPARE(signatureNotes(converted.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)), 1);
    // Drawn at the same 150 dpi as the program's default, so the same millimetres and pixels can
    // be looked up in both pictures.
    const std::vector<QImage> fromPdf = pdfPictures(path("signed-hello.pdf"), QStringLiteral("signed-hello-pdf"));
    QCOMPARE(fromPdf.size(), std::size_t(1));

    const double dots = 150 / 25.4;
    // The same checks for the program's own picture and for its PDF as poppler draws it.
    for (const QImage& image : { QImage(path("signed-hello.png")), fromPdf.front() }) {
        // Poppler rounds the page's size to dots its own way.
        QVERIFY(std::abs(image.width() - plain.width()) <= 1 && std::abs(image.height() - plain.height()) <= 1);
        // Red inside the seal's boundary, none outside it.
        QVERIFY(count(image, boundary, 150, isRed) > 1000);
        // Four strips around the boundary, each half a millimetre away (about 3 pixels), so that a
        // soft edge does not count. Where a strip reaches past the page, count clamps it.
        QCOMPARE(count(image, QRectF(0, 0, 210, boundary.top() - 0.5), 150, isRed), 0);
        QCOMPARE(count(image, QRectF(0, boundary.bottom() + 0.5, 210, 297), 150, isRed), 0);
        QCOMPARE(count(image, QRectF(boundary.right() + 0.5, 0, 100, 297), 150, isRed), 0);
        QCOMPARE(count(image, QRectF(0, 0, boundary.left() - 0.5, 297), 150, isRed), 0);
        // Where the page has text under the seal, the seal's ink is on top of it.
        int underText = 0;
        int redOverText = 0;
        for (int y = int(boundary.top() * dots); y < int(boundary.bottom() * dots); ++y)
            for (int x = int(boundary.left() * dots); x < int(boundary.right() * dots); ++x)
                if (isDark(plain.pixel(x, y))) {
                    // Dark without the seal and red with it means the seal was painted after the
                    // text; in the other order the pixel would have stayed dark.
                    ++underText;
                    redOverText += isRed(image.pixel(x, y)) ? 1 : 0;
                }
        // Makes sure that the seal lies on text at all, as otherwise the next check would say
        // nothing.
        QVERIFY(underText > 100);
        // Only some of the text's pixels have to be red, because a seal leaves open space between
        // its star, ring and characters.
        QVERIFY2(redOverText > 20, qPrintable(QStringLiteral("%1 of %2").arg(redOverText).arg(underText)));
    }
}

void TestOfdRender::crossPageSealOnEveryPage_data()
{
    QTest::addColumn<QStringList>("stamping"); // what makes the seal, before -o
    QTest::addColumn<QString>("name");

    // An unsigned seal made on the spot, placed by the same options as the signed one below. The
    // second column names the row's files, so the rows do not overwrite each other.
    QTest::newRow("stamped") << QStringList { "--preset", "公章", "戊方有限公司", "--size", "40", "--stamp",
        sample("Page5.ofd"), "--straddle", "--at", "150" }
                             << "straddle-stamped";
    QTest::newRow("signed") << QStringList { "--stamp", sample("Page5.ofd"), "--eseal", path("seal.esl"), "--sign",
        path("owner.p12"), "--sign-password-file", path("owner-pw.txt"), "--straddle", "--at", "150" }
                            << "straddle-signed";
}

void TestOfdRender::crossPageSealOnEveryPage()
{
    QFETCH(QStringList, stamping);
    QFETCH(QString, name);

    const QString ofd = path(name + ".ofd");
    const Run stamped = run(stamping + QStringList { "-o", ofd });
    QVERIFY2(stamped.status == 0, qPrintable(stamped.err));
    QDir(dir_.path()).mkdir(name);
    const Run drawn = run({ "--render", ofd, "-o", path(name + "/%p.png") });
    QVERIFY2(drawn.status == 0, qPrintable(drawn.err));
    std::vector<QImage> pictures;
    // A picture that is missing loads as a null image and is reported with its page number in the
    // loop below.
    for (int i = 1; i <= 5; ++i)
        pictures.emplace_back(path(name + QStringLiteral("/%1.png").arg(i)));
    const Run converted = run({ "--to-pdf", ofd, "-o", path(name + ".pdf") });
    QVERIFY2(converted.status == 0, qPrintable(converted.err));
    const std::vector<QImage> fromPdf = pdfPictures(path(name + ".pdf"), name + "-pdf");
    QCOMPARE(fromPdf.size(), std::size_t(5));

    // A 40 mm seal in five slices of 8 mm, each at its page's right edge,
    // 130 to 170 mm down; nothing of it anywhere else on the page.
    for (const auto& [images, what] : { std::pair(&std::as_const(pictures), "picture"), std::pair(&fromPdf, "PDF") }) {
        // Both lists have five entries by now, and the index plus one is the page number used in
        // the messages.
        for (std::size_t i = 0; i < images->size(); ++i) {
            const QImage& image = (*images)[i];
            const QString about = QStringLiteral("%1 of page %2").arg(QLatin1String(what)).arg(i + 1);
            QVERIFY2(!image.isNull(), qPrintable(about));
            // Half a millimetre inside the slice on every side: 202.5 to 209.5 mm across and 130.5
            // to 169.5 mm down.
            QVERIFY2(count(image, QRectF(202.5, 130.5, 7, 39), 150, isRed) > 100, qPrintable(about));
            // This and the next two look above, below and to the left of the slice, again half a
            // millimetre off. The last one starts at 150 mm across, wide enough to notice a whole
            // seal placed where a slice belongs.
            QVERIFY2(count(image, QRectF(200, 0, 10, 129.5), 150, isRed) == 0, qPrintable(about));
            QVERIFY2(count(image, QRectF(200, 170.5, 10, 126.5), 150, isRed) == 0, qPrintable(about));
            QVERIFY2(count(image, QRectF(150, 120, 51.5, 60), 150, isRed) == 0, qPrintable(about));
        }
    }
}

// Status 1 goes with a document or page that cannot be had, status 2 with options that are out of
// range or do not fit together.
void TestOfdRender::refused_data()
{
    QTest::addColumn<QStringList>("args"); // "{out}" stands for the row's own empty folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // part of the one line on standard error

    // Relative to the folder the program runs in: messages cut long names short.
    const QString inputs = QStringLiteral("inputs/");
    QTest::newRow("a text file") << QStringList { "--render", inputs + "plain.txt", "-o", "{out}/p%p.png" } << 1
                                 << "plain.txt：不是 OFD 文档";
    QTest::newRow("a PDF") << QStringList { "--to-pdf", inputs + "doc.pdf", "-o", "{out}/x.pdf" } << 1
                           << "doc.pdf：不是 OFD 文档";
    QTest::newRow("a cut package, to pictures")
        << QStringList { "--render", inputs + "truncated.ofd", "-o", "{out}/p%p.png" } << 1 << "truncated.ofd";
    QTest::newRow("a cut package, to PDF")
        << QStringList { "--to-pdf", inputs + "truncated.ofd", "-o", "{out}/x.pdf" } << 1 << "truncated.ofd";
    QTest::newRow("a package without OFD.xml")
        << QStringList { "--to-pdf", inputs + "no-root.ofd", "-o", "{out}/x.pdf" } << 1 << "no-root.ofd";
    QTest::newRow("no such file") << QStringList { "--render", inputs + "none.ofd", "-o", "{out}/p%p.png" } << 1
                                  << "无法读取文档";
    QTest::newRow("page past the end") << QStringList { "--render", sample("helloworld.ofd"), "--page", "2", "-o",
        "{out}/p%p.png" } << 1 << "第 2 页不存在";
    // Pages 4 and 5 exist, yet the row's folder must stay empty: the whole range has to be checked
    // before the first picture is written.
    QTest::newRow("range past the end, nothing drawn of it") << QStringList { "--render", sample("Page5.ofd"), "--page",
        "4-9", "-o", "{out}/p%p.png" } << 1 << "第 9 页不存在";
    // 0 and, in the next row, 2401 are the values just outside the permitted range.
    QTest::newRow("dpi 0") << QStringList { "--render", sample("helloworld.ofd"), "--dpi", "0", "-o", "{out}/p%p.png" }
                           << 2 << "1 到 2400";
    QTest::newRow("dpi past 2400") << QStringList { "--render", sample("helloworld.ofd"), "--dpi", "2401", "-o",
        "{out}/p%p.png" } << 2 << "1 到 2400";
    QTest::newRow("dpi a word") << QStringList { "--render", sample("helloworld.ofd"), "--dpi", "high", "-o",
        "{out}/p%p.png" } << 2 << "--dpi";
    // Five pages cannot share one file name. pagesNamedByNumber shows the counterpart, a single
    // page that needs no %p.
    QTest::newRow("every page to one name")
        << QStringList { "--render", sample("Page5.ofd"), "-o", "{out}/page.png" } << 2 << "%p";
    QTest::newRow("two pages to one name")
        << QStringList { "--render", sample("Page5.ofd"), "--page", "1,3", "-o", "{out}/page.png" } << 2 << "%p";
}

void TestOfdRender::refused()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, said);

    // Built from the row's name, as in "refused-a-text-file", so each row has a folder that
    // nothing else writes to.
    const QString folder = path(QStringLiteral("refused-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder));
    // The arguments are this row's own copy, so they can be changed in place.
    for (QString& arg : args)
        arg.replace(QLatin1String("{out}"), folder);
    const Run refused = run(args);
    // A crash or a timeout gives -1 and so cannot pass for a refusal.
    QCOMPARE(refused.status, status);
    const QStringList lines = refused.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly one line: neither a silent failure nor a string of follow-up messages will do.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().contains(said), qPrintable(refused.err));
    QVERIFY(refused.out.isEmpty());
    // Hidden files are listed too, so a half-written or temporary output left behind fails the
    // row.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Supplies main. The class is declared in a .cpp file, so its moc output has to be included after
// it.
QTEST_MAIN(TestOfdRender)
#include "tst_ofd_render.moc"
