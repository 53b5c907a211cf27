// SM2 keys in files: they load as SM2, sign with SM3 and the user ID (which
// openssl confirms: with the ID the signature holds, without it not), and
// PDF signing refuses them rather than writing CMS nobody can check.
#include "cms_signature.h"
#include "ossl_util.h"
#include "pkcs11_key.h"
#include "pkcs11_session.h"
#include "signing_key.h"
#include "sm2.h"

#include "ses_test_util.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace chopmark::sign;
using chopmark::ses::isSm2Certificate;
using chopmark::ses::sm2Verify;
using sestest::opensslVerifies;

namespace {

// Something of a seal's size, every byte value present.
QByteArray sampleData()
{
    QByteArray data;
    // 13 is odd, so i * 13 goes through all 256 byte values in each run of 256. Adding i / 256
    // shifts each run, so the runs are not copies of one another: byte 0 is 0 and byte 256 is 1.
    for (int i = 0; i < 5000; ++i)
        data.append(static_cast<char>((i * 13 + i / 256) & 0xff));
    return data;
}

} // namespace

// The slots share only the files that initTestCase leaves in dir_. Each loads or makes its own
// key, so none depends on another having run.
class TestSm2Key : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sm2KeySigns_data();
    void sm2KeySigns();
    void ecKeyStaysEc();
    void ecTypedSm2KeyBecomesSm2();
    void wrongPasswordRefused();
    void pdfSigningRefusesSm2();
    void tokenSm2KeyRefused();

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    KeyLoad load(const QString& kind);
    QTemporaryDir dir_;
};

void TestSm2Key::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Has to come first, as the conversions below start from owner.key and owner.crt.
    QCOMPARE(sestest::makeSm2Pki(dir_.path()), QString());
    // The same key in the older form, which openssl labels as SM2's own.
    SESTEST_MUST_OPENSSL(QStringList({ "ec", "-in", "owner.key", "-out", "owner-ec.key" }), dir_.path());
    // Confirms the label, so that the "sm2 pem" row really tests this form and not PKCS#8 a second
    // time.
    QVERIFY(sestest::readFile(path(QStringLiteral("owner-ec.key"))).startsWith("-----BEGIN SM2 PRIVATE KEY-----"));
    // A PKCS#12 file of our own, encrypted as the samples are (RC2-40).
    SESTEST_MUST_OPENSSL(QStringList({ "pkcs12", "-export", "-legacy", "-inkey", "owner.key", "-in", "owner.crt",
                             "-passout", "pass:seal-pw", "-out", "owner.p12" }),
        dir_.path());
    // An ordinary EC key with its own certificate, the counterpart that must not be taken for SM2.
    SESTEST_MUST_OPENSSL(
        QStringList({ "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "p256.key" }),
        dir_.path());
    SESTEST_MUST_OPENSSL(QStringList({ "req", "-new", "-x509", "-key", "p256.key", "-subj", "/CN=P-256", "-days", "30",
                             "-out", "p256.crt" }),
        dir_.path());
}

// Turns the kind named in a data row into the right loader, file and password. A name that matches
// nothing falls through to the P-256 key, so a misspelt row in sm2KeySigns_data fails at the
// algorithm check.
KeyLoad TestSm2Key::load(const QString& kind)
{
    if (kind == QLatin1String("USER.p12") || kind == QLatin1String("SealBuilder.p12"))
        return loadPkcs12(sestest::sample(kind), QByteArrayLiteral("777777"));
    if (kind == QLatin1String("owner.p12"))
        return loadPkcs12(path(kind), QByteArrayLiteral("seal-pw"));
    if (kind == QLatin1String("pkcs8 pem"))
        return loadPemKey(path(QStringLiteral("owner.key")), path(QStringLiteral("owner.crt")), {});
    if (kind == QLatin1String("sm2 pem"))
        return loadPemKey(path(QStringLiteral("owner-ec.key")), path(QStringLiteral("owner.crt")), {});
    return loadPemKey(path(QStringLiteral("p256.key")), path(QStringLiteral("p256.crt")), {});
}

// The last three rows hold the same owner key in three containers, so a failure in just one of
// them points at the loading and not at the key.
void TestSm2Key::sm2KeySigns_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sample USER.p12 (RC2-40)") << "USER.p12";
    QTest::newRow("sample SealBuilder.p12 (RC2-40)") << "SealBuilder.p12";
    QTest::newRow("our own legacy PKCS#12") << "owner.p12";
    QTest::newRow("PKCS#8 PEM") << "pkcs8 pem";
    QTest::newRow("SM2 PRIVATE KEY PEM") << "sm2 pem";
}

void TestSm2Key::sm2KeySigns()
{
    QFETCH(QString, kind);
    const KeyLoad loaded = load(kind);
    QVERIFY2(loaded.key, qPrintable(loaded.error));
    SigningKey& key = *loaded.key;
    // Checked before signing: a key loaded as plain EC would sign ECDSA and fail further down with
    // a less clear cause.
    QCOMPARE(key.algorithm(), KeyAlgorithm::Sm2);
    QVERIFY(isSm2Certificate(key.certificate()));

    const QByteArray data = sampleData();
    const SigningKey::Signature signature = key.sign(data);
    QVERIFY2(!signature.value.isEmpty(), qPrintable(signature.error));
    QVERIFY(opensslVerifies(dir_.path(), key.certificate(), data, signature.value));
    // Without the user ID the digest differs: the ID really went in.
    QVERIFY(!opensslVerifies(dir_.path(), key.certificate(), data, signature.value, false));
    // Our own verifier has to agree with openssl on the same certificate, data and signature, and
    // one byte added to the data must make it refuse.
    QCOMPARE(sm2Verify(key.certificate(), data, signature.value), QString());
    QVERIFY(!sm2Verify(key.certificate(), data + "x", signature.value).isEmpty());
    // Each signature is new (SM2 takes a random k), and each holds.
    const SigningKey::Signature again = key.sign(data);
    QVERIFY(again.value != signature.value);
    QCOMPARE(sm2Verify(key.certificate(), data, again.value), QString());
}

void TestSm2Key::ecKeyStaysEc()
{
    // "p256" is none of the kinds that load() names, so it takes the last return there.
    const KeyLoad loaded = load(QStringLiteral("p256"));
    QVERIFY2(loaded.key, qPrintable(loaded.error));
    QCOMPARE(loaded.key->algorithm(), KeyAlgorithm::Ec);
    QVERIFY(!isSm2Certificate(loaded.key->certificate()));
    const SigningKey::Signature signature = loaded.key->sign(sampleData());
    QVERIFY(!signature.value.isEmpty());
    // The SM2 verifier must turn down a good ECDSA signature made with a certificate on another
    // curve.
    QVERIFY(!sm2Verify(loaded.key->certificate(), sampleData(), signature.value).isEmpty());
    // Still ECDSA with SHA-256, as CMS wants it.
    sestest::writeFile(path(QStringLiteral("ec-data.bin")), sampleData());
    sestest::writeFile(path(QStringLiteral("ec-sig.der")), signature.value);
    SESTEST_MUST_OPENSSL(
        QStringList({ "x509", "-in", "p256.crt", "-pubkey", "-noout", "-out", "p256.pub" }), dir_.path());
    // openssl runs inside dir_, so the bare file names reach the files written above. Status 0
    // means that the signature verified.
    const sestest::Run verify = sestest::openssl(
        QStringList({ "dgst", "-sha256", "-verify", "p256.pub", "-signature", "ec-sig.der", "ec-data.bin" }),
        dir_.path());
    QCOMPARE(verify.status, 0);
}

// OpenSSL can hold a key on the SM2 curve as an EC key, which would sign
// ECDSA; asSm2Key must turn it into one that signs SM2.
void TestSm2Key::ecTypedSm2KeyBecomesSm2()
{
    // The first name asks for the key type, the second for the curve, which gives a key typed EC
    // on the SM2 curve.
    const PkeyPtr ecTyped(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "SM2"));
    QVERIFY(ecTyped != nullptr);
    // Both checks establish the starting point; if OpenSSL made an SM2-typed key here, there would
    // be nothing to convert.
    QVERIFY(EVP_PKEY_is_a(ecTyped.get(), "EC") == 1);
    QVERIFY(EVP_PKEY_is_a(ecTyped.get(), "SM2") != 1);
    // isSm2Key has to go by the curve, since the type of this key says EC.
    QVERIFY(isSm2Key(ecTyped.get()));
    // ecTyped stays alive beside the converted key, because its public half is needed for the
    // check at the end.
    const PkeyPtr sm2 = asSm2Key(ecTyped.get());
    QVERIFY(sm2 != nullptr);
    QVERIFY(EVP_PKEY_is_a(sm2.get(), "SM2") == 1);

    const QByteArray data = sampleData();
    const MdCtxPtr context(EVP_MD_CTX_new());
    // Set by the init call below and owned by the digest context, so it is not freed here.
    EVP_PKEY_CTX* keyContext = nullptr;
    QCOMPARE(EVP_DigestSignInit_ex(context.get(), &keyContext, "SM3", nullptr, nullptr, sm2.get(), nullptr), 1);
    // The ID is hashed ahead of the message, so it must be set after the init call and before any
    // data goes in.
    QCOMPARE(EVP_PKEY_CTX_set1_id(keyContext, kSm2UserId, kSm2UserIdLength), 1);
    std::size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    // Without a buffer this call only reports the largest size a signature can have; the second
    // call signs and sets length to the size really used.
    QCOMPARE(EVP_DigestSign(context.get(), nullptr, &length, bytes, std::size_t(data.size())), 1);
    QByteArray signature(qsizetype(length), '\0');
    QCOMPARE(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                 std::size_t(data.size())),
        1);
    // A DER signature varies in length, because r and s are INTEGERs that get an extra zero byte
    // when their top bit is set. Without the cut, spare bytes could stay at the end.
    signature.resize(qsizetype(length));

    // The public half, taken from the key OpenSSL first made, checked by openssl.
    const BioPtr pem(BIO_new(BIO_s_mem()));
    // Written from the EC-typed key and not from the converted one, so the check also shows that
    // asSm2Key kept the same key pair.
    QVERIFY(PEM_write_bio_PUBKEY(pem.get(), ecTyped.get()) == 1);
    char* text = nullptr;
    // text points into the memory of the BIO, which is why the bytes are copied into a QByteArray
    // before they are written.
    const long size = BIO_get_mem_data(pem.get(), &text);
    sestest::writeFile(path(QStringLiteral("typed.pub")), QByteArray(text, size));
    sestest::writeFile(path(QStringLiteral("typed.bin")), data);
    sestest::writeFile(path(QStringLiteral("typed.sig")), signature);
    // The verifier is given the user ID too; without it openssl would compute another digest and
    // refuse the signature.
    const sestest::Run verify = sestest::openssl(QStringList({ "dgst", "-sm3", "-verify", "typed.pub", "-sigopt",
                                                     sestest::kDistId, "-signature", "typed.sig", "typed.bin" }),
        dir_.path());
    QVERIFY2(verify.status == 0, verify.err.constData());

    const PkeyPtr p256(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    // The control for both functions: an EC key on another curve is not SM2, and the conversion
    // gives null for it.
    QVERIFY(!isSm2Key(p256.get()));
    QVERIFY(asSm2Key(p256.get()) == nullptr);
}

// A wrong password must give no key at all and an error that speaks of the password.
void TestSm2Key::wrongPasswordRefused()
{
    const KeyLoad loaded = loadPkcs12(sestest::sample(QStringLiteral("USER.p12")), QByteArrayLiteral("777778"));
    QVERIFY(!loaded.key);
    QVERIFY(loaded.error.contains(QStringLiteral("密码")));
}

void TestSm2Key::pdfSigningRefusesSm2()
{
    const KeyLoad loaded = load(QStringLiteral("USER.p12"));
    QVERIFY2(loaded.key, qPrintable(loaded.error));
    // The key itself loads; the refusal comes when the CMS is built, with an empty result and an
    // error that names both SM2 and PDF.
    const CmsSignature cms = buildCadesSignature(QByteArray(32, '\x42'), *loaded.key, {});
    QVERIFY(cms.der.isEmpty());
    QVERIFY2(cms.error.contains(QStringLiteral("SM2")), qPrintable(cms.error));
    QVERIFY2(cms.error.contains(QStringLiteral("PDF")), qPrintable(cms.error));
}

// SoftHSM makes an EC key on the SM2 curve (its tools cannot import one);
// PKCS#11 has no SM2 mechanism, so loading it must say so rather than sign
// with ECDSA on that curve.
void TestSm2Key::tokenSm2KeyRefused()
{
    QString module;
    // Distributions install the module in different folders, and the first path that exists is
    // taken.
    for (const char* candidate :
        { "/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
            "/usr/lib64/softhsm/libsofthsm2.so", "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so" }) {
        if (QFile::exists(candidate)) {
            module = candidate;
            break;
        }
    }
    const QString util = QStandardPaths::findExecutable("softhsm2-util");
    if (module.isEmpty() || util.isEmpty())
        QSKIP("SoftHSM 2 is not installed (apt-get install softhsm2): no token to test against");
    QVERIFY(QDir().mkpath(path(QStringLiteral("tokens"))));
    // The token lives in dir_, so the test does not touch tokens the user already has and leaves
    // none behind.
    sestest::writeFile(path(QStringLiteral("softhsm2.conf")),
        QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\nlog.level = ERROR\n")
            .arg(path(QStringLiteral("tokens")))
            .toUtf8());
    // Must be set before softhsm2-util runs and before the module is loaded: the child process
    // inherits it, and the module reads it in this process.
    qputenv("SOFTHSM2_CONF", QFile::encodeName(path(QStringLiteral("softhsm2.conf"))));
    const QByteArray pin("246810");
    // --free takes whichever slot is unused, so from here on the token is found by its label and
    // not by a slot number.
    const sestest::Run init = sestest::run(util,
        { "--init-token", "--free", "--label", "SM2 Token", "--so-pin", "13579135", "--pin",
            QString::fromLatin1(pin) });
    QVERIFY2(init.status == 0, init.err.constData());

    {
        // The block ends the life of this session before loadPkcs11Key opens the token by itself.
        const Pkcs11Session::Opened opened = Pkcs11Session::open(module, QStringLiteral("SM2 Token"), pin);
        QVERIFY2(opened.session, qPrintable(opened.error));
        CK_FUNCTION_LIST* functions = opened.session->functions();
        CK_SESSION_INFO info {};
        QCOMPARE(functions->C_GetSessionInfo(opened.session->handle(), &info), CKR_OK);
        // Token objects can only be created in a read-write session, hence a second one on the
        // same slot. In PKCS#11 a login counts for all sessions an application has with the token,
        // so writer needs none of its own.
        CK_SESSION_HANDLE writer = 0;
        QCOMPARE(functions->C_OpenSession(info.slotID, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &writer),
            CKR_OK);
        unsigned char curve[] = { 0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d };
        // The templates pass sizeof label - 1 to leave out the closing NUL, which would otherwise
        // become part of the label and keep "sm2 key" from matching.
        char label[] = "sm2 key";
        // The same ID in both templates marks the two objects as one pair.
        unsigned char id[] = { 0x21 };
        CK_BBOOL yes = CK_TRUE;
        CK_ATTRIBUTE publicTemplate[] = {
            { CKA_EC_PARAMS, curve, sizeof curve },
            { CKA_TOKEN, &yes, sizeof yes },
            { CKA_VERIFY, &yes, sizeof yes },
            { CKA_LABEL, label, sizeof label - 1 },
            { CKA_ID, id, sizeof id },
        };
        CK_ATTRIBUTE privateTemplate[] = {
            { CKA_TOKEN, &yes, sizeof yes },
            { CKA_PRIVATE, &yes, sizeof yes },
            { CKA_SIGN, &yes, sizeof yes },
            { CKA_LABEL, label, sizeof label - 1 },
            { CKA_ID, id, sizeof id },
        };
        // The mechanism takes no parameter; the curve comes from CKA_EC_PARAMS in the public
        // template.
        CK_MECHANISM generate { CKM_EC_KEY_PAIR_GEN, nullptr, 0 };
        CK_OBJECT_HANDLE publicKey = 0;
        CK_OBJECT_HANDLE privateKey = 0;
        const CK_RV made = functions->C_GenerateKeyPair(writer, &generate, publicTemplate, std::size(publicTemplate),
            privateTemplate, std::size(privateTemplate), &publicKey, &privateKey);
        // Closed before the result is looked at, since QSKIP and a failed QCOMPARE both leave the
        // function.
        functions->C_CloseSession(writer);
        if (made == CKR_CURVE_NOT_SUPPORTED || made == CKR_DOMAIN_PARAMS_INVALID)
            QSKIP("this SoftHSM cannot make keys on the SM2 curve");
        QCOMPARE(made, CKR_OK);
    }

    // Names the token and the key by the labels given above. The certificate is the owner's and
    // does not belong to the new pair, yet the error must be about SM2 and PKCS#11.
    Pkcs11Request request;
    request.module = module;
    request.tokenLabel = QStringLiteral("SM2 Token");
    request.keyLabel = QStringLiteral("sm2 key");
    request.pin = pin;
    request.certificateChainFile = path(QStringLiteral("owner.crt"));
    const KeyLoad loaded = loadPkcs11Key(request);
    QVERIFY(!loaded.key);
    QVERIFY2(loaded.error.contains(QStringLiteral("SM2")) && loaded.error.contains(QStringLiteral("PKCS#11")),
        qPrintable(loaded.error));
}

QTEST_GUILESS_MAIN(TestSm2Key)
#include "tst_sm2_key.moc"
