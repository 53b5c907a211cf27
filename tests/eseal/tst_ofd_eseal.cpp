// Electronic seals made, OFD documents stamped, signed and verified, all
// through the built chopmark-render. What it writes is read back by other
// programs: Python's zipfile for the packages, the openssl command for the
// DER, the SM3 digests and the SM2 signatures.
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

#ifndef CHOPMARK_RENDER_PROGRAM
#error "CHOPMARK_RENDER_PROGRAM must name the built chopmark-render"
#endif

namespace {

// Result of one child process. status stays -1 when the program crashes, fails to start or runs
// out of time, so a test that expects 0 or 1 fails on it instead of reading empty output as an
// answer.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

using chopmark::test::readFile;
using chopmark::test::writeFile;

// The macro is a string literal, so the compiler joins it with the slash and name is appended at
// run time.
QString sample(const QString& name)
{
    return QStringLiteral(OFD_SAMPLES "/") + name;
}

// One element of `openssl asn1parse` output.
struct Asn1 {
    // Byte position of the element's tag in the DER. The content begins at offset + header and
    // runs for length bytes.
    qint64 offset = 0;
    // Nesting level, 0 for the outermost element. childrenOf relies on it to find where a subtree
    // ends.
    int depth = 0;
    qint64 header = 0;
    qint64 length = 0;
    QString type;
    // Text after the colon, empty when openssl prints none. INTEGER values arrive as hex digits,
    // so version 4 reads "04" and 42 reads "2A".
    QString value;
};

// Turns the listing into a flat list in openssl's own order, parents before their children. A row
// such as "4:d=1 hl=2 l= 1 prim: INTEGER :04" gives offset 4, depth 1, header 2, length 1, type
// INTEGER and value 04. Rows that don't fit the pattern are passed over.
std::vector<Asn1> parsedAsn1(const QString& text)
{
    // The type group is lazy and stops at the first colon, which leaves later colons, as in a time
    // or a name, to the value group.
    static const QRegularExpression line(QStringLiteral(
        "^\\s*(\\d+):d=\\s*(\\d+)\\s+hl=\\s*(\\d+)\\s+l=\\s*(\\d+)\\s+(?:prim|cons):\\s*(.+?)\\s*(?::(.*))?$"));
    std::vector<Asn1> items;
    for (const QString& row : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(row);
        if (m.hasMatch())
            items.push_back({ m.captured(1).toLongLong(), m.captured(2).toInt(), m.captured(3).toLongLong(),
                m.captured(4).toLongLong(), m.captured(5).remove(QStringLiteral("[HEX DUMP]")).simplified(),
                m.captured(6).trimmed() });
    }
    return items;
}

// Tag, length and content together: offset 4, header 4 and length 300 give bytes 4 to 307. The SM2
// signatures here are made over this whole form, so passing contentOf instead would make a good
// signature fail.
QByteArray wholeOf(const QByteArray& der, const Asn1& item)
{
    return der.mid(item.offset, item.header + item.length);
}

// The content without tag and length. For a BIT STRING it still starts with the byte that counts
// unused bits, which callers cut off with mid(1).
QByteArray contentOf(const QByteArray& der, const Asn1& item)
{
    return der.mid(item.offset + item.header, item.length);
}

// The children of the element at index parent.
std::vector<Asn1> childrenOf(const std::vector<Asn1>& all, std::size_t parent)
{
    // The listing runs depth first, so a parent's subtree is the unbroken run of deeper elements
    // after it. Grandchildren lie in that run too and are skipped by the depth test. The result
    // holds copies, and an element's index in the full list is lost.
    std::vector<Asn1> children;
    for (std::size_t i = parent + 1; i < all.size() && all[i].depth > all[parent].depth; ++i)
        if (all[i].depth == all[parent].depth + 1)
            children.push_back(all[i]);
    return children;
}

// Reads and rewrites OFD packages with Python's zipfile.
const char* const kZipTool = R"(
import sys, zipfile, json, base64, re
cmd, path = sys.argv[1], sys.argv[2]
if cmd == 'list':
    with zipfile.ZipFile(path) as z:
        print(json.dumps([i.filename for i in z.infolist()]))
elif cmd == 'read':
    with zipfile.ZipFile(path) as z:
        sys.stdout.buffer.write(z.read(sys.argv[3]))
elif cmd == 'all':
    with zipfile.ZipFile(path) as z:
        print(json.dumps({i.filename: base64.b64encode(z.read(i.filename)).decode() for i in z.infolist()}))
elif cmd == 'flip':
    name, out = sys.argv[3], sys.argv[4]
    with zipfile.ZipFile(path) as z, zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as o:
        for i in z.infolist():
            data = z.read(i.filename)
            if i.filename == name:
                # a letter or digit of the text between two tags, as an
                # amount or a name would be changed
                m = re.search(rb'>[^<]*?([0-9A-Za-z])', data[data.find(b'?>') + 2:])
                at = data.find(b'?>') + 2 + m.start(1)
                data = data[:at] + (b'7' if data[at:at + 1] != b'7' else b'8') + data[at + 1:]
            o.writestr(i, data)
elif cmd == 'add':
    name, out = sys.argv[3], sys.argv[4]
    with zipfile.ZipFile(path) as z, zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as o:
        for i in z.infolist():
            o.writestr(i, z.read(i.filename))
        o.writestr(name, b'x')
)";

} // namespace

// QtTest runs initTestCase first and then the other slots in the order declared; a slot ending in
// _data supplies the rows for the slot of the same name. The tests share one temporary directory
// with the keys and certificates, so each picks its own output names there. The helpers that
// return a value report failure with qFatal or an empty result, since QVERIFY and QCOMPARE return
// without one.
class TestOfdEseal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void madeSealReadsElsewhere();
    void signedDocumentChecksElsewhere();
    void secondSignatureKeepsTheFirst();
    void changedFilesAreNamed_data();
    void changedFilesAreNamed();
    void samplesVerify_data();
    void samplesVerify();
    void sampleSealSignsUnderItsClock();
    void crossPageSignature();
    void crossPageSignatureOnLeftEdges();
    void planOfSeveralSeals();
    void unsignedStampKeepsThePackage();
    void unsignedCrossPageSlices();
    void stampAtFoundText();
    void refused_data();
    void refused();

private:
    Run tool(const QString& program, const QStringList& args, const QStringList& environment = {});
    Run run(const QStringList& args, const QStringList& environment = {});
    QByteArray openssl(const QStringList& args);
    QByteArray zipRead(const QString& ofd, const QString& entry);
    QStringList zipList(const QString& ofd);
    QMap<QString, QByteArray> zipAll(const QString& ofd);
    QByteArray sm3(const QByteArray& bytes);
    bool sm2Verifies(const QByteArray& certificateDer, const QByteArray& data, const QByteArray& signature);
    // Absolute path inside the temporary directory; the file need not exist yet.
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString makeSeal(const QString& name, const QStringList& design, const QString& owner);
    QString signedCopy(const QString& input, const QString& seal, const QStringList& place, const QString& name);

    // Holds keys, seals and documents for the whole run and is deleted with the test object.
    QTemporaryDir dir_;
};

// Runs a program to its end and collects both output streams. On a crash or after three minutes
// the default Run comes back, with status -1 and no text.
Run TestOfdEseal::tool(const QString& program, const QStringList& args, const QStringList& environment)
{
    QProcess process;
    // Relative file names in the arguments then resolve to the temporary directory.
    process.setWorkingDirectory(dir_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings are cut at the first equals sign and the rest is kept whole:
    // "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0" sets ASAN_OPTIONS to
    // "verify_asan_link_order=0:detect_leaks=0". They are added to the inherited environment,
    // replacing variables of the same name.
    for (const QString& setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run result;
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

Run TestOfdEseal::run(const QStringList& args, const QStringList& environment)
{
    return tool(QStringLiteral(CHOPMARK_RENDER_PROGRAM), args, environment);
}

// For commands that have to succeed. A failure ends the whole test program through qFatal, because
// later steps would work on files that were not written. The output is returned as raw bytes, so
// it can be DER.
QByteArray TestOfdEseal::openssl(const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral(OPENSSL), args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("openssl %s: %s", qPrintable(args.join(' ')), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// One entry's bytes. For a name that is not in the package zipfile raises an error, Python exits
// with a non-zero status and the result is empty.
QByteArray TestOfdEseal::zipRead(const QString& ofd, const QString& entry)
{
    QProcess process;
    process.start(QStringLiteral(PYTHON),
        { QStringLiteral("-c"), QString::fromLatin1(kZipTool), QStringLiteral("read"), ofd, entry });
    process.waitForFinished(60000);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

QStringList TestOfdEseal::zipList(const QString& ofd)
{
    QProcess process;
    process.start(
        QStringLiteral(PYTHON), { QStringLiteral("-c"), QString::fromLatin1(kZipTool), QStringLiteral("list"), ofd });
    process.waitForFinished(60000);
    QStringList names;
    for (const QJsonValue& name : QJsonDocument::fromJson(process.readAllStandardOutput()).array())
        names << name.toString();
    return names;
}

// The entries of the package by name, read in one Python run. The bytes travel as Base64 because
// JSON cannot carry raw binary. The map is sorted by name, so loops over it do not follow the
// order in the package.
QMap<QString, QByteArray> TestOfdEseal::zipAll(const QString& ofd)
{
    QProcess process;
    process.start(
        QStringLiteral(PYTHON), { QStringLiteral("-c"), QString::fromLatin1(kZipTool), QStringLiteral("all"), ofd });
    process.waitForFinished(60000);
    QMap<QString, QByteArray> entries;
    const QJsonObject all = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    for (auto it = all.begin(); it != all.end(); ++it)
        entries.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
    return entries;
}

// The digest as 32 raw bytes rather than hex, ready to compare with decoded check values.
QByteArray TestOfdEseal::sm3(const QByteArray& bytes)
{
    // A new file name for each call, digest-1.bin, digest-2.bin and so on, so the inputs of
    // earlier digests stay in place.
    static int count = 0;
    const QString file = path(QStringLiteral("digest-%1.bin").arg(++count));
    writeFile(file, bytes);
    return openssl({ "dgst", "-sm3", "-binary", file });
}

// Takes the public key out of the certificate, then lets openssl check the signature over data.
// data must be the exact signed bytes and signature the DER form of r and s. The v- files are
// overwritten at each call.
bool TestOfdEseal::sm2Verifies(const QByteArray& certificateDer, const QByteArray& data, const QByteArray& signature)
{
    writeFile(path("v-cert.der"), certificateDer);
    writeFile(path("v-data.der"), data);
    writeFile(path("v-sig.der"), signature);
    writeFile(path("v-pub.pem"), openssl({ "x509", "-inform", "DER", "-in", "v-cert.der", "-pubkey", "-noout" }));
    // The check starts its own process instead of going through openssl(), since a signature that
    // does not hold gives a non-zero exit, which openssl() would turn into the end of the run.
    // madeSealReadsElsewhere needs a plain false for its altered seal.
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    // SM2 hashes the signer's identifier together with the key before the message, so the distid
    // given here has to match the one used in signing; another one makes a correct signature fail.
    process.start(QStringLiteral(OPENSSL),
        { "dgst", "-sm3", "-verify", "v-pub.pem", "-sigopt", "distid:1234567812345678", "-signature", "v-sig.der",
            "v-data.der" });
    process.waitForFinished(60000);
    return process.exitCode() == 0 && process.readAllStandardOutput().contains("Verified OK");
}

// Makes the keys and certificates the other tests depend on. If a check here fails, QtTest skips
// the test functions.
void TestOfdEseal::initTestCase()
{
    QVERIFY(dir_.isValid());
    // The same identifier goes into each SM2 certificate signature made below, for the reason that
    // holds in sm2Verifies.
    const QString id = QStringLiteral("distid:1234567812345678");
    // The seal maker: a self-signed SM2 authority, its key in PKCS#12.
    openssl({ "genpkey", "-algorithm", "SM2", "-out", "maker-key.pem" });
    openssl({ "req", "-new", "-x509", "-key", "maker-key.pem", "-sm3", "-sigopt", id, "-subj", "/CN=Test Seal Maker",
        "-days", "3650", "-out", "maker.pem" });
    openssl({ "pkcs12", "-export", "-inkey", "maker-key.pem", "-in", "maker.pem", "-passout", "pass:maker-pw", "-out",
        "maker.p12" });
    // The file ends in a newline that is not part of the PKCS#12 password, so the program has to
    // drop it when it reads the file. The other password files are written the same way.
    writeFile(path("maker-pw.txt"), "maker-pw\n");
    // Owners, whose certificates the maker issues.
    for (const QString& who : { QStringLiteral("owner"), QStringLiteral("second"), QStringLiteral("stranger") }) {
        // Each owner gets a key, a request, a certificate and a PKCS#12 file, in that order, as
        // each step reads the file before it. The stranger's certificate comes from the same maker
        // but is put into no seal, which refused_data uses.
        openssl({ "genpkey", "-algorithm", "SM2", "-out", who + "-key.pem" });
        openssl({ "req", "-new", "-key", who + "-key.pem", "-sm3", "-sigopt", id, "-subj", "/CN=" + who, "-out",
            who + ".csr" });
        // Two separate uses of the identifier: -vfyopt for checking the request's own signature,
        // -sigopt for signing the new certificate.
        openssl({ "x509", "-req", "-in", who + ".csr", "-CA", "maker.pem", "-CAkey", "maker-key.pem", "-CAcreateserial",
            "-days", "365", "-sm3", "-sigopt", id, "-vfyopt", id, "-out", who + ".pem" });
        openssl({ "pkcs12", "-export", "-inkey", who + "-key.pem", "-in", who + ".pem", "-passout",
            "pass:" + who + "-pw", "-out", who + ".p12" });
        writeFile(path(who + "-pw.txt"), (who + "-pw\n").toUtf8());
    }
    // A key that is not SM2.
    openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "rsa-key.pem", "-subj", "/CN=RSA", "-days",
        "30", "-out", "rsa.pem" });
    // Packed like the maker's own file, so that the refusal in refused_data comes from the kind of
    // key and not from the container.
    openssl({ "pkcs12", "-export", "-inkey", "rsa-key.pem", "-in", "rsa.pem", "-passout", "pass:rsa-pw", "-out",
        "rsa.p12" });
    writeFile(path("rsa-pw.txt"), "rsa-pw\n");
    // Belongs to the sample USER.p12, which sampleSealSignsUnderItsClock signs with.
    writeFile(path("sample-pw.txt"), "777777\n");
}

// Makes an electronic seal from design, the arguments that describe the picture, and returns its
// path. owner is the stem of a certificate from initTestCase, so "owner" means owner.pem. A seal
// already there under the same name is expected to be replaced, and a failure ends the run.
QString TestOfdEseal::makeSeal(const QString& name, const QStringList& design, const QString& owner)
{
    const Run made = run(design
        + QStringList { "--make-eseal", path(name), "--maker", path("maker.p12"), "--maker-password-file",
            path("maker-pw.txt"), "--owner", path(owner + ".pem") });
    if (made.status != 0)
        qFatal("make-eseal: %s", qPrintable(made.err));
    return path(name);
}

// Signs with the owner's key, so the seal must have been made for "owner". place holds the
// arguments for the position, either a page and a point or the cross-page ones. Failure ends the
// run, which lets callers use the returned path without a check.
QString TestOfdEseal::signedCopy(
    const QString& input, const QString& seal, const QStringList& place, const QString& name)
{
    const Run signed_ = run(QStringList { "--stamp", input, "--eseal", seal, "--sign", path("owner.p12"),
                                "--sign-password-file", path("owner-pw.txt") }
        + place + QStringList { "-o", path(name) });
    if (signed_.status != 0)
        qFatal("sign: %s", qPrintable(signed_.err));
    return path(name);
}

void TestOfdEseal::madeSealReadsElsewhere()
{
    const QString seal
        = makeSeal("unit.esl", { "--preset", "公章", "测试用品有限公司", "--eseal-id", "3201000000001" }, "owner");
    const QByteArray der = readFile(seal);
    writeFile(path("unit.der"), der);
    const std::vector<Asn1> items
        = parsedAsn1(QString::fromUtf8(openssl({ "asn1parse", "-inform", "DER", "-in", "unit.der" })));
    QVERIFY(items.size() > 10);
    QCOMPARE(items[0].type, QStringLiteral("SEQUENCE"));
    // The outermost element spans the file exactly, so nothing follows it.
    QCOMPARE(items[0].header + items[0].length, der.size());
    const std::vector<Asn1> top = childrenOf(items, 0);
    QCOMPARE(top.size(), std::size_t(4));
    QCOMPARE(top[0].type, QStringLiteral("SEQUENCE"));
    QCOMPARE(top[1].type, QStringLiteral("OCTET STRING"));
    QCOMPARE(top[2].value, QStringLiteral("SM2-with-SM3"));
    QCOMPARE(top[3].type, QStringLiteral("BIT STRING"));
    // The maker's certificate is the maker's, and its signature over the
    // seal's information holds for openssl.
    QCOMPARE(contentOf(der, top[1]), openssl({ "x509", "-in", "maker.pem", "-outform", "DER" }));
    const QByteArray bits = contentOf(der, top[3]);
    // The first content byte of a BIT STRING tells how many bits at its end are unused. Zero means
    // whole bytes, and what follows is the signature itself.
    QCOMPARE(bits.at(0), '\0');
    // Signed are the bytes of the first child with its tag and length, checked with the key from
    // the certificate inside the seal.
    QVERIFY(sm2Verifies(contentOf(der, top[1]), wholeOf(der, top[0]), bits.mid(1)));

    // Header "ES", version 4; the code given; the name; a unit seal; the
    // owner's certificate; a PNG declared 42 × 42 mm.
    const QString text = QString::fromUtf8(openssl({ "asn1parse", "-inform", "DER", "-in", "unit.der" }));
    QVERIFY(text.contains(QStringLiteral("IA5STRING         :ES")));
    QVERIFY(text.contains(QStringLiteral(":3201000000001")));
    QVERIFY(text.contains(QStringLiteral("UTF8STRING        :测试用品有限公司")));
    const QByteArray ownerDer = openssl({ "x509", "-in", "owner.pem", "-outform", "DER" });
    QVERIFY(der.contains(ownerDer));
    // Index 1 is the first child of the outermost element, because the listing puts a parent
    // directly before its first child.
    const std::vector<Asn1> info = childrenOf(items, 1);
    // Header, code, property, picture; no extension data.
    QCOMPARE(info.size(), std::size_t(4));
    QCOMPARE(info[0].type, QStringLiteral("SEQUENCE"));
    // childrenOf gives copies without their index, so the picture is found again in the full list
    // by its offset, which no two elements share.
    std::size_t pictureAt = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].offset == info[3].offset)
            pictureAt = i;
    const std::vector<Asn1> picture = childrenOf(items, pictureAt);
    QCOMPARE(picture.size(), std::size_t(4));
    QCOMPARE(picture[0].value.toLower(), QStringLiteral("png"));
    // Width in hexadecimal: 2A is 2 × 16 + 10 = 42. The height below reads the same.
    QCOMPARE(picture[2].value, QStringLiteral("2A"));
    QCOMPARE(picture[3].value, QStringLiteral("2A"));
    QImage image;
    QVERIFY(image.loadFromData(contentOf(der, picture[1]), "PNG"));
    // 42 mm at 600 dpi, see-through paper at the corners, red ink at the ring.
    QVERIFY(std::abs(image.width() - 992) <= 1);
    // 42 / 25.4 × 600 is 992.1, so one pixel either way allows for rounding.
    QVERIFY(std::abs(image.height() - 992) <= 1);
    QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
    // Eight pixels down in the middle column is 8 / 600 × 25.4, about 0.34 mm from the edge, which
    // has to fall within the stroke of the ring. The limits on the colours leave room for
    // smoothing.
    const QRgb ring = image.pixel(image.width() / 2, 8);
    QVERIFY(qAlpha(ring) > 200 && qRed(ring) > 180 && qGreen(ring) < 80);

    const Run shown = run({ "--show-eseal", seal, "-o", path("unit-picture.png") });
    QCOMPARE(shown.status, 0);
    QVERIFY2(shown.out.contains(QStringLiteral("测试用品有限公司")), qPrintable(shown.out));
    QVERIFY(shown.out.contains(QStringLiteral("单位印章")));
    QVERIFY(shown.out.contains(QStringLiteral("制章者签名：有效")));
    QVERIFY(shown.out.contains(QStringLiteral("在有效期内")));
    // The picture comes out byte for byte as it is stored, not encoded anew.
    QCOMPARE(readFile(path("unit-picture.png")), contentOf(der, picture[1]));

    // One changed byte in the picture: the maker's signature fails for
    // openssl and for --show-eseal.
    QByteArray changed = der;
    // Content byte 100 of the picture. Flipping one bit changes the byte whatever its value, and
    // since no length changes, the offsets found in the original still fit the altered copy.
    changed[picture[1].offset + picture[1].header + 100]
        = static_cast<char>(changed[picture[1].offset + picture[1].header + 100] ^ 0x20);
    writeFile(path("changed.esl"), changed);
    QVERIFY(!sm2Verifies(contentOf(der, top[1]), wholeOf(changed, top[0]), bits.mid(1)));
    const Run broken = run({ "--show-eseal", path("changed.esl") });
    // A seal whose signature fails is still described on standard output; the exit status carries
    // the verdict.
    QCOMPARE(broken.status, 1);
    QVERIFY(broken.out.contains(QStringLiteral("制章者签名：无效")));

    // A personal seal says so.
    const QString personal = makeSeal("name.esl", { "--preset", "姓名章", "王小明", "--size", "20" }, "owner");
    const Run name = run({ "--show-eseal", personal });
    QCOMPARE(name.status, 0);
    QVERIFY2(name.out.contains(QStringLiteral("个人印章")), qPrintable(name.out));
}

// Signs the sample, then follows the chain of protection with openssl: the files to the digests in
// Signature.xml, that file to its digest in SignedValue.dat, and that value to the signer's SM2
// signature.
void TestOfdEseal::signedDocumentChecksElsewhere()
{
    const QString seal = makeSeal("sign.esl", { "--preset", "合同专用章", "测试用品有限公司" }, "owner");
    const QString out
        = signedCopy(sample("helloworld.ofd"), seal, { "--page", "1", "--at", "100,100" }, "hello-signed.ofd");

    const Run verified = run({ "--verify", out });
    QCOMPARE(verified.status, 0);
    QVERIFY2(verified.out.contains(QStringLiteral("结论：有效")), qPrintable(verified.out));
    QVERIFY(verified.out.contains(QStringLiteral("测试用品有限公司")));

    // OFD.xml points to the signatures; the original files are unchanged.
    const QMap<QString, QByteArray> before = zipAll(sample("helloworld.ofd"));
    const QMap<QString, QByteArray> after = zipAll(out);
    for (auto it = before.begin(); it != before.end(); ++it)
        if (it.key() != QLatin1String("OFD.xml"))
            QCOMPARE(after.value(it.key()), it.value());
    // OFD.xml was left out of the comparison above because this reference had to be added to it.
    QVERIFY(after.value("OFD.xml").contains("Signs/Signatures.xml"));

    const QByteArray signature = after.value("Doc_0/Signs/Sign_0/Signature.xml");
    // On failure the message lists the entry names, which shows where the signature went instead.
    QVERIFY2(!signature.isEmpty(), qPrintable(after.keys().join(' ')));
    // The contract seal is 40 mm across, centred at (100, 100).
    QVERIFY(signature.contains("Boundary=\"80 80 40 40\""));
    QVERIFY(signature.contains("PageRef=\"1\""));
    // Every file but Signatures.xml and the signature's own is referenced,
    // each with its SM3 digest as openssl computes it.
    static const QRegularExpression reference(
        QStringLiteral("<ofd:Reference FileRef=\"([^\"]+)\"><ofd:CheckValue>([^<]+)</ofd:CheckValue>"));
    QStringList referenced;
    for (auto m = reference.globalMatch(QString::fromUtf8(signature)); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        // References are written from the package root, "/Doc_0/Document.xml", while zip names
        // have no leading slash, so the first character is dropped.
        const QString name = match.captured(1).mid(1);
        referenced << name;
        // Base64 text against raw digest. A reference to an entry that is not there would be
        // compared with the digest of no bytes, and so fail.
        QCOMPARE(QByteArray::fromBase64(match.captured(2).toLatin1()), sm3(after.value(name)));
    }
    QStringList expected = after.keys();
    expected.removeIf([](const QString& name) { return name.endsWith(QLatin1Char('/')); }); // folders
    // Signatures.xml must stay free to grow when another signature is added. Signature.xml cannot
    // hold its own digest, and SignedValue.dat is made from the finished Signature.xml, so neither
    // could be listed.
    expected.removeAll("Doc_0/Signs/Signatures.xml");
    expected.removeAll("Doc_0/Signs/Sign_0/Signature.xml");
    expected.removeAll("Doc_0/Signs/Sign_0/SignedValue.dat");
    // Both lists are sorted because the references follow the order in Signature.xml. Comparing
    // them whole finds a missing file, an extra one and one that is listed twice.
    referenced.sort();
    expected.sort();
    QVERIFY2(referenced == expected, qPrintable(referenced.join(" ") + " | " + expected.join(" ")));

    // SES_Signature: TBS_Sign, the signer's certificate, SM2, the signature.
    const QByteArray value = after.value("Doc_0/Signs/Sign_0/SignedValue.dat");
    writeFile(path("value.der"), value);
    const std::vector<Asn1> items
        = parsedAsn1(QString::fromUtf8(openssl({ "asn1parse", "-inform", "DER", "-in", "value.der" })));
    const std::vector<Asn1> top = childrenOf(items, 0);
    QCOMPARE(top.size(), std::size_t(4));
    QCOMPARE(contentOf(value, top[1]), openssl({ "x509", "-in", "owner.pem", "-outform", "DER" }));
    QCOMPARE(top[2].value, QStringLiteral("SM2-with-SM3"));
    // The BIT STRING again starts with its count of unused bits, so the signature begins at its
    // second byte.
    QVERIFY(sm2Verifies(contentOf(value, top[1]), wholeOf(value, top[0]), contentOf(value, top[3]).mid(1)));
    // TBS_Sign: version 4, the seal byte for byte, the time, SM3 of
    // Signature.xml, its path.
    const std::vector<Asn1> tbs = childrenOf(items, 1);
    QCOMPARE(tbs.size(), std::size_t(5));
    QCOMPARE(tbs[0].value, QStringLiteral("04"));
    // The seal is compared with its tag and length, so it has to be embedded as it was on disk; an
    // equal seal encoded differently would fail.
    QCOMPARE(wholeOf(value, tbs[1]), readFile(seal));
    QCOMPARE(tbs[2].type, QStringLiteral("GENERALIZEDTIME"));
    // The digest sits in a BIT STRING, hence mid(1). This value ties the signature to the XML, and
    // through the references there to the other files.
    QCOMPARE(contentOf(value, tbs[3]).mid(1), sm3(signature));
    QCOMPARE(tbs[4].value, QStringLiteral("/Doc_0/Signs/Sign_0/Signature.xml"));
}

// Signs a document twice with the same seal and checks that the first signature still holds, then
// does the same to a sample that was signed before it came here.
void TestOfdEseal::secondSignatureKeepsTheFirst()
{
    const QString first = makeSeal("first.esl", { "--preset", "公章", "甲方有限公司" }, "owner");
    const QString once = signedCopy(sample("helloworld.ofd"), first, { "--page", "1", "--at", "60,200" }, "once.ofd");
    const Run second = run({ "--stamp", once, "--eseal", first, "--sign", path("owner.p12"), "--sign-password-file",
        path("owner-pw.txt"), "--page", "1", "--at", "150,200", "-o", path("twice.ofd") });
    QCOMPARE(second.status, 0);
    const QMap<QString, QByteArray> a = zipAll(once);
    const QMap<QString, QByteArray> b = zipAll(path("twice.ofd"));
    // Signatures.xml is the one old file that may change, as it lists the signatures. OFD.xml is
    // compared as well, since it already points to that list.
    for (auto it = a.begin(); it != a.end(); ++it)
        if (it.key() != QLatin1String("Doc_0/Signs/Signatures.xml"))
            QCOMPARE(b.value(it.key()), it.value());
    // The second signature protects the first one's files.
    const QByteArray signature = b.value("Doc_0/Signs/Sign_1/Signature.xml");
    QVERIFY(signature.contains("FileRef=\"/Doc_0/Signs/Sign_0/SignedValue.dat\""));
    // Listing Signatures.xml would make the next signature, which has to change that file, break
    // this one.
    QVERIFY(!signature.contains("Signatures.xml"));
    const Run verified = run({ "--verify", path("twice.ofd") });
    QCOMPARE(verified.status, 0);
    // One conclusion for each of the two signatures, so a valid second one cannot hide a broken
    // first.
    QCOMPARE(verified.out.count(QStringLiteral("结论：有效")), 2);

    // A signature added to a document another program signed leaves that
    // one valid.
    const Run onSample = run(
        { "--stamp", sample("signedFile.ofd"), "--eseal", first, "--sign", path("owner.p12"), "--sign-password-file",
            path("owner-pw.txt"), "--page", "1", "--at", "150,100", "-o", path("sample-twice.ofd") });
    QCOMPARE(onSample.status, 0);
    const Run both = run({ "--verify", path("sample-twice.ofd") });
    QVERIFY2(both.status == 0, qPrintable(both.out + both.err));
    QCOMPARE(both.out.count(QStringLiteral("结论：有效")), 2);
    QCOMPARE(zipRead(path("sample-twice.ofd"), "OFD.xml"), zipRead(sample("signedFile.ofd"), "OFD.xml"));
}

void TestOfdEseal::changedFilesAreNamed_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("named");
    QTest::newRow("page content") << "Doc_0/Pages/Page_0/Content.xml"
                                  << "/Doc_0/Pages/Page_0/Content.xml";
    QTest::newRow("document") << "Doc_0/Document.xml"
                              << "/Doc_0/Document.xml";
    // This file is not among the references. A change in it shows through the digest in
    // SignedValue.dat, and the expected text is just the file's name.
    QTest::newRow("signature file") << "Doc_0/Signs/Sign_0/Signature.xml"
                                    << "Signature.xml";
}

// Alters one character in an entry of a signed package and expects the check to fail and name the
// file. The flip command puts a 7 in place of the first letter or digit found in text between
// tags, or an 8 where a 7 stood, so "120" becomes "720". The XML stays well formed and a digest
// has to find the change.
void TestOfdEseal::changedFilesAreNamed()
{
    QFETCH(QString, entry);
    QFETCH(QString, named);
    // The first row to run makes the signed base and the others reuse it; tampered.ofd is written
    // anew for each row.
    if (!QFile::exists(path("tamper-base.ofd"))) {
        const QString seal = makeSeal("tamper.esl", { "--preset", "公章", "乙方有限公司" }, "owner");
        signedCopy(sample("helloworld.ofd"), seal, { "--page", "1", "--at", "100,100" }, "tamper-base.ofd");
    }
    const Run flipped = tool(QStringLiteral(PYTHON),
        { "-c", QString::fromLatin1(kZipTool), "flip", path("tamper-base.ofd"), entry, path("tampered.ofd") });
    // An entry with no letter or digit between its tags makes the script fail, so the row stops
    // here instead of checking an unchanged file.
    QCOMPARE(flipped.status, 0);
    const Run verified = run({ "--verify", path("tampered.ofd") });
    QCOMPARE(verified.status, 1);
    QVERIFY2(verified.out.contains(named), qPrintable(verified.out));
    QVERIFY(verified.out.contains(QStringLiteral("结论：无效")));
}

void TestOfdEseal::samplesVerify_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("flip"); // an entry to change first, or empty
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("signed invoice") << "signedFile.ofd"
                                    << "" << 0 << "结论：有效";
    // The same document as in the row above with one character changed, so the differing outcome
    // comes from the change alone.
    QTest::newRow("changed invoice") << "signedFile.ofd"
                                     << "Doc_0/Pages/Page_0/Content.xml" << 1
                                     << "/Doc_0/Pages/Page_0/Content.xml 已被改动";
    QTest::newRow("signature without certificate") << "DigitalSign.ofd"
                                                   << "" << 1 << "无法验证";
    // A document without a signature counts as a failed check, not as a valid one.
    QTest::newRow("not signed") << "helloworld.ofd"
                                << "" << 1 << "没有签章";
    // Changed after it was signed; its signature value is the bare r and s.
    QTest::newRow("changed after signing") << "keyword.ofd"
                                           << "" << 1 << "SM2 签名：成立";
}

void TestOfdEseal::samplesVerify()
{
    QFETCH(QString, file);
    QFETCH(QString, flip);
    QFETCH(int, status);
    QFETCH(QString, says);
    QString input = sample(file);
    if (!flip.isEmpty()) {
        QCOMPARE(tool(QStringLiteral(PYTHON),
                     { "-c", QString::fromLatin1(kZipTool), "flip", input, flip, path("flipped.ofd") })
                     .status,
            0);
        input = path("flipped.ofd");
    }
    const Run verified = run({ "--verify", input });
    QCOMPARE(verified.status, status);
    // Both streams are searched, because a row does not say which of them carries its message.
    QVERIFY2((verified.out + verified.err).contains(says), qPrintable(verified.out + verified.err));
    // The words for a valid result may appear only where the row expects status 0. The last row
    // depends on this: its SM2 signature holds, yet the document as a whole must not be called
    // valid.
    QVERIFY(!verified.out.contains(QStringLiteral("结论：有效")) || status == 0);
}

void TestOfdEseal::sampleSealSignsUnderItsClock()
{
    // The sample seal and key expired in 2022: under a clock of 2021 they
    // sign, and the signature stays valid after they expire.
    const QStringList clock { QStringLiteral("LD_PRELOAD=" FAKETIME_LIBRARY),
        QStringLiteral("FAKETIME=@2021-06-01 12:00:00"),
        QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0") };
    // The list ends in "-o", so each run below appends its own output path first and further
    // options after it.
    const QStringList args { "--stamp", sample("helloworld.ofd"), "--eseal", sample("UserV4.esl"), "--sign",
        sample("USER.p12"), "--sign-password-file", path("sample-pw.txt"), "--page", "1", "--at", "100,100", "-o" };
    // The preloaded library gives the program a clock that starts at the stated time and runs on.
    // AddressSanitizer expects to be loaded first and would stop the program, so its check of the
    // load order is switched off, and the search for leaks with it.
    const Run then = run(args + QStringList { path("clock.ofd") }, clock);
    QVERIFY2(then.status == 0, qPrintable(then.err));
    // The time in the signature comes from the program's clock, which shows that the preload took
    // effect.
    QVERIFY(zipRead(path("clock.ofd"), "Doc_0/Signs/Sign_0/Signature.xml").contains("20210601"));
    // This runs on the real clock: the seal has to be judged by the time of signing, not by the
    // time of checking.
    const Run verified = run({ "--verify", path("clock.ofd") });
    QVERIFY2(verified.status == 0, qPrintable(verified.out));
    QVERIFY(verified.out.contains(QStringLiteral("OFD R&W 测试用印章")));

    // Today they are refused, unless --allow-expired, which says so; that
    // signature fails verification.
    const Run now = run(args + QStringList { path("now.ofd") });
    QCOMPARE(now.status, 1);
    QVERIFY2(now.err.contains(QStringLiteral("已过期")) && now.err.contains("--allow-expired"), qPrintable(now.err));
    QVERIFY(!QFile::exists(path("now.ofd")));
    const Run allowed = run(args + QStringList { path("allowed.ofd"), "--allow-expired" });
    QCOMPARE(allowed.status, 0);
    QVERIFY2(allowed.err.contains(QStringLiteral("已过期")), qPrintable(allowed.err));
    // Here the time of signing lies after the expiry, so the same check that passed for clock.ofd
    // fails.
    const Run late = run({ "--verify", path("allowed.ofd") });
    QCOMPARE(late.status, 1);
    QVERIFY(late.out.contains(QStringLiteral("印章有效期：不成立")));
}

// Signs once across five pages. In the signature each page's Boundary is that of the whole seal,
// and Clip, measured from the Boundary's corner, picks the slice that shows.
void TestOfdEseal::crossPageSignature()
{
    const QString seal = makeSeal("straddle.esl", { "--preset", "公章", "丙方有限公司", "--size", "40" }, "owner");
    // With --straddle the place is one number, the height of the seal's centre: 150 − 20 gives the
    // top at 130.
    const QString out = signedCopy(sample("Page5.ofd"), seal, { "--straddle", "--at", "150" }, "straddle-signed.ofd");
    QCOMPARE(run({ "--verify", out }).status, 0);
    const QByteArray signature = zipRead(out, "Doc_0/Signs/Sign_0/Signature.xml");
    // The pattern depends on PageRef, Boundary and Clip being written in this order, directly
    // after one another.
    static const QRegularExpression stamp(
        QStringLiteral("<ofd:StampAnnot [^>]*PageRef=\"(\\d+)\" Boundary=\"([^\"]+)\" Clip=\"([^\"]+)\""));
    QStringList boundaries;
    QStringList clips;
    for (auto m = stamp.globalMatch(QString::fromUtf8(signature)); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        boundaries << match.captured(2);
        clips << match.captured(3);
    }
    // Page5.ofd: five A4 pages; 40 mm in five slices of 8 mm, slice i at
    // the right edge of page i, the seal's centre 150 mm down.
    QCOMPARE(boundaries.size(), 5);
    for (int i = 0; i < 5; ++i) {
        // Page 1 has 210 − 8 = 202 with its clip at 0, page 5 has 210 − 40 = 170 with its clip at
        // 32. Either way the visible part starts at 202 and ends at the page's edge, 210.
        QCOMPARE(boundaries[i], QStringLiteral("%1 130 40 40").arg(210 - (i + 1) * 8));
        QCOMPARE(clips[i], QStringLiteral("%1 0 8 40").arg(i * 8));
    }
}

void TestOfdEseal::crossPageSignatureOnLeftEdges()
{
    // Fanned out to the left: page 1 shows the seal's rightmost slice at
    // its left edge, page 5 the leftmost.
    const QString seal = makeSeal("left.esl", { "--preset", "公章", "辛方有限公司", "--size", "40" }, "owner");
    const QString out = signedCopy(
        sample("Page5.ofd"), seal, { "--straddle", "--straddle-edge", "left", "--at", "150" }, "left-signed.ofd");
    QCOMPARE(run({ "--verify", out }).status, 0);
    const QByteArray signature = zipRead(out, "Doc_0/Signs/Sign_0/Signature.xml");
    static const QRegularExpression stamp(
        QStringLiteral("<ofd:StampAnnot [^>]*Boundary=\"([^\"]+)\" Clip=\"([^\"]+)\""));
    QStringList found;
    for (auto m = stamp.globalMatch(QString::fromUtf8(signature)); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        found << match.captured(1) + " / " + match.captured(2);
    }
    // Boundary and clip cancel out: −32 + 32 and −24 + 24 both put the slice at 0, so it covers 0
    // to 8 mm on each page while the rest of the seal lies clipped away.
    QCOMPARE(found,
        QStringList({ "-32 130 40 40 / 32 0 8 40", "-24 130 40 40 / 24 0 8 40", "-16 130 40 40 / 16 0 8 40",
            "-8 130 40 40 / 8 0 8 40", "0 130 40 40 / 0 0 8 40" }));
}

void TestOfdEseal::planOfSeveralSeals()
{
    // Two seals in one pass: each its own annotation and picture, their IDs
    // all different and above the document's old MaxUnitID (4).
    writeFile(path("ofd-plan.json"), R"({ "stamps": [
        { "preset": "contract", "text": "壬方有限公司", "page": "1", "at": [60, 200] },
        { "preset": "personal", "text": "张三", "page": "1", "at": [150, 200] } ] })");
    const Run stamped
        = run({ "--stamp", sample("helloworld.ofd"), "--plan", path("ofd-plan.json"), "-o", path("planned.ofd") });
    QVERIFY2(stamped.status == 0, qPrintable(stamped.err));
    const QMap<QString, QByteArray> before = zipAll(sample("helloworld.ofd"));
    const QMap<QString, QByteArray> after = zipAll(path("planned.ofd"));
    QStringList boundaries;
    QStringList ids;
    int pictures = 0;
    for (auto it = after.begin(); it != after.end(); ++it) {
        // The entries are searched by content, so the test does not depend on how the annotation
        // files are named.
        static const QRegularExpression appearance(QStringLiteral("<ofd:Appearance Boundary=\"([^\"]+)\""));
        for (auto m = appearance.globalMatch(QString::fromUtf8(it.value())); m.hasNext();)
            boundaries << m.next().captured(1);
        // The space before ID keeps out attributes whose names merely end in those letters.
        static const QRegularExpression id(QStringLiteral(" ID=\"(\\d+)\""));
        // Only entries that were not in the sample count, as the old files bring IDs of their own
        // that may be 4 or less.
        if (!before.contains(it.key()))
            for (auto m = id.globalMatch(QString::fromUtf8(it.value())); m.hasNext();)
                ids << m.next().captured(1);
        pictures += it.key().endsWith(QLatin1String(".png")) ? 1 : 0;
    }
    QCOMPARE(boundaries.size(), 2);
    // The contract seal is 40 mm wide, so its centre at (60, 200) puts the corner at (40, 180).
    // The entries come in order of name, which need not be the order of the plan, hence contains.
    QVERIFY2(boundaries.contains(QStringLiteral("40 180 40 40")), qPrintable(boundaries.join(", ")));
    QCOMPARE(pictures, 2);
    QVERIFY(!ids.isEmpty());
    // A set drops duplicates, so equal sizes mean that no ID occurs twice.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    for (const QString& id : ids)
        QVERIFY2(id.toInt() > 4, qPrintable(id));
}

// Stamps a plain picture without signing, and checks that the package is otherwise kept and that a
// signed document is refused this kind of stamp.
void TestOfdEseal::unsignedStampKeepsThePackage()
{
    const Run stamped = run({ "--preset", "公章", "丁方有限公司", "--stamp", sample("helloworld.ofd"), "--page", "1",
        "--at", "100,100", "-o", path("stamped.ofd") });
    QVERIFY2(stamped.status == 0, qPrintable(stamped.err));
    const QMap<QString, QByteArray> before = zipAll(sample("helloworld.ofd"));
    const QMap<QString, QByteArray> after = zipAll(path("stamped.ofd"));
    // Only Document.xml changes of what was there; it keeps its bytes
    // apart from what was added.
    for (auto it = before.begin(); it != before.end(); ++it)
        if (it.key() != QLatin1String("Doc_0/Document.xml"))
            QCOMPARE(after.value(it.key()), it.value());
    QVERIFY(after.value("Doc_0/Document.xml").contains("<ofd:MaxUnitID>"));
    // The new objects take IDs above the old maximum, so the recorded maximum has to rise with
    // them; left at 4, a later program could hand out the same IDs again.
    QVERIFY(!after.value("Doc_0/Document.xml").contains("<ofd:MaxUnitID>4</ofd:MaxUnitID>"));
    QByteArray annotation;
    QByteArray png;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (it.value().contains("Type=\"Stamp\""))
            annotation = it.value();
        if (it.key().endsWith(QLatin1String(".png")))
            png = it.value();
    }
    // The unit seal is 42 mm across, so a centre at 100 gives a corner at 100 − 21 = 79.
    QVERIFY2(annotation.contains("Boundary=\"79 79 42 42\""), annotation.constData());
    QImage image;
    QVERIFY(image.loadFromData(png, "PNG"));
    QVERIFY(std::abs(image.width() - 992) <= 1);

    // A signed document takes only an electronic seal.
    const Run onSigned = run({ "--preset", "公章", "丁方有限公司", "--stamp", sample("signedFile.ofd"), "--page", "1",
        "--at", "100,100", "-o", path("refused.ofd") });
    QCOMPARE(onSigned.status, 1);
    QVERIFY2(onSigned.err.contains("--eseal"), qPrintable(onSigned.err));
    // A refusal must leave no output file behind that could be taken for a stamped document.
    QVERIFY(!QFile::exists(path("refused.ofd")));
}

// In an annotation the Boundary is the slice itself, 8 mm wide, where crossPageSignature has the
// whole seal with a clip. Without --at the seal goes to the middle of the page: 297 / 2 − 20 =
// 128.5.
void TestOfdEseal::unsignedCrossPageSlices()
{
    const Run stamped = run({ "--preset", "公章", "戊方有限公司", "--size", "40", "--stamp", sample("Page5.ofd"),
        "--straddle", "-o", path("straddle.ofd") });
    QVERIFY2(stamped.status == 0, qPrintable(stamped.err));
    const QMap<QString, QByteArray> after = zipAll(path("straddle.ofd"));
    QStringList boundaries;
    for (auto it = after.begin(); it != after.end(); ++it) {
        static const QRegularExpression appearance(QStringLiteral("<ofd:Appearance Boundary=\"([^\"]+)\""));
        for (auto m = appearance.globalMatch(QString::fromUtf8(it.value())); m.hasNext();)
            boundaries << m.next().captured(1);
    }
    // Each page's slice of 8 mm lies at its right edge, at the page's middle.
    QCOMPARE(boundaries.size(), 5);
    for (const QString& boundary : boundaries)
        QCOMPARE(boundary, QStringLiteral("202 128.5 8 40"));
}

void TestOfdEseal::stampAtFoundText()
{
    // helloworld.ofd: a TextObject at Boundary 31.7 25.4, Size 3, TextCode
    // X 0, Y 3, DeltaX 3 3 3 3 1.5 …: "OFD" are its 5th to 7th characters,
    // from 31.7 + 12 to 31.7 + 16.5 across, from 25.4 to the baseline 28.4.
    const Run stamped = run({ "--preset", "合同专用章", "己方有限公司", "--stamp", sample("helloworld.ofd"),
        "--at-text", "OFD", "-o", path("found-stamped.ofd") });
    QVERIFY2(stamped.status == 0, qPrintable(stamped.err));
    QStringList boxes;
    for (const QByteArray& file : zipAll(path("found-stamped.ofd"))) {
        static const QRegularExpression appearance(QStringLiteral("<ofd:Appearance Boundary=\"([^\"]+)\""));
        for (auto m = appearance.globalMatch(QString::fromUtf8(file)); m.hasNext();)
            boxes << m.next().captured(1);
    }
    // The sample has the words once, so one stamp is expected.
    QCOMPARE(boxes.size(), 1);
    const QStringList box = boxes.front().split(QLatin1Char(' '));
    QCOMPARE(box.size(), 4);
    // The middle of the box is compared, which leaves the seal's size out of the test. For "OFD"
    // it should be 31.7 + (12 + 16.5) / 2 = 45.95 across and 25.4 + 3 / 2 = 26.9 down, within 0.2
    // mm.
    const double centreX = box[0].toDouble() + box[2].toDouble() / 2;
    const double centreY = box[1].toDouble() + box[3].toDouble() / 2;
    QVERIFY2(std::abs(centreX - (31.7 + 14.25)) < 0.2, qPrintable(boxes.front()));
    QVERIFY2(std::abs(centreY - (25.4 + 1.5)) < 0.2, qPrintable(boxes.front()));

    const Run missing = run({ "--preset", "合同专用章", "己方有限公司", "--stamp", sample("helloworld.ofd"),
        "--at-text", "没有这几个字", "-o", path("keyword-missing.ofd") });
    // Text that is not found is an error, not a document passed on without a stamp.
    QCOMPARE(missing.status, 1);
    QVERIFY(missing.err.contains(QStringLiteral("找不到文字")));
    QVERIFY(!QFile::exists(path("keyword-missing.ofd")));
}

// Command lines that have to fail, with a piece of the expected message. A leading @ marks a file
// in the temporary directory, which refused() replaces with the full path; the shared output name
// lets it check in one place that nothing was written.
void TestOfdEseal::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    const QString out = QStringLiteral("refused-out");
    // The stranger's key and certificate are sound and come from the same maker; what is wrong is
    // that the seal names another owner.
    QTest::newRow("signer not an owner") << QStringList { "--stamp", sample("helloworld.ofd"), "--eseal", "@owner-seal",
        "--sign", "@stranger.p12", "--sign-password-file", "@stranger-pw.txt", "--page", "1", "--at", "100,100", "-o",
        "@" + out } << "不是电子印章";
    QTest::newRow("maker key not SM2") << QStringList { "--preset", "公章", "某公司", "--make-eseal", "@" + out,
        "--maker", "@rsa.p12", "--maker-password-file", "@rsa-pw.txt", "--owner", "@owner.pem" }
                                       << "SM2";
    // Width and height are stored in the seal as whole numbers, so 42.5 has no exact form there.
    QTest::newRow("size not whole millimetres") << QStringList { "--preset", "公章", "某公司", "--size", "42.5",
        "--make-eseal", "@" + out, "--maker", "@maker.p12", "--maker-password-file", "@maker-pw.txt", "--owner",
        "@owner.pem" } << "整毫米";
    // The password file is readable but belongs to the RSA key, so the failure comes from opening
    // the PKCS#12 file.
    QTest::newRow("wrong maker password") << QStringList { "--preset", "公章", "某公司", "--make-eseal", "@" + out,
        "--maker", "@maker.p12", "--maker-password-file", "@rsa-pw.txt", "--owner", "@owner.pem" }
                                          << "密码";
    QTest::newRow("electronic seal on a PDF") << QStringList { "--stamp", "@plain.pdf", "--eseal", "@owner-seal",
        "--sign", "@owner.p12", "--sign-password-file", "@owner-pw.txt", "--page", "1", "--at", "100,100", "-o",
        "@" + out } << "OFD";
    QTest::newRow("broken electronic seal") << QStringList { "--stamp", sample("helloworld.ofd"), "--eseal",
        "@garbage.esl", "--sign", "@owner.p12", "--sign-password-file", "@owner-pw.txt", "--page", "1", "--at",
        "100,100", "-o", "@" + out } << "电子印章";
    QTest::newRow("page not there") << QStringList { "--stamp", sample("helloworld.ofd"), "--eseal", "@owner-seal",
        "--sign", "@owner.p12", "--sign-password-file", "@owner-pw.txt", "--page", "9", "--at", "100,100", "-o",
        "@" + out } << "第 9 页";
    // An entry named "../evil" would land outside the folder a package is unpacked into, and the
    // message has to name it.
    QTest::newRow("entry outside the package") << QStringList { "--preset", "公章", "某公司", "--stamp",
        "@escaping.ofd", "--page", "1", "--at", "100,100", "-o", "@" + out }
                                               << "../evil";
    QTest::newRow("OFD signed without an electronic seal") << QStringList { "--preset", "公章", "某公司", "--stamp",
        sample("helloworld.ofd"), "--sign", "@owner.p12", "--sign-password-file", "@owner-pw.txt", "--page", "1",
        "--at", "100,100", "-o", "@" + out } << "--eseal";
}

// Prepares the files the rows refer to, runs one row and expects exit status 1, the message and no
// output. A crash gives -1 and so does not pass for a refusal.
void TestOfdEseal::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    // The seal, the PDF and the odd package are made by whichever row runs first and then kept,
    // which also lets a single row be run alone.
    if (!QFile::exists(path("owner-seal")))
        makeSeal("owner-seal", { "--preset", "公章", "庚方有限公司" }, "owner");
    // A SEQUENCE header that announces 0x1000 = 4096 bytes, followed by six. The length 10 is
    // given outright because the zero byte would otherwise end the string after three bytes.
    writeFile(path("garbage.esl"), QByteArray("\x30\x82\x10\x00garbage", 10));
    if (!QFile::exists(path("plain.pdf")))
        QCOMPARE(run({ "--preset", "公章", "某公司", "-o", path("plain.pdf") }).status, 0);
    if (!QFile::exists(path("escaping.ofd")))
        QCOMPARE(tool(QStringLiteral(PYTHON),
                     { "-c", QString::fromLatin1(kZipTool), "add", sample("helloworld.ofd"), "../evil",
                         path("escaping.ofd") })
                     .status,
            0);
    // The loop variable is a reference, so the arguments are changed in place. Sample paths carry
    // no @ and stay as they are.
    for (QString& arg : args)
        if (arg.startsWith(QLatin1Char('@')))
            arg = path(arg.mid(1));
    // Removed before the run, so that a file left by an earlier row cannot decide the last check.
    QFile::remove(path("refused-out"));
    const Run result = run(args);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(says), qPrintable(result.err));
    QVERIFY(!QFile::exists(path("refused-out")));
}

// A main without a GUI application, so the tests need no display; QImage works without one.
QTEST_GUILESS_MAIN(TestOfdEseal)
#include "tst_ofd_eseal.moc"
