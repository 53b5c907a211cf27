#include "test_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef CHOPMARK_RENDER_PROGRAM
#error "CHOPMARK_RENDER_PROGRAM must name the built chopmark-render"
#endif

namespace {

constexpr double kDpi = 150;
constexpr double kMmPerPixel = 25.4 / kDpi;

struct Run {
    int status = -1;
    QString out;
    QString err;
};

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 160 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

using chopmark::test::readFile;
using chopmark::test::writeFile;

// Two A4 pages of text.
QByteArray makeDocument()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    painter.scale(1200 / 25.4, 1200 / 25.4);
    QFont font;
    font.setFamilies({ "Noto Serif CJK SC", "LXGW WenKai" });
    font.setPixelSize(5);
    painter.setFont(font);
    painter.drawText(QPointF(20, 30), QStringLiteral("购销合同 contract"));
    writer.newPage();
    painter.drawText(QPointF(20, 30), QStringLiteral("甲方 乙方 签字 盖章"));
    painter.end();
    return bytes;
}

} // namespace

class TestSign : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signedAndVerified_data();
    void signedAndVerified();
    void changedByteShows();
    void trustedChainShows();
    void refused_data();
    void refused();

private:
    Run run(const QStringList& args, const QString& home = {});
    Run tool(const QString& program, const QStringList& args, const QString& home = {});
    void openssl(const QStringList& args);
    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList leftInTemp() const;

    QTemporaryDir dir_;
    QString temp_; // the child's TMPDIR: the temporary NSS databases go there
};

Run TestSign::tool(const QString& program, const QStringList& args, const QString& home)
{
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp_);
    if (!home.isEmpty())
        environment.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(environment);
    process.start(program, args);
    Run result;
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

Run TestSign::run(const QStringList& args, const QString& home)
{
    return tool(QStringLiteral(CHOPMARK_RENDER_PROGRAM), args, home);
}

void TestSign::openssl(const QStringList& args)
{
    const Run result = tool(QStringLiteral(OPENSSL), args);
    if (result.status != 0)
        qFatal("openssl %s: %s", qPrintable(args.join(' ')), qPrintable(result.err));
}

QStringList TestSign::leftInTemp() const
{
    return QDir(temp_).entryList({ QStringLiteral("chopmark-sign-*"), QStringLiteral("chopmark-verify-*") },
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void TestSign::initTestCase()
{
    QVERIFY(dir_.isValid());
    temp_ = path("tmp");
    QVERIFY(QDir().mkpath(temp_));
    writeFile(path("doc.pdf"), makeDocument());
    writeFile(path("notes.pdf"), "not a PDF\n");
    writeFile(path("self.pw"), "pw-self\n");
    writeFile(path("leaf.pw"), "pw-leaf\n");
    writeFile(path("wrong.pw"), "pw-wrong\n");

    // A self-signed RSA certificate.
    openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.crt", "-days", "30",
        "-utf8", "-subj", "/CN=张三/O=Chopmark Test" });
    openssl({ "pkcs12", "-export", "-inkey", "self.key", "-in", "self.crt", "-out", "self.p12", "-passout",
        "pass:pw-self" });
    // A self-signed EC key: its signatures vary in length from one signing
    // to the next.
    openssl({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "ec.key",
        "-out", "ec.crt", "-days", "30", "-utf8", "-subj", "/CN=王五/O=Chopmark Test" });
    openssl({ "pkcs12", "-export", "-inkey", "ec.key", "-in", "ec.crt", "-out", "ec.p12", "-passout", "pass:pw-self" });
    // A test CA and certificates it signed, one with an RSA and one with an EC key.
    openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "30",
        "-subj", "/CN=Chopmark Test CA", "-addext", "basicConstraints=critical,CA:TRUE" });
    openssl({ "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr", "-utf8",
        "-subj", "/CN=李四/O=Chopmark Test" });
    openssl({ "x509", "-req", "-in", "leaf.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
        "leaf.crt", "-days", "30" });
    openssl({ "pkcs12", "-export", "-inkey", "leaf.key", "-in", "leaf.crt", "-certfile", "ca.crt", "-out", "leaf.p12",
        "-passout", "pass:pw-leaf" });
    openssl({ "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384", "-nodes", "-keyout", "ecleaf.key",
        "-out", "ecleaf.csr", "-utf8", "-subj", "/CN=赵六/O=Chopmark Test" });
    openssl({ "x509", "-req", "-in", "ecleaf.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
        "ecleaf.crt", "-days", "30" });
    openssl({ "pkcs12", "-export", "-inkey", "ecleaf.key", "-in", "ecleaf.crt", "-certfile", "ca.crt", "-out",
        "ecleaf.p12", "-passout", "pass:pw-leaf" });
    // A certificate that ended yesterday, and one without its key.
    openssl({ "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "old.key", "-out", "old.csr", "-subj",
        "/CN=Old" });
    openssl({ "x509", "-req", "-in", "old.csr", "-signkey", "old.key", "-out", "old.crt", "-days", "-1" });
    openssl(
        { "pkcs12", "-export", "-inkey", "old.key", "-in", "old.crt", "-out", "old.p12", "-passout", "pass:pw-self" });
    openssl({ "pkcs12", "-export", "-nokeys", "-in", "self.crt", "-out", "nokey.p12", "-passout", "pass:pw-self" });
}

void TestSign::signedAndVerified_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("signer");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRectF>("sealMm"); // where red ink must be on that page, roughly

    QTest::newRow("self-signed RSA, one page") << QStringList { "张三李四", "--stamp", "doc.pdf", "--page", "1", "--at",
        "100,150", "--sign", "self.p12", "--sign-password-file", "self.pw", "--reason", "同意本合同", "--location",
        "北京" } << QStringLiteral("张三") << 1 << QRectF(78, 128, 44, 44);
    QTest::newRow("signed by a test CA, cross-page seal") << QStringList { "--preset", "contract",
        "北京青梧科技有限公司", "--stamp", "doc.pdf", "--straddle", "--sign", "leaf.p12", "--sign-password", "pw-leaf" }
                                                          << QStringLiteral("李四") << 2 << QRectF(189, 127, 21, 43);
    QTest::newRow("self-signed EC") << QStringList { "张三李四", "--stamp", "doc.pdf", "--page", "2", "--at", "60,80",
        "--sign", "ec.p12", "--sign-password-file", "self.pw" }
                                    << QStringLiteral("王五") << 2 << QRectF(38, 58, 44, 44);
}

void TestSign::signedAndVerified()
{
    QFETCH(QStringList, args);
    QFETCH(QString, signer);
    QFETCH(int, page);
    QFETCH(QRectF, sealMm);

    QFile::remove(path("signed.pdf"));
    const Run made = run(args << "-o"
                              << "signed.pdf");
    // Nothing on standard error: neither a message nor a library's English note.
    QCOMPARE(made.err, QString());
    QCOMPARE(made.status, 0);
    QCOMPARE(leftInTemp(), QStringList());

    const Run pdfsig = tool(QStringLiteral(PDFSIG), { "signed.pdf" });
    QVERIFY2(pdfsig.out.contains("Signature Validation: Signature is Valid."), qPrintable(pdfsig.out));
    QVERIFY2(pdfsig.out.contains("Total document signed"), qPrintable(pdfsig.out));
    QVERIFY2(pdfsig.out.contains("Signing Hash Algorithm: SHA-256"), qPrintable(pdfsig.out));
    QVERIFY2(pdfsig.out.contains(QStringLiteral("Common Name: ") + signer), qPrintable(pdfsig.out));
    QCOMPARE(pdfsig.out.count("Signature #"), 1);

    const Run verified = run({ "--verify", "signed.pdf" });
    QCOMPARE(verified.err, QString());
    QCOMPARE(verified.status, 0);
    QVERIFY2(verified.out.contains(QStringLiteral("签名者：") + signer), qPrintable(verified.out));
    QVERIFY(verified.out.contains(QStringLiteral("签名：完好，所签的内容未被改动")));
    QVERIFY(verified.out.contains(QStringLiteral("其后的改动：无")));
    QVERIFY(verified.out.contains(QStringLiteral("证书链：不受信任")));

    // The seal still shows at its place: the field draws nothing over it.
    const Run rendered = tool(QStringLiteral(PDFTOPPM),
        { "-r", QString::number(kDpi), "-f", QString::number(page), "-l", QString::number(page), "-png", "-singlefile",
            "signed.pdf", "page" });
    QCOMPARE(rendered.status, 0);
    const QImage image = QImage(path("page.png")).convertToFormat(QImage::Format_RGB32);
    const QRect box(QPoint(int(sealMm.left() / kMmPerPixel), int(sealMm.top() / kMmPerPixel)),
        QPoint(int(sealMm.right() / kMmPerPixel) - 1, int(sealMm.bottom() / kMmPerPixel)));
    long long inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isRed(image.pixel(x, y)))
                ++(box.contains(x, y) ? inside : outside);
    QVERIFY2(inside > 500, qPrintable(QString::number(inside)));
    QCOMPARE(outside, 0);
}

void TestSign::changedByteShows()
{
    const Run made = run({ "张三", "--stamp", "doc.pdf", "--page", "2", "--at", "50,50", "--sign", "self.p12",
        "--sign-password-file", "self.pw", "-o", "changed.pdf" });
    QCOMPARE(made.status, 0);
    QByteArray bytes = readFile(path("changed.pdf"));
    // A byte of a comment near the start: inside the signed range, and the
    // file still opens.
    const qsizetype at = bytes.indexOf("\n%", 1) + 2;
    QVERIFY(at > 2 && at < 64);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    writeFile(path("changed.pdf"), bytes);

    const Run pdfsig = tool(QStringLiteral(PDFSIG), { "changed.pdf" });
    QVERIFY2(!pdfsig.out.contains("Signature is Valid."), qPrintable(pdfsig.out));
    QVERIFY2(pdfsig.out.contains("Signature Validation:"), qPrintable(pdfsig.out));
    const Run verified = run({ "--verify", "changed.pdf" });
    QCOMPARE(verified.status, 1);
    QVERIFY2(verified.out.contains(QStringLiteral("签名：无效（签名的摘要与文档不符）")), qPrintable(verified.out));
}

// A chain is trusted when its root is trusted for signing in the user's NSS
// database (there is no machine-wide one here); a root trusted only for web
// servers does not count.
void TestSign::trustedChainShows()
{
    if (QDir(QStringLiteral("/etc/pki/nssdb")).exists())
        QSKIP("this machine has an NSS database of its own, which decides trust before the user's");
    const Run made = run({ "--preset", "finance", "北京青梧科技有限公司", "--stamp", "doc.pdf", "--page", "1", "--at",
        "150,240", "--sign", "ecleaf.p12", "--sign-password-file", "leaf.pw", "-o", "chain.pdf" });
    QCOMPARE(made.status, 0);

    const QString home = path("home");
    const QString database = QStringLiteral("sql:") + home + QStringLiteral("/.pki/nssdb");
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.pki/nssdb")));
    QCOMPARE(tool(QStringLiteral("certutil"), { "-N", "-d", database, "--empty-password" }).status, 0);
    QCOMPARE(
        tool(QStringLiteral("certutil"), { "-A", "-d", database, "-n", "test-ca", "-t", "C,,", "-i", "ca.crt" }).status,
        0);
    const Run forServers = run({ "--verify", "chain.pdf" }, home);
    QCOMPARE(forServers.status, 0);
    QVERIFY2(forServers.out.contains(QStringLiteral("证书链：不受信任（签发者不受信任）")), qPrintable(forServers.out));

    QCOMPARE(tool(QStringLiteral("certutil"), { "-M", "-d", database, "-n", "test-ca", "-t", "C,C,C" }).status, 0);
    const Run trusted = run({ "--verify", "chain.pdf" }, home);
    QCOMPARE(trusted.status, 0);
    QVERIFY2(trusted.out.contains(QStringLiteral("签名者：赵六")), qPrintable(trusted.out));
    QVERIFY2(trusted.out.contains(QStringLiteral("证书链：受系统信任")), qPrintable(trusted.out));
    const Run pdfsig = tool(QStringLiteral(PDFSIG), { "chain.pdf" }, home);
    QVERIFY2(pdfsig.out.contains("Certificate Validation: Certificate is Trusted."), qPrintable(pdfsig.out));
    QCOMPARE(leftInTemp(), QStringList());
}

void TestSign::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QStringList stamp { "张三", "--stamp", "doc.pdf", "--page", "1", "--at", "50,50" };
    QTest::newRow("wrong password") << (stamp
        + QStringList { "--sign", "self.p12", "--sign-password-file", "wrong.pw" })
                                    << 1 << QStringLiteral("证书文件“self.p12”的密码不对");
    QTest::newRow("no private key") << (stamp
        + QStringList { "--sign", "nokey.p12", "--sign-password-file", "self.pw" })
                                    << 1 << QStringLiteral("没有私钥");
    QTest::newRow("expired") << (stamp + QStringList { "--sign", "old.p12", "--sign-password-file", "self.pw" }) << 1
                             << QStringLiteral("已于");
    QTest::newRow("not PKCS#12") << (stamp + QStringList { "--sign", "notes.pdf", "--sign-password-file", "self.pw" })
                                 << 1 << QStringLiteral("不是 PKCS#12");
    QTest::newRow("no certificate file") << (stamp
        + QStringList { "--sign", "none.p12", "--sign-password-file", "self.pw" })
                                         << 1 << QStringLiteral("无法读取证书文件“none.p12”");
    QTest::newRow("document that does not open") << QStringList { "张三", "--stamp", "notes.pdf", "--page", "1", "--at",
        "50,50", "--sign", "self.p12", "--sign-password-file", "self.pw" }
                                                 << 1 << QStringLiteral("不是 PDF 文件");
    QTest::newRow("both passwords") << (stamp
        + QStringList { "--sign", "self.p12", "--sign-password", "x", "--sign-password-file", "self.pw" })
                                    << 2 << QStringLiteral("--sign-password 和 --sign-password-file 不能同时使用");
    QTest::newRow("reason without a certificate")
        << (stamp + QStringList { "--reason", "同意" }) << 2
        << QStringLiteral("选项 --reason 只能与 --sign、--sign-key 或 --pkcs11 同用");
    QTest::newRow("verify with more") << QStringList { "--verify", "doc.pdf", "张三" } << 2
                                      << QStringLiteral("--verify 只核验一份文档的签名");
    QTest::newRow("verify, no signature")
        << QStringList { "--verify", "doc.pdf" } << 1 << QStringLiteral("文档中没有签名");
}

void TestSign::refused()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);

    QFile::remove(path("out.pdf"));
    const Run result = run(args.contains("--stamp") ? args << "-o"
                                                           << "out.pdf"
                                                    : args);
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY2(!result.err.contains("pw-self") && !result.out.contains("pw-self"), "a password was shown");
    QVERIFY(!QFile::exists(path("out.pdf")));
    QCOMPARE(leftInTemp(), QStringList());
}

QTEST_MAIN(TestSign)
#include "tst_sign.moc"
