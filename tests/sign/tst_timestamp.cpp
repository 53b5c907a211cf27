#include "revocation_fetch.h"
#include "timestamp_client.h"

#include "test_pki.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

using namespace chopmark::sign;

namespace {

struct Run {
    int status = -1;
    QString out; // standard output and error together
};

// A loopback port nobody listens on: the system hands out a free one and
// it is closed again at once.
int unusedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool hasChinese(const QString& text)
{
    return std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

bool hasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

class TestTimestamp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tokenVerifies();
    void tokensAreFresh();
    void timestampRefused_data();
    void timestampRefused();
    void revocation_data();
    void revocation();
    void ocspResponseVerifies();

private:
    Run openssl(const QStringList& args);
    void write(const QString& name, const QByteArray& bytes);
    QByteArray certificate(const QString& name);
    QString stampedNonce(const QByteArray& token);

    QTemporaryDir dir_;
    chopmark::test::LoopbackServers servers_;
    chopmark::test::TestPki pki_;
};

Run TestTimestamp::openssl(const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(OPENSSL), args);
    Run result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit) {
        result.status = process.exitCode();
        result.out = QString::fromUtf8(process.readAll());
    }
    return result;
}

void TestTimestamp::write(const QString& name, const QByteArray& bytes)
{
    QFile file(dir_.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
}

QByteArray TestTimestamp::certificate(const QString& name)
{
    const QByteArray der = pki_.der(name + ".crt");
    if (der.isEmpty())
        qFatal("no certificate %s", qPrintable(name));
    return der;
}

// The nonce in the token's TSTInfo as openssl prints it.
QString TestTimestamp::stampedNonce(const QByteArray& token)
{
    write(QStringLiteral("nonce.der"), token);
    const Run text = openssl({ "ts", "-reply", "-in", "nonce.der", "-token_in", "-token_out", "-text" });
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Nonce: (\\S+)")).match(text.out);
    return match.hasMatch() ? match.captured(1) : QString();
}

void TestTimestamp::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY2(servers_.start(dir_.path()), qPrintable(servers_.error()));
    QVERIFY2(pki_.make(dir_.path(), servers_.port(), "pw-signer"), qPrintable(pki_.error()));

    // Certificates for the revocation cases, all under the intermediate.
    const QString end = QStringLiteral("basicConstraints=CA:FALSE");
    const QList<std::pair<QString, QString>> extra {
        { "lost", "crlDistributionPoints=URI:" + pki_.fileUrl("missing.crl") },
        { "wrongcrl", "crlDistributionPoints=URI:" + pki_.fileUrl("root.crl") },
        { "garbage", "crlDistributionPoints=URI:" + servers_.url("/garbage") },
        { "twocdp", "crlDistributionPoints=URI:" + pki_.fileUrl("missing.crl") + ",URI:" + pki_.fileUrl("inter.crl") },
        { "ldaponly", "crlDistributionPoints=URI:ldap://127.0.0.1/cn=Chopmark" },
        { "ocspuser", "authorityInfoAccess=OCSP;URI:" + servers_.url("/ocsp") },
        { "ocspbad", "authorityInfoAccess=OCSP;URI:" + servers_.url("/status/500") },
    };
    for (const auto& [name, extension] : extra)
        QVERIFY2(pki_.certify(name, "inter", "/CN=Chopmark " + name, { end, extension }), qPrintable(pki_.error()));
}

void TestTimestamp::tokenVerifies()
{
    const QByteArray data = "the signature value that gets the time-stamp\n";
    const TimestampToken token = requestTimestamp(servers_.url("/tsa"), data);
    QCOMPARE(token.error, QString());
    QVERIFY(!token.token.isEmpty());
    write("data.bin", data);
    write("other.bin", data + "!");
    write("token.der", token.token);

    const Run verified = openssl({ "ts", "-verify", "-data", "data.bin", "-in", "token.der", "-token_in", "-CAfile",
        "root.crt", "-untrusted", "tsa.crt" });
    QVERIFY2(verified.status == 0 && verified.out.contains("Verification: OK"), qPrintable(verified.out));
    // Over other data the same token must not verify: the imprint is ours.
    const Run other = openssl({ "ts", "-verify", "-data", "other.bin", "-in", "token.der", "-token_in", "-CAfile",
        "root.crt", "-untrusted", "tsa.crt" });
    QVERIFY2(other.status != 0, qPrintable(other.out));
    // The TSA's certificate was asked for, so the token carries it.
    const Run alone
        = openssl({ "ts", "-verify", "-data", "data.bin", "-in", "token.der", "-token_in", "-CAfile", "root.crt" });
    QVERIFY2(alone.status == 0 && alone.out.contains("Verification: OK"), qPrintable(alone.out));
    // A ContentInfo of signed data, nothing around it.
    const Run parsed = openssl({ "asn1parse", "-inform", "DER", "-in", "token.der" });
    QVERIFY2(parsed.status == 0, qPrintable(parsed.out));
    QVERIFY2(parsed.out.section('\n', 1, 1).contains("pkcs7-signedData"), qPrintable(parsed.out));
    const Run text = openssl({ "ts", "-reply", "-in", "token.der", "-token_in", "-token_out", "-text" });
    QVERIFY2(text.out.contains("Hash Algorithm: sha256"), qPrintable(text.out));
}

void TestTimestamp::tokensAreFresh()
{
    const TimestampToken first = requestTimestamp(servers_.url("/tsa"), "same data");
    const TimestampToken second = requestTimestamp(servers_.url("/tsa"), "same data");
    QCOMPARE(first.error, QString());
    QCOMPARE(second.error, QString());
    const QString firstNonce = stampedNonce(first.token);
    const QString secondNonce = stampedNonce(second.token);
    QVERIFY2(firstNonce.startsWith("0x"), qPrintable(firstNonce));
    QVERIFY(firstNonce != secondNonce);
    // 64 random bits: more than 40 of them in hex digits, most of the time
    // all 16; a short one would mean a weak nonce.
    QVERIFY2(firstNonce.size() - 2 >= 10 || secondNonce.size() - 2 >= 10, qPrintable(firstNonce + " " + secondNonce));
}

void TestTimestamp::timestampRefused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown"); // how the address must appear in the error
    QTest::addColumn<QStringList>("says");

    const auto row = [](const char* name, const QString& url, const QStringList& says) {
        QTest::newRow(name) << url << url << says;
    };
    row("rejected by the TSA", servers_.url("/tsa-reject"),
        { QStringLiteral("拒绝"), QStringLiteral("请求不被接受"), "test TSA refuses every request" });
    row("granted, but over other data", servers_.url("/tsa-other-data"), { QStringLiteral("不是针对所请求的数据") });
    row("granted, but with another nonce", servers_.url("/tsa-other-nonce"), { QStringLiteral("随机数不符") });
    row("HTTP 500", servers_.url("/status/500"), { "500" });
    row("HTTP 404", servers_.url("/nowhere"), { "404" });
    row("not DER", servers_.url("/garbage"), { QStringLiteral("不是时间戳应答") });
    row("answer over 1 MiB", servers_.url("/big"), { QStringLiteral("超过") });
    row("nothing listening", QStringLiteral("http://127.0.0.1:%1/tsa").arg(unusedPort()), { QStringLiteral("连不上") });
    row("ftp", QStringLiteral("ftp://127.0.0.1:%1/tsa").arg(servers_.port()), { "http" });
    row("file", QStringLiteral("file:///etc/passwd"), { "http" });
    row("redirected to ftp", servers_.url("/redirect-ftp"), { QStringLiteral("转向") });
    row("redirected in a loop", servers_.url("/redirect-loop"), { QStringLiteral("转向") });
    QTest::newRow("password in the address")
        << QStringLiteral("http://tsa-user:tsa-secret@127.0.0.1:%1/status/500").arg(servers_.port())
        << servers_.url("/status/500") << QStringList { "500" };
    QTest::newRow("control characters in the address")
        << servers_.url("/tsa\n\x01\x1b[31m") << servers_.url("/tsa\\n\\x01\\x1b[31m") << QStringList();
    const QString longUrl = servers_.url("/status/404?") + QString(5000, 'a');
    QTest::newRow("very long address") << longUrl << longUrl.left(100) << QStringList { QStringLiteral("…") };
}

void TestTimestamp::timestampRefused()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(QStringList, says);

    const TimestampToken token = requestTimestamp(url, "data");
    QVERIFY(token.token.isEmpty());
    QVERIFY2(token.error.contains(shown), qPrintable(token.error));
    for (const QString& piece : says)
        QVERIFY2(token.error.contains(piece), qPrintable(piece + " | " + token.error));
    QVERIFY2(hasChinese(token.error), qPrintable(token.error));
    QVERIFY2(!hasControl(token.error), qPrintable(token.error));
    QVERIFY2(token.error.size() < 400, qPrintable(token.error.left(500)));
    QVERIFY2(!token.error.contains("secret"), qPrintable(token.error));
}

void TestTimestamp::revocation_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QStringList>("crls"); // files of the folder, as the server gives them out
    QTest::addColumn<int>("ocspResponses");
    QTest::addColumn<QStringList>("says"); // what the error names; empty: no error

    const QStringList none;
    QTest::newRow("signer, intermediate, root")
        << QStringList { "signer", "inter", "root" } << QStringList { "inter.crl", "root.crl" } << 0 << none;
    QTest::newRow("two end certificates share one list")
        << QStringList { "signer", "revoked", "inter", "root" } << QStringList { "inter.crl", "root.crl" } << 0 << none;
    QTest::newRow("no distribution points") << QStringList { "tsa", "root" } << none << 0 << none;
    QTest::newRow("a root alone") << QStringList { "root" } << none << 0 << none;
    QTest::newRow("only an LDAP distribution point")
        << QStringList { "ldaponly", "inter", "root" } << QStringList { "root.crl" } << 0 << none;
    QTest::newRow("the second distribution point answers")
        << QStringList { "twocdp", "inter", "root" } << QStringList { "inter.crl", "root.crl" } << 0 << none;
    QTest::newRow("OCSP responder only") << QStringList { "ocspuser", "inter", "root" } << QStringList { "root.crl" }
                                         << 1 << none;
    QTest::newRow("list address answers 404") << QStringList { "lost", "inter", "root" } << QStringList { "root.crl" }
                                              << 0 << QStringList { pki_.fileUrl("missing.crl"), "404" };
    QTest::newRow("list signed by another CA")
        << QStringList { "wrongcrl", "inter", "root" } << QStringList { "root.crl" } << 0
        << QStringList { pki_.fileUrl("root.crl"), "Chopmark Test Intermediate" };
    QTest::newRow("not a list") << QStringList { "garbage", "inter", "root" } << QStringList { "root.crl" } << 0
                                << QStringList { servers_.url("/garbage"), QStringLiteral("不是证书吊销列表") };
    QTest::newRow("issuer missing from the chain")
        << QStringList { "signer" } << none << 0
        << QStringList { "Chopmark Test Signer", QStringLiteral("签发者不在证书链中") };
    QTest::newRow("OCSP responder fails") << QStringList { "ocspbad", "inter", "root" } << QStringList { "root.crl" }
                                          << 0 << QStringList { servers_.url("/status/500"), "500" };
}

void TestTimestamp::revocation()
{
    QFETCH(QStringList, chain);
    QFETCH(QStringList, crls);
    QFETCH(int, ocspResponses);
    QFETCH(QStringList, says);

    std::vector<QByteArray> ders;
    for (const QString& name : chain)
        ders.push_back(certificate(name));
    const RevocationData data = fetchRevocation(ders);

    if (says.isEmpty()) {
        QCOMPARE(data.error, QString());
    } else {
        for (const QString& piece : says)
            QVERIFY2(data.error.contains(piece), qPrintable(piece + " | " + data.error));
        QVERIFY2(hasChinese(data.error) && !hasControl(data.error), qPrintable(data.error));
    }
    QCOMPARE(int(data.ocspResponses.size()), ocspResponses);

    // The lists as openssl reads the served files, always as DER.
    std::vector<QByteArray> expected;
    for (const QString& file : crls) {
        const Run der = openssl({ "crl", "-in", file, "-inform", file == "inter.crl" ? "DER" : "PEM", "-outform", "DER",
            "-out", "expected.der" });
        QVERIFY2(der.status == 0, qPrintable(der.out));
        expected.push_back(pki_.read("expected.der"));
    }
    std::vector<QByteArray> got = data.crls;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    QVERIFY(got == expected);

    // Each one signed by a CA of the chain, as openssl checks it.
    for (const QByteArray& crl : data.crls) {
        write("got.crl", crl);
        const Run verified = openssl({ "crl", "-inform", "DER", "-in", "got.crl", "-CAfile", "chain.pem", "-noout" });
        QVERIFY2(verified.status == 0 && verified.out.contains("verify OK"), qPrintable(verified.out));
    }
}

void TestTimestamp::ocspResponseVerifies()
{
    const RevocationData data = fetchRevocation({ certificate("ocspuser"), certificate("inter"), certificate("root") });
    QCOMPARE(data.error, QString());
    QCOMPARE(int(data.ocspResponses.size()), 1);
    write("ocsp.der", data.ocspResponses.front());
    const Run checked = openssl(
        { "ocsp", "-respin", "ocsp.der", "-issuer", "inter.crt", "-cert", "ocspuser.crt", "-CAfile", "chain.pem" });
    QVERIFY2(
        checked.status == 0 && checked.out.contains("Response verify OK") && checked.out.contains("ocspuser.crt: good"),
        qPrintable(checked.out));
}

QTEST_GUILESS_MAIN(TestTimestamp)
#include "tst_timestamp.moc"
