#include "pkcs11_key.h"

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#ifndef OPENSSL
#error "OPENSSL must name the openssl program"
#endif
#ifndef PKCS11_FRONT
#error "PKCS11_FRONT must name the test module in front of SoftHSM"
#endif

using chopmark::sign::KeyAlgorithm;
using chopmark::sign::KeyLoad;
using chopmark::sign::loadPkcs11Key;
using chopmark::sign::Pkcs11Request;
using chopmark::sign::SigningKey;

namespace {

constexpr char kToken[] = "Chopmark UKey";
constexpr char kPin[] = "123456";

struct Run {
    int status = -1;
    QString out;
    QString err;
};

using chopmark::test::readFile;
using chopmark::test::writeFile;

} // namespace

class TestPkcs11Key : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signs_data();
    void signs();
    void twoKeysAtOnce();
    void othersInitialisationKept();
    void refused_data();
    void refused();

private:
    Run tool(const QString& program, const QStringList& args);
    void mustRun(const QString& program, const QStringList& args);
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString modulePath(const QString& name) const;
    KeyLoad load(const QString& module, const QString& keyLabel, const QString& chainFile = {},
        const QByteArray& pin = kPin, const QString& token = kToken) const;
    // Checks with openssl alone that signature is the key's over data.
    void verifiedByOpenssl(const QByteArray& data, const QByteArray& signature, const QString& publicKey);

    QTemporaryDir dir_;
    QString softhsm_;
};

Run TestPkcs11Key::tool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    // The environment already names SoftHSM's configuration.
    process.start(program, args);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TestPkcs11Key::mustRun(const QString& program, const QStringList& args)
{
    const Run result = tool(program, args);
    if (result.status != 0)
        qFatal("%s %s: %s%s", qPrintable(program), qPrintable(args.join(' ')), qPrintable(result.out),
            qPrintable(result.err));
}

QString TestPkcs11Key::modulePath(const QString& name) const
{
    if (name == "softhsm")
        return softhsm_;
    if (name == "front")
        return QStringLiteral(PKCS11_FRONT);
    // A bare library name is found by the loader.
    if (name.startsWith("lib"))
        return name;
    return path(name);
}

KeyLoad TestPkcs11Key::load(const QString& module, const QString& keyLabel, const QString& chainFile,
    const QByteArray& pin, const QString& token) const
{
    Pkcs11Request request { modulePath(module), token, keyLabel, pin, std::nullopt };
    if (!chainFile.isEmpty())
        request.certificateChainFile = path(chainFile);
    return loadPkcs11Key(request);
}

void TestPkcs11Key::verifiedByOpenssl(const QByteArray& data, const QByteArray& signature, const QString& publicKey)
{
    writeFile(path("data.bin"), data);
    writeFile(path("sig.bin"), signature);
    const QStringList verify { "dgst", "-sha256", "-verify", publicKey, "-signature", "sig.bin", "data.bin" };
    const Run good = tool(QStringLiteral(OPENSSL), verify);
    QVERIFY2(good.status == 0 && good.out.contains("Verified OK"), qPrintable(good.out + good.err));
    // The same check must refuse the signature over other bytes.
    QByteArray changed = data;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
    writeFile(path("data.bin"), changed);
    QVERIFY(tool(QStringLiteral(OPENSSL), verify).status != 0);
}

void TestPkcs11Key::initTestCase()
{
    QVERIFY(dir_.isValid());
    for (const char* candidate :
        { "/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
            "/usr/lib64/softhsm/libsofthsm2.so", "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so" }) {
        if (QFile::exists(candidate)) {
            softhsm_ = candidate;
            break;
        }
    }
    const QString util = QStandardPaths::findExecutable("softhsm2-util");
    const QString pkcs11Tool = QStandardPaths::findExecutable("pkcs11-tool");
    if (softhsm_.isEmpty() || util.isEmpty())
        QSKIP("SoftHSM 2 is not installed (apt-get install softhsm2): no token to test against");
    if (pkcs11Tool.isEmpty())
        QSKIP("OpenSC's pkcs11-tool is not installed (apt-get install opensc): cannot put certificates on the token");

    // A token store of our own, seen by the module in this process and by the tools.
    QVERIFY(QDir().mkpath(path("tokens")));
    writeFile(path("softhsm2.conf"),
        QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\nlog.level = ERROR\n")
            .arg(path("tokens"))
            .toUtf8());
    qputenv("SOFTHSM2_CONF", QFile::encodeName(path("softhsm2.conf")));
    qputenv("CHOPMARK_TEST_PKCS11_BELOW", QFile::encodeName(softhsm_));

    mustRun(util, { "--init-token", "--free", "--label", kToken, "--so-pin", "87654321", "--pin", kPin });
    mustRun(util, { "--init-token", "--free", "--label", "Other Token", "--so-pin", "87654321", "--pin", "111111" });

    const QString openssl = QStringLiteral(OPENSSL);
    // A test CA and the two signers it certified: RSA and EC P-256.
    mustRun(openssl,
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "30",
            "-subj", "/CN=Chopmark Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
            "keyUsage=critical,keyCertSign,cRLSign" });
    mustRun(openssl, { "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "rsa.key" });
    mustRun(openssl, { "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "ec.key" });
    for (const QString name : { "rsa", "ec" }) {
        mustRun(openssl,
            { "req", "-new", "-key", name + ".key", "-out", name + ".csr", "-utf8", "-subj",
                "/CN=张三 " + name + "/O=Chopmark Test" });
        mustRun(openssl,
            { "x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                name + ".crt", "-days", "30" });
        mustRun(openssl, { "x509", "-in", name + ".crt", "-pubkey", "-noout", "-out", name + ".pub.pem" });
    }
    // A stranger's certificate, and keys without or with the wrong certificate.
    mustRun(openssl,
        { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "other.key",
            "-out", "other.crt", "-days", "30", "-subj", "/CN=Someone Else" });
    mustRun(openssl, { "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "lonely.key" });
    mustRun(openssl, { "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "mismatch.key" });
    for (const QString name : { "ca", "rsa", "ec", "other" })
        mustRun(openssl, { "x509", "-in", name + ".crt", "-outform", "DER", "-out", name + ".der" });
    writeFile(path("ec-chain.pem"), readFile(path("ec.crt")) + readFile(path("ca.crt")));
    writeFile(path("notes.so"), "not a module\n");
    writeFile(path("evil\x1b[31m.so"), "not a module\n");
    writeFile(path("no-certificate.pem"), "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");

    const struct {
        const char* file;
        const char* label;
        const char* id;
    } keys[] = { { "rsa.key", "signer", "01" }, { "ec.key", "ec signer", "02" }, { "lonely.key", "no cert", "03" },
        { "mismatch.key", "mismatch", "04" } };
    for (const auto& key : keys)
        mustRun(util,
            { "--import", path(key.file), "--token", kToken, "--label", key.label, "--id", key.id, "--pin", kPin });
    const struct {
        const char* file;
        const char* label;
        const char* id;
    } certificates[]
        = { { "rsa.der", "signer", "01" }, { "ca.der", "Chopmark Test CA", "0a" }, { "other.der", "mismatch", "04" } };
    for (const auto& certificate : certificates)
        mustRun(pkcs11Tool,
            { "--module", softhsm_, "--token-label", kToken, "--login", "--pin", kPin, "--write-object",
                path(certificate.file), "--type", "cert", "--id", certificate.id, "--label", certificate.label });
}

void TestPkcs11Key::signs_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("keyLabel");
    QTest::addColumn<QString>("chainFile"); // empty: the certificate is read from the token
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QString>("certificate"); // DER as openssl made it
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QString>("privateKey"); // for RSA, whose signatures openssl can make again byte for byte

    QTest::newRow("RSA, certificate and its issuer on the token")
        << "softhsm"
        << "signer" << QString() << int(KeyAlgorithm::Rsa) << "rsa.der" << QStringList { "ca.der" } << "rsa.key";
    QTest::newRow("RSA, token that only pads (CKM_RSA_PKCS)")
        << "front"
        << "signer" << QString() << int(KeyAlgorithm::Rsa) << "rsa.der" << QStringList { "ca.der" } << "rsa.key";
    QTest::newRow("RSA, certificate from a chain file")
        << "softhsm"
        << "signer"
        << "rsa.crt" << int(KeyAlgorithm::Rsa) << "rsa.der" << QStringList() << "rsa.key";
    QTest::newRow("EC P-256, chain file")
        << "softhsm"
        << "ec signer"
        << "ec-chain.pem" << int(KeyAlgorithm::Ec) << "ec.der" << QStringList { "ca.der" } << QString();
}

void TestPkcs11Key::signs()
{
    QFETCH(QString, module);
    QFETCH(QString, keyLabel);
    QFETCH(QString, chainFile);
    QFETCH(int, algorithm);
    QFETCH(QString, certificate);
    QFETCH(QStringList, chain);
    QFETCH(QString, privateKey);

    KeyLoad loaded = load(module, keyLabel, chainFile);
    QVERIFY2(loaded.key, qPrintable(loaded.error));
    QVERIFY(loaded.error.isEmpty());
    SigningKey& key = *loaded.key;
    QCOMPARE(int(key.algorithm()), algorithm);
    QCOMPARE(key.certificate(), readFile(path(certificate)));
    std::vector<QByteArray> expectedChain;
    for (const QString& file : chain)
        expectedChain.push_back(readFile(path(file)));
    QVERIFY(key.chain() == expectedChain);

    const QString publicKey = path(certificate.section('.', 0, 0) + ".pub.pem");
    QByteArray large(100000, '\0');
    for (int i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 7919) >> 3);
    // The session stays usable for more than one signature.
    for (const QByteArray& data : { QByteArray("signed attributes of a PDF signature"), large }) {
        const SigningKey::Signature signature = key.sign(data);
        QVERIFY2(signature.error.isEmpty(), qPrintable(signature.error));
        QVERIFY(!signature.value.isEmpty());
        verifiedByOpenssl(data, signature.value, publicKey);
        if (QTest::currentTestFailed())
            return;
        if (!privateKey.isEmpty()) {
            // verifiedByOpenssl left the changed bytes in data.bin.
            writeFile(path("data.bin"), data);
            mustRun(QStringLiteral(OPENSSL),
                { "dgst", "-sha256", "-sign", privateKey, "-out", "expected.bin", "data.bin" });
            QCOMPARE(signature.value, readFile(path("expected.bin")));
        }
    }
}

// PKCS#11 initialises a module and logs in once per process: the key
// loaded first and dropped first must not end either for the other.
void TestPkcs11Key::twoKeysAtOnce()
{
    KeyLoad first = load("softhsm", "signer");
    QVERIFY2(first.key, qPrintable(first.error));
    KeyLoad second = load("softhsm", "ec signer", "ec-chain.pem");
    QVERIFY2(second.key, qPrintable(second.error));
    first.key.reset();
    const QByteArray data("signed after the other key was dropped");
    const SigningKey::Signature signature = second.key->sign(data);
    QVERIFY2(signature.error.isEmpty(), qPrintable(signature.error));
    verifiedByOpenssl(data, signature.value, path("ec.pub.pem"));
    second.key.reset();

    // Ended cleanly: the module starts again for the next key.
    KeyLoad again = load("softhsm", "signer");
    QVERIFY2(again.key, qPrintable(again.error));
    QVERIFY(again.key->sign(data).error.isEmpty());
}

// NSS or p11-kit in the same process may hold the module initialised and
// the user logged in: a key of ours must end neither when it goes.
void TestPkcs11Key::othersInitialisationKept()
{
    void* library = dlopen(QFile::encodeName(softhsm_).constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY(library);
    const auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    QVERIFY(getFunctionList && getFunctionList(&functions) == CKR_OK);
    QCOMPARE(functions->C_Initialize(nullptr), CKR_OK);
    CK_SLOT_ID slotIds[8];
    CK_ULONG count = std::size(slotIds);
    QCOMPARE(functions->C_GetSlotList(CK_TRUE, slotIds, &count), CKR_OK);
    CK_SESSION_HANDLE theirs = CK_INVALID_HANDLE;
    for (CK_ULONG i = 0; i < count && theirs == CK_INVALID_HANDLE; ++i) {
        CK_TOKEN_INFO info {};
        if (functions->C_GetTokenInfo(slotIds[i], &info) == CKR_OK
            && QByteArray(reinterpret_cast<const char*>(info.label), sizeof info.label).startsWith(kToken))
            QCOMPARE(functions->C_OpenSession(slotIds[i], CKF_SERIAL_SESSION, nullptr, nullptr, &theirs), CKR_OK);
    }
    QVERIFY(theirs != CK_INVALID_HANDLE);
    unsigned char pin[] = { '1', '2', '3', '4', '5', '6' };
    QCOMPARE(functions->C_Login(theirs, CKU_USER, pin, sizeof pin), CKR_OK);

    {
        KeyLoad loaded = load("softhsm", "signer");
        QVERIFY2(loaded.key, qPrintable(loaded.error));
        QVERIFY(loaded.key->sign("data").error.isEmpty());
    }
    CK_SESSION_INFO session {};
    QCOMPARE(functions->C_GetSessionInfo(theirs, &session), CKR_OK);
    QCOMPARE(session.state, CKS_RO_USER_FUNCTIONS);
    QCOMPARE(functions->C_Logout(theirs), CKR_OK);
    QCOMPARE(functions->C_CloseSession(theirs), CKR_OK);
    QCOMPARE(functions->C_Finalize(nullptr), CKR_OK);
    dlclose(library);
}

void TestPkcs11Key::refused_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("keyLabel");
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<QString>("chainFile");
    QTest::addColumn<QStringList>("named"); // all of these in the message

    const QString token = kToken;
    const QByteArray pin = kPin;
    QTest::newRow("wrong PIN") << "softhsm" << token << "signer" << QByteArray("654321") << QString()
                               << QStringList { "“Chopmark UKey”", "PIN 不对" };
    QTest::newRow("locked PIN") << "front" << token << "signer" << QByteArray("999999") << QString()
                                << QStringList { "“Chopmark UKey”", "锁定" };
    QTest::newRow("no such token") << "softhsm"
                                   << "Chopmark UKye"
                                   << "signer" << pin << QString()
                                   << QStringList { "“Chopmark UKye”", "“Chopmark UKey”", "“Other Token”" };
    QTest::newRow("no such key") << "softhsm" << token << "nobody" << pin << QString()
                                 << QStringList { "“nobody”", "“signer”", "“ec signer”", "“no cert”" };
    QTest::newRow("libc is not a PKCS#11 module")
        << "libc.so.6" << token << "signer" << pin << QString() << QStringList { "libc.so.6", "不是 PKCS#11 模块" };
    QTest::newRow("text file as module") << "notes.so" << token << "signer" << pin << QString()
                                         << QStringList { "notes.so”", "无法载入" };
    QTest::newRow("no module file") << "missing.so" << token << "signer" << pin << QString()
                                    << QStringList { "missing.so”", "找不到" };
    QTest::newRow("control characters in the module's name")
        << "evil\x1b[31m.so" << token << "signer" << pin << QString() << QStringList { "evil\\x1b[31m.so”" };
    QTest::newRow("chain file of another key") << "softhsm" << token << "ec signer" << pin << "other.crt"
                                               << QStringList { "other.crt”", "不属于", "“ec signer”" };
    QTest::newRow("chain file of the right type, another key's")
        << "softhsm" << token << "signer" << pin << "ec-chain.pem"
        << QStringList { "ec-chain.pem”", "不属于", "“signer”" };
    QTest::newRow("token certificate of another key") << "softhsm" << token << "mismatch" << pin << QString()
                                                      << QStringList { "“Chopmark UKey”", "不属于", "“mismatch”" };
    QTest::newRow("no certificate on the token")
        << "softhsm" << token << "no cert" << pin << QString() << QStringList { "没有私钥“no cert”的证书" };
    QTest::newRow("chain file without certificates") << "softhsm" << token << "no cert" << pin << "no-certificate.pem"
                                                     << QStringList { "no-certificate.pem”", "没有 PEM" };
    QTest::newRow("no chain file") << "softhsm" << token << "no cert" << pin << "absent.pem"
                                   << QStringList { "absent.pem”", "无法读取" };
}

void TestPkcs11Key::refused()
{
    QFETCH(QString, module);
    QFETCH(QString, token);
    QFETCH(QString, keyLabel);
    QFETCH(QByteArray, pin);
    QFETCH(QString, chainFile);
    QFETCH(QStringList, named);

    const KeyLoad loaded = load(module, keyLabel, chainFile, pin, token);
    QVERIFY(!loaded.key);
    QVERIFY(!loaded.error.isEmpty());
    for (const QString& text : named)
        QVERIFY2(loaded.error.contains(text), qPrintable(text + " not in: " + loaded.error));
    // One line, nothing that steers a terminal, no PIN.
    for (const QChar c : loaded.error)
        QVERIFY2(c.category() != QChar::Other_Control, qPrintable(loaded.error));
    QVERIFY(!loaded.error.contains(QString::fromLatin1(pin)));
    QVERIFY2(!loaded.error.contains("“”"), qPrintable(loaded.error));
}

QTEST_GUILESS_MAIN(TestPkcs11Key)
#include "tst_pkcs11_key.moc"
