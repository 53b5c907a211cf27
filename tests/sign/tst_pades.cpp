// Signing contracts in turn, as offices do: each party's seal and signature
// go into a revision of their own, and readers other than ours (OpenSSL,
// Poppler's pdfsig, MuPDF) must accept every signature.

#include "test_pki.h"

#include "test_files.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifndef CHOPMARK_RENDER_PROGRAM
#error "CHOPMARK_RENDER_PROGRAM must name the built chopmark-render"
#endif

namespace {

// Outcome of one child process. The status stays -1 and both texts stay empty when the program
// could not be started, timed out or crashed, so a comparison with 0 or 1 fails in those cases
// too.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

using chopmark::test::readFile;
using chopmark::test::writeFile;

// Two A4 pages of a contract.
QByteArray makeContract()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The zero margins below put the painter's origin at the paper's corner. With 1200 dots per
    // inch and 25.4 mm per inch, the scale that follows makes one painter unit one millimetre:
    // (20, 30) is 20 mm from the left and 30 mm from the top, about 945 and 1417 dots.
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    painter.scale(1200 / 25.4, 1200 / 25.4);
    QFont font;
    font.setFamilies({ "Noto Serif CJK SC", "LXGW WenKai" });
    // In millimetres as well, because the painter is already scaled: the characters are 5 mm high.
    font.setPixelSize(5);
    painter.setFont(font);
    painter.drawText(QPointF(20, 30), QStringLiteral("购销合同"));
    writer.newPage();
    painter.drawText(QPointF(20, 30), QStringLiteral("甲方（盖章） 乙方（盖章）"));
    // Ending the painter is what completes the PDF in the buffer. Returning before this call would
    // hand out a file without its closing cross-reference table.
    painter.end();
    return bytes;
}

// The contract as qpdf writes it with object streams: a cross-reference
// stream, most objects compressed inside other streams.
QByteArray withObjectStreams(const QByteArray& bytes)
{
    QPDF pdf;
    // qpdf reads from the caller's memory and does not copy it, so the bytes must outlive the QPDF
    // object. They do here, being the caller's own array. The name serves for qpdf's error
    // messages.
    pdf.processMemoryFile("contract", bytes.constData(), static_cast<size_t>(bytes.size()));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    // The constructor copies the data, so the result remains valid after the shared buffer is
    // released.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// The contract encrypted with AES-256, opened with "open".
QByteArray encrypted(const QByteArray& bytes)
{
    QPDF pdf;
    pdf.processMemoryFile("contract", bytes.constData(), static_cast<size_t>(bytes.size()));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // The first password opens the document, the second is the owner's. The flags grant each
    // permission, so a refusal to stamp or sign could not come from the permissions, and the last
    // one encrypts the metadata as well.
    writer.setR6EncryptionParameters("open", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// A signature as the file states it, read with nothing of ours: the byte
// range and the CMS in /Contents, its zero padding cut by the DER length.
struct RawSignature {
    // Offset and length of the first signed span, then offset and length of the second. The gap
    // between the two spans is the hexadecimal /Contents string.
    qint64 range[4] {};
    QByteArray cms;
    QByteArray signedBytes;
};

// Returns the leading DER SEQUENCE without what follows it. The header says how long it is: for 30
// 82 01 0A the second byte announces two length bytes, the length is 1 * 256 + 10 = 266, and the
// result is 2 + 2 + 266 = 270 bytes. Input that does not begin with a SEQUENCE tag comes back
// whole.
QByteArray derPrefix(const QByteArray& bytes)
{
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x30)
        return bytes;
    const auto first = static_cast<unsigned char>(bytes[1]);
    // Short form: the byte is itself the length, so 30 05 gives 2 + 5 = 7 bytes.
    if (first < 0x80)
        return bytes.left(2 + first);
    const int count = first & 0x7f;
    if (count == 0) // indefinite: leave it to the reader
        return bytes;
    qint64 length = 0;
    for (int i = 0; i < count; ++i)
        length = length * 256 + static_cast<unsigned char>(bytes[2 + i]);
    return bytes.left(2 + count + length);
}

// Finds signatures by searching the raw bytes, so no PDF parser has a say in the result. They come
// in file order, which is the order of signing when each revision is appended to the one before. A
// range written inside a compressed object stream would not be found.
std::vector<RawSignature> rawSignatures(const QByteArray& pdf)
{
    std::vector<RawSignature> result;
    static const QRegularExpression range(
        QStringLiteral("/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s*\\]"));
    // Latin-1 maps each byte to one character, so binary stream data cannot upset the search.
    const QString text = QString::fromLatin1(pdf);
    for (QRegularExpressionMatchIterator it = range.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        RawSignature signature;
        for (int i = 0; i < 4; ++i)
            signature.range[i] = m.captured(i + 1).toLongLong();
        // The first span ends just before "<" and the second begins just after ">", so one byte is
        // skipped at each side. With [0 1000 9000 500] the digits run from 1001 up to, not
        // including, 8999: 7998 digits, or 3999 bytes of CMS and padding.
        const qint64 start = signature.range[1] + 1;
        const qint64 end = signature.range[2] - 1;
        signature.cms = derPrefix(QByteArray::fromHex(pdf.mid(start, end - start)));
        // The two spans are joined without the gap, since a signature cannot cover its own value.
        // This is the content that the CMS digest is computed over.
        signature.signedBytes = pdf.mid(0, signature.range[1]) + pdf.mid(signature.range[2], signature.range[3]);
        result.push_back(signature);
    }
    return result;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share the files in one
// directory. A file made by one test can be the input of a later one: the last row of refused()
// reads the a.pdf written by twoPartiesInTurn(). Keep the order and the output names in mind when
// adding or moving a test.
class TestPades : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void twoPartiesInTurn();
    void stampOnSignedDocumentIsAnAnnotation();
    void crossReferenceStreams();
    void encryptedContract();
    void timestampedAndLongTerm();
    void certifiedDocument();
    void keysWhereUsersKeepThem_data();
    void keysWhereUsersKeepThem();
    void disallowedChangeShows();
    void damagedSignedDocumentRefused();
    void refused_data();
    void refused();

private:
    // Runs a program inside the shared directory, so arguments can name files without a path. The
    // test's own file access does not run there and has to go through path().
    Run tool(const QString& program, const QStringList& args, const QByteArray& input = {});
    Run run(const QStringList& args) { return tool(QStringLiteral(CHOPMARK_RENDER_PROGRAM), args); }
    void openssl(const QStringList& args);
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Every signature of the file verified by OpenSSL over its own bytes.
    void opensslAcceptsEach(const QString& file, int expected);
    // lastRevisionSigned: nothing follows the last signature (no DSS).
    void pdfsigAcceptsEach(const QString& file, int expected, bool lastRevisionSigned = true);
    QStringList leftInTemp() const;

    // Declared before the servers and the PKI, so it is destroyed after them: the directory is
    // removed when they no longer exist.
    QTemporaryDir dir_;
    // Set by initTestCase(), and given to each child as its folder for temporary files. Whatever a
    // child leaves there shows up in leftInTemp().
    QString temp_;
    chopmark::test::LoopbackServers servers_;
    chopmark::test::TestPki pki_;
};

// Starts the program, feeds it the input if there is some, waits, and collects both output
// streams. It checks nothing itself: callers judge the status and the texts.
Run TestPades::tool(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp_);
    // Set for each child, although the file is written just for the PKCS#11 row. Programs that do
    // not load SoftHSM ignore it.
    environment.insert(QStringLiteral("SOFTHSM2_CONF"), path("softhsm2.conf"));
    process.setProcessEnvironment(environment);
    process.start(program, args);
    if (!input.isEmpty())
        process.write(input);
    // Closing standard input gives the child an end of file, so a program that asks for a password
    // on it fails at once and does not wait out the time limit.
    process.closeWriteChannel();
    Run result;
    // The limit is three minutes. A failed start also makes the wait return false, so the
    // untouched result with status -1 covers that case too.
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// For steps that prepare keys and certificates. A failure ends the whole test program, because a
// QVERIFY here would merely leave this helper and the caller would go on without the file it
// needs.
void TestPades::openssl(const QStringList& args)
{
    const Run result = tool(QStringLiteral(OPENSSL), args);
    if (result.status != 0)
        qFatal("openssl %s: %s", qPrintable(args.join(' ')), qPrintable(result.err));
}

QStringList TestPades::leftInTemp() const
{
    // Qt's own runtime folder (XDG_RUNTIME_DIR is unset here) is not ours.
    QStringList left = QDir(temp_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The filter goes by the name's beginning, so an entry of the program under test must not be
    // called "runtime-..." or it would go unnoticed.
    left.removeIf([](const QString& name) { return name.startsWith(QLatin1String("runtime-")); });
    return left;
}

// Splits the file with rawSignatures() and gives each CMS to OpenSSL together with the bytes it
// claims to cover. A failing check in this helper marks the test as failed and returns from the
// helper; the calling test continues with its next line.
void TestPades::opensslAcceptsEach(const QString& file, int expected)
{
    const std::vector<RawSignature> signatures = rawSignatures(readFile(path(file)));
    QCOMPARE(int(signatures.size()), expected);
    for (const RawSignature& signature : signatures) {
        // Both files are overwritten for each signature, so after a failure they hold the
        // signature that failed.
        writeFile(path("sig.der"), signature.cms);
        writeFile(path("signed.bin"), signature.signedBytes);
        // The CMS is detached, hence -content. -binary keeps OpenSSL from converting line ends,
        // which would change the digest. -noverify leaves out the certificate chain, because the
        // parties' certificates do not lead to a root that OpenSSL knows; the digest and the
        // signature value are still checked.
        const Run verified = tool(QStringLiteral(OPENSSL),
            { "cms", "-verify", "-binary", "-inform", "DER", "-in", "sig.der", "-content", "signed.bin", "-noverify",
                "-out", "/dev/null" });
        QVERIFY2(verified.status == 0, qPrintable(verified.err));
        // PAdES baseline: signing-certificate-v2, and no signing time in the CMS.
        const Run printed
            = tool(QStringLiteral(OPENSSL), { "cms", "-cmsout", "-print", "-inform", "DER", "-in", "sig.der" });
        // The signer's own signed attributes (a time-stamp token carries
        // signed attributes of its own further on).
        const qsizetype from = printed.out.indexOf("signedAttrs:");
        // Takes the printed text from "signedAttrs:" up to the next "signatureAlgorithm:". If the
        // first label is absent, from is -1 and the check below fails.
        const QString attributes = printed.out.mid(from, printed.out.indexOf("signatureAlgorithm:", from) - from);
        QVERIFY2(from > 0 && attributes.contains("signingCertificateV2"), qPrintable(attributes));
        QVERIFY2(!attributes.contains("signingTime"), qPrintable(attributes));
    }
}

// Asks Poppler and MuPDF for their opinion by counting fixed phrases in their output. Each phrase
// has to occur once per signature, so one bad signature among several lowers a count and fails the
// test.
void TestPades::pdfsigAcceptsEach(const QString& file, int expected, bool lastRevisionSigned)
{
    const Run pdfsig = tool(QStringLiteral(PDFSIG), { file });
    QCOMPARE(pdfsig.out.count("Signature #"), expected);
    QCOMPARE(pdfsig.out.count("Signature Validation: Signature is Valid."), expected);
    QCOMPARE(pdfsig.out.count("Signature Type: ETSI.CAdES.detached"), expected);
    QCOMPARE(pdfsig.out.count("Signing Hash Algorithm: SHA-256"), expected);
    // MuPDF checks each digest and says whether the file changed after the
    // last signature.
    const Run mutool = tool(QStringLiteral(MUTOOL), { "sign", "-v", file });
    QCOMPARE(mutool.status, 0);
    QCOMPARE(mutool.out.count("Verifying signature"), expected);
    QVERIFY2(!mutool.out.contains("Digest error"), qPrintable(mutool.out));
    // MuPDF's remark about the last signature closes its output. Callers pass false when something
    // was appended after that signature, be it validation data or a stamp; the signature is still
    // valid then, but the file has grown.
    QVERIFY2(mutool.out.trimmed().endsWith(lastRevisionSigned
                     ? "The document is unchanged since signing."
                     : "The signature is valid but there have been edits since signing."),
        qPrintable(mutool.out));
}

// Runs once before the other tests. The order matters: the temporary folder must exist before a
// child is started with it, and the servers must be running before the PKI is made, because their
// port is handed to it.
void TestPades::initTestCase()
{
    QVERIFY(dir_.isValid());
    temp_ = path("tmp");
    QVERIFY(QDir().mkpath(temp_));
    QVERIFY2(servers_.start(dir_.path()), qPrintable(servers_.error()));
    QVERIFY2(pki_.make(dir_.path(), servers_.port(), "pw-signer"), qPrintable(pki_.error()));
    writeFile(path("contract.pdf"), makeContract());
    // The line end is deliberate test input: the keys are protected with "pw-signer" alone, so the
    // program must not count the newline as part of the password.
    writeFile(path("signer.pw"), "pw-signer\n");
    writeFile(path("wrong.pw"), "pw-wrong\n");
    // The second party: a self-signed key of its own.
    openssl({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "b.key",
        "-out", "b.crt", "-days", "30", "-utf8", "-subj", "/CN=乙方王五/O=Chopmark Test" });
    // Protected with the same password as the first party's key, so signer.pw serves for both.
    openssl({ "pkcs12", "-export", "-inkey", "b.key", "-in", "b.crt", "-out", "b.p12", "-passout", "pass:pw-signer" });
    // The same, exported as Windows and Java do (RC2-40 and 3DES).
    openssl({ "pkcs12", "-export", "-legacy", "-inkey", "b.key", "-in", "b.crt", "-out", "legacy.p12", "-passout",
        "pass:pw-signer" });
    // A PEM key, encrypted, with its chain.
    openssl({ "pkey", "-in", "signer.key", "-aes256", "-passout", "pass:pw-signer", "-out", "signer-enc.key" });
    // The signer's own certificate comes first and the chain after it. The same file is paired
    // with a foreign key in refused_data().
    writeFile(path("signer-chain.pem"), readFile(path("signer.crt")) + readFile(path("chain.pem")));
}

void TestPades::twoPartiesInTurn()
{
    // 甲方 stamps and signs the last page; 乙方 stamps and signs beside it.
    const Run a
        = run({ "--preset", "contract", "北京青梧科技有限公司", "--stamp", "contract.pdf", "--page", "2", "--at",
            "60,80", "--sign", "signer.p12", "--sign-password-file", "signer.pw", "--reason", "同意", "-o", "a.pdf" });
    // An empty error stream is required as well as status 0, so a run that succeeds with a warning
    // fails here.
    QCOMPARE(a.err, QString());
    QCOMPARE(a.status, 0);
    const Run b = run({ "张三李四", "--stamp", "a.pdf", "--page", "2", "--at", "150,80", "--sign", "b.p12",
        "--sign-password-file", "signer.pw", "-o", "b.pdf" });
    QCOMPARE(b.err, QString());
    QCOMPARE(b.status, 0);
    QCOMPARE(leftInTemp(), QStringList());

    const QByteArray first = readFile(path("a.pdf"));
    const QByteArray second = readFile(path("b.pdf"));
    // The second file must be longer and begin with the first one unchanged. If a single earlier
    // byte moved, the first signature would cover something else.
    QVERIFY(second.size() > first.size());
    QVERIFY2(second.startsWith(first), "乙方's file does not start with 甲方's bytes");
    // 甲方's signature covers exactly 甲方's file.
    const std::vector<RawSignature> signatures = rawSignatures(second);
    QCOMPARE(int(signatures.size()), 2);
    // Offset plus length of the second span is where the signature's cover ends. If a.pdf had
    // 50000 bytes and its range were [0 30000 46000 4000], the sum would be 50000: nothing at the
    // end of the first file is left unsigned, and nothing of the second revision is claimed.
    QCOMPARE(signatures[0].range[2] + signatures[0].range[3], qint64(first.size()));
    QCOMPARE(signatures[1].range[2] + signatures[1].range[3], qint64(second.size()));

    opensslAcceptsEach("b.pdf", 2);
    pdfsigAcceptsEach("b.pdf", 2);

    const Run verified = run({ "--verify", "b.pdf" });
    QCOMPARE(verified.err, QString());
    QCOMPARE(verified.status, 0);
    QCOMPARE(verified.out.count(QStringLiteral("签名：完好")), 2);
    QVERIFY2(verified.out.contains(QStringLiteral("签名者：乙方王五")), qPrintable(verified.out));
    // The contract as 甲方 stamped it, 甲方's signature, 乙方's signature.
    QVERIFY2(verified.out.contains(QStringLiteral("覆盖：第 2 个修订版（共 3 个）")), qPrintable(verified.out));
    QVERIFY(verified.out.contains(QStringLiteral("覆盖：第 3 个修订版（共 3 个）")));
    QVERIFY2(verified.out.contains(QStringLiteral("其后的改动：签名（允许的改动）")), qPrintable(verified.out));
    // Neither party asked for a time stamp or for validation data, so both signatures stay at the
    // basic level.
    QCOMPARE(verified.out.count(QStringLiteral("级别：B-B")), 2);
}

void TestPades::stampOnSignedDocumentIsAnAnnotation()
{
    const Run a = run({ "张三李四", "--stamp", "contract.pdf", "--page", "1", "--at", "60,80", "--sign", "signer.p12",
        "--sign-password-file", "signer.pw", "-o", "signed-once.pdf" });
    QCOMPARE(a.status, 0);
    // A seal without a signature, on both pages, and the cross-page seal.
    const Run stamped = run({ "--preset", "personal", "王五", "--stamp", "signed-once.pdf", "--page", "all", "--at",
        "150,200", "-o", "stamped.pdf" });
    QCOMPARE(stamped.err, QString());
    QCOMPARE(stamped.status, 0);
    const Run straddled = run({ "张三李四", "--stamp", "stamped.pdf", "--straddle", "-o", "straddled.pdf" });
    QCOMPARE(straddled.status, 0);
    const QByteArray once = readFile(path("signed-once.pdf"));
    const QByteArray result = readFile(path("straddled.pdf"));
    // Each file is a prefix of the next, from signed-once.pdf over stamped.pdf to straddled.pdf,
    // so the signed bytes are untouched by either stamping run.
    QVERIFY(readFile(path("stamped.pdf")).startsWith(once));
    QVERIFY(result.startsWith(readFile(path("stamped.pdf"))));
    // One signature in spite of three runs, and false because two stamping revisions follow it.
    pdfsigAcceptsEach("straddled.pdf", 1, false);
    // Poppler draws the stamps: red ink at the personal seal's place on page 2.
    const Run rendered = tool(
        QStringLiteral(PDFTOPPM), { "-r", "50", "-f", "2", "-l", "2", "-png", "-singlefile", "straddled.pdf", "page" });
    QCOMPARE(rendered.status, 0);
    const QImage image = QImage(path("page.png")).convertToFormat(QImage::Format_RGB32);
    // Pixels per millimetre at the 50 dpi asked for above, about 1.97. The window reaches 10 mm to
    // each side of the stamp's position (150, 200), which gives columns 275 to 313 and rows 374 to
    // 412.
    const double perMm = 50 / 25.4;
    int red = 0;
    for (int y = int(190 * perMm); y < int(210 * perMm); ++y)
        for (int x = int(140 * perMm); x < int(160 * perMm); ++x)
            red += qRed(image.pixel(x, y)) > 160 && qGreen(image.pixel(x, y)) < 120 ? 1 : 0;
    QVERIFY2(red > 20, qPrintable(QString::number(red)));

    const Run verified = run({ "--verify", "straddled.pdf" });
    QCOMPARE(verified.status, 0);
    QVERIFY2(verified.out.contains(QStringLiteral("其后的改动：注释（允许的改动）")), qPrintable(verified.out));
}

void TestPades::crossReferenceStreams()
{
    const QByteArray compressed = withObjectStreams(readFile(path("contract.pdf")));
    // Makes sure that qpdf did pack objects into streams. Without this, the test could pass on a
    // file with an ordinary table and prove nothing about compressed ones.
    QVERIFY(compressed.contains("/ObjStm"));
    writeFile(path("compressed.pdf"), compressed);
    const Run a = run({ "张三李四", "--stamp", "compressed.pdf", "--page", "1", "--at", "60,80", "--sign", "signer.p12",
        "--sign-password-file", "signer.pw", "-o", "compressed-a.pdf" });
    QCOMPARE(a.err, QString());
    QCOMPARE(a.status, 0);
    // A single seal that is the signature's leaves the document's own bytes
    // as they were, so the revision follows a cross-reference stream.
    QVERIFY(readFile(path("compressed-a.pdf")).startsWith(compressed));
    const Run b = run({ "--preset", "personal", "王五", "--stamp", "compressed-a.pdf", "--page", "2", "--at", "150,80",
        "--sign", "b.p12", "--sign-password-file", "signer.pw", "-o", "compressed-b.pdf" });
    QCOMPARE(b.err, QString());
    QCOMPARE(b.status, 0);
    // OpenSSL gets its signatures from rawSignatures(), so this also requires both signature
    // dictionaries to be written uncompressed, although the document keeps its objects in streams.
    opensslAcceptsEach("compressed-b.pdf", 2);
    pdfsigAcceptsEach("compressed-b.pdf", 2);
    const Run verified = run({ "--verify", "compressed-b.pdf" });
    QCOMPARE(verified.status, 0);
    QVERIFY2(verified.out.contains(QStringLiteral("其后的改动：签名（允许的改动）")), qPrintable(verified.out));
}

// An encrypted contract signed by two parties, each with the password that
// opens it: the revisions are encrypted as the document is, the signatures
// are not (the format keeps /Contents plain).
void TestPades::encryptedContract()
{
    writeFile(path("locked-contract.pdf"), encrypted(readFile(path("contract.pdf"))));
    // The password that opens the document is separate from the one for the signing key, and each
    // run below needs both files.
    writeFile(path("open.pw"), "open\n");
    const Run a = run({ "--preset", "contract", "北京青梧科技有限公司", "--stamp", "locked-contract.pdf", "--page", "2",
        "--at", "60,80", "--password-file", "open.pw", "--sign", "signer.p12", "--sign-password-file", "signer.pw",
        "--reason", "同意", "-o", "locked-a.pdf" });
    QCOMPARE(a.err, QString());
    QCOMPARE(a.status, 0);
    const Run b = run({ "张三李四", "--stamp", "locked-a.pdf", "--straddle", "--password-file", "open.pw", "--sign",
        "b.p12", "--sign-password-file", "signer.pw", "-o", "locked-b.pdf" });
    QCOMPARE(b.err, QString());
    QCOMPARE(b.status, 0);
    QVERIFY(readFile(path("locked-b.pdf")).startsWith(readFile(path("locked-a.pdf"))));
    // The bytes are the UTF-16 mark FE FF followed by the code units 540C and 610F, the form of
    // such a text string when it is not encrypted. The second file begins with the first one, so
    // this one search covers both revisions.
    QVERIFY(!readFile(path("locked-b.pdf")).contains(QByteArray("\xFE\xFF\x54\x0C\x61\x0F", 6))); // 同意, in the clear
    // No password is passed here. It works because /Contents is not encrypted and because the
    // digest covers the file's bytes as stored, that is, in their encrypted form.
    opensslAcceptsEach("locked-b.pdf", 2);
    // pdfsigAcceptsEach() has no parameter for a password, so both readers are called directly
    // with the one that opens the document.
    const Run pdfsig = tool(QStringLiteral(PDFSIG), { "-upw", "open", "locked-b.pdf" });
    QCOMPARE(pdfsig.out.count("Signature Validation: Signature is Valid."), 2);
    QVERIFY2(pdfsig.out.contains(QStringLiteral("Signer Certificate Common Name: 乙方王五")), qPrintable(pdfsig.out));
    const Run mutool = tool(QStringLiteral(MUTOOL), { "sign", "-p", "open", "-v", "locked-b.pdf" });
    QCOMPARE(mutool.out.count("Verifying signature"), 2);
    QVERIFY2(!mutool.out.contains("Digest error"), qPrintable(mutool.out));
    QVERIFY2(mutool.out.trimmed().endsWith("The document is unchanged since signing."), qPrintable(mutool.out));
    // The reason reads back through the document's own decryption (MuPDF
    // shows a text string as UTF-8 or as its UTF-16 bytes).
    const Run reason = tool(
        QStringLiteral(MUTOOL), { "show", "-p", "open", "locked-a.pdf", "trailer/Root/AcroForm/Fields/1/V/Reason" });
    QVERIFY2(reason.out.contains(QStringLiteral("同意")) || reason.out.contains("<FEFF540C610F>", Qt::CaseInsensitive),
        qPrintable(reason.out));
}

void TestPades::timestampedAndLongTerm()
{
    const Run made
        = run({ "张三李四", "--stamp", "contract.pdf", "--page", "1", "--at", "60,80", "--sign", "signer.p12",
            "--sign-password-file", "signer.pw", "--timestamp", servers_.url("/tsa"), "--ltv", "-o", "ltv.pdf" });
    QCOMPARE(made.err, QString());
    QCOMPARE(made.status, 0);
    opensslAcceptsEach("ltv.pdf", 1);
    // The validation data is added in a revision after the signature, since it describes a
    // signature that must already exist. MuPDF therefore reports later edits.
    pdfsigAcceptsEach("ltv.pdf", 1, false);

    // The token, cut out of the CMS where OpenSSL's own parser finds it, and
    // checked by OpenSSL's time-stamp verifier against the test root.
    const RawSignature signature = rawSignatures(readFile(path("ltv.pdf"))).front();
    writeFile(path("sig.der"), signature.cms);
    const Run parsed = tool(QStringLiteral(OPENSSL), { "asn1parse", "-inform", "DER", "-in", "sig.der" });
    const QStringList lines = parsed.out.split('\n');
    // The parser prints one line per element, so positions in the list stand for elements. The
    // line with the attribute's identifier is the landmark from which the token is found below it
    // and the signature value above it.
    int oid = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains("id-smime-aa-timeStampToken"))
            oid = i;
    QVERIFY2(oid > 3, qPrintable(parsed.out.right(3000)));
    // The signature value is the last OCTET STRING before the unsigned attributes.
    int value = -1;
    // Walks upwards from the landmark and stops at the nearest OCTET STRING, because the signature
    // value directly precedes the unsigned attributes in a signer's entry.
    for (int i = oid; i >= 0 && value < 0; --i)
        if (lines[i].contains("OCTET STRING") && lines[i].contains("[HEX DUMP]"))
            value = i;
    // Captures the offset, header length and content length of an element. A line beginning
    // "1200:d=5  hl=4 l= 256" yields 1200, 4 and 256, so cut() takes 260 bytes from offset 1200,
    // header included.
    const QRegularExpression header(QStringLiteral("^\\s*(\\d+):d=\\s*\\d+\\s+hl=\\s*(\\d+)\\s+l=\\s*(\\d+)"));
    const auto cut = [&](int line) {
        const QRegularExpressionMatch m = header.match(lines[line]);
        const int offset = m.captured(1).toInt();
        return signature.cms.mid(offset, m.captured(2).toInt() + m.captured(3).toInt());
    };
    QVERIFY(value > 0);
    QByteArray octets = cut(value);
    // Content of the OCTET STRING: after its tag and length.
    const QRegularExpressionMatch m = header.match(lines[value]);
    // The time stamp is made over the bare signature value. In the example above the first 4 of
    // 260 bytes go and the 256 bytes of the signature remain; with the header left on, the digest
    // in the token would not match.
    octets = octets.mid(m.captured(2).toInt());
    writeFile(path("value.bin"), octets);
    // The identifier is followed by a SET, and the SET's first element is the token, hence two
    // lines further. It is cut with its header because it must stand as a complete DER object.
    writeFile(path("token.der"), cut(oid + 2));
    // -token_in says that the input is a bare token and not a full server response. The TSA's
    // certificate is supplied as an untrusted intermediate, so trust has to come from the root.
    const Run checked = tool(QStringLiteral(OPENSSL),
        { "ts", "-verify", "-data", "value.bin", "-in", "token.der", "-token_in", "-CAfile", "root.crt", "-untrusted",
            "tsa.crt" });
    QVERIFY2(checked.status == 0 && checked.out.contains("OK"), qPrintable(checked.out + checked.err));

    const Run verified = run({ "--verify", "ltv.pdf" });
    QCOMPARE(verified.status, 0);
    QVERIFY2(verified.out.contains(QStringLiteral("级别：B-LT")), qPrintable(verified.out));
    QVERIFY(verified.out.contains(QStringLiteral("（有效，以此为签名时间）")));
    QVERIFY2(
        verified.out.contains(QStringLiteral("其后的改动：验证数据（DSS）（允许的改动）")), qPrintable(verified.out));

    // The store holds the chain and the CRLs, each as OpenSSL reads it: the
    // CRLs signed by the test CAs (MuPDF counts array items from 1).
    const Run store = tool(QStringLiteral(MUTOOL), { "show", "ltv.pdf", "trailer/Root/DSS" });
    QVERIFY2(store.out.contains("/VRI"), qPrintable(store.out));
    for (int i = 1; i <= 2; ++i) {
        const QString item = QStringLiteral("trailer/Root/DSS/CRLs/%1").arg(i);
        // -b writes the stream's content without the object around it, which leaves plain DER for
        // OpenSSL.
        QCOMPARE(tool(QStringLiteral(MUTOOL), { "show", "-b", "-o", "stored.crl", "ltv.pdf", item }).status, 0);
        const Run crl = tool(QStringLiteral(OPENSSL),
            { "crl", "-inform", "DER", "-in", "stored.crl", "-CAfile", "chain.pem", "-noout" });
        // OpenSSL reports its verdict on the error stream, so the text is checked along with the
        // status.
        QVERIFY2(crl.status == 0 && crl.err.contains("verify OK"), qPrintable(item + ": " + crl.err));
    }
    // The first entry of the store must be the signer's own certificate, as the subject checked
    // below shows. Storing the chain in another order would fail here.
    QCOMPARE(tool(QStringLiteral(MUTOOL), { "show", "-b", "-o", "stored.crt", "ltv.pdf", "trailer/Root/DSS/Certs/1" })
                 .status,
        0);
    const Run certificate
        = tool(QStringLiteral(OPENSSL), { "x509", "-inform", "DER", "-in", "stored.crt", "-noout", "-subject" });
    QVERIFY2(certificate.out.contains("Chopmark Test Signer"), qPrintable(certificate.out + certificate.err));

    // Without --ltv: B-T.
    const Run bt = run({ "张三李四", "--stamp", "contract.pdf", "--page", "1", "--at", "60,80", "--sign", "signer.p12",
        "--sign-password-file", "signer.pw", "--timestamp", servers_.url("/tsa"), "-o", "bt.pdf" });
    QCOMPARE(bt.status, 0);
    const Run btVerified = run({ "--verify", "bt.pdf" });
    // The label is part of the search, so "B-LT" cannot pass for "B-T".
    QVERIFY2(btVerified.out.contains(QStringLiteral("级别：B-T")), qPrintable(btVerified.out));
}

void TestPades::certifiedDocument()
{
    const Run certified = run({ "张三李四", "--stamp", "contract.pdf", "--page", "1", "--at", "60,80", "--sign",
        "signer.p12", "--sign-password-file", "signer.pw", "--certify", "-o", "certified.pdf" });
    QCOMPARE(certified.err, QString());
    QCOMPARE(certified.status, 0);
    // P=2: the next signature is allowed, a stamp of its own is not.
    const Run next = run({ "张三", "--stamp", "certified.pdf", "--page", "2", "--at", "60,80", "--sign", "b.p12",
        "--sign-password-file", "signer.pw", "-o", "certified-2.pdf" });
    QCOMPARE(next.err, QString());
    QCOMPARE(next.status, 0);
    pdfsigAcceptsEach("certified-2.pdf", 2);
    const Run verified = run({ "--verify", "certified-2.pdf" });
    QCOMPARE(verified.status, 0);
    QVERIFY2(verified.out.contains(QStringLiteral("认证：认证签名，允许填表和签名")), qPrintable(verified.out));

    const Run stampOnly
        = run({ "张三", "--stamp", "certified.pdf", "--page", "2", "--at", "60,80", "-o", "certified-stamped.pdf" });
    // A refusal means status 1, a message that gives the reason, and no output file. The later
    // refusals in this file are held to the same three points.
    QCOMPARE(stampOnly.status, 1);
    QVERIFY2(stampOnly.err.contains(QStringLiteral("只允许填表和签名")), qPrintable(stampOnly.err));
    QVERIFY(!QFile::exists(path("certified-stamped.pdf")));

    // P=1 allows nothing at all.
    QByteArray locked = readFile(path("certified.pdf"));
    // The position of the certification's permission entry. The digit is the fourth character of
    // "/P 2", hence index 3 below, and replacing one digit by another keeps the offsets in the
    // file right. The change does break the signature's digest, so the message is checked to show
    // that the refusal is about the permission.
    const qsizetype at = locked.indexOf("/P 2 /V /1.2");
    QVERIFY(at > 0);
    locked[at + 3] = '1';
    writeFile(path("locked.pdf"), locked);
    const Run refused = run({ "张三", "--stamp", "locked.pdf", "--page", "2", "--at", "60,80", "--sign", "b.p12",
        "--sign-password-file", "signer.pw", "-o", "locked-2.pdf" });
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("不允许任何改动")), qPrintable(refused.err));
    QVERIFY(!QFile::exists(path("locked-2.pdf")));
}

// Each row holds the arguments that name a key and the signer that --verify must then report. The
// test puts them between the same stamping arguments and the output name, so the rows differ in
// the key's source alone.
void TestPades::keysWhereUsersKeepThem_data()
{
    QTest::addColumn<QStringList>("key");
    QTest::addColumn<QString>("signer");
    QTest::newRow("legacy PKCS#12 (RC2-40, 3DES)")
        << QStringList { "--sign", "legacy.p12", "--sign-password-file", "signer.pw" } << QStringLiteral("乙方王五");
    QTest::newRow("PEM key, encrypted, with its chain") << QStringList { "--sign-key", "signer-enc.key", "--sign-cert",
        "signer-chain.pem", "--sign-password-file", "signer.pw" }
                                                        << QStringLiteral("Chopmark Test Signer");
    QTest::newRow("PKCS#11 token") << QStringList { "--pkcs11", SOFTHSM_MODULE, "--token", "Chopmark UKey", "--key",
        "signer", "--sign-password-file", "pin.txt" }
                                   << QStringLiteral("Chopmark Test Signer");
}

void TestPades::keysWhereUsersKeepThem()
{
    QFETCH(QStringList, key);
    QFETCH(QString, signer);
    if (key.contains("--pkcs11")) {
        if (!QFile::exists(QStringLiteral(SOFTHSM_MODULE)))
            QSKIP("SoftHSM is not installed");
        // Keeps the token inside the test's own directory, so a SoftHSM setup of the user is
        // neither read nor changed. tool() already points each child at this file.
        writeFile(path("softhsm2.conf"),
            "directories.tokendir = " + path("tokens").toUtf8() + "\nobjectstore.backend = file\n");
        QDir().mkpath(path("tokens"));
        writeFile(path("pin.txt"), "123456\n");
        qputenv("SOFTHSM2_CONF", path("softhsm2.conf").toUtf8());
        // The check inside returns from this lambda and not from the test. A failed step is
        // recorded, and the steps after it still run.
        const auto must = [&](const QString& program, const QStringList& args) {
            const Run r = tool(program, args);
            QVERIFY2(r.status == 0, qPrintable(program + ' ' + args.join(' ') + ": " + r.err + r.out));
        };
        // SoftHSM keeps each token in a folder of its own, so a folder here means that the token
        // exists. Initialising again would create a second one with the same label.
        if (!QDir(path("tokens")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) {
            // already set up by an earlier run of this row
        } else {
            // The label and PIN have to agree with the row's --token argument and with pin.txt.
            must(QStringLiteral("softhsm2-util"),
                { "--init-token", "--free", "--label", "Chopmark UKey", "--so-pin", "87654321", "--pin", "123456" });
            // softhsm2-util imports keys in PKCS#8 form, so the key is converted first, without
            // encryption.
            openssl({ "pkcs8", "-topk8", "-nocrypt", "-in", "signer.key", "-out", "signer.p8" });
            must(QStringLiteral("softhsm2-util"),
                { "--import", "signer.p8", "--token", "Chopmark UKey", "--label", "signer", "--id", "01", "--pin",
                    "123456" });
            openssl({ "x509", "-in", "signer.crt", "-outform", "DER", "-out", "signer.der" });
            // The certificate gets the same id and label as the private key. That is how the two
            // are recognised as a pair on a token.
            must(QStringLiteral("pkcs11-tool"),
                { "--module", SOFTHSM_MODULE, "--login", "--pin", "123456", "--write-object", "signer.der", "--type",
                    "cert", "--id", "01", "--label", "signer" });
        }
    }
    // The rows write to the same name. Removing the file first keeps a row from being judged by
    // the output of the row before it.
    QFile::remove(path("keyed.pdf"));
    const Run made = run(QStringList { "张三李四", "--stamp", "contract.pdf", "--page", "1", "--at", "60,80" } + key
        + QStringList { "-o", "keyed.pdf" });
    QCOMPARE(made.err, QString());
    QCOMPARE(made.status, 0);
    QCOMPARE(leftInTemp(), QStringList());
    opensslAcceptsEach("keyed.pdf", 1);
    pdfsigAcceptsEach("keyed.pdf", 1);
    const Run verified = run({ "--verify", "keyed.pdf" });
    QVERIFY2(verified.out.contains(QStringLiteral("签名者：") + signer), qPrintable(verified.out));
}

void TestPades::disallowedChangeShows()
{
    const Run a = run({ "张三李四", "--stamp", "contract.pdf", "--page", "1", "--at", "60,80", "--sign", "signer.p12",
        "--sign-password-file", "signer.pw", "-o", "before-change.pdf" });
    QCOMPARE(a.status, 0);
    // Someone appends a revision that writes new text into page 1: the
    // earlier signature still covers its own bytes, but the change is not one
    // that a signed document allows.
    QByteArray bytes = readFile(path("before-change.pdf"));
    // With -g MuPDF prints each object on a single line, which lets the simple patterns below
    // work.
    const Run pages = tool(QStringLiteral(MUTOOL), { "show", "-g", "before-change.pdf", "pages" });
    const QRegularExpressionMatch page = QRegularExpression(QStringLiteral("page 1 = (\\d+) 0 R")).match(pages.out);
    QVERIFY2(page.hasMatch(), qPrintable(pages.out));
    const Run pageObject = tool(QStringLiteral(MUTOOL), { "show", "-g", "before-change.pdf", page.captured(1) });
    QString dictionary = pageObject.out.section(' ', 1).trimmed(); // drop "N 0 obj" is not printed by -g
    // Starts at the dictionary itself, whatever stands before it on the line.
    dictionary = pageObject.out.mid(pageObject.out.indexOf("<<")).trimmed();
    const QRegularExpression contents(QStringLiteral("/Contents\\s*(\\[[^\\]]*\\]|\\d+ 0 R)"));
    QVERIFY2(contents.match(dictionary).hasMatch(), qPrintable(dictionary));
    // The last startxref belongs to the newest revision. Its offset, read after the 9 letters of
    // the word, becomes /Prev, so that readers still find the objects that are not replaced.
    const int xref = bytes.lastIndexOf("startxref");
    const qint64 previous = bytes.mid(xref + 9).trimmed().split('\n').front().toLongLong();
    const QByteArray extra = "BT /F1 24 Tf 100 100 Td (forged) Tj ET";
    // The number must not be in use in the document. Numbers may have gaps, and /Size below
    // becomes 9001, one more than the highest.
    const int streamNumber = 9000;
    // Offsets are noted before the object is appended: the size so far is where the next byte
    // goes. The page object and the table are handled in the same way.
    const qint64 streamAt = bytes.size();
    bytes += QByteArray::number(streamNumber) + " 0 obj\n<< /Length " + QByteArray::number(extra.size())
        + " >>\nstream\n" + extra + "\nendstream\nendobj\n";
    const qint64 pageAt = bytes.size();
    QString changed = dictionary;
    // The page is written again under its own number with the new stream as its content. The
    // newest revision counts, so the page now shows the forged text, while the signed object
    // remains in the file unaltered.
    changed.replace(contents, QStringLiteral("/Contents [%1 0 R]").arg(streamNumber));
    bytes += page.captured(1).toLatin1() + " 0 obj\n" + changed.toLatin1() + "\nendobj\n";
    const qint64 xrefAt = bytes.size();
    const Run trailer = tool(QStringLiteral(MUTOOL), { "show", "-g", "before-change.pdf", "trailer" });
    const QString root = QRegularExpression(QStringLiteral("/Root (\\d+ 0 R)")).match(trailer.out).captured(1);
    // Two sections of one entry each, because the object numbers are far apart. An entry must be
    // exactly 20 bytes: ten digits, " 00000 n" and the two-byte line end. Offset 51234 is written
    // as 0000051234.
    bytes += "xref\n" + page.captured(1).toLatin1() + " 1\n" + QByteArray::number(pageAt).rightJustified(10, '0')
        + " 00000 n\r\n" + QByteArray::number(streamNumber) + " 1\n"
        + QByteArray::number(streamAt).rightJustified(10, '0') + " 00000 n\r\ntrailer\n<< /Size "
        + QByteArray::number(streamNumber + 1) + " /Root " + root.toLatin1() + " /Prev " + QByteArray::number(previous)
        + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    writeFile(path("changed.pdf"), bytes);

    const Run verified = run({ "--verify", "changed.pdf" });
    // The file as a whole is rejected although the signature is reported as intact. Both results
    // are needed: the digest still matches, and the change after it is named with its page.
    QCOMPARE(verified.status, 1);
    QVERIFY2(verified.out.contains(QStringLiteral("签名：完好")), qPrintable(verified.out));
    QVERIFY2(verified.out.contains(QStringLiteral("第 1 页")) && verified.out.contains(QStringLiteral("不允许的改动")),
        qPrintable(verified.out));
}

// A signed document whose last cross-reference offset is wrong opens only
// after a repair, and a repair would move what the signature covers.
void TestPades::damagedSignedDocumentRefused()
{
    const Run a = run({ "张三李四", "--stamp", "contract.pdf", "--page", "1", "--at", "60,80", "--sign", "signer.p12",
        "--sign-password-file", "signer.pw", "-o", "to-damage.pdf" });
    QCOMPARE(a.status, 0);
    QByteArray bytes = readFile(path("to-damage.pdf"));
    // Skips the 10 characters of the keyword and its line end, to the first digit of the offset.
    const qsizetype at = bytes.lastIndexOf("startxref\n") + 10;
    const qsizetype end = bytes.indexOf('\n', at);
    // Moves the offset 7 bytes too far, for example from 51234 to 51241, so that it no longer
    // points to the start of the table.
    bytes.replace(at, end - at, QByteArray::number(bytes.mid(at, end - at).toLongLong() + 7));
    writeFile(path("damaged.pdf"), bytes);
    // Once as a plain stamp and once with a new signature: neither way of writing may repair the
    // file silently.
    for (const QStringList& args : { QStringList { "张三", "--stamp", "damaged.pdf", "--page", "1", "--at", "150,80" },
             QStringList { "张三", "--stamp", "damaged.pdf", "--page", "1", "--at", "150,80", "--sign", "b.p12",
                 "--sign-password-file", "signer.pw" } }) {
        QFile::remove(path("repaired.pdf"));
        const Run refused = run(args + QStringList { "-o", "repaired.pdf" });
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("修复它会使其中的签名失效")), qPrintable(refused.err));
        QVERIFY(!QFile::exists(path("repaired.pdf")));
    }
}

// Each row gives the arguments without the output name, which refused() appends, and a part of the
// message that the user must see. The server addresses can be used here because initTestCase() has
// run before.
void TestPades::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QStringList stamp { "张三", "--stamp", "contract.pdf", "--page", "1", "--at", "50,50" };
    const QStringList key { "--sign", "signer.p12", "--sign-password-file", "signer.pw" };
    QTest::newRow("wrong password") << (stamp
        + QStringList { "--sign", "signer.p12", "--sign-password-file", "wrong.pw" })
                                    << QStringLiteral("密码不对");
    // No password file in this row, because b.key was created unencrypted. The mismatch with the
    // certificate is then the reason left for refusing.
    QTest::newRow("key that is not the certificate's")
        << (stamp + QStringList { "--sign-key", "b.key", "--sign-cert", "signer-chain.pem" })
        << QStringLiteral("中的私钥与证书不符");
    QTest::newRow("TSA that does not answer")
        << (stamp + key + QStringList { "--timestamp", "http://127.0.0.1:9/tsa" }) << QStringLiteral("127.0.0.1:9");
    QTest::newRow("TSA that refuses") << (stamp + key + QStringList { "--timestamp", servers_.url("/tsa-reject") })
                                      << QStringLiteral("时间戳");
    // The time stamp itself succeeds here, so the run gets as far as collecting the revocation
    // data. The message must name the list that could not be fetched.
    QTest::newRow("CRL that cannot be fetched for --ltv")
        << (QStringList { "张三", "--stamp", "contract.pdf", "--page", "1", "--at", "50,50", "--sign",
               "revoked-nocrl.p12", "--sign-password-file", "signer.pw", "--timestamp", servers_.url("/tsa"), "--ltv" })
        << QStringLiteral("nowhere.crl");
    // a.pdf already carries the first party's signature, and certifying is reserved for the first
    // one.
    QTest::newRow("certify a signed document") << QStringList { "张三", "--stamp", "a.pdf", "--page", "1", "--at",
        "50,50", "--sign", "b.p12", "--sign-password-file", "signer.pw", "--certify" }
                                               << QStringLiteral("只有第一个签名才能认证文档");
}

void TestPades::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // Made by the first row that runs and kept for the others. The certificate names a CRL address
    // on the test server for which the fetch is expected to fail, which the --ltv row depends on.
    if (!QFile::exists(path("revoked-nocrl.p12"))) {
        QVERIFY(pki_.certify(QStringLiteral("revoked-nocrl"), QStringLiteral("inter"), QStringLiteral("/CN=No CRL"),
            { QStringLiteral("crlDistributionPoints=URI:") + servers_.url("/files/nowhere.crl") }));
        openssl({ "pkcs12", "-export", "-inkey", "revoked-nocrl.key", "-in", "revoked-nocrl.crt", "-certfile",
            "chain.pem", "-out", "revoked-nocrl.p12", "-passout", "pass:pw-signer" });
    }
    QFile::remove(path("refused.pdf"));
    const Run result = run(args << "-o"
                                << "refused.pdf");
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Error messages may name files and servers, but not the password.
    QVERIFY2(!result.err.contains("pw-signer"), "a password was shown");
    QVERIFY(!QFile::exists(path("refused.pdf")));
    // Failing runs must clear away their temporary files just as successful ones do.
    QCOMPARE(leftInTemp(), QStringList());
}

// Provides main() with an application object, which makeContract() needs for drawing text with
// fonts. The include below brings in moc's output, required because the class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_MAIN(TestPades)
#include "tst_pades.moc"
