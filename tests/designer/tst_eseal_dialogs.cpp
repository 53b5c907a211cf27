/*
 * Tests the dialogs that make and show electronic seals, with the openssl program as an
 * independent judge of the files. initTestCase() has openssl create keys and certificates in one
 * temporary directory, where the tests find them by file stem. A seal from the make dialog is cut
 * into its elements from the text of asn1parse and its signature is checked with dgst; the
 * project's own reader must then agree. The view dialog gets a sample seal, a seal put together
 * here with a signature over other bytes, and damaged files. The last test looks for the menu
 * items that belong to these dialogs.
 */
#include "design_presets.h"
#include "designer_window.h"
#include "eseal_make_dialog.h"
#include "eseal_view_dialog.h"
#include "ses_seal.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <optional>
#include <vector>

using namespace chopmark;
using designer::EsealMakeDialog;
using designer::EsealViewDialog;

namespace {

// The samples directory and, further down, the openssl program are paths defined by the build.
const QString kSamples = QStringLiteral(OFD_SAMPLES);
// Protects every PKCS#12 file made here. One test also checks that no error message repeats it.
const QString kPassword = QStringLiteral("secret");
// SM2 hashes the signer's identifier together with the message, so signing and verifying must name
// the same one. This is the customary default identifier.
const QString kSm2Id = QStringLiteral("distid:1234567812345678");

struct Run {
    // -1 stands for a program that did not start, did not finish in time or crashed, so it can
    // never be taken for success.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(OPENSSL), arguments);
    // False when openssl cannot be started as well as after two minutes. The empty result carries
    // status -1.
    if (!process.waitForFinished(120000))
        return {};
    // An exit code means something only after a normal exit, so a crash is turned into -1.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
        process.readAllStandardError() };
}

// Gives an empty array when the file cannot be opened, so a caller cannot tell that from an empty
// file.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. A short write counts as a failure, and the file is closed on
// return, so openssl can read it straight away.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One line of `openssl asn1parse`: where an element lies and what it holds.
struct Asn1Line {
    // For a line that begins "4:d=1  hl=4 l=16389" the content is the 16389 bytes from offset 8,
    // and the whole element the 16393 bytes from offset 4.
    qsizetype offset = 0;
    int depth = 0;
    qsizetype headerLength = 0;
    qsizetype length = 0;
    QString kind; // "SEQUENCE", "IA5STRING", "OCTET STRING", ...
    QString value; // after the colon, for the primitives openssl shows
    [[nodiscard]] QByteArray contentOf(const QByteArray& der) const { return der.mid(offset + headerLength, length); }
    [[nodiscard]] QByteArray wholeOf(const QByteArray& der) const { return der.mid(offset, headerLength + length); }
};

// Turns the listing that openssl prints into one entry per element. The numbers in it are byte
// positions in the file, which lets the callers cut out the original bytes.
std::optional<std::vector<Asn1Line>> asn1Parse(const QString& path)
{
    const Run parsed = run({ "asn1parse", "-inform", "DER", "-in", path });
    if (parsed.status != 0)
        return std::nullopt;
    // "  4:d=1  hl=4 l=16389 cons:  SEQUENCE", "  29:d=2  hl=2 l=  32 prim:   IA5STRING :51f0…",
    // "  102:d=4  hl=4 l= 528 prim:     OCTET STRING      [HEX DUMP]:3082…"
    static const QRegularExpression head(
        QStringLiteral(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+)\s+(?:prim|cons):)"));
    std::vector<Asn1Line> lines;
    for (const QString& text : QString::fromUtf8(parsed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = head.match(text);
        // One line that does not fit the pattern gives up the whole listing; skipping it would
        // shift the order on which the callers rely.
        if (!match.hasMatch())
            return std::nullopt;
        QString rest = text.mid(match.capturedEnd());
        QString value;
        // The kind ends at the [HEX DUMP] marker where there is one, otherwise at the first colon.
        const qsizetype hex = rest.indexOf(QStringLiteral("[HEX DUMP]:"));
        const qsizetype colon = hex >= 0 ? hex : rest.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            // Searches from the cut onwards, so for a hex dump the value starts behind the
            // marker's own colon. Further colons stay in the value, and a SEQUENCE, which has
            // none, keeps it empty.
            value = rest.mid(rest.indexOf(QLatin1Char(':'), colon) + 1).trimmed();
            rest = rest.left(colon);
        }
        lines.push_back({ match.captured(1).toLongLong(), match.captured(2).toInt(), match.captured(3).toLongLong(),
            match.captured(4).toLongLong(), rest.trimmed(), value });
    }
    return lines;
}

QDateTime generalizedTime(const QString& text)
{
    // An unreadable text gives an invalid time. The Z is matched as a plain letter, so the parsed
    // time is taken as local at first.
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmss'Z'"));
    // Sets the zone without moving the clock: 120000 in the file stays 12:00 and becomes UTC.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

// What openssl finds in an electronic seal, without our reader.
struct SealElements {
    // Kept with its header, because the maker's signature covers the whole element.
    QByteArray sealInfo; // SES_SealInfo, whole
    QByteArray makerCertificate;
    QByteArray signature; // the BIT STRING's bits: DER SEQUENCE { r, s }
    QString signatureAlgorithm;
    // In a seal made here: 0 is ES, 2 the seal's code, 3 its name and 4 the picture type.
    QStringList strings; // IA5STRING and UTF8STRING values, in order
    std::vector<QDateTime> times; // GENERALIZEDTIME values, in order
    // The owner's certificate comes first and the picture last.
    std::vector<QByteArray> octets; // OCTET STRING contents inside SES_SealInfo, in order
    // Hexadecimal text as openssl prints it, so 40 appears as 28. The last two are the picture's
    // width and height in millimetres.
    std::vector<QString> integers; // INTEGER values inside SES_SealInfo, in order
};

// Sorts the listing into the four parts at depth 1 and lists of the values below them. It gives
// nothing unless the file has exactly the expected outline, so callers may index the parts freely.
std::optional<SealElements> sealElements(const QString& path)
{
    const std::optional<std::vector<Asn1Line>> lines = asn1Parse(path);
    const QByteArray der = readBytes(path);
    // The outer element must end where the file ends, so a missing or an extra byte is refused
    // here.
    if (!lines || lines->empty() || lines->front().headerLength + lines->front().length != der.size())
        return std::nullopt;
    SealElements found;
    // Points into lines, which is not changed again and lives until the function returns.
    std::vector<const Asn1Line*> top;
    for (const Asn1Line& line : *lines) {
        // asn1parse does not look inside OCTET STRING or BIT STRING contents. Everything deeper
        // than 1 therefore belongs to the one constructed part, SES_SealInfo, and nothing from the
        // certificates gets into the lists.
        if (line.depth == 1)
            top.push_back(&line);
        else if (line.depth > 1
            && (line.kind == QLatin1String("IA5STRING") || line.kind == QLatin1String("UTF8STRING")))
            found.strings << line.value;
        else if (line.depth > 1 && line.kind == QLatin1String("GENERALIZEDTIME"))
            found.times.push_back(generalizedTime(line.value));
        else if (line.depth > 1 && line.kind == QLatin1String("OCTET STRING"))
            found.octets.push_back(line.contentOf(der));
        else if (line.depth > 1 && line.kind == QLatin1String("INTEGER"))
            found.integers.push_back(line.value);
    }
    // The count is tested first, so the indexing after it stays within the vector.
    if (top.size() != 4 || top[0]->kind != QLatin1String("SEQUENCE") || top[1]->kind != QLatin1String("OCTET STRING")
        || top[2]->kind != QLatin1String("OBJECT") || top[3]->kind != QLatin1String("BIT STRING"))
        return std::nullopt;
    found.sealInfo = top[0]->wholeOf(der);
    found.makerCertificate = top[1]->contentOf(der);
    found.signatureAlgorithm = top[2]->value;
    const QByteArray bits = top[3]->contentOf(der);
    // The first content byte of a BIT STRING tells how many bits at its end are unused. A
    // signature is whole bytes, so it must be 0, and it is dropped below.
    if (bits.isEmpty() || bits.front() != '\0')
        return std::nullopt;
    found.signature = bits.mid(1);
    return found;
}

// The preset gives the measures. The name set here is the one expected later in the finished seal
// and in the dialog's lines.
design::SealDesign officialSeal()
{
    design::SealDesign seal = design::presetForKind(design::SealKind::Official).value_or(design::SealDesign());
    seal.main.text = QStringLiteral("青梧工坊印章设计有限公司");
    return seal;
}

// How many pixels of an image are clearly red.
int redPixels(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            // Full red counts; see-through paper fails on alpha and the pale pixels at the edge of
            // a stroke fail on green and blue.
            if (color.alpha() > 128 && color.red() > 150 && color.green() < 90 && color.blue() < 90)
                ++count;
        }
    }
    return count;
}

// Searches all levels for exactly this text and gives null if no label has it, which one test uses
// to prove that a line is gone.
QLabel* labelSaying(const QWidget& parent, const QString& text)
{
    for (QLabel* label : parent.findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

} // namespace

class TestEsealDialogs : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the class, so file names must not clash; one test counts the files
    // whose name contains "refused".
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
    // An SM2 key, its self-signed certificate (PEM, DER), public key and PKCS#12.
    bool makeSm2(const QString& stem, const QString& commonName);
    // The same with a key on P-256: not an SM2 key.
    bool makeEc(const QString& stem, const QString& commonName);
    // Expects the key and the PEM certificate of this stem to be there already.
    bool finishCertificate(const QString& stem);
    QDateTime notAfter(const QString& stem);

private slots:
    void initTestCase();
    void makesSealThatOpensslVerifies_data();
    void makesSealThatOpensslVerifies();
    void chosenDaysCountWhole();
    void refusesAndWritesNothing_data();
    void refusesAndWritesNothing();
    void showsSampleSeal();
    void savesPictureAsPng();
    void showsWhatFailsInRed();
    void tellsUnreadableFiles_data();
    void tellsUnreadableFiles();
    void fileMenuHasTheItems();
};

// Derives the other forms from the key and the PEM certificate: DER to compare bytes with, the
// public key for dgst, and PKCS#12 for the dialogs. The chain stops at the first command that
// fails.
bool TestEsealDialogs::finishCertificate(const QString& stem)
{
    const QString key = path(stem + ".key");
    const QString pem = path(stem + ".pem");
    return run({ "x509", "-in", pem, "-outform", "DER", "-out", path(stem + ".der") }).status == 0
        && run({ "pkey", "-in", key, "-pubout", "-out", path(stem + ".pub") }).status == 0
        && run({ "pkcs12", "-export", "-inkey", key, "-in", pem, "-passout", "pass:" + kPassword, "-out",
                   path(stem + ".p12") })
               .status
        == 0;
}

// The certificate runs 365 days from now, well beyond the 40 days that the tests choose at most.
bool TestEsealDialogs::makeSm2(const QString& stem, const QString& commonName)
{
    const QString key = path(stem + ".key");
    return run({ "genpkey", "-algorithm", "SM2", "-out", key }).status == 0
        && run({ "req", "-new", "-x509", "-key", key, "-sm3", "-sigopt", kSm2Id, "-subj", "/CN=" + commonName, "-days",
                   "365", "-out", path(stem + ".pem") })
               .status
        == 0
        && finishCertificate(stem);
}

// P-256 takes no identifier and signs with openssl's default digest. All else matches makeSm2(),
// so the key's type is what the dialog has to object to.
bool TestEsealDialogs::makeEc(const QString& stem, const QString& commonName)
{
    const QString key = path(stem + ".key");
    return run({ "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key }).status == 0
        && run({ "req", "-new", "-x509", "-key", key, "-subj", "/CN=" + commonName, "-days", "365", "-out",
                   path(stem + ".pem") })
               .status
        == 0
        && finishCertificate(stem);
}

// Reads the end from openssl and not from the dialog's own code. If the command fails, the time is
// invalid, which the caller checks.
QDateTime TestEsealDialogs::notAfter(const QString& stem)
{
    const Run end = run({ "x509", "-in", path(stem + ".pem"), "-noout", "-enddate", "-dateopt", "iso_8601" });
    QString text = QString::fromUtf8(end.out).trimmed();
    // openssl prints the name before the date; without it the rest fits the format below.
    text.remove(QStringLiteral("notAfter="));
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss'Z'"));
    // As in generalizedTime(), the clock reading stays and only its zone becomes UTC.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

void TestEsealDialogs::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(makeSm2(QStringLiteral("maker"), QStringLiteral("Maker")));
    QVERIFY(makeSm2(QStringLiteral("owner"), QStringLiteral("Owner")));
    QVERIFY(makeEc(QStringLiteral("ec"), QStringLiteral("Not SM2")));
    // Named like a certificate but holding plain text, for the row where the owner's file is not
    // one.
    QVERIFY(writeBytes(path("notes.pem"), "these are notes, not a certificate\n"));
    // When a check here fails, Qt Test runs none of the tests, so a missing sample shows up once
    // and at its cause.
    QVERIFY(QFileInfo::exists(kSamples + "/UserV4.esl"));
}

// Three containers of the same certificate. In every row the seal must hold the very bytes of
// owner.der.
void TestEsealDialogs::makesSealThatOpensslVerifies_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("ownerPassword");
    QTest::newRow("PEM certificate") << "owner.pem" << QString();
    QTest::newRow("DER certificate") << "owner.der" << QString();
    QTest::newRow("PKCS#12 and its password") << "owner.p12" << kPassword;
}

void TestEsealDialogs::makesSealThatOpensslVerifies()
{
    QFETCH(QString, owner);
    QFETCH(QString, ownerPassword);
    const design::SealDesign design = officialSeal();
    // The row's name becomes part of the file name, so no row can pass on a seal left by another:
    // "PEM certificate" gives made-PEM_certificate.esl.
    const QString output = path(QStringLiteral("made-%1.esl").arg(QTest::currentDataTag()).replace(' ', '_'));
    // The seal stores whole seconds. One made at 10:00:00.7 says 10:00:00, which would lie before
    // an exact start time, hence the second taken off.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    EsealMakeDialog dialog(design);
    dialog.setMakerFile(path("maker.p12"));
    dialog.setMakerPassword(kPassword);
    dialog.setOwnerFile(path(owner));
    // Only the PKCS#12 row has a password to set; the other two must work without one.
    if (!ownerPassword.isEmpty())
        dialog.setOwnerPassword(ownerPassword);
    dialog.setEsId(QStringLiteral("QW-2024-0001"));
    dialog.setOutputPath(output);
    // The owner certificate's end is the default the dialog offers.
    const QDateTime ownerEnd = notAfter(QStringLiteral("owner"));
    QVERIFY(ownerEnd.isValid());
    // The certificate's end is in UTC and the dialog shows a local date, which can be the next or
    // the previous day.
    QCOMPARE(dialog.validUntilShown(), ownerEnd.toLocalTime().date());
    QVERIFY2(dialog.make(), qPrintable(dialog.errorText()));
    QVERIFY(dialog.errorText().isEmpty());

    // The structure as openssl reads it, every byte of the file in it.
    const std::optional<SealElements> seal = sealElements(output);
    QVERIFY(seal);
    QCOMPARE(seal->signatureAlgorithm, QStringLiteral("SM2-with-SM3"));
    // Guards the indexes used below. The string at 1 is not compared.
    QVERIFY(seal->strings.size() >= 5);
    QCOMPARE(seal->strings.at(0), QStringLiteral("ES"));
    QCOMPARE(seal->strings.at(2), QStringLiteral("QW-2024-0001"));
    QCOMPARE(seal->strings.at(3), design.main.text);
    QCOMPARE(seal->strings.at(4), QStringLiteral("png"));
    QCOMPARE(seal->integers.front(), QStringLiteral("04"));
    // The certificate taken out of the PKCS#12 file must be stored byte for byte, without being
    // encoded anew.
    QCOMPARE(seal->makerCertificate, readBytes(path("maker.der")));
    // The owner's certificate, then the picture: the owner's as openssl wrote it.
    QCOMPARE(seal->octets.size(), std::size_t(2));
    QCOMPARE(seal->octets.front(), readBytes(path("owner.der")));
    // Made now, valid from now until the owner certificate ends, as nothing else was chosen.
    QCOMPARE(seal->times.size(), std::size_t(3));
    QVERIFY(seal->times[0] >= before && seal->times[0] <= QDateTime::currentDateTimeUtc());
    QVERIFY(seal->times[1] >= before && seal->times[1] <= QDateTime::currentDateTimeUtc());
    // With no date chosen, the end is the certificate's own, to the second. A chosen date counts
    // to the end of its day instead, as chosenDaysCountWhole() shows.
    QCOMPARE(seal->times[2], ownerEnd);
    // The picture is the seal at its true size, on see-through paper.
    QImage picture;
    QVERIFY(picture.loadFromData(seal->octets.back()));
    QVERIFY(picture.hasAlphaChannel());
    // The corner lies outside the round seal, so it must be fully see-through.
    QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
    // At least a fiftieth of the area, enough to tell a drawn seal from an empty picture.
    QVERIFY(redPixels(picture) > picture.width() * picture.height() / 50);
    // The listing shows numbers in hexadecimal, so a width of 42 mm is expected as 2A.
    QCOMPARE(seal->integers.at(seal->integers.size() - 2), QString::number(qRound(design.shape.width), 16).toUpper());
    QCOMPARE(seal->integers.back(), QString::number(qRound(design.shape.height), 16).toUpper());

    // The maker's signature over the SES_SealInfo bytes, checked by openssl.
    QVERIFY(writeBytes(path("info.der"), seal->sealInfo));
    QVERIFY(writeBytes(path("sig.der"), seal->signature));
    const Run verified = run({ "dgst", "-sm3", "-verify", path("maker.pub"), "-sigopt", kSm2Id, "-signature",
        path("sig.der"), path("info.der") });
    QVERIFY2(verified.status == 0, verified.out + verified.err);
    // The exit status and the words must agree, so neither alone decides.
    QVERIFY(verified.out.contains("Verified OK"));
    // The owner's key does not verify it.
    QVERIFY(run({ "dgst", "-sm3", "-verify", path("owner.pub"), "-sigopt", kSm2Id, "-signature", path("sig.der"),
                    path("info.der") })
                .status
        != 0);
    // Our reader cuts the same elements.
    const ses::SealRead read = ses::readSeal(readBytes(output));
    QVERIFY2(read.seal, qPrintable(read.error));
    // The reader must hand back the original bytes, because a signature holds for those and not
    // for an equal structure encoded again.
    QCOMPARE(read.seal->sealInfoDer, seal->sealInfo);
    QCOMPARE(read.seal->makerSignature, seal->signature);

    // What the dialog shows of the seal it made.
    const QStringList lines = dialog.descriptionLines();
    QVERIFY(lines.contains(QStringLiteral("印章编码：QW-2024-0001")));
    QVERIFY(lines.contains(QStringLiteral("印章名称：") + design.main.text));
    QVERIFY(lines.contains(QStringLiteral("制章者签名：有效")));
    QVERIFY(lines.contains(QStringLiteral("今天：在有效期内")));
    // The passwords do not stay in the fields.
    for (const char* name : { "makerPassword", "ownerPassword" }) {
        // The fields are found by object name; renaming them in the dialog breaks this test.
        const auto* field = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
        QVERIFY(field);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY(field->text().isEmpty());
    }
}

void TestEsealDialogs::chosenDaysCountWhole()
{
    // Both days lie inside the owner certificate's year, and the first is in the future, so the
    // seal is not valid yet.
    const QDate from = QDate::currentDate().addDays(3);
    const QDate until = QDate::currentDate().addDays(40);
    const QString output = path("chosen.esl");
    EsealMakeDialog dialog(officialSeal());
    dialog.setMakerFile(path("maker.p12"));
    dialog.setMakerPassword(kPassword);
    // Set before the owner's file on purpose: choosing a certificate offers its end as the
    // default, which must not replace a date already chosen.
    dialog.setValidUntil(until);
    // A certificate chosen after the date does not take it back.
    dialog.setOwnerFile(path("owner.pem"));
    QCOMPARE(dialog.validUntilShown(), until);
    dialog.setValidFrom(from);
    dialog.setOutputPath(output);
    QVERIFY2(dialog.make(), qPrintable(dialog.errorText()));

    const std::optional<SealElements> seal = sealElements(output);
    QVERIFY(seal);
    QCOMPARE(seal->times.size(), std::size_t(3));
    // The day starts at local midnight. Eight hours ahead of UTC that is 16:00 on the day before,
    // and this is what the file holds.
    QCOMPARE(seal->times[1], QDateTime(from, QTime(0, 0)).toUTC());
    // The last day counts to its last second in local time.
    QCOMPARE(seal->times[2], QDateTime(until, QTime(23, 59, 59)).toUTC());
    // Not valid yet: the dialog says so of the seal it made.
    QVERIFY(dialog.descriptionLines().filter(QStringLiteral("尚未生效")).size() == 1);

    // A second try that fails shows its problem, not the seal made before, and leaves that seal alone.
    const QByteArray made = readBytes(output);
    // make() has emptied the password fields. Without it the second try could fail for want of a
    // password, not because of the seal code set next.
    dialog.setMakerPassword(kPassword);
    dialog.setEsId(QStringLiteral("两个字"));
    QVERIFY(!dialog.make());
    QVERIFY(dialog.descriptionLines().isEmpty());
    QVERIFY(dialog.findChild<QPlainTextEdit*>(QStringLiteral("result"))->toPlainText().isEmpty());
    // The output path is still the same, so the failed try had the chance to overwrite the first
    // seal.
    QCOMPARE(readBytes(output), made);
}

// Each row spoils one input and leaves the others good, so the message can be tied to it. Rows
// with an old file also prove that a refusal does not damage what is already there.
void TestEsealDialogs::refusesAndWritesNothing_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("makerPassword");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("ownerPassword");
    QTest::addColumn<QString>("esId");
    QTest::addColumn<int>("untilAfterFrom"); // days; 0: not chosen
    QTest::addColumn<double>("width"); // mm; 0: the preset's
    QTest::addColumn<bool>("oldFile"); // a file already at the output path
    QTest::addColumn<QString>("said"); // what the message names

    const QString ok = kPassword;
    QTest::newRow("wrong maker password") << "maker.p12"
                                          << "wrong"
                                          << "owner.pem" << QString() << QString() << 0 << 0.0 << false << "制章者证书";
    QTest::newRow("wrong maker password, an old seal there")
        << "maker.p12"
        << "wrong"
        << "owner.pem" << QString() << QString() << 0 << 0.0 << true << "制章者证书";
    QTest::newRow("no maker password") << "maker.p12" << QString() << "owner.pem" << QString() << QString() << 0 << 0.0
                                       << false << "制章者证书";
    QTest::newRow("maker file missing") << "missing.p12" << ok << "owner.pem" << QString() << QString() << 0 << 0.0
                                        << false << "制章者证书";
    // The file and its password are good, so only the kind of key can be refused.
    QTest::newRow("maker key not SM2") << "ec.p12" << ok << "owner.pem" << QString() << QString() << 0 << 0.0 << true
                                       << "SM2";
    QTest::newRow("wrong owner password") << "maker.p12" << ok << "owner.p12"
                                          << "wrong" << QString() << 0 << 0.0 << false << "所有者";
    QTest::newRow("owner file not a certificate")
        << "maker.p12" << ok << "notes.pem" << QString() << QString() << 0 << 0.0 << false << "notes.pem";
    QTest::newRow("owner certificate not SM2")
        << "maker.p12" << ok << "ec.pem" << QString() << QString() << 0 << 0.0 << true << "SM2";
    // The message must quote the code itself, so the user sees which text was refused.
    QTest::newRow("seal code not ASCII") << "maker.p12" << ok << "owner.pem" << QString() << "印章-01" << 0 << 0.0
                                         << false << "印章-01";
    QTest::newRow("ends before it starts")
        << "maker.p12" << ok << "owner.pem" << QString() << QString() << -5 << 0.0 << true << "有效期";
    // The seal stores its width and height as whole numbers of millimetres, so 41.5 has no exact
    // form and is refused, not rounded.
    QTest::newRow("size not whole millimetres")
        << "maker.p12" << ok << "owner.pem" << QString() << QString() << 0 << 41.5 << false << "41.5";
}

void TestEsealDialogs::refusesAndWritesNothing()
{
    QFETCH(QString, maker);
    QFETCH(QString, makerPassword);
    QFETCH(QString, owner);
    QFETCH(QString, ownerPassword);
    QFETCH(QString, esId);
    QFETCH(int, untilAfterFrom);
    QFETCH(double, width);
    QFETCH(bool, oldFile);
    QFETCH(QString, said);

    design::SealDesign design = officialSeal();
    // Both sides change together to keep the seal round; 0 leaves the preset's size.
    if (width > 0) {
        design.shape.width = width;
        design.shape.height = width;
    }
    const QString output = path("refused.esl");
    // All rows use this path, so what an earlier row put there must go first.
    QFile::remove(output);
    const QByteArray old("an older seal, kept as it was");
    if (oldFile)
        QVERIFY(writeBytes(output, old));

    EsealMakeDialog dialog(design);
    dialog.setMakerFile(path(maker));
    dialog.setMakerPassword(makerPassword);
    dialog.setOwnerFile(path(owner));
    dialog.setOwnerPassword(ownerPassword);
    dialog.setEsId(esId);
    if (untilAfterFrom != 0) {
        // Starts ten days ahead. With -5 the end is still five days in the future, so the order of
        // the two dates is the only thing wrong.
        const QDate from = QDate::currentDate().addDays(10);
        dialog.setValidFrom(from);
        dialog.setValidUntil(from.addDays(untilAfterFrom));
    }
    dialog.setOutputPath(output);
    QVERIFY(!dialog.make());
    QVERIFY(!dialog.errorText().isEmpty());
    QVERIFY2(dialog.errorText().contains(said), qPrintable(dialog.errorText()));
    // A message may end up on a screen or in a report, so the password must not appear in it.
    QVERIFY(!dialog.errorText().contains(kPassword));
    QVERIFY(dialog.descriptionLines().isEmpty());
    // The old seal must be unchanged to the byte. The listing after this also takes in hidden
    // files and longer names, so a temporary file left behind would be counted.
    if (oldFile)
        QCOMPARE(readBytes(output), old);
    else
        QVERIFY(!QFileInfo::exists(output));
    // Nothing left beside it either.
    QCOMPARE(QDir(dir_.path()).entryList({ QStringLiteral("*refused*") }, QDir::Files | QDir::Hidden).size(),
        oldFile ? 1 : 0);
}

void TestEsealDialogs::showsSampleSeal()
{
    const QString sample = kSamples + "/UserV4.esl";
    constexpr double kPixelsPerMm = 5;
    // Given to the dialog in place of the screen's own value, so that the sizes below do not
    // depend on the machine.
    EsealViewDialog dialog(sample, kPixelsPerMm);
    dialog.resize(900, 600);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY2(dialog.errorText().isEmpty(), qPrintable(dialog.errorText()));

    // What openssl reads in the file, shown.
    const std::optional<SealElements> seal = sealElements(sample);
    QVERIFY(seal);
    QVERIFY(seal->strings.contains(QStringLiteral("OFD R&W 测试用印章")));
    const QStringList lines = dialog.descriptionLines();
    QVERIFY(lines.contains(QStringLiteral("印章名称：OFD R&W 测试用印章")));
    QVERIFY(lines.filter(QStringLiteral("51f044b76510434e9bc67a1185c2fba5")).size() == 1);
    // 40 mm each way, at the screen's 5 pixels a millimetre.
    QCOMPARE(seal->integers.at(seal->integers.size() - 2), QStringLiteral("28"));
    // Hexadecimal 28 is 40, and 40 mm at 5 pixels a millimetre make the 200 pixels expected next.
    QCOMPARE(seal->integers.back(), QStringLiteral("28"));
    QCOMPARE(dialog.shownPictureSize(), QSize(200, 200));
    QImage inFile;
    QVERIFY(inFile.loadFromData(seal->octets.back()));
    // picture() keeps the pixels of the file; shownPictureSize() is the size it is scaled to on
    // the screen.
    QCOMPARE(dialog.picture().size(), inFile.size());
    const auto* shown = dialog.findChild<QLabel*>(QStringLiteral("picture"));
    QVERIFY(shown);
    // On a dense screen the pixmap may hold more pixels than it covers, so its size is compared in
    // widget pixels.
    QCOMPARE(shown->pixmap().deviceIndependentSize().toSize(), QSize(200, 200));
    QVERIFY(redPixels(shown->pixmap().toImage()) > 200 * 200 / 50);

    // The maker's signature holds (openssl agrees); the seal ended in 2022.
    QVERIFY(writeBytes(path("sample-info.der"), seal->sealInfo));
    QVERIFY(writeBytes(path("sample-sig.der"), seal->signature));
    // The key is taken from the certificate inside the seal, so openssl judges the sample from its
    // own contents alone.
    QVERIFY(writeBytes(path("sample-maker.der"), seal->makerCertificate));
    QVERIFY(run({ "x509", "-inform", "DER", "-in", path("sample-maker.der"), "-pubkey", "-noout", "-out",
                    path("sample-maker.pub") })
                .status
        == 0);
    QCOMPARE(run({ "dgst", "-sm3", "-verify", path("sample-maker.pub"), "-sigopt", kSm2Id, "-signature",
                     path("sample-sig.der"), path("sample-info.der") })
                 .status,
        0);
    QVERIFY(lines.contains(QStringLiteral("制章者签名：有效")));
    // The signature is good, so the validity period is the one line that fails.
    QCOMPARE(dialog.failedLines().size(), 1);
    const QString expired = dialog.failedLines().front();
    QVERIFY(expired.startsWith(QStringLiteral("今天：")));
    QVERIFY(expired.contains(QStringLiteral("已过期")));
    // Red on the screen; the signature's line is not.
    QLabel* expiredLabel = labelSaying(dialog, expired);
    QLabel* signatureLabel = labelSaying(dialog, QStringLiteral("制章者签名：有效"));
    QVERIFY(expiredLabel && signatureLabel);
    // Text has few fully red pixels once its edges are smoothed, so a small count is enough.
    QVERIFY(redPixels(expiredLabel->grab().toImage()) > 10);
    // The line that holds must have no red at all, so the colour really tells the two apart.
    QCOMPARE(redPixels(signatureLabel->grab().toImage()), 0);
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("savePicture"))->isEnabled());
}

void TestEsealDialogs::savesPictureAsPng()
{
    const QString sample = kSamples + "/UserV4.esl";
    EsealViewDialog dialog(sample, 4);
    const QString png = path("picture.png");
    QVERIFY2(dialog.savePicture(png), qPrintable(dialog.errorText()));
    const std::optional<SealElements> seal = sealElements(sample);
    QVERIFY(seal);
    // A PNG in the seal comes out byte for byte.
    const QByteArray saved = readBytes(png);
    QVERIFY(saved.startsWith("\x89PNG\r\n\x1a\n"));
    // The bytes are passed through and not encoded again, which would change them even for the
    // same pixels.
    QCOMPARE(saved, seal->octets.back());

    // Nothing to save when nothing is open: said, nothing written.
    EsealViewDialog empty;
    // The failure must leave both a message and no file, not even an empty one.
    QVERIFY(!empty.savePicture(path("nothing.png")));
    QVERIFY(!empty.errorText().isEmpty());
    QVERIFY(!QFileInfo::exists(path("nothing.png")));
}

void TestEsealDialogs::showsWhatFailsInRed()
{
    // A seal of a picture type no screen shows, not valid yet, its
    // signature not over its information.
    ses::Seal seal;
    // Filled in directly, because the make dialog signs what it writes and could not produce a
    // seal whose signature fails.
    seal.vendorId = QStringLiteral("test");
    seal.esId = QStringLiteral("future-1");
    seal.name = QStringLiteral("未来的印章");
    seal.ownerCertificates = { readBytes(path("owner.der")) };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Midnight UTC has no fraction of a second to lose in the file. The start a year later keeps
    // the seal not yet valid on whatever day the test runs.
    seal.created = QDateTime(now.date(), QTime(0, 0), QTimeZone::utc());
    seal.validStart = seal.created.addYears(1);
    seal.validEnd = seal.created.addYears(2);
    seal.picture = { QStringLiteral("ofd"), QByteArray("<ofd:Page>not a picture</ofd:Page>"), 30, 30 };
    const QByteArray info = ses::encodeSealInfo(seal);
    QVERIFY(writeBytes(path("other.der"), "something else"));
    // A real signature by the maker's own key, but over other bytes. It is well formed, so it can
    // fail only when it is verified against the seal's information.
    const Run signedOther = run({ "dgst", "-sm3", "-sign", path("maker.key"), "-sigopt", kSm2Id, "-out",
        path("other.sig"), path("other.der") });
    QVERIFY2(signedOther.status == 0, signedOther.err);
    const QString file = path("future.esl");
    // The information goes in as encoded above, next to the maker's true certificate and the
    // signature that does not belong to it.
    QVERIFY(writeBytes(file, ses::encodeSeal(info, readBytes(path("maker.der")), readBytes(path("other.sig")))));

    EsealViewDialog dialog(file, 4);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A bad signature or date is no reading error: the file opens, and the faults appear among its
    // lines.
    QVERIFY2(dialog.errorText().isEmpty(), qPrintable(dialog.errorText()));
    QVERIFY(dialog.descriptionLines().contains(QStringLiteral("印章名称：未来的印章")));
    QVERIFY(dialog.picture().isNull());
    QVERIFY(dialog.shownPictureSize().isEmpty());
    const auto* shown = dialog.findChild<QLabel*>(QStringLiteral("picture"));
    QVERIFY(shown->text().contains(QStringLiteral("“ofd”")));
    // With no picture that can be shown, the button to save one must be off.
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("savePicture"))->isEnabled());
    QCOMPARE(dialog.failedLines().size(), 2);
    // The order is fixed: the signature's line comes before the one about today's date.
    QVERIFY(dialog.failedLines().at(0).startsWith(QStringLiteral("制章者签名：无效")));
    QVERIFY(dialog.failedLines().at(1).contains(QStringLiteral("尚未生效")));
    for (const QString& line : dialog.failedLines()) {
        QLabel* label = labelSaying(dialog, line);
        QVERIFY(label);
        QVERIFY(redPixels(label->grab().toImage()) > 10);
    }

    // Another seal opened in the same dialog replaces every line.
    QVERIFY(dialog.openSeal(kSamples + "/UserV4.esl"));
    QVERIFY(!dialog.descriptionLines().contains(QStringLiteral("印章名称：未来的印章")));
    // findChildren() still finds a label that is merely hidden or waiting to be deleted, so the
    // old lines must be gone by the time openSeal() returns.
    QCOMPARE(labelSaying(dialog, QStringLiteral("印章名称：未来的印章")), nullptr);
    // Just the sample's expired date remains; neither fault of the first seal is carried over.
    QCOMPARE(dialog.failedLines().size(), 1);
}

void TestEsealDialogs::tellsUnreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // written to the file; null: no file
    // The rows below are cut from this sample or change it. The size check makes sure there is
    // enough of it to damage.
    const QByteArray sample = readBytes(kSamples + "/UserV4.esl");
    QVERIFY(sample.size() > 1000);
    QTest::newRow("no such file") << QByteArray();
    // An empty array made from "" is not null, so this row does write a file, of no bytes.
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("text") << QByteArray("this is not an electronic seal\n");
    QTest::newRow("cut short") << sample.left(sample.size() / 2);
    // The seal itself is complete here; the extra byte alone must make the file unreadable.
    QTest::newRow("one byte too many") << sample + QByteArray(1, '\0');
    // A copy of its own, so changing a byte leaves sample as it was.
    QByteArray lying = sample;
    lying[2] = '\x7f'; // the outer length says more than there is
    QTest::newRow("length past the end") << lying;
}

void TestEsealDialogs::tellsUnreadableFiles()
{
    QFETCH(QByteArray, bytes);
    const QString file = path("unreadable.esl");
    // Removes the file of the row before, otherwise the row without a file would find one.
    QFile::remove(file);
    if (!bytes.isNull())
        QVERIFY(writeBytes(file, bytes));
    EsealViewDialog dialog(file, 4);
    QVERIFY(!dialog.errorText().isEmpty());
    // The message has to name the file, so the user knows which one could not be read.
    QVERIFY2(dialog.errorText().contains(QStringLiteral("unreadable.esl")), qPrintable(dialog.errorText()));
    QVERIFY(dialog.descriptionLines().isEmpty());
    QVERIFY(dialog.picture().isNull());
    // A failed read must leave the dialog as if nothing were open: no lines, no picture and
    // nothing to save.
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("savePicture"))->isEnabled());
}

void TestEsealDialogs::fileMenuHasTheItems()
{
    designer::DesignerWindow window;
    QMenu* file = nullptr;
    // Matches the start of the title, since a shortcut letter may follow it.
    for (QAction* action : window.menuBar()->actions())
        if (action->menu() != nullptr && action->text().startsWith(QStringLiteral("文件")))
            file = action->menu();
    QVERIFY(file);
    QStringList texts;
    for (const QAction* action : file->actions())
        texts << action->text();
    const qsizetype stamp = texts.indexOf(QStringLiteral("盖章到文档…"));
    // Needed before the next two checks: a missing item gives -1, and stamp + 1 would then be 0, a
    // position that looks valid.
    QVERIFY(stamp >= 0);
    // Separators are actions too and add an empty text to the list, so these numbers also require
    // that none stands between the three items.
    QCOMPARE(texts.indexOf(QStringLiteral("制作电子印章…")), stamp + 1);
    QCOMPARE(texts.indexOf(QStringLiteral("查看电子印章…")), stamp + 2);
}

// Supplies main() with the application object that the dialogs need; the moc file follows because
// the class is defined in this source.
QTEST_MAIN(TestEsealDialogs)
#include "tst_eseal_dialogs.moc"
