/*
 * Drives StampDialog through its named child widgets on sample OFD packages, saves the result, and
 * checks it with a separate Python reader that reports pages, boxes in millimetres and a digest of
 * each entry. Expected boxes are worked out from the seal's size and the centre typed or dragged.
 * Temporary files made in initTestCase are shared by the tests, and one signed document is made on
 * first need and reused. To make that document the program starts itself again with an environment
 * variable set, and main then signs and exits instead of running tests.
 */
#include "design_json.h"
#include "design_presets.h"
#include "pdf_page_view.h"
#include "stamp_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>

using namespace chopmark;
using designer::StampDialog;

namespace {

// Set in the copy of this program that signs under the sample seal's clock:
// where it writes the signed document.
constexpr char kClockChild[] = "CHOPMARK_TEST_SIGN_UNDER_CLOCK";

// OFD_SAMPLES has to be a string literal from the build, because it is joined to the slash by the
// compiler rather than at run time.
QString sample(const QString& name)
{
    return QStringLiteral(OFD_SAMPLES "/") + name;
}

// What an OFD package holds, read by Python's zipfile and ElementTree
// following the references from OFD.xml: the pages' IDs, every page
// annotation with its page index, every StampAnnot of every signature, and
// a digest of each entry.
const char* const kOfdReader = R"(
import sys, json, zipfile, hashlib, posixpath, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
def local(tag): return tag.rsplit('}', 1)[-1]
def first(e, name):
    return next((c for c in e.iter() if local(c.tag) == name), None)
def every(e, name):
    return [c for c in e.iter() if local(c.tag) == name]
def resolve(base, ref):
    ref = ref.strip()
    if ref.startswith('/'):
        return ref.lstrip('/')
    return posixpath.normpath(posixpath.join(posixpath.dirname(base), ref))
def numbers(text): return [float(v) for v in text.split()]
root = ET.fromstring(z.read('OFD.xml'))
doc_path = resolve('OFD.xml', first(root, 'DocRoot').text)
doc = ET.fromstring(z.read(doc_path))
pages = [p.get('ID') for p in every(first(doc, 'Pages'), 'Page')]
out = {'pages': pages, 'stamps': [], 'signed': [],
       'entries': {i.filename: hashlib.sha256(z.read(i.filename)).hexdigest() for i in z.infolist()}}
annotations = first(doc, 'Annotations')
if annotations is not None:
    list_path = resolve(doc_path, annotations.text)
    for page in every(ET.fromstring(z.read(list_path)), 'Page'):
        file_path = resolve(list_path, first(page, 'FileLoc').text)
        for annot in every(ET.fromstring(z.read(file_path)), 'Annot'):
            out['stamps'].append({'page': pages.index(page.get('PageID')), 'type': annot.get('Type'),
                                  'boundary': numbers(first(annot, 'Appearance').get('Boundary'))})
signatures = first(root, 'Signatures')
if signatures is not None:
    list_path = resolve('OFD.xml', signatures.text)
    for signature in every(ET.fromstring(z.read(list_path)), 'Signature'):
        signature_path = resolve(list_path, signature.get('BaseLoc'))
        for stamp in every(ET.fromstring(z.read(signature_path)), 'StampAnnot'):
            out['signed'].append({'page': pages.index(stamp.get('PageRef')),
                                  'boundary': numbers(stamp.get('Boundary'))})
print(json.dumps(out))
)";

// The reader's answer in C++ form. Page numbers here are indexes from 0, while the dialog's page
// field counts from 1, so tests add or subtract one when they compare. When the reader exits with
// an error, the lists stay empty and error holds what it wrote to stderr.
struct OfdRead {
    QStringList pageIds;
    struct Stamp {
        int page = -1;
        QString type;
        QRectF boundary;
    };
    std::vector<Stamp> stamps; // page annotations
    std::vector<Stamp> signedStamps; // the StampAnnots of signatures
    QMap<QString, QString> entries; // name → SHA-256
    QString error;
};

// An OFD Boundary is x, y, width, height with the top left corner first. Any other count of
// numbers gives a null rectangle, which near() then rejects against a real seal box, since a width
// of 0 is far from 40.
QRectF boxOf(const QJsonArray& numbers)
{
    if (numbers.size() != 4)
        return {};
    return QRectF(numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(), numbers[3].toDouble());
}

OfdRead readOfd(const QString& path)
{
    OfdRead read;
    QProcess python;
    // With -c the script itself takes the place of argv[0], so the package's path arrives as
    // sys.argv[1], where the script looks for it.
    python.start(QStringLiteral(PYTHON), { QStringLiteral("-c"), QString::fromLatin1(kOfdReader), path });
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        read.error = QString::fromUtf8(python.readAllStandardError());
        return read;
    }
    const QJsonObject all = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const QJsonValue& id : all.value(QLatin1String("pages")).toArray())
        read.pageIds << id.toString();
    for (const QJsonValue& value : all.value(QLatin1String("stamps")).toArray()) {
        const QJsonObject stamp = value.toObject();
        read.stamps.push_back({ stamp.value(QLatin1String("page")).toInt(),
            stamp.value(QLatin1String("type")).toString(), boxOf(stamp.value(QLatin1String("boundary")).toArray()) });
    }
    for (const QJsonValue& value : all.value(QLatin1String("signed")).toArray()) {
        const QJsonObject stamp = value.toObject();
        // The reader gives no type for a StampAnnot, so the type stays empty here; only page
        // annotations carry one.
        read.signedStamps.push_back({ stamp.value(QLatin1String("page")).toInt(), {},
            boxOf(stamp.value(QLatin1String("boundary")).toArray()) });
    }
    const QJsonObject entries = all.value(QLatin1String("entries")).toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        read.entries.insert(it.key(), it.value().toString());
    return read;
}

// All four numbers must agree on their own, so a box of the right size in the wrong place fails,
// and so does one with width and height swapped. The limit is half of a 0.1 mm step plus a little
// for floating point: 80.05 passes for 80, 80.06 does not.
bool near(const QRectF& got, const QRectF& expected)
{
    constexpr double kTolerance = 0.051; // the tenth of a mm the dialog places by
    return std::abs(got.x() - expected.x()) <= kTolerance && std::abs(got.y() - expected.y()) <= kTolerance
        && std::abs(got.width() - expected.width()) <= kTolerance
        && std::abs(got.height() - expected.height()) <= kTolerance;
}

// arg() writes a double in its short general form, so 29.0 becomes "29" and tiny rounding errors
// vanish. severalSeals compares these strings directly and depends on that; a fixed number of
// decimals would break it.
QString shown(const QRectF& box)
{
    return QStringLiteral("%1 %2 %3 %4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}

// Entries of before that after no longer holds byte for byte, apart from
// those allowed to change.
QStringList changedEntries(const OfdRead& before, const OfdRead& after, const QStringList& allowed)
{
    // An entry that is gone from after yields an empty string, which differs from any digest, so a
    // removed entry is reported like an altered one. Entries that are new in after are not
    // reported; a caller that cares about them compares the sizes.
    QStringList changed;
    for (auto it = before.entries.begin(); it != before.entries.end(); ++it) {
        if (!allowed.contains(it.key()) && after.entries.value(it.key()) != it.value())
            changed << it.key();
    }
    return changed;
}

// The 42 mm width is built into the expected boxes of several tests, which subtract 21 from the
// centre to get the corner. Changing the preset's size means changing those numbers too.
design::SealDesign officialSeal()
{
    // 42 mm across, as the preset is.
    design::SealDesign seal = design::presetForKind(design::SealKind::Official).value_or(design::SealDesign());
    seal.main.text = QStringLiteral("青梧工坊印章设计有限公司");
    return seal;
}

// Half of this size, 20 and 15, is what tests subtract from the centre. The same design is also
// written to a file by initTestCase, to be added as a second seal.
design::SealDesign invoiceSeal()
{
    // 40 by 30 mm: a width and a height that cannot be taken for each other.
    design::SealDesign seal = design::presetForKind(design::SealKind::Invoice).value_or(design::SealDesign());
    seal.main.text = QStringLiteral("青梧工坊印章设计有限公司");
    seal.serial.text = QStringLiteral("91110000MA01ABCD2X");
    return seal;
}

// A status of -1 means that no ordinary exit code was obtained: the program did not start, ran out
// of time or crashed.
struct Run {
    int status = -1;
    QString out;
};

// Blocks until the program ends or three minutes pass. Both output channels are merged, so out can
// serve as the whole failure message of a test.
Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAll());
    return result;
}

// sendEvent delivers the event before it returns, so a test can read the dialog's fields right
// after the last call without running an event loop.
void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& at)
{
    // Qt reports a move with no button of its own but with the left one among those held. A
    // release is the reverse: it names the button let go, which is no longer held. Without the
    // held button a move would look like hovering, not dragging.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Signs helloworld.ofd in the dialog with the sample seal and its owner's
// key at the centre (100, 100) of page 1, to out; 0 when written.
int signUnderTheSamplesClock(const QString& out)
{
    // Runs in the child process, outside any test, so the widgets are looked up directly instead
    // of through field(), whose check needs a running test to report to. Failures go to stderr,
    // which the parent collects and prints as a warning.
    StampDialog dialog(officialSeal());
    if (!dialog.openDocument(sample(QStringLiteral("helloworld.ofd")))) {
        std::fprintf(stderr, "open: %s\n", qPrintable(dialog.errorText()));
        return 1;
    }
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("x"))->setValue(100);
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("y"))->setValue(100);
    // Turns the save into a signature. The seal file, certificate and password filled in below are
    // what that signature is made with; left unchecked, the dialog would save a plain stamp.
    dialog.findChild<QGroupBox*>(QStringLiteral("sign"))->setChecked(true);
    dialog.findChild<QLineEdit*>(QStringLiteral("eseal"))->setText(sample(QStringLiteral("UserV4.esl")));
    dialog.findChild<QLineEdit*>(QStringLiteral("certificate"))->setText(sample(QStringLiteral("USER.p12")));
    dialog.findChild<QLineEdit*>(QStringLiteral("certificatePassword"))->setText(QStringLiteral("777777"));
    if (!dialog.saveTo(out)) {
        std::fprintf(stderr, "save: %s\n", qPrintable(dialog.errorText()));
        return 1;
    }
    return 0;
}

} // namespace

// Qt Test calls initTestCase first and then the other private slots in the order they are
// declared, each fed by the slot of the same name ending in _data if there is one. Every test
// builds a dialog of its own, so what they share is limited to the files in folder_. Helpers stay
// outside the slots section, or they would be at risk of being run as tests.
class TestStampDialogOfd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensByContent_data();
    void opensByContent();
    void fieldsFollowTheFormat();
    void stampAtTypedPosition_data();
    void stampAtTypedPosition();
    void stampWhereDragged();
    void severalSeals();
    void crossPageSealOnEveryPage();
    void signedWithSampleSeal();
    void signedDocumentTakesOnlySignatures();
    void verificationOfSamples_data();
    void verificationOfSamples();
    void failingSignatureInRed();
    void refusedSigning_data();
    void refusedSigning();

private:
    // Finds a widget at any depth by both type and object name, so renaming one in the dialog
    // breaks the tests that use it. QVERIFY2 leaves its function with a bare return, which a
    // function returning a pointer does not allow; the lambda gives it a void function to leave.
    // The failure is recorded under the widget's name.
    template<typename T> T* field(StampDialog& dialog, const char* name)
    {
        auto* found = dialog.findChild<T*>(QString::fromLatin1(name));
        [&] { QVERIFY2(found != nullptr, name); }();
        return found;
    }
    QString path(const QString& name) const { return folder_.filePath(name); }
    // helloworld.ofd signed in the dialog under the sample seal's clock.
    QString signedHello();

    // Removed with everything in it when the test object is destroyed, so no test has to delete
    // its output.
    QTemporaryDir folder_;
    QString pdf_;
    QString invoiceFile_;
    // Empty until a signing has succeeded. Afterwards it is the path that signedHello() hands out,
    // and the tests treat that file as read-only.
    QString signedHello_;
};

void TestStampDialogOfd::initTestCase()
{
    QVERIFY(folder_.isValid());
    // The copy of this program under libfaketime has its leaks told by this one.
    qputenv("ASAN_OPTIONS", "detect_leaks=0");
    pdf_ = path(QStringLiteral("letter.pdf"));
    QPdfWriter writer(pdf_);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(300);
    QPainter painter(&writer);
    // At 300 dots per inch, 200 units are 200 / 300 × 25.4, about 17 mm from the painter's origin,
    // so the text lies well inside an A5 page.
    painter.drawText(QPointF(200, 200), QStringLiteral("A5 letter"));
    // The PDF is complete only once painting has ended. Checking its size or opening it before
    // this would see an unfinished file.
    painter.end();
    QVERIFY(QFileInfo(pdf_).size() > 0);

    invoiceFile_ = path(QStringLiteral("发票专用章.seal.json"));
    QFile invoice(invoiceFile_);
    QVERIFY(invoice.open(QIODevice::WriteOnly));
    // The file is closed when invoice goes out of scope at the end of this function, so the design
    // is on disk before the first test loads it.
    invoice.write(design::saveDesignJson(invoiceSeal()));
}

// The two rows with a swapped extension are what prove that content decides: the file's name says
// one format and the expected ofd flag the other.
void TestStampDialogOfd::opensByContent_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("savedAs"); // the name it is opened under; empty: its own
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QSizeF>("sizeMm");
    QTest::addColumn<QString>("sizeShown");
    QTest::addColumn<bool>("signedDocument");
    // Sizes as each package's PhysicalBox says: the document's, or the page's own.
    QTest::newRow("helloworld.ofd") << sample("helloworld.ofd") << QString() << true << 1 << QSizeF(210, 297)
                                    << QStringLiteral("210 × 297 mm") << false;
    QTest::newRow("Page5.ofd") << sample("Page5.ofd") << QString() << true << 5 << QSizeF(210, 297)
                               << QStringLiteral("210 × 297 mm") << false;
    QTest::newRow("keyword.ofd, a page of its own size") << sample("keyword.ofd") << QString() << true << 1
                                                         << QSizeF(283, 196) << QStringLiteral("283 × 196 mm") << true;
    QTest::newRow("1.ofd, an invoice") << sample("1.ofd") << QString() << true << 1 << QSizeF(210, 140)
                                       << QStringLiteral("210 × 140 mm") << true;
    QTest::newRow("OFD called .pdf") << sample("helloworld.ofd") << QStringLiteral("hello.pdf") << true << 1
                                     << QSizeF(210, 297) << QStringLiteral("210 × 297 mm") << false;
    // The empty file name stands for the PDF made in initTestCase. Its page is whole points, so
    // the size is 420 × 25.4 / 72 = 148.17 mm by 595 × 25.4 / 72 = 209.9 mm, not the nominal 148
    // by 210.
    QTest::newRow("PDF called .ofd") << QString() << QStringLiteral("letter.ofd") << false << 1 << QSizeF(148.2, 209.9)
                                     << QStringLiteral("148.2 × 209.9 mm") << false; // 420 × 595 pt
}

void TestStampDialogOfd::opensByContent()
{
    QFETCH(QString, file);
    QFETCH(QString, savedAs);
    QFETCH(bool, ofd);
    QFETCH(int, pages);
    QFETCH(QSizeF, sizeMm);
    QFETCH(QString, sizeShown);
    QFETCH(bool, signedDocument);
    if (file.isEmpty())
        file = pdf_;
    if (!savedAs.isEmpty()) {
        // QFile::copy does not overwrite, so a file left under this name would make the copy fail.
        QFile::remove(path(savedAs));
        QVERIFY(QFile::copy(file, path(savedAs)));
        file = path(savedAs);
    }
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(file), qPrintable(dialog.errorText()));
    QCOMPARE(dialog.isOfd(), ofd);
    // The page field counts from 1, so its maximum is the number of pages in the document.
    QCOMPARE(field<QSpinBox>(dialog, "page")->maximum(), pages);
    const QSizeF shownMm = dialog.pageView()->pageSizeMm();
    // The limit of 0.2 mm absorbs rounding between points and millimetres: 148.17 is accepted for
    // the 148.2 in the table, while a size wrong by a whole millimetre is not.
    QVERIFY2(std::abs(shownMm.width() - sizeMm.width()) < 0.2 && std::abs(shownMm.height() - sizeMm.height()) < 0.2,
        qPrintable(QStringLiteral("%1 × %2").arg(shownMm.width()).arg(shownMm.height())));
    QVERIFY2(field<QLabel>(dialog, "pageSize")->text().contains(sizeShown),
        qPrintable(field<QLabel>(dialog, "pageSize")->text()));
    // The view is as large as the page at the screen's scale.
    const double scale = dialog.pageView()->pixelsPerMm();
    // The view may differ from the bare page by less than 30 pixels. At 4 pixels per mm, for
    // example, a 210 mm page is 840 pixels wide and hints between 810 and 870 pass.
    QVERIFY(std::abs(dialog.pageView()->sizeHint().width() - sizeMm.width() * scale) < 30);
    // The verification text has to be there exactly when the document carries signatures, so an
    // unsigned one must leave it empty.
    QCOMPARE(!dialog.verificationText().isEmpty(), signedDocument);
    QVERIFY(dialog.errorText().isEmpty());
    if (pages > 1) {
        // Every page is there to look at and place on.
        field<QSpinBox>(dialog, "page")->setValue(pages);
        // The view counts pages from 0 and the field from 1: choosing 5 in the field must bring
        // the view to 4.
        QCOMPARE(dialog.pageView()->page(), pages - 1);
        QVERIFY(!dialog.pageView()->pageSizeMm().isEmpty());
    }
}

// One dialog is taken from PDF to OFD and back, because the point is what a change of format does
// to fields already in use, not only how a fresh dialog looks.
void TestStampDialogOfd::fieldsFollowTheFormat()
{
    StampDialog dialog(officialSeal());
    auto* inkBlend = field<QCheckBox>(dialog, "inkBlend");
    auto* password = field<QLineEdit>(dialog, "password");
    auto* certify = field<QCheckBox>(dialog, "certify");
    auto* keySource = field<QComboBox>(dialog, "keySource");
    auto* eseal = field<QLineEdit>(dialog, "eseal");
    // A checkable group box disables its children while it is unchecked. Without this line the
    // signing fields would be disabled for either format and the checks on them would say nothing
    // about the format.
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    const QString certifyTip = certify->toolTip();

    QVERIFY(dialog.openDocument(pdf_));
    QVERIFY(inkBlend->isEnabled() && password->isEnabled() && certify->isEnabled() && keySource->isEnabled());
    // The dialog is never shown, so isVisible() would be false for each widget. isHidden() tells
    // whether this one was hidden on its own account.
    QVERIFY(eseal->isHidden());

    // Moves the choice off its default, so that opening the OFD has something to put back; the
    // check for index 0 below would otherwise hold without any work by the dialog.
    keySource->setCurrentIndex(1); // a USB key
    QVERIFY(dialog.openDocument(sample(QStringLiteral("helloworld.ofd"))));
    // What the command line refuses for OFD cannot be chosen, and says why.
    QVERIFY(!inkBlend->isEnabled());
    QVERIFY2(inkBlend->toolTip().contains(QStringLiteral("OFD")), qPrintable(inkBlend->toolTip()));
    QVERIFY(!password->isEnabled());
    QVERIFY2(password->toolTip().contains(QStringLiteral("OFD 文档没有密码")), qPrintable(password->toolTip()));
    QVERIFY(!certify->isEnabled());
    QVERIFY(certify->toolTip().contains(QStringLiteral("OFD")));
    QCOMPARE(keySource->currentIndex(), 0);
    QVERIFY(!keySource->isEnabled());
    QVERIFY(!eseal->isHidden());

    // Back to a PDF: as it was.
    QVERIFY(dialog.openDocument(pdf_));
    QVERIFY(inkBlend->isEnabled() && password->isEnabled() && certify->isEnabled() && keySource->isEnabled());
    // The tip was remembered before any document was opened, so this catches an OFD explanation
    // that stays behind after the return to a PDF.
    QCOMPARE(certify->toolTip(), certifyTip);
    QVERIFY(eseal->isHidden());
    // Unchecked, the group greys its fields, whatever the format was.
    field<QGroupBox>(dialog, "sign")->setChecked(false);
    QVERIFY(!certify->isEnabled());
}

// Pages count from 1 as in the dialog, and centres are in millimetres from the page's top left.
// The middle row has fractions, so rounding to whole millimetres would show: its 40 by 30 seal
// must start at 40.5, 185.2.
void TestStampDialogOfd::stampAtTypedPosition_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("page");
    QTest::addColumn<QPointF>("centre");
    QTest::newRow("helloworld.ofd") << QStringLiteral("helloworld.ofd") << 1 << QPointF(100, 100);
    QTest::newRow("Page5.ofd, page 3, tenths") << QStringLiteral("Page5.ofd") << 3 << QPointF(60.5, 200.2);
    QTest::newRow("Page5.ofd, last page") << QStringLiteral("Page5.ofd") << 5 << QPointF(150, 40);
}

void TestStampDialogOfd::stampAtTypedPosition()
{
    QFETCH(QString, file);
    QFETCH(int, page);
    QFETCH(QPointF, centre);
    StampDialog dialog(invoiceSeal());
    QVERIFY2(dialog.openDocument(sample(file)), qPrintable(dialog.errorText()));
    field<QSpinBox>(dialog, "page")->setValue(page);
    // With the current page chosen, the stamp goes to the page set just above, so exactly one
    // annotation is expected.
    field<QComboBox>(dialog, "choice")->setCurrentIndex(0); // 当前页
    field<QDoubleSpinBox>(dialog, "x")->setValue(centre.x());
    field<QDoubleSpinBox>(dialog, "y")->setValue(centre.y());
    // Typed values must reach the view at once, before anything is saved.
    QCOMPARE(dialog.pageView()->centreMm(), centre);

    // The row's name is part of the file name, so each row writes a file of its own.
    const QString out = path(QStringLiteral("typed-%1.ofd").arg(QTest::currentDataTag()));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));
    // The untouched sample is the baseline: its page IDs and the digests of its entries are what
    // the saved copy is measured against.
    const OfdRead before = readOfd(sample(file));
    const OfdRead after = readOfd(out);
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    QCOMPARE(after.pageIds, before.pageIds);
    QCOMPARE(after.stamps.size(), std::size_t(1));
    QCOMPARE(after.stamps[0].type, QStringLiteral("Stamp"));
    QCOMPARE(after.stamps[0].page, page - 1);
    // The box starts half a seal up and left of the centre. For a centre of 100, 100 that is 80,
    // 85 with a size of 40 by 30.
    const QRectF expected(centre.x() - 20, centre.y() - 15, 40, 30);
    QVERIFY2(near(after.stamps[0].boundary, expected), qPrintable(shown(after.stamps[0].boundary)));
    QVERIFY(after.signedStamps.empty());
    // Only the document's root changes of what was there; the input itself stays.
    const QStringList changed = changedEntries(before, after, { QStringLiteral("Doc_0/Document.xml") });
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char(' '))));
    // The stamp itself lives in new entries, so the package has to grow even though nearly
    // everything in it stays as it was.
    QVERIFY(after.entries.size() > before.entries.size());
    // Reads the sample a second time, after the save, to show that writing the copy left the input
    // alone.
    QCOMPARE(readOfd(sample(file)).entries, before.entries);
}

// Covers the way from the mouse through the view to the x and y fields and from there to the saved
// file. The whole drag is done in widget pixels, converted from page millimetres.
void TestStampDialogOfd::stampWhereDragged()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(sample(QStringLiteral("Page5.ofd"))), qPrintable(dialog.errorText()));
    field<QSpinBox>(dialog, "page")->setValue(2);
    auto* x = field<QDoubleSpinBox>(dialog, "x");
    auto* y = field<QDoubleSpinBox>(dialog, "y");
    // A known starting centre is needed, both to aim the grab inside the 42 mm seal and to predict
    // where the drag ends.
    x->setValue(100);
    y->setValue(100);
    designer::PdfPageView* view = dialog.pageView();
    // Grabbed off its centre, moved by 30 mm right and 70 mm down.
    const QPointF grab = view->widgetPoint(QPointF(105, 98));
    // Only the movement may count, not the pointer's position: the pointer ends at 135, 168, but
    // the centre must go from 100, 100 to 130, 170. A seal that jumped to the pointer would end 5
    // mm and 2 mm off.
    const QPointF drop = view->widgetPoint(QPointF(135, 168));
    sendMouse(view, QEvent::MouseButtonPress, grab);
    // The stop halfway makes the drag two moves, so an offset applied afresh at each one would add
    // up and miss the target.
    sendMouse(view, QEvent::MouseMove, (grab + drop) / 2);
    sendMouse(view, QEvent::MouseMove, drop);
    sendMouse(view, QEvent::MouseButtonRelease, drop);
    QVERIFY2(std::abs(x->value() - 130) <= 0.051, qPrintable(QString::number(x->value())));
    QVERIFY2(std::abs(y->value() - 170) <= 0.051, qPrintable(QString::number(y->value())));

    const QString out = path(QStringLiteral("dragged.ofd"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));
    const OfdRead after = readOfd(out);
    QCOMPARE(after.stamps.size(), std::size_t(1));
    QCOMPARE(after.stamps[0].page, 1);
    // Taken from the fields rather than from 130 and 170, since pixels do not fall on exact
    // tenths. This way the saved box is held to what the dialog shows, near 109, 149.
    const QRectF expected(x->value() - 21, y->value() - 21, 42, 42);
    QVERIFY2(near(after.stamps[0].boundary, expected), qPrintable(shown(after.stamps[0].boundary)));
}

// The placing fields belong to one seal at a time. Values set before addSealFile must stay with
// the first seal and those set after it must go to the added one.
void TestStampDialogOfd::severalSeals()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(sample(QStringLiteral("Page5.ofd"))), qPrintable(dialog.errorText()));
    // The dialog's own seal on pages 2 and 4; the invoice seal on page 5.
    field<QComboBox>(dialog, "choice")->setCurrentIndex(2); // 指定页
    field<QLineEdit>(dialog, "pages")->setText(QStringLiteral("2,4"));
    field<QDoubleSpinBox>(dialog, "x")->setValue(50);
    field<QDoubleSpinBox>(dialog, "y")->setValue(60);
    // From here on the fields act on the invoice seal. Moving this line would give the settings
    // above or below it to the wrong seal.
    QVERIFY2(dialog.addSealFile(invoiceFile_), qPrintable(dialog.errorText()));
    QCOMPARE(dialog.sealCount(), 2);
    field<QSpinBox>(dialog, "page")->setValue(5);
    field<QComboBox>(dialog, "choice")->setCurrentIndex(0); // 当前页
    field<QDoubleSpinBox>(dialog, "x")->setValue(150);
    field<QDoubleSpinBox>(dialog, "y")->setValue(250);

    const QString out = path(QStringLiteral("several.ofd"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));
    const OfdRead after = readOfd(out);
    QStringList found;
    for (const OfdRead::Stamp& stamp : after.stamps)
        found << QStringLiteral("%1: %2").arg(stamp.page + 1).arg(shown(stamp.boundary));
    // Sorted because the order in which annotations were written does not matter, only which page
    // holds which box.
    found.sort();
    // Corners are centre minus half the seal: 50 - 21 = 29 and 60 - 21 = 39 for the round seal,
    // 150 - 20 = 130 and 250 - 15 = 235 for the invoice seal.
    QCOMPARE(found,
        QStringList({ QStringLiteral("2: 29 39 42 42"), QStringLiteral("4: 29 39 42 42"),
            QStringLiteral("5: 130 235 40 30") }));
}

void TestStampDialogOfd::crossPageSealOnEveryPage()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(sample(QStringLiteral("Page5.ofd"))), qPrintable(dialog.errorText()));
    field<QComboBox>(dialog, "choice")->setCurrentIndex(3); // 骑缝章
    field<QDoubleSpinBox>(dialog, "straddleY")->setValue(150);
    const QString out = path(QStringLiteral("straddle.ofd"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));

    const OfdRead after = readOfd(out);
    // A 42 mm seal in five slices of 8.4 mm, each at its page's right edge
    // (210 mm), centred 150 mm down: one annotation on each page.
    QCOMPARE(after.stamps.size(), std::size_t(5));
    // A total of five would also hold if one page had two slices and another none, so the slices
    // are counted page by page.
    std::vector<int> perPage(5, 0);
    for (const OfdRead::Stamp& stamp : after.stamps) {
        // Checked before the page is used as an index: a negative number cast to size_t would
        // reach far outside the vector.
        QVERIFY(stamp.page >= 0 && stamp.page < 5);
        ++perPage[static_cast<std::size_t>(stamp.page)];
        QCOMPARE(stamp.type, QStringLiteral("Stamp"));
        // Each slice starts at 210 - 8.4 = 201.6 mm, so it ends exactly at the page's edge, and at
        // 150 - 21 = 129 mm from the top, with the seal's full height.
        QVERIFY2(near(stamp.boundary, QRectF(210 - 8.4, 150 - 21, 8.4, 42)), qPrintable(shown(stamp.boundary)));
    }
    QCOMPARE(perPage, std::vector<int>(5, 1));
    // The view shows page 3 its slice: the middle one of five.
    field<QSpinBox>(dialog, "page")->setValue(3);
    QVERIFY(dialog.pageView()->pageSizeMm().width() > 0);
}

// Returns the signed document's path, making it on the first call. An empty string means that
// signing failed, so callers check for it before going on; nothing is remembered then, and the
// next call tries again.
QString TestStampDialogOfd::signedHello()
{
    if (!signedHello_.isEmpty())
        return signedHello_;
    // The sample seal and its key expired in 2022: a copy of this program
    // signs under a clock of 2021, as the dialog would have signed then.
    const QString out = path(QStringLiteral("hello-signed.ofd"));
    QProcess child;
    // Starts from the current environment, so the child keeps the settings this process needs to
    // run, such as those for the display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Preloading puts libfaketime ahead of the C library, so the child's requests for the time are
    // answered by it. The @ in FAKETIME sets where the clock starts; it runs on from there.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAKETIME_LIBRARY));
    env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@2021-06-01 12:00:00"));
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, which
    // the preload causes, so that check is turned off for the child.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
    // Tells main to sign and exit. Without it the child would run the whole test suite, reach this
    // function and start another child.
    env.insert(QString::fromLatin1(kClockChild), out);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    // The three checks cover a child that hangs or never starts, one that crashes, and one that
    // reports a failed open or save with exit code 1.
    if (!child.waitForFinished(180000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        qWarning("%s", child.readAll().constData());
        return {};
    }
    signedHello_ = out;
    return out;
}

void TestStampDialogOfd::signedWithSampleSeal()
{
    const QString out = signedHello();
    QVERIFY(!out.isEmpty());
    // Runs under the real clock, as only the child had its time changed. The signature made in
    // 2021 must still verify today.
    const Run verified = run(QStringLiteral(CHOPMARK_RENDER), { QStringLiteral("--verify"), out });
    QVERIFY2(verified.status == 0, qPrintable(verified.out));

    const OfdRead before = readOfd(sample(QStringLiteral("helloworld.ofd")));
    const OfdRead after = readOfd(out);
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    // One StampAnnot, on page 1 (its ID, not its index), centred where placed.
    QCOMPARE(after.signedStamps.size(), std::size_t(1));
    QCOMPARE(after.signedStamps[0].page, 0);
    const QRectF box = after.signedStamps[0].boundary;
    // The exact size is left open; it is enough that this is a real box, since the centre is what
    // the dialog was told.
    QVERIFY2(box.width() > 10 && box.height() > 10, qPrintable(shown(box)));
    QVERIFY2(
        std::abs(box.center().x() - 100) <= 0.05 && std::abs(box.center().y() - 100) <= 0.05, qPrintable(shown(box)));
    // A signature adds files; of what was there only OFD.xml names it.
    QVERIFY(after.stamps.empty());
    // Here the document's own root is not among the allowed entries, unlike in plain stamping: a
    // signature must leave Doc_0/Document.xml as it was.
    const QStringList changed = changedEntries(before, after, { QStringLiteral("OFD.xml") });
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char(' '))));

    // The dialog shows the copy's signature once saved: open it again.
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(out), qPrintable(dialog.errorText()));
    const QString text = dialog.verificationText();
    QVERIFY2(text.contains(QStringLiteral("签章有效")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("OFD R&W 测试用印章")), qPrintable(text));
    // With a valid signature nothing in the label may be coloured; failingSignatureInRed checks
    // the opposite case.
    QVERIFY(!field<QLabel>(dialog, "verification")->text().contains(QStringLiteral("color:")));
}

// Tries the same output path twice, once as a plain stamp and once with signing on but a second
// seal added. Both must be refused with a reason and without leaving a file.
void TestStampDialogOfd::signedDocumentTakesOnlySignatures()
{
    const QString signedCopy = signedHello();
    QVERIFY(!signedCopy.isEmpty());
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(signedCopy), qPrintable(dialog.errorText()));
    auto* save = dialog.findChild<QPushButton*>();
    // The button is recognised by how its text begins. The one found before the loop is just a
    // starting value.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text().startsWith(QStringLiteral("另存盖章文档")))
            save = button;
    // Plain stamping would change what the signature protects.
    QVERIFY(!save->isEnabled());
    QVERIFY2(save->toolTip().contains(QStringLiteral("签名")), qPrintable(save->toolTip()));
    const QString out = path(QStringLiteral("stamped-on-signed.ofd"));
    // Called directly although the button is disabled: saveTo must refuse by itself, as it can be
    // reached without the button.
    QVERIFY(!dialog.saveTo(out));
    QVERIFY2(dialog.errorText().contains(QStringLiteral("已有签章")), qPrintable(dialog.errorText()));
    QVERIFY(!QFile::exists(out));
    // Signing is the way left.
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    QVERIFY(save->isEnabled());
    // A second seal would be a plain stamp too.
    QVERIFY(dialog.addSealFile(invoiceFile_));
    // Signing is still on here, so it is the added seal alone that causes the refusal, and the
    // message has to point to removing it.
    QVERIFY(!dialog.saveTo(out));
    QVERIFY2(dialog.errorText().contains(QStringLiteral("移除")), qPrintable(dialog.errorText()));
    QVERIFY(!QFile::exists(out));
}

void TestStampDialogOfd::verificationOfSamples_data()
{
    // failing counts those among signatures that do not verify, so the valid ones are the
    // difference: 2 - 2 = 0 for keyword.ofd.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("signatures");
    QTest::addColumn<int>("failing");
    QTest::newRow("signedFile.ofd") << QStringLiteral("signedFile.ofd") << true << 1 << 0;
    QTest::newRow("1.ofd") << QStringLiteral("1.ofd") << true << 1 << 0;
    // Files changed after signing, and a bare signature value without a certificate.
    QTest::newRow("keyword.ofd") << QStringLiteral("keyword.ofd") << false << 2 << 2;
}

void TestStampDialogOfd::verificationOfSamples()
{
    QFETCH(QString, file);
    QFETCH(bool, valid);
    QFETCH(int, signatures);
    QFETCH(int, failing);
    // What chopmark-render says is what the dialog says.
    const Run verified = run(QStringLiteral(CHOPMARK_RENDER), { QStringLiteral("--verify"), sample(file) });
    // The program exits with 0 only for a document that verifies, so its exit code is compared
    // with the expected verdict before the dialog's text is.
    QCOMPARE(verified.status == 0, valid);
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(sample(file)), qPrintable(dialog.errorText()));
    const QString text = dialog.verificationText();
    QVERIFY2(text.startsWith(QStringLiteral("这份 OFD 文档已有签章。")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1. 签章人：")), qPrintable(text));
    // The heading, a line per signature, the conclusion.
    const QStringList lines = text.split(QLatin1Char('\n'));
    // One signature makes three lines, two make four. An extra line break inside a reason would
    // upset this count.
    QCOMPARE(lines.size(), signatures + 2);
    // The conclusion must not use these words itself, or it would be counted as one more valid
    // signature.
    QCOMPARE(text.count(QStringLiteral("签章有效")), signatures - failing);
    QCOMPARE(text.count(QStringLiteral("签章无效：")), failing);
    // Each failing signature, and then the conclusion, in red.
    const QString html = field<QLabel>(dialog, "verification")->text();
    // Two failing signatures give three red spans, the third being the conclusion. A valid
    // document has none at all.
    QCOMPARE(html.count(QStringLiteral("<span style=\"color:#b00020\">")), valid ? 0 : failing + 1);
}

void TestStampDialogOfd::failingSignatureInRed()
{
    const QString signedCopy = signedHello();
    QVERIFY(!signedCopy.isEmpty());
    // The page's text changed after signing, as an amount would be.
    const QString changed = path(QStringLiteral("changed.ofd"));
    // Copies the package entry by entry and changes the letters of one page's text, keeping its
    // length. The signature's own entries are copied as they are, so the one thing that no longer
    // matches is the digest of that page.
    const char* const change = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z, zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as o:
    for i in z.infolist():
        data = z.read(i.filename)
        if i.filename == 'Doc_0/Pages/Page_0/Content.xml':
            data = data.replace(b'OFD Reader', b'OFD READER', 1)
        o.writestr(i, data)
)";
    QCOMPARE(
        run(QStringLiteral(PYTHON), { QStringLiteral("-c"), QString::fromLatin1(change), signedCopy, changed }).status,
        0);
    // Also shows that the replacement took place: had the text not been found, the copy would
    // still verify.
    QVERIFY(run(QStringLiteral(CHOPMARK_RENDER), { QStringLiteral("--verify"), changed }).status != 0);

    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(changed), qPrintable(dialog.errorText()));
    const QStringList lines = dialog.verificationText().split(QLatin1Char('\n'));
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines[1].contains(QStringLiteral("签章无效")), qPrintable(lines[1]));
    // What failed is named: the digest of the changed page.
    QVERIFY2(lines[1].contains(QStringLiteral("Content.xml")), qPrintable(lines[1]));
    const QString html = field<QLabel>(dialog, "verification")->text();
    // The span opens right before the signature's number, so the colour starts with the line and
    // not just at the verdict.
    QVERIFY2(html.contains(QStringLiteral("<span style=\"color:#b00020\">1. 签章人：")), qPrintable(html));
    // The colour is markup in the label's text; as plain text the tags themselves would be
    // displayed.
    QCOMPARE(field<QLabel>(dialog, "verification")->textFormat(), Qt::RichText);
}

// Each row has one thing wrong and the rest in order, so the message can be tied to it. The last
// row names a file that exists but is an OFD package, so it is the content that is refused, not a
// missing file.
void TestStampDialogOfd::refusedSigning_data()
{
    QTest::addColumn<QString>("eseal");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("says");
    QTest::newRow("no electronic seal") << QString() << QStringLiteral("777777") << QStringLiteral("电子印章");
    QTest::newRow("wrong password") << sample("UserV4.esl") << QStringLiteral("123456") << QStringLiteral("密码");
    QTest::newRow("not a seal") << sample("helloworld.ofd") << QStringLiteral("777777") << QStringLiteral("无法签章");
}

void TestStampDialogOfd::refusedSigning()
{
    QFETCH(QString, eseal);
    QFETCH(QString, password);
    QFETCH(QString, says);
    StampDialog dialog(officialSeal());
    QVERIFY(dialog.openDocument(sample(QStringLiteral("helloworld.ofd"))));
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    field<QLineEdit>(dialog, "eseal")->setText(eseal);
    // The certificate is the right one in every row, which leaves the seal and the password as the
    // possible causes.
    field<QLineEdit>(dialog, "certificate")->setText(sample(QStringLiteral("USER.p12")));
    field<QLineEdit>(dialog, "certificatePassword")->setText(password);
    const QString out = path(QStringLiteral("refused-%1.ofd").arg(QTest::currentDataTag()));
    QVERIFY(!dialog.saveTo(out));
    QVERIFY2(dialog.errorText().contains(says), qPrintable(dialog.errorText()));
    // The message may say that the password is wrong but must not repeat it, as error texts are
    // shown on screen.
    QVERIFY(!dialog.errorText().contains(password));
    QVERIFY(!QFile::exists(out));
}

int main(int argc, char** argv)
{
    // Needed on both paths below, since the signing child builds a StampDialog too and widgets
    // cannot exist without an application object.
    QApplication app(argc, argv);
    // Decided before any test object exists. In the child the signing result becomes the exit
    // code, which signedHello() waits for.
    if (const QByteArray out = qgetenv(kClockChild); !out.isEmpty())
        return signUnderTheSamplesClock(QString::fromLocal8Bit(out));
    TestStampDialogOfd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stamp_dialog_ofd.moc"
