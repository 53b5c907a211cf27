/*
 * Drives StampDialog through its named fields as a user would, saves stamped or signed copies, and
 * judges the files from outside: pages are rendered by pdftoppm and searched for red ink, and
 * signatures are read by pdfsig. initTestCase builds the shared fixtures once in a temporary
 * folder: documents, certificates, a token, a second seal design and a script that poses as the
 * signing program. Each test then makes its own dialog, opens a document, fills in fields, calls
 * saveTo and measures the result in millimetres from the page's top-left corner.
 */
#include "design_json.h"
#include "design_presets.h"
#include "helper_signing.h"
#include "pdf_page_view.h"
#include "stamp_dialog.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace chopmark;
using designer::KeySource;
using designer::SigningChoice;
using designer::StampDialog;

namespace {

// Used for drawing the documents and for rendering the copies, so one factor converts pixels to mm
// in both directions. A pixel is 25.4 / 300, about 0.085 mm, well under the 0.5 mm allowed for
// positions in the tests.
constexpr int kDpi = 300;
constexpr double kA4WidthMm = 210;
constexpr double kA4HeightMm = 297;

// The design most dialogs here start with. It takes the preset of its kind, or a default design
// when there is none, and replaces the main text.
design::SealDesign officialSeal()
{
    design::SealDesign seal = design::presetForKind(design::SealKind::Official).value_or(design::SealDesign());
    seal.main.text = QStringLiteral("青梧工坊印章设计有限公司");
    return seal;
}

// A4 pages of black text, so that the red of the seal stands apart.
void writeTextDocument(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // With no margins the painter's origin is the corner of the page itself, so painter
    // coordinates are page positions.
    writer.setPageMargins(QMarginsF());
    writer.setResolution(kDpi);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        // QPdfWriter starts with its first page open. Calling newPage for page 1 as well would put
        // a blank page in front and shift the numbers that the tests use.
        if (page > 1)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        // The last baseline is at 300 + 39 * 80 = 3420 pixels, about 289.6 mm down, still on the
        // 297 mm page.
        for (int line = 0; line < 40; ++line)
            painter.drawText(200, 300 + line * 80, QStringLiteral("Contract page %1, line %2").arg(page).arg(line));
    }
}

// A text drawn on a page, and the box its glyphs take there as drawn (from
// the pen's position, the font's ascent and descent, the advance of its
// characters), in mm from the page's top-left corner.
struct DrawnText {
    int page = 1;
    QString text;
    QRectF boxMm;
};

// Three A4 pages with lines of other text and a few words at known places:
// "Lessee signature" on pages 1 and 3, "Witness" on page 2 only, and
// "甲方（盖章）" on page 3.
std::vector<DrawnText> writeFindDocument(const QString& path)
{
    // A phrase to draw, with the left end of its baseline in mm. The family is given per word
    // because the Chinese phrase needs a face with hanzi.
    struct Word {
        int page;
        QString text;
        QPointF baselineMm;
        QString family;
    };
    // The same phrase on pages 1 and 3 lets sealOnFoundText search on from one match to the next
    // and round to the first again. Changing a page or a phrase here means changing the rows of
    // that test, and the number of entries is checked in initTestCase.
    const Word words[] = {
        { 1, QStringLiteral("Lessee signature"), { 130, 70 }, QStringLiteral("DejaVu Sans") },
        { 2, QStringLiteral("Witness"), { 110, 150 }, QStringLiteral("DejaVu Sans") },
        { 3, QStringLiteral("Lessee signature"), { 40, 200 }, QStringLiteral("DejaVu Sans") },
        { 3, QStringLiteral("甲方（盖章）"), { 120, 250 }, QStringLiteral("Noto Serif CJK SC") },
    };
    // 300 / 25.4 is about 11.81 pixels per mm, so the baseline start at 130, 70 mm becomes about
    // 1535, 827 pixels.
    const double pixelsPerMm = kDpi / 25.4;
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF());
    writer.setResolution(kDpi);
    QPainter painter(&writer);
    std::vector<DrawnText> drawn;
    for (int page = 1; page <= 3; ++page) {
        if (page > 1)
            writer.newPage();
        // Set again for each page, because the loop over the words below changes the painter's
        // font.
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        // Filler lines with baselines from 20 to 108 mm down the page. They contain none of the
        // phrases searched for, so they cannot be taken for a match.
        for (int line = 0; line < 12; ++line)
            painter.drawText(QPointF(17, 20 + line * 8) * pixelsPerMm,
                QStringLiteral("Contract page %1, line %2").arg(page).arg(line));
        for (const Word& word : words) {
            if (word.page != page)
                continue;
            QFont font(word.family);
            font.setPointSizeF(10);
            painter.setFont(font);
            const QPointF at = word.baselineMm * pixelsPerMm;
            painter.drawText(at, word.text);
            // Given the writer as its device, the metrics come in the writer's 300 dpi pixels, the
            // same units as the painter's. Metrics for the screen would give a box of another
            // size.
            const QFontMetricsF metrics(font, &writer);
            // drawText places the baseline at the given point, so the top of the box lies one
            // ascent above it and the height is ascent plus descent.
            const QRectF box(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(word.text),
                metrics.ascent() + metrics.descent());
            drawn.push_back({ page, word.text, QRectF(box.topLeft() / pixelsPerMm, box.size() / pixelsPerMm) });
        }
    }
    return drawn;
}

// Where red ink lies on the page (within the part of it given, in mm), in
// mm from its top-left corner; empty when none.
QRectF redInkMm(const QImage& page, const QRectF& withinMm = QRectF())
{
    const double pixelsPerMm = kDpi / 25.4;
    // toAlignedRect rounds outwards and the intersection keeps the scan inside the image. The part
    // 30, 50, 60 by 60 mm becomes columns 354 to 1062, for instance. A null image has no rows to
    // scan, so its result is empty too.
    const QRect within = withinMm.isEmpty()
        ? page.rect()
        : QRectF(withinMm.topLeft() * pixelsPerMm, withinMm.size() * pixelsPerMm).toAlignedRect() & page.rect();
    // The limits start the wrong way round, so the first red pixel sets all four of them. If none
    // is found, right is still -1, which is the sign for an empty result below.
    int left = page.width();
    int right = -1;
    int top = page.height();
    int bottom = -1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        // Reading a row as QRgb needs four bytes per pixel, which is why renderedPage converts its
        // picture to Format_RGB32.
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            const QRgb pixel = line[x];
            // Black text fails on the red channel, white paper on green and blue, and the grey
            // edges of glyphs have equal channels and so cannot pass all three conditions. Pure
            // red, 255, 0, 0, passes.
            if (qRed(pixel) > 150 && qGreen(pixel) < 110 && qBlue(pixel) < 110) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    const double mmPerPixel = 25.4 / kDpi;
    // right and bottom are the last red pixels, themselves included, hence the + 1: a single red
    // pixel has a width of one pixel, about 0.085 mm, and not zero.
    return QRectF(
        left * mmPerPixel, top * mmPerPixel, (right + 1 - left) * mmPerPixel, (bottom + 1 - top) * mmPerPixel);
}

// Renders one page, counted from 1, through pdftoppm, and gives a null image when the program
// fails or takes over two minutes. The picture's name depends on the page number alone, so a later
// call for the same page overwrites the file. Images already returned are not affected, since they
// were read into memory.
QImage renderedPage(const QString& pdf, int page, const QString& folder)
{
    const QString stem = folder + QStringLiteral("/page%1").arg(page);
    QProcess pdftoppm;
    // With -singlefile pdftoppm adds no page number to the name, so the picture is exactly the
    // stem plus .png, as read below.
    pdftoppm.start(QStringLiteral(PDFTOPPM),
        { QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-f"), QString::number(page),
            QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf,
            stem });
    if (!pdftoppm.waitForFinished(120000) || pdftoppm.exitCode() != 0)
        return {};
    return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// SHA-256 of the file's whole content, or an empty array when it cannot be opened.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// What a finished program left behind. The status stays -1 when it did not start, ran out of time
// or crashed, so a test for 0 covers those cases as well as an error exit.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and collects both output streams. After two minutes it gives up and
// returns the default Run with no output; the process is then killed when the QProcess is
// destroyed.
Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
        process.readAllStandardError() };
}

// A self-signed PKCS#12 certificate for the signer named, as a user would have it.
bool makeCertificate(const QString& folder, const QString& stem, const QString& signer, const QString& password)
{
    const QString key = folder + QLatin1Char('/') + stem + QStringLiteral(".key");
    const QString crt = folder + QLatin1Char('/') + stem + QStringLiteral(".crt");
    // -nodes leaves the key without a password, so the next step can read it, and so can
    // makeToken, which picks up the .key and .crt files by the same stem. -utf8 makes openssl read
    // the subject as UTF-8, which the Chinese signer names need.
    Run made = run(QStringLiteral(OPENSSL),
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-days", "30", "-utf8", "-subj",
            QStringLiteral("/CN=%1/O=Chopmark Test").arg(signer) });
    if (made.status != 0)
        return false;
    // Packs key and certificate into stem.p12 under the given password, the form in which the
    // dialog takes them.
    made = run(QStringLiteral(OPENSSL),
        { "pkcs12", "-export", "-inkey", key, "-in", crt, "-out", folder + QLatin1Char('/') + stem + ".p12", "-passout",
            "pass:" + password });
    return made.status == 0;
}

// The file's content as UTF-8, or an empty string when it cannot be opened.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Where the arguments an option takes lie in a command line; -1 when not there.
qsizetype sequenceAt(const QStringList& arguments, const QStringList& sequence)
{
    // Compares a slice of the same length at each position, so the sequence must stand together
    // and in order: "--sign", "f" lies at 1 in "x", "--sign", "f". A sequence longer than the
    // arguments never enters the loop and gives -1.
    for (qsizetype at = 0; at + sequence.size() <= arguments.size(); ++at) {
        if (arguments.mid(at, sequence.size()) == sequence)
            return at;
    }
    return -1;
}

// Delivers a left-button event at a point in the widget's own coordinates. sendEvent calls the
// handlers before it returns, so a test can read the fields on its next line without an event
// loop.
void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& at)
{
    // Qt's convention for mouse events: a move names no button as its cause but lists the held
    // one, while a release names the button and no longer lists it as held. A move without a held
    // button would not look like a drag.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test runs initTestCase first and then the other slots in the order declared, calling a slot
// whose name ends in _data for the rows of its test. If initTestCase fails, no test runs. The
// tests share the fixtures below, so they save their copies under names of their own and leave the
// fixtures unchanged.
class TestStampDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sealAtTypedPosition_data();
    void sealAtTypedPosition();
    void sealWhereDragged();
    void crossPageSealOnEveryPage();
    void refusedDocument_data();
    void refusedDocument();
    void encryptedWithItsPassword();
    void refusedPageList();
    void signedCopy();
    void refusedCertificatePassword();
    void signingArguments_data();
    void signingArguments();
    void choiceReachesHelper_data();
    void choiceReachesHelper();
    void ltvOnlyWithTimestamp();
    void refusedSigningChoice_data();
    void refusedSigningChoice();
    void secondSignatureKeepsFirst();
    void tokenSignedCopy_data();
    void tokenSignedCopy();
    void sealOnFoundText_data();
    void sealOnFoundText();
    void textNotFound();
    void severalSeals_data();
    void severalSeals();
    void severalSealsSigned();
    void refusedSealFile();

private:
    // Finds a child widget of the dialog by type and object name. The names are therefore a
    // contract between the dialog and these tests: renaming a widget there, or changing its class,
    // fails here.
    template<typename T> T* field(StampDialog& dialog, const char* name)
    {
        auto* found = dialog.findChild<T*>(QString::fromLatin1(name));
        // QVERIFY2 returns from the enclosing function without a value, which field cannot do as
        // it returns a pointer. Inside the lambda the failure is recorded with the missing name,
        // and field then goes on and returns null.
        [&] { QVERIFY2(found != nullptr, name); }();
        return found;
    }

    // The box noted while the find document was drawn, or an empty one when that page does not
    // have the text.
    [[nodiscard]] QRectF drawnBox(int page, const QString& text) const
    {
        for (const DrawnText& drawn : drawn_) {
            if (drawn.page == page && drawn.text == text)
                return drawn.boxMm;
        }
        return {};
    }

    // Holds all fixtures and saved copies, and is removed with its content when the test object is
    // destroyed.
    QTemporaryDir folder_;
    // Two pages of plain text; the tests count on exactly that number.
    QString document_;
    QString findDocument_; // words at known places, drawn_
    std::vector<DrawnText> drawn_;
    QString invoiceSeal_; // a design file of another kind than the dialog's
    // document_ encrypted with a password that is needed to open it.
    QString locked_;
    // The first signer's certificate and key; makeToken puts the same pair on the token.
    QString certificate_;
    // Another signer, so that secondSignatureKeepsFirst can tell the two signatures apart by name.
    QString secondCertificate_;
    QString fakeHelper_; // a folder with a chopmark-render that records how it was called
    QString tokenProblem_; // why there is no SoftHSM token holding 张三's key; empty when there is
};

namespace {

// Where the tests expect the SoftHSM library. If it is not there, makeToken says so and the token
// test is skipped.
const QString kSoftHsmModule = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");

// A SoftHSM token "UKey" of its own holding the key and certificate made
// for stem, as a USB key holds them; empty when made, else what failed.
QString makeToken(const QString& folder, const QString& stem)
{
    const QString softHsm = QStandardPaths::findExecutable(QStringLiteral("softhsm2-util"));
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pkcs11-tool"));
    if (!QFile::exists(kSoftHsmModule) || softHsm.isEmpty() || tool.isEmpty())
        return QStringLiteral("SoftHSM or OpenSC's pkcs11-tool is not installed");
    const QString tokens = folder + QStringLiteral("/tokens");
    QFile config(folder + QStringLiteral("/softhsm2.conf"));
    // Tokens are kept under the test's own folder, so nothing is written to a token store the user
    // may have.
    if (!QDir().mkpath(tokens) || !config.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the SoftHSM configuration");
    config.write("directories.tokendir = " + QFile::encodeName(tokens) + "\nobjectstore.backend = file\n");
    // Closed here so that the configuration is on disk before softhsm2-util reads it.
    config.close();
    // Must be set before the steps below, as they inherit it. It also stays set for the rest of
    // the run, so a program started later by a dialog finds the same token through the SoftHSM
    // module.
    qputenv("SOFTHSM2_CONF", QFile::encodeName(config.fileName()));
    const QString key = folder + QLatin1Char('/') + stem;
    // The initialisers run in the order written, and all of them run before the loop below looks
    // at any result. The order matters: the token must exist before the import, the key must be in
    // PKCS#8 form before it is imported, and the certificate must be in DER form before it is
    // written. Key and certificate get the same id, which is how PKCS#11 programs pair them.
    const Run steps[] = {
        run(softHsm, { "--init-token", "--free", "--label", "UKey", "--pin", "123456", "--so-pin", "654321" }),
        run(QStringLiteral(OPENSSL), { "pkcs8", "-topk8", "-nocrypt", "-in", key + ".key", "-out", key + ".pk8" }),
        run(softHsm,
            { "--import", key + ".pk8", "--token", "UKey", "--label", "签名密钥", "--id", "01", "--pin", "123456" }),
        run(QStringLiteral(OPENSSL), { "x509", "-in", key + ".crt", "-outform", "der", "-out", key + ".der" }),
        run(tool,
            { "--module", kSoftHsmModule, "--token-label", "UKey", "--login", "--pin", "123456", "--write-object",
                key + ".der", "--type", "cert", "--id", "01", "--label", "签名密钥" }),
    };
    for (const Run& step : steps) {
        if (step.status != 0)
            return QString::fromUtf8(step.err);
    }
    return {};
}

} // namespace

// The fixtures build on each other, so their order counts: the locked copy is made from document_,
// and the token from the files that the first makeCertificate call leaves behind.
void TestStampDialog::initTestCase()
{
    QVERIFY(folder_.isValid());
    // Signing runs in chopmark-render, whose NSS keeps what it took until the
    // process ends, as tests/sign lets it; this process's own check stays on.
    qputenv("ASAN_OPTIONS", "detect_leaks=0");
    document_ = folder_.filePath(QStringLiteral("contract.pdf"));
    writeTextDocument(document_, 2);
    QVERIFY(QFileInfo(document_).size() > 0);

    locked_ = folder_.filePath(QStringLiteral("locked.pdf"));
    // qpdf keeps the names it is given until it is done.
    const QByteArray inName = QFile::encodeName(document_);
    const QByteArray outName = QFile::encodeName(locked_);
    // Declared after the two names, so that reader and writer are destroyed before the buffers
    // they point into.
    QPDF pdf;
    pdf.processFile(inName.constData());
    QPDFWriter writer(pdf, outName.constData());
    // The first string is the password for opening, the second the owner's. All permissions are
    // granted, so the password is the one obstacle that refusedDocument and
    // encryptedWithItsPassword meet.
    writer.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();

    certificate_ = folder_.filePath(QStringLiteral("self.p12"));
    // The stem matters beyond this call: makeToken is given the same one further down and reads
    // the key and certificate files made here.
    QVERIFY(makeCertificate(folder_.path(), QStringLiteral("self"), QStringLiteral("张三"), QStringLiteral("pw-self")));
    secondCertificate_ = folder_.filePath(QStringLiteral("second.p12"));
    QVERIFY(
        makeCertificate(folder_.path(), QStringLiteral("second"), QStringLiteral("李四"), QStringLiteral("pw-second")));

    // Records its arguments, the secret file's content and mode while it
    // exists, and refuses as chopmark-render does.
    fakeHelper_ = folder_.filePath(QStringLiteral("fake"));
    QVERIFY(QDir().mkpath(fakeHelper_));
    QFile fake(fakeHelper_ + QStringLiteral("/chopmark-render"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // The script holds this path between single quotes, so the path itself must not contain one.
    const QByteArray record = QFile::encodeName(folder_.filePath(QStringLiteral("fake-call")));
    // The argument before the current one is kept in "previous", which is how the script
    // recognises the file name that follows --sign-password-file. It clears the records first, so
    // they describe the latest call, and it writes one argument per line, as choiceReachesHelper
    // splits them. It ends with an error in the form "name: message" and status 1, so a save that
    // reaches it fails.
    fake.write("#!/bin/sh\n"
               "record='"
        + record
        + "'\n"
          ": > \"$record.args\"; rm -f \"$record.secret\" \"$record.mode\" \"$record.path\"\n"
          "previous=\n"
          "for argument in \"$@\"; do\n"
          "  printf '%s\\n' \"$argument\" >> \"$record.args\"\n"
          "  if [ \"$previous\" = --sign-password-file ]; then\n"
          "    cat \"$argument\" > \"$record.secret\"; stat -c %a \"$argument\" > \"$record.mode\"\n"
          "    printf '%s' \"$argument\" > \"$record.path\"\n"
          "  fi\n"
          "  previous=$argument\n"
          "done\n"
          "echo 'chopmark-render: 令牌“UKey”不存在' >&2\n"
          "exit 1\n");
    fake.close();
    // Without the execute permission the script could not be started as a program.
    QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // A failure here is kept and not reported as an error: tokenSignedCopy skips itself with this
    // text, and the other tests still run.
    tokenProblem_ = makeToken(folder_.path(), QStringLiteral("self"));

    findDocument_ = folder_.filePath(QStringLiteral("lease.pdf"));
    drawn_ = writeFindDocument(findDocument_);
    // One box for each phrase in the table of writeFindDocument.
    QCOMPARE(drawn_.size(), std::size_t(4));

    design::SealDesign invoice = design::presetForKind(design::SealKind::Invoice).value_or(design::SealDesign());
    invoice.main.text = QStringLiteral("青梧工坊印章设计有限公司");
    invoice.serial.text = QStringLiteral("91110000MA01ABCD2X");
    // severalSeals measures the stamped seal against 40 by 30 mm. If the preset changes, it shows
    // here first and not as an odd ink size there.
    QCOMPARE(invoice.shape.width, 40.0);
    QCOMPARE(invoice.shape.height, 30.0);
    invoiceSeal_ = folder_.filePath(QStringLiteral("发票专用章.seal.json"));
    QFile invoiceFile(invoiceSeal_);
    QVERIFY(invoiceFile.open(QIODevice::WriteOnly));
    // The data reaches the disk when invoiceFile is destroyed at the end of this method, before
    // any test opens the file. The same holds for the notes below.
    invoiceFile.write(design::saveDesignJson(invoice));

    QFile notes(folder_.filePath(QStringLiteral("notes.pdf")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // Plain text under a .pdf name, for the row of refusedDocument that expects the content to be
    // judged and not the extension.
    notes.write("合同备忘：这不是 PDF 文件。\n");
}

// The centres are far enough from the page's edges for a seal of up to 46 mm to fit whole. A
// clipped seal would have its ink centre somewhere else.
void TestStampDialog::sealAtTypedPosition_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QPointF>("centre");
    QTest::newRow("second page, left upper part") << 2 << QPointF(60, 80);
    QTest::newRow("first page, near the lower right corner") << 1 << QPointF(150.5, 230.2);
    QTest::newRow("second page, tenths of a mm") << 2 << QPointF(105.3, 148.7);
}

void TestStampDialog::sealAtTypedPosition()
{
    QFETCH(int, page);
    QFETCH(QPointF, centre);
    // Taken before the dialog touches the document and compared after the save: the seal goes into
    // the copy, and the source must keep its bytes.
    const QByteArray before = fileHash(document_);
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    field<QSpinBox>(dialog, "page")->setValue(page);
    field<QComboBox>(dialog, "choice")->setCurrentIndex(0); // 当前页
    field<QDoubleSpinBox>(dialog, "x")->setValue(centre.x());
    field<QDoubleSpinBox>(dialog, "y")->setValue(centre.y());
    // The typed numbers must reach the preview unchanged, before anything is saved.
    QCOMPARE(dialog.pageView()->centreMm(), centre);

    // The row's name is part of the file name, so no row can pass on a copy left by another.
    const QString out = folder_.filePath(QStringLiteral("typed-%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));
    QVERIFY(dialog.errorText().isEmpty());
    QCOMPARE(fileHash(document_), before);

    const QRectF ink = redInkMm(renderedPage(out, page, folder_.path()));
    QVERIFY(!ink.isEmpty());
    QVERIFY2(std::abs(ink.center().x() - centre.x()) <= 0.5, qPrintable(QString::number(ink.center().x())));
    QVERIFY2(std::abs(ink.center().y() - centre.y()) <= 0.5, qPrintable(QString::number(ink.center().y())));
    // The official seal is 40 mm or more across, never a thumbnail of it.
    QVERIFY2(ink.width() >= 38 && ink.width() <= 46, qPrintable(QString::number(ink.width())));
    // Of the two pages only the chosen one may carry red ink.
    const int other = page == 1 ? 2 : 1;
    QVERIFY(redInkMm(renderedPage(out, other, folder_.path())).isEmpty());
}

void TestStampDialog::sealWhereDragged()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    auto* x = field<QDoubleSpinBox>(dialog, "x");
    auto* y = field<QDoubleSpinBox>(dialog, "y");
    x->setValue(100);
    y->setValue(100);
    designer::PdfPageView* view = dialog.pageView();
    // Grabbed off its centre, moved by 30 mm right and 70 mm down.
    const QPointF grab = view->widgetPoint(QPointF(105, 98));
    const QPointF drop = view->widgetPoint(QPointF(135, 168));
    // The sequence of a real drag: press, moves with the button held, release where the last move
    // ended.
    sendMouse(view, QEvent::MouseButtonPress, grab);
    sendMouse(view, QEvent::MouseMove, (grab + drop) / 2);
    sendMouse(view, QEvent::MouseMove, drop);
    sendMouse(view, QEvent::MouseButtonRelease, drop);
    // The grab was 5 mm right of the centre and 2 mm above it, and that offset has to survive the
    // drag: dropping at 135, 168 puts the centre at 130, 170. A view that jumped to the pointer
    // would miss by those amounts. The tolerance covers rounding to a tenth of a millimetre, at
    // most 0.05.
    QVERIFY(std::abs(x->value() - 130) <= 0.051);
    QVERIFY(std::abs(y->value() - 170) <= 0.051);
    QCOMPARE(view->centreMm(), QPointF(x->value(), y->value()));

    const QString out = folder_.filePath(QStringLiteral("dragged.pdf"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));
    const QRectF ink = redInkMm(renderedPage(out, 1, folder_.path()));
    QVERIFY(!ink.isEmpty());
    // Measured against the fields and not against 130 and 170, because the copy has to match the
    // numbers the user sees.
    QVERIFY2(std::abs(ink.center().x() - x->value()) <= 0.5, qPrintable(QString::number(ink.center().x())));
    QVERIFY2(std::abs(ink.center().y() - y->value()) <= 0.5, qPrintable(QString::number(ink.center().y())));
}

void TestStampDialog::crossPageSealOnEveryPage()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    // The choices are selected by index, so the order of the entries in the dialog's list is part
    // of what these tests depend on.
    field<QComboBox>(dialog, "choice")->setCurrentIndex(3); // 骑缝章
    field<QDoubleSpinBox>(dialog, "straddleY")->setValue(200);
    const QString out = folder_.filePath(QStringLiteral("straddle.pdf"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));

    double widths = 0;
    for (int page = 1; page <= 2; ++page) {
        const QRectF ink = redInkMm(renderedPage(out, page, folder_.path()));
        QVERIFY2(!ink.isEmpty(), qPrintable(QString::number(page)));
        // The strip has to reach the right edge of the page: at least 210 - 0.5 = 209.5 mm from
        // the left.
        QVERIFY2(ink.right() >= kA4WidthMm - 0.5, qPrintable(QString::number(ink.right())));
        QVERIFY2(std::abs(ink.center().y() - 200) <= 0.5, qPrintable(QString::number(ink.center().y())));
        // Each page shows just its strip of the seal, so only the sum can be compared with a whole
        // one: two strips of 20 mm make 40.
        widths += ink.width();
    }
    // Two halves of one seal 40 mm or more across.
    QVERIFY2(widths >= 38 && widths <= 46, qPrintable(QString::number(widths)));
    QVERIFY(kA4HeightMm > 200);
}

// The last column is a part of the message expected, not all of it. The file gone.pdf is never
// made.
void TestStampDialog::refusedDocument_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("told");
    QTest::newRow("encrypted, no password")
        << QStringLiteral("locked.pdf") << QString() << QStringLiteral("请在“密码”一栏填写");
    QTest::newRow("encrypted, wrong password")
        << QStringLiteral("locked.pdf") << QStringLiteral("wrong") << QStringLiteral("密码不对");
    QTest::newRow("not a PDF") << QStringLiteral("notes.pdf") << QString() << QStringLiteral("不是 PDF 文件或已损坏");
    QTest::newRow("missing") << QStringLiteral("gone.pdf") << QString() << QStringLiteral("无法读取文档");
}

void TestStampDialog::refusedDocument()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(QString, told);
    StampDialog dialog(officialSeal());
    // Filled in before opening, since openDocument is what has to try the password.
    field<QLineEdit>(dialog, "password")->setText(password);
    QVERIFY(!dialog.openDocument(folder_.filePath(file)));
    QVERIFY2(dialog.errorText().contains(told), qPrintable(dialog.errorText()));
    // The message also has to say which document was refused.
    QVERIFY(dialog.errorText().contains(file));

    // With no document open, a save must fail with a message and create nothing. The rows can
    // share this name because none of them may leave a file there.
    const QString out = folder_.filePath(QStringLiteral("locked-out.pdf"));
    QVERIFY(!dialog.saveTo(out));
    QVERIFY(!dialog.errorText().isEmpty());
    QVERIFY(!QFile::exists(out));
}

void TestStampDialog::encryptedWithItsPassword()
{
    StampDialog dialog(officialSeal());
    // The opening password that initTestCase gave to the locked copy.
    field<QLineEdit>(dialog, "password")->setText(QStringLiteral("secret"));
    QVERIFY2(dialog.openDocument(locked_), qPrintable(dialog.errorText()));
    field<QDoubleSpinBox>(dialog, "x")->setValue(70);
    field<QDoubleSpinBox>(dialog, "y")->setValue(90);
    const QString out = folder_.filePath(QStringLiteral("unlocked-stamped.pdf"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));
    QVERIFY(QFile::exists(out));
}

void TestStampDialog::refusedPageList()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    field<QComboBox>(dialog, "choice")->setCurrentIndex(2); // 指定页
    // The document has two pages, so page 1 exists and page 5 does not. One bad number refuses the
    // whole list: no copy with just page 1 stamped may appear, and the message has to name the 5.
    field<QLineEdit>(dialog, "pages")->setText(QStringLiteral("1,5"));
    const QString out = folder_.filePath(QStringLiteral("page-five.pdf"));
    QVERIFY(!dialog.saveTo(out));
    QVERIFY2(dialog.errorText().contains(QLatin1Char('5')), qPrintable(dialog.errorText()));
    QVERIFY(!QFile::exists(out));
}

void TestStampDialog::signedCopy()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    field<QDoubleSpinBox>(dialog, "x")->setValue(140);
    field<QDoubleSpinBox>(dialog, "y")->setValue(240);
    // Checking the group is what makes the save sign the copy; the fields after it say with which
    // key.
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    field<QLineEdit>(dialog, "certificate")->setText(certificate_);
    field<QLineEdit>(dialog, "certificatePassword")->setText(QStringLiteral("pw-self"));
    field<QLineEdit>(dialog, "reason")->setText(QStringLiteral("合同盖章"));
    const QString out = folder_.filePath(QStringLiteral("signed.pdf"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));

    // Read by a program other than the one that signed, so a mistake shared by the project's own
    // signing and checking would still show.
    const Run check = run(QStringLiteral(PDFSIG), { out });
    QVERIFY2(check.out.contains("Signature is Valid"), check.out.constData());
    QVERIFY2(check.out.contains("Common Name: 张三"), check.out.constData());
    // pdfsig prints this when the signature covers the whole file. The seal is therefore inside
    // what was signed and was not added afterwards.
    QVERIFY2(check.out.contains("Total document signed"), check.out.constData());
    const QRectF ink = redInkMm(renderedPage(out, 1, folder_.path()));
    // No separate test for missing ink is needed: an empty rectangle has its centre at 0, 0 and
    // fails here.
    QVERIFY(std::abs(ink.center().x() - 140) <= 0.5);
    QVERIFY(std::abs(ink.center().y() - 240) <= 0.5);

    // Opened again, the signed copy tells who signed it and that it holds:
    // no time-stamp, so the basic level.
    StampDialog again(officialSeal());
    QVERIFY2(again.openDocument(out), qPrintable(again.errorText()));
    const QString text = again.verificationText();
    QVERIFY2(text.contains(QStringLiteral("张三")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("事由：合同盖章")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("级别：B-B")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("结论：每个签名都有效")), qPrintable(text));
}

void TestStampDialog::refusedCertificatePassword()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    field<QLineEdit>(dialog, "certificate")->setText(certificate_);
    field<QLineEdit>(dialog, "certificatePassword")->setText(QStringLiteral("pw-wrong"));
    const QString out = folder_.filePath(QStringLiteral("not-signed.pdf"));
    QVERIFY(!dialog.saveTo(out));
    QVERIFY2(dialog.errorText().startsWith(QStringLiteral("无法签名：")), qPrintable(dialog.errorText()));
    // When signing fails, no stamped but unsigned copy may be left under the name the user chose.
    QVERIFY(!QFile::exists(out));
    // The password is in no message.
    QVERIFY(!dialog.errorText().contains(QStringLiteral("pw-wrong")));
}

void TestStampDialog::signingArguments_data()
{
    const QString module = QStringLiteral("/opt/ukey/libukey-pkcs11.so");
    const QString url = QStringLiteral("http://127.0.0.1:8318/tsa");
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("certify");
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<bool>("ltv");
    QTest::addColumn<QString>("reason");
    // The whole list is compared, so the order counts as well: the key options first, then
    // --certify, --timestamp, --ltv and --reason. The last row has them all.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("p12") << false << false << QString() << false << QString()
                         << QStringList { "--sign", "/home/张三/证书.p12" };
    QTest::newRow("p12, reason") << false << false << QString() << false << QStringLiteral("同意")
                                 << QStringList { "--sign", "/home/张三/证书.p12", "--reason", "同意" };
    QTest::newRow("token") << true << false << QString() << false << QString()
                           << QStringList { "--pkcs11", module, "--token", "UKey 1", "--key", "签名密钥" };
    QTest::newRow("p12, certify") << false << true << QString() << false << QString()
                                  << QStringList { "--sign", "/home/张三/证书.p12", "--certify" };
    QTest::newRow("token, timestamp") << true << false << url << false << QString()
                                      << QStringList { "--pkcs11", module, "--token", "UKey 1", "--key", "签名密钥",
                                             "--timestamp", url };
    QTest::newRow("p12, timestamp, ltv") << false << false << url << true << QString()
                                         << QStringList { "--sign", "/home/张三/证书.p12", "--timestamp", url,
                                                "--ltv" };
    // chopmark-render refuses --ltv alone; the box left ticked is not sent.
    QTest::newRow("ltv without timestamp")
        << false << false << QString() << true << QString() << QStringList { "--sign", "/home/张三/证书.p12" };
    QTest::newRow("token, everything") << true << true << url << true << QStringLiteral("同意")
                                       << QStringList { "--pkcs11", module, "--token", "UKey 1", "--key", "签名密钥",
                                              "--certify", "--timestamp", url, "--ltv", "--reason", "同意" };
}

void TestStampDialog::signingArguments()
{
    QFETCH(bool, token);
    QFETCH(bool, certify);
    QFETCH(QString, timestamp);
    QFETCH(bool, ltv);
    QFETCH(QString, reason);
    QFETCH(QStringList, expected);
    SigningChoice signing;
    // The paths and labels filled in below need not exist, as signingArguments only builds the
    // list.
    signing.source = token ? KeySource::Token : KeySource::CertificateFile;
    // Both kinds of key filled in: only the chosen one may be used.
    signing.certificateFile = QStringLiteral("/home/张三/证书.p12");
    signing.certificatePassword = "pw-4410";
    signing.pkcs11Module = QStringLiteral("/opt/ukey/libukey-pkcs11.so");
    signing.tokenLabel = QStringLiteral("UKey 1");
    signing.keyLabel = QStringLiteral("签名密钥");
    signing.pin = "731946";
    signing.certify = certify;
    signing.timestampUrl = timestamp;
    signing.ltv = ltv;
    signing.reason = reason;
    const QStringList arguments = designer::signingArguments(signing);
    QCOMPARE(arguments, expected);
    // A command line can be read by other processes, so neither the password nor the PIN may be
    // part of any argument. choiceReachesHelper shows the way they take instead.
    for (const QString& argument : arguments) {
        QVERIFY2(!argument.contains(QLatin1String("731946")), qPrintable(argument));
        QVERIFY2(!argument.contains(QLatin1String("pw-4410")), qPrintable(argument));
    }
}

void TestStampDialog::choiceReachesHelper_data()
{
    // The rows may use certificate_ and folder_, because Qt Test calls this after initTestCase has
    // filled them.
    QTest::addColumn<bool>("token");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QStringList>("expected");
    const QString url = QStringLiteral("https://127.0.0.1:8319/tsa");
    QTest::newRow("certificate file") << false << QStringLiteral("证书密码 pw")
                                      << QStringList { "--sign", certificate_, "--certify", "--timestamp", url,
                                             "--ltv" };
    QTest::newRow("USB token") << true << QStringLiteral("246810")
                               << QStringList { "--pkcs11", folder_.filePath(QStringLiteral("libukey.so")), "--token",
                                      "UKey", "--key", "张三的签名密钥", "--certify", "--timestamp", url, "--ltv" };
}

// The dialog's fields as the program that signs is called with them; the
// password or PIN only in an owner-only file, gone afterwards.
void TestStampDialog::choiceReachesHelper()
{
    QFETCH(bool, token);
    QFETCH(QString, secret);
    QFETCH(QStringList, expected);
    const QByteArray path = qgetenv("PATH");
    // Put in front, so that a search of PATH finds the recording script before an installed
    // chopmark-render.
    qputenv("PATH", QFile::encodeName(fakeHelper_) + ':' + path);
    // Failed checks return from the middle of the test, so the old PATH is put back by a guard and
    // not by a last line. Otherwise the tests that really sign would run the script.
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    field<QComboBox>(dialog, "keySource")->setCurrentIndex(token ? 1 : 0);
    field<QLineEdit>(dialog, "certificate")->setText(certificate_);
    field<QLineEdit>(dialog, "pkcs11Module")->setText(folder_.filePath(QStringLiteral("libukey.so")));
    field<QLineEdit>(dialog, "token")->setText(QStringLiteral("UKey"));
    field<QLineEdit>(dialog, "keyLabel")->setText(QStringLiteral("张三的签名密钥"));
    // Each secret in the field of the other key too: only the chosen one goes.
    field<QLineEdit>(dialog, token ? "pin" : "certificatePassword")->setText(secret);
    field<QLineEdit>(dialog, token ? "certificatePassword" : "pin")->setText(QStringLiteral("other-secret"));
    field<QCheckBox>(dialog, "certify")->setChecked(true);
    // The spaces around the address are deliberate: the expected arguments have it without them.
    field<QLineEdit>(dialog, "timestamp")->setText(QStringLiteral(" https://127.0.0.1:8319/tsa "));
    field<QCheckBox>(dialog, "ltv")->setChecked(true);
    const QString out = folder_.filePath(QStringLiteral("fake-signed.pdf"));
    // The script exits with 1, so the save has to fail. The test is about how the script was
    // called and what the dialog makes of its message.
    QVERIFY(!dialog.saveTo(out));
    // What it said, without its name before it.
    QCOMPARE(dialog.errorText(), QStringLiteral("无法签名：令牌“UKey”不存在"));
    QVERIFY(!QFile::exists(out));

    const QString record = folder_.filePath(QStringLiteral("fake-call"));
    // The script ends each argument with a line break, and SkipEmptyParts drops the empty piece
    // after the last one.
    const QStringList arguments
        = readText(record + QStringLiteral(".args")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Only these options have to stand together and in order; the call also carries others, such
    // as --stamp.
    QVERIFY2(sequenceAt(arguments, expected) >= 0, qPrintable(arguments.join(QLatin1Char(' '))));
    QVERIFY(sequenceAt(arguments, { QStringLiteral("--stamp") }) >= 0);
    // Both kinds of key are filled in, and exactly one may be passed on.
    QCOMPARE(arguments.count(QStringLiteral("--sign")) + arguments.count(QStringLiteral("--pkcs11")), 1);
    // The secret is expected in the file with a line break after it.
    QCOMPARE(readText(record + QStringLiteral(".secret")), secret + QLatin1Char('\n'));
    // 600 is read and write for the owner and nothing for others. stat ends its output with a line
    // break, hence trimmed.
    QCOMPARE(readText(record + QStringLiteral(".mode")).trimmed(), QStringLiteral("600"));
    for (const QString& argument : arguments) {
        QVERIFY2(!argument.contains(secret), qPrintable(argument));
        QVERIFY2(!argument.contains(QLatin1String("other-secret")), qPrintable(argument));
    }
    QVERIFY(!dialog.errorText().contains(secret));
    const QString secretFile = readText(record + QStringLiteral(".path"));
    // Checked first, since an empty path would count as a file that does not exist and the next
    // check would prove nothing.
    QVERIFY(!secretFile.isEmpty());
    QVERIFY2(!QFile::exists(secretFile), qPrintable(secretFile));
}

void TestStampDialog::ltvOnlyWithTimestamp()
{
    StampDialog dialog(officialSeal());
    auto* sign = field<QGroupBox>(dialog, "sign");
    auto* timestamp = field<QLineEdit>(dialog, "timestamp");
    auto* ltv = field<QCheckBox>(dialog, "ltv");
    sign->setChecked(true);
    // The group is on but there is no time-stamp address yet, so the box has to be off.
    QVERIFY(!ltv->isEnabled());
    timestamp->setText(QStringLiteral("http://127.0.0.1:8318/tsa"));
    QVERIFY(ltv->isEnabled());
    ltv->setChecked(true);
    // An address of nothing but spaces counts as none. The box was ticked just before and is now
    // disabled, the state for which signingArguments has a row of its own.
    timestamp->setText(QStringLiteral("   "));
    QVERIFY(!ltv->isEnabled());
    timestamp->setText(QStringLiteral("http://127.0.0.1:8318/tsa"));
    // The group off turns it off with the rest, and back on as it was.
    sign->setChecked(false);
    QVERIFY(!ltv->isEnabled());
    sign->setChecked(true);
    QVERIFY(ltv->isEnabled());
    // Now the address is emptied before the group goes off and on. Switching a QGroupBox on
    // enables its children, and that must not bring back a box that has no address to go with it.
    timestamp->clear();
    sign->setChecked(false);
    sign->setChecked(true);
    QVERIFY(!ltv->isEnabled());

    // The PIN is not shown, and the module most tokens use is offered where it is.
    QCOMPARE(field<QLineEdit>(dialog, "pin")->echoMode(), QLineEdit::Password);
    const QString openSc = QStringLiteral("/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so");
    // What is expected depends on the machine: the path where the file exists, an empty field
    // where it does not.
    QCOMPARE(field<QLineEdit>(dialog, "pkcs11Module")->text(), QFile::exists(openSc) ? openSc : QString());
}

void TestStampDialog::refusedSigningChoice_data()
{
    // Each row spoils one field and leaves the others usable, so the part of the message in the
    // last column has to be about that field. A label of one space counts as missing, and an
    // address needs both a web scheme and a host.
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("tokenLabel");
    QTest::addColumn<QString>("keyLabel");
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<QString>("told");
    QTest::newRow("no module") << QString() << "UKey"
                               << "签名" << QString() << "PKCS#11 模块";
    QTest::newRow("no token label") << "/opt/ukey.so" << QString() << "签名" << QString() << "令牌）的标签";
    QTest::newRow("no key label") << "/opt/ukey.so"
                                  << "UKey"
                                  << " " << QString() << "私钥的标签";
    QTest::newRow("time-stamp by file") << "/opt/ukey.so"
                                        << "UKey"
                                        << "签名"
                                        << "file:///etc/passwd"
                                        << "时间戳服务的网址";
    QTest::newRow("time-stamp without host") << "/opt/ukey.so"
                                             << "UKey"
                                             << "签名"
                                             << "http://"
                                             << "时间戳服务的网址";
}

void TestStampDialog::refusedSigningChoice()
{
    QFETCH(QString, module);
    QFETCH(QString, tokenLabel);
    QFETCH(QString, keyLabel);
    QFETCH(QString, timestamp);
    QFETCH(QString, told);
    // Refused before anything runs: a program that would sign is not found.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(fakeHelper_) + ':' + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    // Earlier tests may have left a record. With it removed, a record at the end can only come
    // from this row.
    QFile::remove(folder_.filePath(QStringLiteral("fake-call.args")));

    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    field<QComboBox>(dialog, "keySource")->setCurrentIndex(1);
    field<QLineEdit>(dialog, "pkcs11Module")->setText(module);
    field<QLineEdit>(dialog, "token")->setText(tokenLabel);
    field<QLineEdit>(dialog, "keyLabel")->setText(keyLabel);
    field<QLineEdit>(dialog, "timestamp")->setText(timestamp);
    const QString out = folder_.filePath(QStringLiteral("refused-token.pdf"));
    QVERIFY(!dialog.saveTo(out));
    QVERIFY2(dialog.errorText().contains(told), qPrintable(dialog.errorText()));
    QVERIFY(!QFile::exists(out));
    // The script creates this file as soon as it starts, so its absence shows that the choice was
    // refused without starting it.
    QVERIFY(!QFile::exists(folder_.filePath(QStringLiteral("fake-call.args"))));
}

// A signed document signed again: the new signature goes in a revision of
// its own and the first still holds, as another program reads them too.
void TestStampDialog::secondSignatureKeepsFirst()
{
    StampDialog first(officialSeal());
    QVERIFY2(first.openDocument(document_), qPrintable(first.errorText()));
    // The dialog is never shown, so isVisible would be false for all its children. isVisibleTo
    // tells whether the label would appear if the dialog did.
    QVERIFY(!field<QLabel>(first, "revisionNote")->isVisibleTo(&first));
    field<QGroupBox>(first, "sign")->setChecked(true);
    field<QLineEdit>(first, "certificate")->setText(certificate_);
    field<QLineEdit>(first, "certificatePassword")->setText(QStringLiteral("pw-self"));
    const QString once = folder_.filePath(QStringLiteral("signed-once.pdf"));
    QVERIFY2(first.saveTo(once), qPrintable(first.errorText()));
    // The copy's signature is shown once saved.
    QVERIFY2(first.verificationText().contains(QStringLiteral("张三")), qPrintable(first.verificationText()));

    StampDialog second(officialSeal());
    QVERIFY2(second.openDocument(once), qPrintable(second.errorText()));
    QVERIFY2(second.verificationText().contains(QStringLiteral("张三")), qPrintable(second.verificationText()));
    QVERIFY(!second.verificationText().contains(QStringLiteral("李四")));
    auto* note = field<QLabel>(second, "revisionNote");
    QVERIFY(note->isVisibleTo(&second));
    QVERIFY2(note->text().contains(QStringLiteral("新的修订版")), qPrintable(note->text()));
    QVERIFY2(note->text().contains(QStringLiteral("原有的签名")), qPrintable(note->text()));
    // On the other page than the first seal, so that the checks at the end can find each seal by
    // itself.
    field<QSpinBox>(second, "page")->setValue(2);
    field<QGroupBox>(second, "sign")->setChecked(true);
    // The note follows the choice to sign: ticking the group, before any field is filled in,
    // already adds the new signature to its text.
    QVERIFY2(note->text().contains(QStringLiteral("新的签名")), qPrintable(note->text()));
    field<QLineEdit>(second, "certificate")->setText(secondCertificate_);
    field<QLineEdit>(second, "certificatePassword")->setText(QStringLiteral("pw-second"));
    const QString twice = folder_.filePath(QStringLiteral("signed-twice.pdf"));
    QVERIFY2(second.saveTo(twice), qPrintable(second.errorText()));

    const QString text = second.verificationText();
    QVERIFY2(text.contains(QStringLiteral("签名人：张三")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("签名人：李四")), qPrintable(text));
    // The signatures are listed in the order they were made.
    QVERIFY2(text.indexOf(QStringLiteral("张三")) < text.indexOf(QStringLiteral("李四")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("结论：每个签名都有效")), qPrintable(text));
    // The first signed bytes are the start of the second copy, unchanged.
    QFile onceFile(once);
    QFile twiceFile(twice);
    QVERIFY(onceFile.open(QIODevice::ReadOnly) && twiceFile.open(QIODevice::ReadOnly));
    const QByteArray onceBytes = onceFile.readAll();
    // The second save may only append. A rewritten file would break the first signature, which
    // covers exactly these bytes.
    QVERIFY(twiceFile.readAll().startsWith(onceBytes));

    const Run check = run(QStringLiteral(PDFSIG), { twice });
    // Both signatures have to hold, not just the newer one.
    QCOMPARE(check.out.count("Signature is Valid"), 2);
    QVERIFY2(check.out.contains("Common Name: 张三"), check.out.constData());
    QVERIFY2(check.out.contains("Common Name: 李四"), check.out.constData());
    // Both seals on their pages: the first on page 1, the second on page 2.
    QVERIFY(!redInkMm(renderedPage(twice, 1, folder_.path())).isEmpty());
    QVERIFY(!redInkMm(renderedPage(twice, 2, folder_.path())).isEmpty());
}

void TestStampDialog::tokenSignedCopy_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("signs");
    // This has to match the user PIN that makeToken sets, and the next row must differ from it.
    QTest::newRow("right PIN") << QStringLiteral("123456") << true;
    QTest::newRow("wrong PIN") << QStringLiteral("999999") << false;
}

// Signed with the key on a token, through the module a user would choose.
void TestStampDialog::tokenSignedCopy()
{
    QFETCH(QString, pin);
    QFETCH(bool, signs);
    if (!tokenProblem_.isEmpty())
        QSKIP(qPrintable(tokenProblem_));
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    field<QComboBox>(dialog, "keySource")->setCurrentIndex(1);
    // The module finds the test's token through SOFTHSM2_CONF, which makeToken left in the
    // environment.
    field<QLineEdit>(dialog, "pkcs11Module")->setText(kSoftHsmModule);
    field<QLineEdit>(dialog, "token")->setText(QStringLiteral("UKey"));
    field<QLineEdit>(dialog, "keyLabel")->setText(QStringLiteral("签名密钥"));
    field<QLineEdit>(dialog, "pin")->setText(pin);
    field<QLineEdit>(dialog, "reason")->setText(QStringLiteral("令牌签名"));
    const QString out = folder_.filePath(QStringLiteral("token-%1.pdf").arg(QTest::currentDataTag()));
    // One comparison for both rows: the right PIN has to give a copy, the wrong one a failure.
    QCOMPARE(dialog.saveTo(out), signs);
    if (!signs) {
        QVERIFY2(dialog.errorText().startsWith(QStringLiteral("无法签名：")), qPrintable(dialog.errorText()));
        // The PIN typed must not be repeated in the message.
        QVERIFY(!dialog.errorText().contains(pin));
        QVERIFY(!QFile::exists(out));
        return;
    }
    const Run check = run(QStringLiteral(PDFSIG), { out });
    QVERIFY2(check.out.contains("Signature is Valid"), check.out.constData());
    QVERIFY2(check.out.contains("Common Name: 张三"), check.out.constData());
    QVERIFY2(dialog.verificationText().contains(QStringLiteral("签名人：张三")), qPrintable(dialog.verificationText()));
    QVERIFY2(
        dialog.verificationText().contains(QStringLiteral("事由：令牌签名")), qPrintable(dialog.verificationText()));
}

void TestStampDialog::sealOnFoundText_data()
{
    // shownPage is the page the search starts from, presses how often it is started with the same
    // text, and foundPage where the last press has to end.
    QTest::addColumn<int>("shownPage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("presses");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<int>("foundPage");
    const QString lessee = QStringLiteral("Lessee signature");
    QTest::newRow("on the shown page") << 1 << lessee << 1 << false << 1;
    QTest::newRow("on the shown page, by Enter") << 1 << lessee << 1 << true << 1;
    QTest::newRow("on a later page only") << 1 << QStringLiteral("Witness") << 1 << false << 2;
    QTest::newRow("from the shown page on") << 2 << lessee << 1 << true << 3;
    // The phrase is on pages 1 and 3. Starting on page 1, the first press finds page 1, the second
    // page 3, and the third goes round to page 1 again, as the next row expects.
    QTest::newRow("pressed again: the next one") << 1 << lessee << 2 << false << 3;
    QTest::newRow("after the last: the first") << 1 << lessee << 3 << true << 1;
    QTest::newRow("Chinese") << 1 << QStringLiteral("甲方（盖章）") << 1 << true << 3;
}

// 查找文字 puts the seal's centre on the centre of the text as it was drawn,
// and shows the page it is on; the stamped copy has the seal there.
void TestStampDialog::sealOnFoundText()
{
    QFETCH(int, shownPage);
    QFETCH(QString, text);
    QFETCH(int, presses);
    QFETCH(bool, byEnter);
    QFETCH(int, foundPage);
    const QRectF box = drawnBox(foundPage, text);
    // Makes sure the row names a phrase that was really drawn on that page; otherwise there would
    // be nothing to compare with.
    QVERIFY(!box.isEmpty());

    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(findDocument_), qPrintable(dialog.errorText()));
    auto* page = field<QSpinBox>(dialog, "page");
    page->setValue(shownPage);
    auto* find = field<QLineEdit>(dialog, "findText");
    find->setText(text);
    for (int press = 0; press < presses; ++press) {
        if (byEnter)
            QTest::keyClick(find, Qt::Key_Return);
        else
            field<QPushButton>(dialog, "find")->click();
    }
    QVERIFY2(dialog.errorText().isEmpty(), qPrintable(dialog.errorText()));
    QCOMPARE(page->value(), foundPage);
    // The field counts pages from 1 and the view from 0, so page 3 in the field is page 2 in the
    // view.
    QCOMPARE(dialog.pageView()->page(), foundPage - 1);
    const QPointF centre(field<QDoubleSpinBox>(dialog, "x")->value(), field<QDoubleSpinBox>(dialog, "y")->value());
    QCOMPARE(dialog.pageView()->centreMm(), centre);
    // The target is the middle of the text's box, not the baseline it was drawn from: half the
    // advance to the right, and above the baseline because the ascent is larger than the descent.
    // The half millimetre leaves room for the dialog measuring the text in its own way.
    QVERIFY2(std::abs(centre.x() - box.center().x()) <= 0.5 && std::abs(centre.y() - box.center().y()) <= 0.5,
        qPrintable(QStringLiteral("%1,%2 for %3,%4")
                       .arg(centre.x())
                       .arg(centre.y())
                       .arg(box.center().x())
                       .arg(box.center().y())));
    QVERIFY2(field<QLabel>(dialog, "findResult")->text().contains(QStringLiteral("第 %1 页").arg(foundPage)),
        qPrintable(field<QLabel>(dialog, "findResult")->text()));

    const QString out = folder_.filePath(QStringLiteral("found-%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));
    const QRectF ink = redInkMm(renderedPage(out, foundPage, folder_.path()));
    QVERIFY(!ink.isEmpty());
    QVERIFY2(std::abs(ink.center().x() - box.center().x()) <= 0.5, qPrintable(QString::number(ink.center().x())));
    QVERIFY2(std::abs(ink.center().y() - box.center().y()) <= 0.5, qPrintable(QString::number(ink.center().y())));
    // The seal belongs on the match that was found and on no other page, even where the same
    // phrase occurs there too.
    for (int other = 1; other <= 3; ++other) {
        if (other != foundPage)
            QVERIFY2(redInkMm(renderedPage(out, other, folder_.path())).isEmpty(), qPrintable(QString::number(other)));
    }
}

void TestStampDialog::textNotFound()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(findDocument_), qPrintable(dialog.errorText()));
    auto* page = field<QSpinBox>(dialog, "page");
    page->setValue(2);
    auto* x = field<QDoubleSpinBox>(dialog, "x");
    auto* y = field<QDoubleSpinBox>(dialog, "y");
    x->setValue(70);
    y->setValue(90);
    auto* find = field<QLineEdit>(dialog, "findText");
    // A phrase the document does not have, though it differs from the one on page 3 by a single
    // character: a partial match must not count.
    find->setText(QStringLiteral("乙方（盖章）"));
    QTest::keyClick(find, Qt::Key_Return);
    QVERIFY2(dialog.errorText().contains(QStringLiteral("找不到")), qPrintable(dialog.errorText()));
    QVERIFY2(dialog.errorText().contains(QStringLiteral("乙方（盖章）")), qPrintable(dialog.errorText()));
    // No result of a search may be shown beside the message that there is none.
    QVERIFY(field<QLabel>(dialog, "findResult")->text().isEmpty());
    // Nothing moved.
    QCOMPARE(page->value(), 2);
    QCOMPARE(x->value(), 70.0);
    QCOMPARE(y->value(), 90.0);
    QCOMPARE(dialog.pageView()->centreMm(), QPointF(70, 90));

    // Found after all, the message goes.
    find->setText(QStringLiteral("Witness"));
    QTest::keyClick(find, Qt::Key_Return);
    QVERIFY2(dialog.errorText().isEmpty(), qPrintable(dialog.errorText()));
}

void TestStampDialog::severalSeals_data()
{
    QTest::addColumn<int>("secondPage");
    QTest::newRow("both on page 1") << 1;
    QTest::newRow("the second on page 2") << 2;
}

// Two designs placed one after the other, each keeping its place while the
// other is placed, stamped in one save: red ink at both places, each the
// size of its own design.
void TestStampDialog::severalSeals()
{
    QFETCH(int, secondPage);
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    auto* page = field<QSpinBox>(dialog, "page");
    auto* x = field<QDoubleSpinBox>(dialog, "x");
    auto* y = field<QDoubleSpinBox>(dialog, "y");
    auto* list = field<QListWidget>(dialog, "seals");
    // The design given to the constructor is the first entry, before any file is added.
    QCOMPARE(list->count(), 1);
    x->setValue(60);
    y->setValue(80);

    QVERIFY2(dialog.addSealFile(invoiceSeal_), qPrintable(dialog.errorText()));
    QCOMPARE(dialog.sealCount(), 2);
    QCOMPARE(list->count(), 2);
    // The added seal becomes the current one, so the page, x and y fields from here on place it
    // and leave the first seal alone.
    QCOMPARE(list->currentRow(), 1);
    QVERIFY2(list->item(1)->text().contains(QStringLiteral("发票专用章")), qPrintable(list->item(1)->text()));
    page->setValue(secondPage);
    // Dragged into place, as the first one can be.
    designer::PdfPageView* view = dialog.pageView();
    // Grabbed at its centre this time, so the point of the drop is the new centre.
    const QPointF grab = view->widgetPoint(view->centreMm());
    const QPointF drop = view->widgetPoint(QPointF(150, 220));
    sendMouse(view, QEvent::MouseButtonPress, grab);
    sendMouse(view, QEvent::MouseMove, (grab + drop) / 2);
    sendMouse(view, QEvent::MouseMove, drop);
    sendMouse(view, QEvent::MouseButtonRelease, drop);
    // Kept as the fields show it, since the later comparisons must use the rounded place and not
    // 150, 220.
    const QPointF second(x->value(), y->value());
    QVERIFY2(std::abs(second.x() - 150) <= 0.051 && std::abs(second.y() - 220) <= 0.051,
        qPrintable(QStringLiteral("%1,%2").arg(second.x()).arg(second.y())));

    // Back to the first: where it was left, on its page.
    list->setCurrentRow(0);
    QCOMPARE(page->value(), 1);
    QCOMPARE(QPointF(x->value(), y->value()), QPointF(60, 80));
    QCOMPARE(view->centreMm(), QPointF(60, 80));
    list->setCurrentRow(1);
    QCOMPARE(page->value(), secondPage);
    QCOMPARE(QPointF(x->value(), y->value()), second);

    const QString out = folder_.filePath(QStringLiteral("two-seals-%1.pdf").arg(secondPage));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));
    const QImage first = renderedPage(out, 1, folder_.path());
    // A window of 60 by 60 mm around each place, from 30, 50 and from 120, 190. They do not
    // overlap, so each seal is measured without the red of the other even when both are on page 1.
    const QRectF official = redInkMm(first, QRectF(30, 50, 60, 60));
    QVERIFY(!official.isEmpty());
    QVERIFY2(std::abs(official.center().x() - 60) <= 0.5 && std::abs(official.center().y() - 80) <= 0.5,
        qPrintable(QStringLiteral("%1,%2").arg(official.center().x()).arg(official.center().y())));
    QVERIFY2(official.width() >= 38 && official.width() <= 46, qPrintable(QString::number(official.width())));
    // When both are on page 1 the picture at hand is used again and the page is not rendered
    // twice.
    const QImage onSecond = secondPage == 1 ? first : renderedPage(out, secondPage, folder_.path());
    const QRectF invoice = redInkMm(onSecond, QRectF(120, 190, 60, 60));
    QVERIFY(!invoice.isEmpty());
    QVERIFY2(std::abs(invoice.center().x() - second.x()) <= 0.5 && std::abs(invoice.center().y() - second.y()) <= 0.5,
        qPrintable(QStringLiteral("%1,%2").arg(invoice.center().x()).arg(invoice.center().y())));
    // The oval of its own design, 40 by 30 mm, not the round one.
    QVERIFY2(std::abs(invoice.width() - 40) <= 1.5, qPrintable(QString::number(invoice.width())));
    QVERIFY2(std::abs(invoice.height() - 30) <= 1.5, qPrintable(QString::number(invoice.height())));
    // Nothing anywhere else.
    if (secondPage != 1)
        QVERIFY(redInkMm(first, QRectF(120, 190, 60, 60)).isEmpty());
    else
        QVERIFY(redInkMm(renderedPage(out, 2, folder_.path())).isEmpty());

    // Removed, it is not stamped.
    field<QPushButton>(dialog, "removeSeal")->click();
    QCOMPARE(dialog.sealCount(), 1);
    QCOMPARE(QPointF(x->value(), y->value()), QPointF(60, 80));
    const QString alone = folder_.filePath(QStringLiteral("removed-%1.pdf").arg(secondPage));
    QVERIFY2(dialog.saveTo(alone), qPrintable(dialog.errorText()));
    // Only the removed seal's window is searched; the first seal may still be on the page.
    QVERIFY(redInkMm(renderedPage(alone, secondPage, folder_.path()), QRectF(120, 190, 60, 60)).isEmpty());
}

// Signed with two seals: the signature holds over a document with both.
// Stamped again with two more seals, the signed bytes stay as they were,
// and so does the signature.
void TestStampDialog::severalSealsSigned()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    // Order matters here: the fields place whichever seal is current, so the first has to be
    // placed before addSealFile makes the second one current.
    field<QDoubleSpinBox>(dialog, "x")->setValue(140);
    field<QDoubleSpinBox>(dialog, "y")->setValue(240);
    QVERIFY2(dialog.addSealFile(invoiceSeal_), qPrintable(dialog.errorText()));
    field<QDoubleSpinBox>(dialog, "x")->setValue(50);
    field<QDoubleSpinBox>(dialog, "y")->setValue(60);
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    field<QLineEdit>(dialog, "certificate")->setText(certificate_);
    field<QLineEdit>(dialog, "certificatePassword")->setText(QStringLiteral("pw-self"));
    const QString out = folder_.filePath(QStringLiteral("two-seals-signed.pdf"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));

    const Run check = run(QStringLiteral(PDFSIG), { out });
    // Two seals but one signature: stamping both must not sign twice.
    QCOMPARE(check.out.count("Signature is Valid"), 1);
    QVERIFY2(check.out.contains("Total document signed"), check.out.constData());
    const QImage page = renderedPage(out, 1, folder_.path());
    // The windows are centred on the two places, 140, 240 and 50, 60, and do not overlap.
    const QRectF official = redInkMm(page, QRectF(110, 210, 60, 60));
    const QRectF invoice = redInkMm(page, QRectF(20, 30, 60, 60));
    QVERIFY(!official.isEmpty());
    QVERIFY(!invoice.isEmpty());
    QVERIFY2(std::abs(official.center().x() - 140) <= 0.5 && std::abs(official.center().y() - 240) <= 0.5,
        qPrintable(QStringLiteral("%1,%2").arg(official.center().x()).arg(official.center().y())));
    QVERIFY2(std::abs(invoice.center().x() - 50) <= 0.5 && std::abs(invoice.center().y() - 60) <= 0.5,
        qPrintable(QStringLiteral("%1,%2").arg(invoice.center().x()).arg(invoice.center().y())));

    // A new dialog with signing left off, so the second copy gains seals but no signature of its
    // own.
    StampDialog again(officialSeal());
    QVERIFY2(again.openDocument(out), qPrintable(again.errorText()));
    field<QSpinBox>(again, "page")->setValue(2);
    field<QDoubleSpinBox>(again, "x")->setValue(60);
    field<QDoubleSpinBox>(again, "y")->setValue(80);
    // The page is not set again after this: the added seal is expected on page 2 as well, the page
    // shown when it was added, and the last check looks for it there.
    QVERIFY2(again.addSealFile(invoiceSeal_), qPrintable(again.errorText()));
    field<QDoubleSpinBox>(again, "x")->setValue(150);
    field<QDoubleSpinBox>(again, "y")->setValue(220);
    const QString more = folder_.filePath(QStringLiteral("two-seals-more.pdf"));
    QVERIFY2(again.saveTo(more), qPrintable(again.errorText()));
    QFile signedFile(out);
    QFile moreFile(more);
    QVERIFY(signedFile.open(QIODevice::ReadOnly) && moreFile.open(QIODevice::ReadOnly));
    // The new seals may only be appended after the signed bytes; a change within them would break
    // the signature checked next.
    QVERIFY(moreFile.readAll().startsWith(signedFile.readAll()));
    const Run recheck = run(QStringLiteral(PDFSIG), { more });
    QCOMPARE(recheck.out.count("Signature is Valid"), 1);
    const QImage second = renderedPage(more, 2, folder_.path());
    QVERIFY(!redInkMm(second, QRectF(30, 50, 60, 60)).isEmpty());
    QVERIFY(!redInkMm(second, QRectF(120, 190, 60, 60)).isEmpty());
}

void TestStampDialog::refusedSealFile()
{
    const QString broken = folder_.filePath(QStringLiteral("坏的.seal.json"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This is well-formed JSON, so the refusal has to come from what it says and not from its
    // syntax.
    file.write("{ \"version\": 1, \"kind\": \"official\", \"colour\": \"#ff0000\" }");
    // Closed so that the dialog reads the complete text and not an empty file.
    file.close();
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    QVERIFY(!dialog.addSealFile(broken));
    QVERIFY2(dialog.errorText().contains(QStringLiteral("坏的.seal.json")), qPrintable(dialog.errorText()));
    QVERIFY(!dialog.addSealFile(folder_.filePath(QStringLiteral("gone.seal.json"))));
    // Neither the broken file nor the missing one may leave an entry behind, in the dialog's count
    // or in its list.
    QCOMPARE(dialog.sealCount(), 1);
    QCOMPARE(field<QListWidget>(dialog, "seals")->count(), 1);
    // With a single seal left there must be nothing to remove, so the dialog keeps at least one.
    QVERIFY(!field<QPushButton>(dialog, "removeSeal")->isEnabled());
}

// The .moc file is included after this because the class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_MAIN(TestStampDialog)
#include "tst_stamp_dialog.moc"
