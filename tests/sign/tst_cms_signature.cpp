/*
 * Checks the signing code and the CMS checker against the openssl command line program, so neither
 * is judged only by the other. One setup step fills a temporary directory with keys, certificates
 * and containers, and the tests after it use those files by plain name. A key loaded there signs
 * sample data, and the result goes both to openssl and to checkCmsSignature, along with spoiled
 * copies that must be refused. Scratch names such as data.bin and sig.der are written again by
 * several tests, so a test has to write its own before reading them.
 */
#include "cms_check.h"
#include "cms_signature.h"
#include "signing_key.h"

#include "test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifndef OPENSSL
#error "OPENSSL must name the openssl command line program"
#endif

using namespace chopmark::sign;

namespace {

// Status stays -1 when the program did not start, ran out of time or crashed, so a caller that
// wants success must compare with 0.
struct Run {
    int status = -1;
    QByteArray out;
    QString err;
};

using chopmark::test::readFile;
using chopmark::test::writeFile;

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Something of a PDF's size, every byte value present.
QByteArray sampleData()
{
    QByteArray data;
    // Since 7 is odd, i * 7 runs through all 256 byte values in every 256 steps. The i / 256 term
    // moves each block on by one, so blocks next to each other differ: i = 0 gives 0, while i =
    // 256 gives 1792 + 1, which is 1 after the mask.
    for (int i = 0; i < 20000; ++i)
        data.append(static_cast<char>((i * 7 + i / 256) & 0xff));
    return data;
}

// Works on its own copy, so the caller's bytes stay good for the next check. Flipping the lowest
// bit changes any byte, whatever it held (0x00 becomes 0x01, 0x01 becomes 0x00). The index must
// lie inside the array.
QByteArray withChangedByte(QByteArray bytes, qsizetype at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

// As a PDF's /Contents holds it: room left over is zeros.
QByteArray padded(const QByteArray& der)
{
    // The zeros follow the DER directly, so a reader has to find the end from the encoding itself
    // and not from the size of the array. Empty input becomes 8192 zeros.
    return der + QByteArray(8192, '\0');
}

// A TimeStampToken made by `openssl ts`; what it stamps and how it is
// spoiled afterwards is the caller's choice.
enum class Stamp { SignatureValue, OtherData, ChangedTsaSignature };

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase first, and calls a slot once
// for each row that its partner ending in _data adds. The private helpers are not slots, so they
// are not taken for tests.
class TestCmsSignature : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keyLoads_data();
    void keyLoads();
    void keyRefused_data();
    void keyRefused();
    void validity_data();
    void validity();
    void commonNameWithoutCn();
    void signatureVerifies_data();
    void signatureVerifies();
    void foreignSignatureChecked_data();
    void foreignSignatureChecked();
    void notOneSigner_data();
    void notOneSigner();
    void timestamp_data();
    void timestamp();
    void timestampFailureFailsSignature();

private:
    // Use this one when a failure is a result to look at, such as a signature that must not
    // verify.
    Run openssl(const QStringList& args);
    // Use this one for preparation, where a failure means the test has nothing to work on.
    void mustOpenssl(const QStringList& args);
    QString path(const QString& name) const { return dir_.filePath(name); }
    QByteArray derOfPem(const QString& pemFile);
    QDateTime certificateTime(const QString& pemFile, const char* which);
    KeyLoad load(const QString& kind, const QString& file, const QString& chain, const QByteArray& password);
    QByteArray tsaToken(const QByteArray& data);

    // Holds every file the tests write, private keys included. It is removed with its contents
    // when the test object is destroyed.
    QTemporaryDir dir_;
};

Run TestCmsSignature::openssl(const QStringList& args)
{
    QProcess process;
    // Running inside the directory lets arguments be bare names such as rsa.key, and lets the
    // relative serial path in tsa.cnf resolve. The test's own file access goes through path()
    // instead.
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral(OPENSSL), args);
    Run result;
    // The wait is in milliseconds, so two minutes, which leaves room for slow RSA key generation.
    // It also fails when the program could not be started. In these cases the result goes back
    // with status -1 and no output, and the QProcess destructor kills a process still running.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TestCmsSignature::mustOpenssl(const QStringList& args)
{
    // A QVERIFY in a helper would only return from the helper and let the test go on without its
    // files. qFatal ends the whole run instead, with openssl's own message.
    const Run result = openssl(args);
    if (result.status != 0)
        qFatal("openssl %s: %s", qPrintable(args.join(' ')), qPrintable(result.err));
}

QByteArray TestCmsSignature::derOfPem(const QString& pemFile)
{
    // Each call overwrites cert.der, which is harmless because the bytes are read back before
    // returning. For a PEM file with several certificates, x509 takes the first.
    mustOpenssl({ "x509", "-in", pemFile, "-outform", "DER", "-out", "cert.der" });
    return readFile(path("cert.der"));
}

// openssl's own reading of a validity date, e.g. "notAfter=Mar  1 12:00:00 2025 GMT".
QDateTime TestCmsSignature::certificateTime(const QString& pemFile, const char* which)
{
    // The argument is the option name without its dash, startdate or enddate.
    const Run shown = openssl({ "x509", "-in", pemFile, "-noout", QStringLiteral("-%1").arg(QLatin1String(which)) });
    // Keeps what follows the first equals sign. openssl pads a one-digit day with a second space;
    // simplified() makes "Mar  1" into "Mar 1", which the single d in the format can match. If
    // openssl failed, the text is empty and the returned time is invalid, so callers check
    // isValid().
    const QString text = QString::fromLatin1(shown.out).section('=', 1).simplified();
    QDateTime time = QDateTime::fromString(text, QStringLiteral("MMM d HH:mm:ss yyyy 'GMT'"));
    // The quoted GMT in the format is only literal text, so the parsed time counts as local. This
    // relabels it as UTC without moving the hour.
    time.setTimeSpec(Qt::UTC);
    return time;
}

KeyLoad TestCmsSignature::load(
    const QString& kind, const QString& file, const QString& chain, const QByteArray& password)
{
    // Any kind other than p12 is taken as PEM. The chain file matters only for PEM, so the PKCS#12
    // rows leave it empty.
    return kind == QLatin1String("p12") ? loadPkcs12(path(file), password)
                                        : loadPemKey(path(file), path(chain), password);
}

QByteArray TestCmsSignature::tsaToken(const QByteArray& data)
{
    // Overwrites stamped.bin with whatever is being stamped. A caller that later wants to verify
    // against other bytes has to write that file again.
    writeFile(path("stamped.bin"), data);
    // The -cert option asks the authority to put its certificate into the token, which is where
    // the checker can later find it.
    mustOpenssl({ "ts", "-query", "-data", "stamped.bin", "-sha256", "-cert", "-out", "q.tsq" });
    // With -token_out the file holds the bare token and not the whole reply around it, which is
    // the form a signature attribute carries.
    mustOpenssl({ "ts", "-reply", "-queryfile", "q.tsq", "-config", "tsa.cnf", "-inkey", "tsa.key", "-signer",
        "tsa.crt", "-token_out", "-out", "token.der" });
    return readFile(path("token.der"));
}

void TestCmsSignature::initTestCase()
{
    // A failure in this slot makes Qt Test skip the tests, so none of them runs on a half-filled
    // directory. The steps below depend on their order: the CA comes before the certificates it
    // issues, and keys come before the containers built from them.
    QVERIFY(dir_.isValid());
    writeFile(path("not-a-key.txt"), "this is not a certificate\n");

    // A test CA, and keys it certified: RSA and EC P-256.
    mustOpenssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "30",
        "-subj", "/CN=Chopmark Test CA", "-addext", "basicConstraints=critical,CA:TRUE" });
    // The -utf8 option makes openssl read the subject as UTF-8, so the Chinese names compared
    // later survive.
    mustOpenssl({ "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "rsa.key", "-out", "rsa.csr", "-utf8",
        "-subj", "/CN=张三/O=Chopmark Test" });
    mustOpenssl({ "x509", "-req", "-in", "rsa.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
        "rsa.crt", "-days", "30" });
    mustOpenssl({ "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
        "ec256.key", "-out", "ec256.csr", "-utf8", "-subj", "/CN=李四/O=Chopmark Test" });
    mustOpenssl({ "x509", "-req", "-in", "ec256.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
        "ec256.crt", "-days", "30" });
    // Self-signed: EC P-384, Ed25519, and an RSA one that ended yesterday.
    mustOpenssl({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384", "-nodes", "-keyout",
        "ec384.key", "-out", "ec384.crt", "-days", "30", "-utf8", "-subj", "/CN=王五" });
    mustOpenssl({ "req", "-x509", "-newkey", "ed25519", "-nodes", "-keyout", "ed.key", "-out", "ed.crt", "-days", "30",
        "-subj", "/CN=Edwards" });
    mustOpenssl({ "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "old.key", "-out", "old.csr", "-utf8",
        "-subj", "/CN=旧证书" });
    // With -days -1 the end date falls one day before now, so the certificate is already expired
    // at the moment it is made.
    mustOpenssl({ "x509", "-req", "-in", "old.csr", "-signkey", "old.key", "-out", "old.crt", "-days", "-1" });
    // The subject has an organisation and a unit but no common name, for the fallback that
    // commonNameWithoutCn checks.
    mustOpenssl({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
        "nocn.key", "-out", "nocn.crt", "-days", "30", "-utf8", "-subj", "/O=Chopmark Test/OU=无名" });

    // PKCS#12: modern (AES, PBKDF2), legacy (RC2-40 and 3DES, as Windows
    // and Java write them), without a password, without a key.
    mustOpenssl({ "pkcs12", "-export", "-inkey", "rsa.key", "-in", "rsa.crt", "-certfile", "ca.crt", "-out", "rsa.p12",
        "-passout", "pass:pw-modern" });
    mustOpenssl({ "pkcs12", "-export", "-legacy", "-inkey", "ec256.key", "-in", "ec256.crt", "-certfile", "ca.crt",
        "-out", "ec-legacy.p12", "-passout", "pass:pw-legacy" });
    // The file is still a password-based container, only with the empty password. The loading test
    // opens it with no password at all.
    mustOpenssl(
        { "pkcs12", "-export", "-inkey", "ec384.key", "-in", "ec384.crt", "-out", "nopass.p12", "-passout", "pass:" });
    // The signer's certificate is there but no private key, so the password is right and loading
    // must still fail.
    mustOpenssl({ "pkcs12", "-export", "-nokeys", "-in", "rsa.crt", "-out", "nokey.p12", "-passout", "pass:pw" });
    // A sound file whose only fault is the key type: Ed25519 is neither RSA nor EC.
    mustOpenssl({ "pkcs12", "-export", "-inkey", "ed.key", "-in", "ed.crt", "-out", "ed.p12", "-passout", "pass:pw" });

    // PEM: the key encrypted the modern way, the old way with DES (legacy
    // provider), or not at all; chains with the signer first.
    mustOpenssl({ "pkey", "-in", "ec384.key", "-aes256", "-passout", "pass:pw-pem", "-out", "ec384-enc.key" });
    // The -traditional option selects the older PEM form that names its cipher in a header. Naming
    // the legacy provider stops openssl from loading the default one by itself, so both are
    // listed.
    mustOpenssl({ "rsa", "-in", "rsa.key", "-des", "-traditional", "-passout", "pass:pw-des", "-out", "rsa-des.key",
        "-provider", "legacy", "-provider", "default" });
    // Makes sure the file really has the old header, since otherwise the DES rows would quietly
    // test the modern format.
    QVERIFY(readFile(path("rsa-des.key")).contains("DEK-Info: DES-CBC"));
    writeFile(path("rsa-chain.pem"), readFile(path("rsa.crt")) + readFile(path("ca.crt")));

    // A time-stamp authority.
    mustOpenssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key", "-out", "tsa.crt", "-days",
        "30", "-subj", "/CN=Chopmark Test TSA", "-addext", "extendedKeyUsage=critical,timeStamping" });
    // The serial path is relative and resolves because openssl runs in this directory. SHA-256 is
    // both the accepted digest and the one signed with, matching the -sha256 in tsaToken's query.
    writeFile(path("tsa.cnf"),
        "[ tsa ]\n"
        "default_tsa = test_tsa\n"
        "[ test_tsa ]\n"
        "serial = ./tsa.serial\n"
        "crypto_device = builtin\n"
        "signer_digest = sha256\n"
        "default_policy = 1.2.3.4.1\n"
        "digests = sha256\n"
        "ess_cert_id_alg = sha256\n");
    // The starting number, in hexadecimal; openssl counts it up as tokens are issued.
    writeFile(path("tsa.serial"), "01\n");
}

void TestCmsSignature::keyLoads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("certificate"); // the signer's, PEM
    QTest::addColumn<int>("algorithm");
    // Counts the certificates besides the signer's own.
    QTest::addColumn<int>("chainLength");

    QTest::newRow("modern PKCS#12, RSA with its CA")
        << "p12"
        << "rsa.p12"
        << "" << QByteArray("pw-modern") << "rsa.crt" << int(KeyAlgorithm::Rsa) << 1;
    QTest::newRow("legacy PKCS#12, EC P-256 with its CA")
        << "p12"
        << "ec-legacy.p12"
        << "" << QByteArray("pw-legacy") << "ec256.crt" << int(KeyAlgorithm::Ec) << 1;
    // A null password has to open a file exported with an empty one. The certificate is
    // self-signed and exported alone, so the chain is empty.
    QTest::newRow("PKCS#12 without a password") << "p12"
                                                << "nopass.p12"
                                                << "" << QByteArray() << "ec384.crt" << int(KeyAlgorithm::Ec) << 0;
    // The chain file holds two certificates, the signer's first and then the CA's. The first
    // becomes the key's certificate and one is left as chain.
    QTest::newRow("plain PEM key and chain")
        << "pem"
        << "rsa.key"
        << "rsa-chain.pem" << QByteArray() << "rsa.crt" << int(KeyAlgorithm::Rsa) << 1;
    QTest::newRow("encrypted PEM key, EC P-384")
        << "pem"
        << "ec384-enc.key"
        << "ec384.crt" << QByteArray("pw-pem") << "ec384.crt" << int(KeyAlgorithm::Ec) << 0;
    QTest::newRow("PEM key encrypted with DES")
        << "pem"
        << "rsa-des.key"
        << "rsa-chain.pem" << QByteArray("pw-des") << "rsa.crt" << int(KeyAlgorithm::Rsa) << 1;
}

void TestCmsSignature::keyLoads()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, chain);
    QFETCH(QByteArray, password);
    QFETCH(QString, certificate);
    QFETCH(int, algorithm);
    QFETCH(int, chainLength);

    const KeyLoad loaded = load(kind, file, chain, password);
    QVERIFY2(loaded.key, qPrintable(loaded.error));
    QCOMPARE(loaded.error, QString());
    // Both sides are DER, so this is a byte-for-byte match with the certificate openssl reads from
    // the PEM file.
    QCOMPARE(loaded.key->certificate(), derOfPem(certificate));
    QCOMPARE(int(loaded.key->algorithm()), algorithm);
    QCOMPARE(int(loaded.key->chain().size()), chainLength);
    // Reading front() of an empty chain would be undefined, hence the guard. Every row with a
    // chain has the test CA as its first entry.
    if (chainLength > 0)
        QCOMPARE(loaded.key->chain().front(), derOfPem(QStringLiteral("ca.crt")));

    // The signature must hold for the certificate's public key as openssl
    // checks it: SHA-256, PKCS#1 v1.5 for RSA, DER for ECDSA.
    const QByteArray data = sampleData();
    const SigningKey::Signature signature = loaded.key->sign(data);
    QVERIFY2(!signature.value.isEmpty(), qPrintable(signature.error));
    writeFile(path("data.bin"), data);
    writeFile(path("sig.bin"), signature.value);
    // The public key comes from the certificate file and not from the loaded key, so a private key
    // paired with the wrong certificate would show up here.
    mustOpenssl({ "x509", "-in", certificate, "-pubkey", "-noout", "-out", "pub.pem" });
    const Run verified = openssl({ "dgst", "-sha256", "-verify", "pub.pem", "-signature", "sig.bin", "data.bin" });
    QVERIFY2(verified.status == 0, qPrintable(verified.err + verified.out));
    // The same signature over data with one byte changed must be refused, which shows that the
    // success above depended on the data.
    writeFile(path("data.bin"), withChangedByte(data, 100));
    QVERIFY(openssl({ "dgst", "-sha256", "-verify", "pub.pem", "-signature", "sig.bin", "data.bin" }).status != 0);
}

void TestCmsSignature::keyRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("named"); // the file the message must name
    // A piece of the expected message, enough to tell one reason from another without fixing the
    // whole wording.
    QTest::addColumn<QString>("why");

    QTest::newRow("missing file") << "p12"
                                  << "missing.p12"
                                  << "" << QByteArray("pw") << "missing.p12" << QStringLiteral("无法读取证书文件");
    QTest::newRow("not PKCS#12") << "p12"
                                 << "not-a-key.txt"
                                 << "" << QByteArray("pw") << "not-a-key.txt" << QStringLiteral("不是 PKCS#12");
    QTest::newRow("wrong password, modern")
        << "p12"
        << "rsa.p12"
        << "" << QByteArray("pw-wrong") << "rsa.p12" << QStringLiteral("的密码不对");
    QTest::newRow("wrong password, legacy")
        << "p12"
        << "ec-legacy.p12"
        << "" << QByteArray("pw-modern") << "ec-legacy.p12" << QStringLiteral("的密码不对");
    // A missing password for PKCS#12 is reported as a wrong one, whereas the PEM row further down
    // expects a request for the password.
    QTest::newRow("no password for a protected file")
        << "p12"
        << "rsa.p12"
        << "" << QByteArray() << "rsa.p12" << QStringLiteral("的密码不对");
    QTest::newRow("certificate only") << "p12"
                                      << "nokey.p12"
                                      << "" << QByteArray("pw") << "nokey.p12" << QStringLiteral("没有私钥");
    QTest::newRow("Ed25519 key") << "p12"
                                 << "ed.p12"
                                 << "" << QByteArray("pw") << "ed.p12" << QStringLiteral("只能用 RSA 或 EC 密钥");
    // Both files are good by themselves; only the comparison of the private key with the
    // certificate's public key can refuse them. The message names the key file.
    QTest::newRow("PEM key of another certificate")
        << "pem"
        << "rsa.key"
        << "ec256.crt" << QByteArray() << "rsa.key" << QStringLiteral("私钥与证书不符");
    QTest::newRow("PEM wrong password") << "pem"
                                        << "ec384-enc.key"
                                        << "ec384.crt" << QByteArray("pw-wrong") << "ec384-enc.key"
                                        << QStringLiteral("的密码不对");
    QTest::newRow("PEM DES key, wrong password")
        << "pem"
        << "rsa-des.key"
        << "rsa.crt" << QByteArray("pw-wrong") << "rsa-des.key" << QStringLiteral("的密码不对");
    QTest::newRow("PEM password missing")
        << "pem"
        << "ec384-enc.key"
        << "ec384.crt" << QByteArray() << "ec384-enc.key" << QStringLiteral("请给出密码");
    // The certificate file stands in for the key: it is valid PEM but has no private key in it.
    QTest::newRow("PEM not a key") << "pem"
                                   << "ca.crt"
                                   << "ca.crt" << QByteArray() << "ca.crt" << QStringLiteral("中没有 PEM 格式的私钥");
    // The reverse case: the key file is given as the chain too, so the key loads and the search
    // for certificates finds none.
    QTest::newRow("PEM chain without certificates")
        << "pem"
        << "rsa.key"
        << "rsa.key" << QByteArray() << "rsa.key" << QStringLiteral("中没有证书");
    QTest::newRow("PEM chain missing") << "pem"
                                       << "rsa.key"
                                       << "missing.pem" << QByteArray() << "missing.pem"
                                       << QStringLiteral("无法读取证书链文件");
    QTest::newRow("Ed25519 PEM key") << "pem"
                                     << "ed.key"
                                     << "ed.crt" << QByteArray() << "ed.key" << QStringLiteral("只能用 RSA 或 EC 密钥");
}

void TestCmsSignature::keyRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, chain);
    QFETCH(QByteArray, password);
    QFETCH(QString, named);
    QFETCH(QString, why);

    const KeyLoad loaded = load(kind, file, chain, password);
    QVERIFY(!loaded.key);
    QVERIFY2(loaded.error.contains(why), qPrintable(loaded.error));
    // The message must carry the full path inside Chinese quotation marks, not just the file name.
    QVERIFY2(loaded.error.contains(QStringLiteral("“%1”").arg(path(named))), qPrintable(loaded.error));
    // The message has to stay a single line, so multi-line library error text must not be passed
    // on.
    QVERIFY2(!loaded.error.contains('\n'), qPrintable(loaded.error));
    // The message must not repeat the password. An empty string is contained in every string, so
    // rows without a password have to skip this check.
    if (!password.isEmpty())
        QVERIFY(!loaded.error.contains(QString::fromUtf8(password)));
}

void TestCmsSignature::validity_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<int>("daysFromNow"); // when it is checked
    QTest::addColumn<QString>("expected"); // with %1 the date openssl shows, or empty

    QTest::newRow("valid now") << "rsa.crt" << 0 << QString();
    QTest::newRow("ended yesterday") << "old.crt" << 0
                                     << QStringLiteral("证书“旧证书”已于 %1 过期（确要使用请加 --allow-expired）");
    // The certificate was issued for 30 days, so 31 days from now lies past its end.
    QTest::newRow("checked after its end")
        << "rsa.crt" << 31 << QStringLiteral("证书“张三”已于 %1 过期（确要使用请加 --allow-expired）");
    // Two days ago the certificate had not been made yet, so its start date is still ahead of the
    // time checked.
    QTest::newRow("checked before its start")
        << "ec384.crt" << -2 << QStringLiteral("证书“王五”要到 %1 才生效（确要使用请加 --allow-expired）");
}

void TestCmsSignature::validity()
{
    QFETCH(QString, certificate);
    QFETCH(int, daysFromNow);
    QFETCH(QString, expected);

    // The moment is handed to validityProblem as an argument, so the rows can move through time
    // without touching the system clock.
    const QDateTime now = QDateTime::currentDateTimeUtc().addDays(daysFromNow);
    const QString problem = validityProblem(derOfPem(certificate), now);
    if (expected.isEmpty()) {
        QCOMPARE(problem, QString());
        return;
    }
    // The negative row is checked before the start, so its message shows the start date. The other
    // rows with a message show the end date.
    const char* which = daysFromNow < 0 ? "startdate" : "enddate";
    const QDateTime date = certificateTime(certificate, which);
    QVERIFY(date.isValid());
    // The expected date is openssl's reading, in UTC: an end of "Mar  1 12:00:00 2025 GMT" must
    // appear as 2025-03-01.
    QCOMPARE(problem, expected.arg(date.toString(QStringLiteral("yyyy-MM-dd"))));
}

void TestCmsSignature::commonNameWithoutCn()
{
    // The -esc_msb option turns off escaping of non-ASCII bytes, so the name arrives as plain
    // UTF-8.
    const Run shown
        = openssl({ "x509", "-in", "nocn.crt", "-noout", "-subject", "-nameopt", "RFC2253", "-nameopt", "-esc_msb" });
    // Without a common name the whole subject is expected. Taking everything after the first
    // equals sign drops only the word subject: "subject=OU=无名,O=Chopmark Test" gives
    // "OU=无名,O=Chopmark Test".
    QCOMPARE(commonName(derOfPem(QStringLiteral("nocn.crt"))), QString::fromUtf8(shown.out).section('=', 1).trimmed());
    QCOMPARE(commonName(derOfPem(QStringLiteral("rsa.crt"))), QStringLiteral("张三"));
    // Bytes that are no certificate give an empty name, but the validity check must report a
    // problem, so unreadable input does not pass as valid.
    QCOMPARE(commonName("not a certificate"), QString());
    QVERIFY(!validityProblem("not a certificate", QDateTime::currentDateTimeUtc()).isEmpty());
}

void TestCmsSignature::signatureVerifies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("signer");

    QTest::newRow("RSA, modern PKCS#12") << "p12"
                                         << "rsa.p12"
                                         << "" << QByteArray("pw-modern") << QStringLiteral("张三");
    QTest::newRow("EC P-256, legacy PKCS#12") << "p12"
                                              << "ec-legacy.p12"
                                              << "" << QByteArray("pw-legacy") << QStringLiteral("李四");
    QTest::newRow("EC P-384, encrypted PEM") << "pem"
                                             << "ec384-enc.key"
                                             << "ec384.crt" << QByteArray("pw-pem") << QStringLiteral("王五");
}

void TestCmsSignature::signatureVerifies()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, chain);
    QFETCH(QByteArray, password);
    QFETCH(QString, signer);

    const KeyLoad loaded = load(kind, file, chain, password);
    QVERIFY2(loaded.key, qPrintable(loaded.error));
    const QByteArray data = sampleData();
    // The builder gets the digest and not the data. No timestamp fetcher is passed, so the
    // signature has no unsigned attributes, and the trick with the last byte below relies on that.
    const CmsSignature signature = buildCadesSignature(sha256(data), *loaded.key);
    QVERIFY2(!signature.der.isEmpty(), qPrintable(signature.error));
    writeFile(path("sig.der"), signature.der);
    writeFile(path("data.bin"), data);
    writeFile(path("changed.bin"), withChangedByte(data, 5000));
    // The signature value is the last thing in it when nothing is unsigned.
    writeFile(path("badsig.der"), withChangedByte(signature.der, signature.der.size() - 1));

    // openssl's own reading.
    const QStringList verify { "cms", "-verify", "-binary", "-inform", "DER", "-in", "sig.der", "-content", "data.bin",
        "-noverify", "-out", "/dev/null" };
    // The -noverify option leaves out the check of the certificate chain, since the test CA is in
    // no trust store. The digest and the signature value are still checked.
    const Run verified = openssl(verify);
    QVERIFY2(verified.status == 0, qPrintable(verified.err));
    // Works on a copy of the arguments, so the list stays as it was for the next line. Here the
    // data is changed and the signature is good; below it is the other way round.
    QVERIFY(openssl(QStringList(verify).replaceInStrings("data.bin", "changed.bin")).status != 0);
    QVERIFY(openssl(QStringList(verify).replaceInStrings("sig.der", "badsig.der")).status != 0);

    const Run printed = openssl({ "cms", "-cmsout", "-print", "-inform", "DER", "-in", "sig.der" });
    QCOMPARE(printed.status, 0);
    QVERIFY(printed.out.contains("object: contentType"));
    QVERIFY(printed.out.contains("object: messageDigest"));
    QVERIFY(printed.out.contains("object: id-smime-aa-signingCertificateV2"));
    // The signature must not state a signing time of its own; the checker has to agree further
    // down.
    QVERIFY(!printed.out.contains("signingTime"));
    // openssl prints one such line for each embedded certificate: the signer's and its chain. The
    // cast gives both sides the same type, as QCOMPARE requires.
    QCOMPARE(std::size_t(printed.out.count("d.certificate:")), loaded.key->chain().size() + 1);

    // The ESSCertIDv2 names the signer's certificate by its SHA-256 hash and
    // its serial, as openssl shows them.
    const Run parsed = openssl({ "asn1parse", "-inform", "DER", "-in", "sig.der" });
    const QStringList lines = QString::fromLatin1(parsed.out).split('\n');
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].contains(":id-smime-aa-signingCertificateV2"))
        ++at;
    QVERIFY(at < lines.size());
    QString certHash;
    QString serial;
    // The hash comes before the serial in this structure, so the first OCTET STRING after the
    // attribute name is the hash and the first INTEGER after that is the serial. An INTEGER met
    // before the hash is passed over.
    for (qsizetype i = at + 1; i < lines.size() && serial.isEmpty(); ++i) {
        if (certHash.isEmpty() && lines[i].contains("OCTET STRING"))
            certHash = lines[i].section(QStringLiteral("[HEX DUMP]:"), 1).trimmed();
        else if (!certHash.isEmpty() && lines[i].contains("INTEGER"))
            serial = lines[i].section(':', -1).trimmed();
    }
    // openssl dumps the bytes as upper-case hexadecimal, hence toUpper().
    QCOMPARE(certHash, QString::fromLatin1(sha256(loaded.key->certificate()).toHex().toUpper()));
    writeFile(path("signer.der"), loaded.key->certificate());
    const Run shownSerial = openssl({ "x509", "-inform", "DER", "-in", "signer.der", "-noout", "-serial" });
    QCOMPARE(serial, QString::fromLatin1(shownSerial.out).section('=', 1).trimmed());

    // Our own reading agrees, through the padding.
    const CmsCheck check = checkCmsSignature(padded(signature.der), data);
    // Two separate answers: parsed says the structure could be read as a signature with one
    // signer, intact says the digest and the signature value hold. The spoiled copies below are
    // parsed but not intact.
    QVERIFY(check.parsed);
    QVERIFY2(check.intact, qPrintable(check.problem));
    QCOMPARE(check.problem, QString());
    QCOMPARE(check.signerName, signer);
    QCOMPARE(check.signerCertificate, loaded.key->certificate());
    QCOMPARE(check.certificates.size(), loaded.key->chain().size() + 1);
    QCOMPARE(check.digestAlgorithm, QStringLiteral("SHA-256"));
    QVERIFY(check.hasSigningCertificateV2);
    QVERIFY(!check.hasSigningTime);
    QVERIFY(!check.signingTime);
    QVERIFY(!check.hasTimestamp);

    const CmsCheck changed = checkCmsSignature(padded(signature.der), withChangedByte(data, 5000));
    QVERIFY(changed.parsed);
    QVERIFY(!changed.intact);
    // Changed data must be blamed on the digest, and a changed signature value, below, on the
    // value. The two messages tell a user whether the document or the signature was altered.
    QCOMPARE(changed.problem, QStringLiteral("签名的摘要与文档不符"));

    const CmsCheck badSignature = checkCmsSignature(padded(readFile(path("badsig.der"))), data);
    QVERIFY(badSignature.parsed);
    QVERIFY(!badSignature.intact);
    QCOMPARE(badSignature.problem, QStringLiteral("签名值与证书不符"));
}

void TestCmsSignature::foreignSignatureChecked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<bool>("indefinite"); // BER with indefinite lengths

    QTest::newRow("DER") << QStringList() << QStringLiteral("SHA-256") << false;
    // Streaming makes openssl write lengths as indefinite, so the checker has to find the end by
    // markers and not by a length at the front, with padding zeros right after it.
    QTest::newRow("streamed BER") << QStringList { "-stream" } << QStringLiteral("SHA-256") << true;
    QTest::newRow("SHA-384, EC") << QStringList { "-md", "sha384", "-signer", "ec256.crt", "-inkey", "ec256.key" }
                                 << QStringLiteral("SHA-384") << false;
}

void TestCmsSignature::foreignSignatureChecked()
{
    QFETCH(QStringList, options);
    QFETCH(QString, digest);
    QFETCH(bool, indefinite);

    const QByteArray data = sampleData();
    writeFile(path("data.bin"), data);
    QStringList args { "cms", "-sign", "-binary", "-outform", "DER", "-in", "data.bin", "-out", "cli.der" };
    // A second -signer would add a second signer instead of replacing the first, so the RSA pair
    // is added only when the row brings none of its own.
    if (!options.contains("-signer"))
        args << "-signer"
             << "rsa.crt"
             << "-inkey"
             << "rsa.key";
    mustOpenssl(args + options);
    const QByteArray der = readFile(path("cli.der"));
    const Run parsed = openssl({ "asn1parse", "-inform", "DER", "-in", "cli.der" });
    // Confirms that openssl really produced the encoding the row is about, so the streamed row
    // cannot turn into a second DER row unnoticed.
    QCOMPARE(parsed.out.contains("l=inf"), indefinite);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const CmsCheck check = checkCmsSignature(padded(der), data);
    QVERIFY(check.parsed);
    QVERIFY2(check.intact, qPrintable(check.problem));
    QCOMPARE(check.digestAlgorithm, digest);
    QVERIFY(check.hasSigningTime);
    QVERIFY(check.signingTime);
    // The signing time was set by openssl a moment ago. Five minutes either way leaves room for a
    // slow machine but would catch a time zone mistake of an hour.
    QVERIFY2(qAbs(check.signingTime->secsTo(now)) < 300, qPrintable(check.signingTime->toString(Qt::ISODate)));
    QCOMPARE(check.signingTime->timeSpec(), Qt::UTC);

    const CmsCheck changed = checkCmsSignature(padded(der), withChangedByte(data, 0));
    QVERIFY(!changed.intact);
    QCOMPARE(changed.problem, QStringLiteral("签名的摘要与文档不符"));
}

void TestCmsSignature::notOneSigner_data()
{
    QTest::addColumn<QStringList>("signing"); // openssl cms arguments; empty: the bytes below
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("problem");

    QTest::newRow("no bytes") << QStringList() << QByteArray() << false << QStringLiteral("签名内容不是 CMS 签名");
    QTest::newRow("zeros") << QStringList() << QByteArray(4096, '\0') << false
                           << QStringLiteral("签名内容不是 CMS 签名");
    QTest::newRow("text") << QStringList() << QByteArray("%PDF-1.7 not a signature") << false
                          << QStringLiteral("签名内容不是 CMS 签名");
    // Refused as a whole: parsed is false although the bytes are proper CMS, because the checker
    // reports on one signer only.
    QTest::newRow("two signers") << QStringList { "-signer", "rsa.crt", "-inkey", "rsa.key", "-signer", "ec256.crt",
        "-inkey", "ec256.key" } << QByteArray()
                                 << false << QStringLiteral("签名中有 2 个签名者，只能检查一个签名者的签名");
    // The structure is readable and has one signer, so parsed is true, but without the certificate
    // there is no public key to check the value with.
    QTest::newRow("signer certificate left out") << QStringList { "-signer", "rsa.crt", "-inkey", "rsa.key",
        "-nocerts" } << QByteArray() << true << QStringLiteral("签名中没有签名者的证书");
}

void TestCmsSignature::notOneSigner()
{
    QFETCH(QStringList, signing);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parsed);
    QFETCH(QString, problem);

    const QByteArray data = sampleData();
    // Rows with signing arguments have their bytes made here; the others use the bytes given in
    // the table.
    if (!signing.isEmpty()) {
        writeFile(path("data.bin"), data);
        mustOpenssl(QStringList { "cms", "-sign", "-binary", "-outform", "DER", "-in", "data.bin", "-out", "cli.der" }
            + signing);
        bytes = readFile(path("cli.der"));
    }
    // Padding applies to every row, so the one without bytes reaches the checker as 8192 zeros.
    const CmsCheck check = checkCmsSignature(padded(bytes), data);
    QCOMPARE(check.parsed, parsed);
    QVERIFY(!check.intact);
    QCOMPARE(check.problem, problem);
}

void TestCmsSignature::timestamp_data()
{
    // The enum travels as an int because a test data column needs a type known to Qt's meta-type
    // system.
    QTest::addColumn<int>("stamp");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("problem");

    QTest::newRow("over the signature value") << int(Stamp::SignatureValue) << true << QString();
    QTest::newRow("over other data") << int(Stamp::OtherData) << false << QStringLiteral("时间戳与签名不符");
    QTest::newRow("TSA signature changed")
        << int(Stamp::ChangedTsaSignature) << false << QStringLiteral("时间戳的签名不成立");
}

void TestCmsSignature::timestamp()
{
    QFETCH(int, stamp);
    QFETCH(bool, valid);
    QFETCH(QString, problem);

    const KeyLoad loaded = loadPkcs12(path("rsa.p12"), "pw-modern");
    QVERIFY2(loaded.key, qPrintable(loaded.error));
    const QByteArray data = sampleData();
    int asked = 0;
    QByteArray stamped;
    // buildCadesSignature calls this with the finished signature value and embeds the token it
    // returns. It captures the locals by reference, so it may only be called while this test is
    // running.
    const TimestampFetcher fetcher = [&](const QByteArray& signatureValue) {
        ++asked;
        stamped = signatureValue;
        QByteArray token = tsaToken(Stamp(stamp) == Stamp::OtherData ? QByteArray("other data") : signatureValue);
        // The TSA's signature value ends the token.
        if (Stamp(stamp) == Stamp::ChangedTsaSignature)
            token = withChangedByte(token, token.size() - 1);
        // Saved after any spoiling, so openssl later judges exactly the token that went into the
        // signature.
        writeFile(path("given-token.der"), token);
        return TimestampToken { token, {} };
    };
    // The token's time may be in whole seconds: a stamp made at 12:00:00.7 can say 12:00:00,
    // earlier than a reading taken just before. Two seconds on either side absorb that.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    const CmsSignature signature = buildCadesSignature(sha256(data), *loaded.key, fetcher);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(2);
    QVERIFY2(!signature.der.isEmpty(), qPrintable(signature.error));
    // One signature must ask for one timestamp, not several.
    QCOMPARE(asked, 1);
    // RSA 2048: the value the fetcher had is the signature's size.
    QCOMPARE(stamped.size(), 256);

    // The unsigned attribute leaves the signature as it was for openssl.
    writeFile(path("sig.der"), signature.der);
    writeFile(path("data.bin"), data);
    const Run verified = openssl({ "cms", "-verify", "-binary", "-inform", "DER", "-in", "sig.der", "-content",
        "data.bin", "-noverify", "-out", "/dev/null" });
    QVERIFY2(verified.status == 0, qPrintable(verified.err));
    const Run printed = openssl({ "cms", "-cmsout", "-print", "-inform", "DER", "-in", "sig.der" });
    QVERIFY(printed.out.contains("object: id-smime-aa-timeStampToken"));
    // openssl's check that the token stamps what the fetcher was given.
    writeFile(path("stamped.bin"), stamped);
    // stamped.bin had to be written again just above: for the row with other data, tsaToken left
    // that other data in it, and openssl would then have accepted the token.
    const Run tsVerified = openssl(
        { "ts", "-verify", "-data", "stamped.bin", "-in", "given-token.der", "-token_in", "-CAfile", "tsa.crt" });
    QCOMPARE(tsVerified.status == 0, Stamp(stamp) == Stamp::SignatureValue);

    const CmsCheck check = checkCmsSignature(padded(signature.der), data);
    QVERIFY(check.parsed);
    // The document's signature must hold in every row. A bad timestamp is reported in its own
    // fields and does not make the signature count as broken.
    QVERIFY2(check.intact, qPrintable(check.problem));
    QVERIFY(check.hasTimestamp);
    QCOMPARE(check.timestampValid, valid);
    QCOMPARE(check.timestampProblem, problem);
    // The authority's certificate is reported even when the stamp does not hold. It is self-signed
    // and comes alone, hence the single entry below.
    QCOMPARE(check.tsaCertificate, derOfPem(QStringLiteral("tsa.crt")));
    QCOMPARE(check.tsaCertificates.size(), std::size_t(1));
    QCOMPARE(check.timestampTime.timeSpec(), Qt::UTC);
    QVERIFY2(check.timestampTime >= before && check.timestampTime <= after,
        qPrintable(check.timestampTime.toString(Qt::ISODate)));
}

void TestCmsSignature::timestampFailureFailsSignature()
{
    const KeyLoad loaded = loadPkcs12(path("rsa.p12"), "pw-modern");
    QVERIFY2(loaded.key, qPrintable(loaded.error));
    const QString why = QStringLiteral("时间戳服务器“http://127.0.0.1:9/”没有回答");
    // The fetcher answers with an empty token and a reason. The builder must then return no
    // signature at all, rather than one without a timestamp, and pass the reason on unchanged.
    const CmsSignature signature = buildCadesSignature(sha256("data"), *loaded.key, [&](const QByteArray&) {
        return TimestampToken { {}, why };
    });
    QVERIFY(signature.der.isEmpty());
    QCOMPARE(signature.error, why);

    // These are 12 bytes where a SHA-256 digest has 32, so the builder must refuse them with an
    // error of its own.
    const CmsSignature shortDigest = buildCadesSignature("not a digest", *loaded.key);
    QVERIFY(shortDigest.der.isEmpty());
    QVERIFY(!shortDigest.error.isEmpty());
}

// Creates the application object without a GUI, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCmsSignature)
#include "tst_cms_signature.moc"
