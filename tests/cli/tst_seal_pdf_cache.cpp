// Seals kept between runs of the built program: what is kept is what goes
// on the page, a damaged or foreign entry is drawn again, anything that may
// change a seal makes a new entry, and a cache that cannot be used changes
// nothing for the user. qpdf checks a kept PDF, pdftoppm shows which seal
// went on the page.

#include "render_process.h"

#include "test_files.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <memory>
#include <optional>

namespace {

// Positions are measured on a picture of the page: renderPage draws it at this resolution and
// inkBox turns pixels back into mm. At 100 dpi a pixel is 0.254 mm, so the 42 mm seal is about 165
// pixels across.
constexpr double kDpi = 100;
constexpr double kMmPerPixel = 25.4 / kDpi;
constexpr double kSealMm = 42; // the 公章 of a company, across
// The point given to --at in defaultArgs, in mm from the page's top left, where the middle of the
// seal must lie. Both have to change together.
const QPointF kAt(100, 120);
// Must match the first line of the program's entries to the letter, or readEntry refuses every one
// of them.
const QByteArray kMagic = "chopmark seal pdf 1";
// 64 lowercase hex digits, the length of a SHA-256. entries() counts names of this form and passes
// over others, such as notes.txt.
const QRegularExpression kEntryName(QStringLiteral("^[0-9a-f]{64}$"));

using Run = chopmark::test::RenderRun;

using chopmark::test::readFile;
using chopmark::test::writeFile;

// One A4 page with a few words on it, to be found by --at-text.
QByteArray makeDocument()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(720);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    // 720 dots to the inch over 25.4 mm gives about 28.3 dots per mm, so after scaling, places and
    // the font's pixel size are all in mm: the words are 6 mm high, starting 30 mm from the left.
    const double unit = 720 / 25.4;
    painter.scale(unit, unit);
    QFont font;
    font.setFamilies({ "DejaVu Sans", "Liberation Sans" });
    font.setPixelSize(6);
    painter.setFont(font);
    painter.drawText(QPointF(30, 60), QStringLiteral("Sign here"));
    // Ending the painter completes the PDF in the buffer; bytes returned before this would lack
    // its end.
    painter.end();
    return bytes;
}

// A seal of the test's own: a page of pageMm with a blue square where box lies.
QByteArray blueSquarePdf(const QSizeF& pageMm, const QRectF& box)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(720);
    writer.setPageLayout(QPageLayout(QPageSize(pageMm, QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    const double unit = 720 / 25.4;
    painter.scale(unit, unit);
    painter.fillRect(box, QColor(0, 0, 255));
    painter.end();
    return bytes;
}

// An entry as the cache lays it out: a line naming the format, the seal's
// box in mm, the SHA-256 of the PDF, then the PDF.
QByteArray entryFor(const QByteArray& boxLine, const QByteArray& pdf)
{
    // The checksum is worked out from whatever is passed as the PDF, so an entry with a wrong box
    // or with no PDF at all still has a right sum, and the reader has to refuse it for its own
    // fault.
    return kMagic + "\n" + boxLine + "\nsha256 " + QCryptographicHash::hash(pdf, QCryptographicHash::Sha256).toHex()
        + "\n" + pdf;
}

// What an entry holds once its lines have been checked: the seal's box, in mm from the top left of
// its own page, and the PDF of that page.
struct Entry {
    QRectF box;
    QByteArray pdf;
};

// The test's own reading of an entry; nothing when any part does not hold.
std::optional<Entry> readEntry(const QByteArray& bytes)
{
    // Only the first three line ends matter, as the PDF may hold any number of its own. A missing
    // one gives -1, which is carried on to third, so one test covers them all.
    const qsizetype first = bytes.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : bytes.indexOf('\n', first + 1);
    const qsizetype third = second < 0 ? -1 : bytes.indexOf('\n', second + 1);
    if (third < 0 || bytes.left(first) != kMagic)
        return std::nullopt;
    // "box 10 5 30 30" splits into five words, the name and four numbers. A box of three numbers
    // gives four words and is refused below.
    const QList<QByteArray> box = bytes.mid(first + 1, second - first - 1).split(' ');
    const QByteArray sum = bytes.mid(second + 1, third - second - 1);
    const QByteArray pdf = bytes.mid(third + 1);
    if (box.size() != 5 || box[0] != "box"
        || sum != "sha256 " + QCryptographicHash::hash(pdf, QCryptographicHash::Sha256).toHex()
        || !pdf.startsWith("%PDF-"))
        return std::nullopt;
    bool ok[4] = {};
    Entry entry {
        QRectF(box[1].toDouble(&ok[0]), box[2].toDouble(&ok[1]), box[3].toDouble(&ok[2]), box[4].toDouble(&ok[3])), pdf
    };
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        return std::nullopt;
    return entry;
}

// qpdf's own check of a PDF, the cache's reading of it aside.
bool qpdfAccepts(const QByteArray& pdf, const QString& folder)
{
    // The file lies beside the cache's home folder and not inside it, so it is never counted as an
    // entry. Each call writes over the last one.
    const QString file = folder + QStringLiteral("/checked.pdf");
    writeFile(file, pdf);
    QProcess qpdf;
    qpdf.start(QStringLiteral(QPDF), { "--check", file });
    // qpdf exits with 3 for mere warnings, so a PDF it has to warn about fails here as well.
    return qpdf.waitForFinished(-1) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0;
}

bool isRed(QRgb p)
{
    // The limits drop the pale pixels at a smoothed edge: half red on white is about (255, 128,
    // 128), and its green is over 110. A measured box may therefore fall short by part of a pixel
    // on each side.
    return qRed(p) > 160 && qGreen(p) < 110 && qBlue(p) < 110;
}

bool isBlue(QRgb p)
{
    return qBlue(p) > 160 && qRed(p) < 110 && qGreen(p) < 110;
}

// The box of the pixels that pass, in mm from the page's top left; empty when none.
template<typename Test> QRectF inkBox(const QImage& image, Test passes)
{
    // The box starts inside out, so the first pixel that passes sets all four sides, and right
    // stays at -1 when none does.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb needs a picture of 32 bits a pixel, which renderPage's conversion
        // to RGB32 provides.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!passes(line[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    // First and last pixel both belong to the box, hence the + 1: columns 300 to 464 are 165
    // pixels, or 41.91 mm.
    return QRectF(
        left * kMmPerPixel, top * kMmPerPixel, (right - left + 1) * kMmPerPixel, (bottom - top + 1) * kMmPerPixel);
}

// The default of 0.6 mm is a little over two pixels at kDpi, room for rounding and smoothed edges.
// Numbers read from an entry were never pixels, so they are compared with a far smaller tolerance.
bool near(double a, double b, double tolerance = 0.6)
{
    return std::abs(a - b) <= tolerance;
}

QString shown(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 × %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Each test runs the built program through stamp(), then looks at three things: the exit status
// and error text, the entries in the seals folder, and the stamped page. Most begin with a run
// that fills the cache, change something, and run again. The documents in dir_ outlive a test,
// while cache_ and env_ are made anew by init(), so each row starts with no seal kept, but may
// find output files of earlier rows.
class TestSealPdfCache : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void secondCallUsesTheKeptSeal();
    void keptPdfIsWhatGoesOnThePage();
    void damagedEntryIsDrawnAgain_data();
    void damagedEntryIsDrawnAgain();
    void changeMakesItsOwnEntry_data();
    void changeMakesItsOwnEntry();
    void unusableCacheStillStamps_data();
    void unusableCacheStillStamps();
    void folderIsPrunedToItsLimit();
    void everySealOfAPlanIsKept();
    void warmCacheStillDrawsWhatNeedsFonts_data();
    void warmCacheStillDrawsWhatNeedsFonts();

private:
    Run stamp(const QStringList& args = {});
    QStringList defaultArgs(const QString& output = QStringLiteral("out.pdf")) const;
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Where the program keeps its seals below XDG_CACHE_HOME, which init() points at home. The
    // tests read, spoil and fill this folder directly.
    QString seals() const { return cache_->filePath(QStringLiteral("home/chopmark/seals")); }
    QStringList entries() const;
    QByteArray onlyEntry() const;
    QImage renderPage(const QString& pdf);
    void checkRedSealAtItsPlace(const QString& pdf);

    // Holds doc.pdf, the outputs and the signing files for the whole run; the file names in the
    // arguments are relative to it.
    QTemporaryDir dir_;
    std::unique_ptr<QTemporaryDir> cache_; // a fresh one for every test and row
    QProcessEnvironment env_;
};

void TestSealPdfCache::initTestCase()
{
    QVERIFY(dir_.isValid());
    writeFile(path("doc.pdf"), makeDocument());
}

void TestSealPdfCache::init()
{
    // Assigning the new folder deletes the one of the test or row before, with its entries.
    cache_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cache_->isValid());
    // The changed font folder row needs sub to exist before the first run. The home folder is left
    // out on purpose: one row puts a file in its place.
    QVERIFY(QDir(cache_->path()).mkpath(QStringLiteral("data/fonts/sub")));
    // Starting from the system's environment each time drops the fontconfig variables an earlier
    // row may have set.
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("XDG_CACHE_HOME"), cache_->filePath(QStringLiteral("home")));
    env_.insert(QStringLiteral("XDG_DATA_HOME"), cache_->filePath(QStringLiteral("data")));
}

QStringList TestSealPdfCache::defaultArgs(const QString& output) const
{
    return { "--preset", "公章", "--text", "北京星辰科技有限公司", "--stamp", "doc.pdf", "--page", "1", "--at",
        "100,120", "-o", output };
}

Run TestSealPdfCache::stamp(const QStringList& args)
{
    // No arguments means the default command, which is how rows with an empty args column repeat
    // the first call exactly.
    return chopmark::test::runRender(args.isEmpty() ? defaultArgs() : args, dir_.path(), env_);
}

QStringList TestSealPdfCache::entries() const
{
    QStringList names;
    // QDir::System is needed to list a FIFO or a link that leads nowhere, and Dirs to list a
    // folder in an entry's place. The list comes sorted by name, so lists from two runs can be
    // compared as they are.
    for (const QString& name : QDir(seals()).entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot))
        if (kEntryName.match(name).hasMatch())
            names << name;
    return names;
}

QByteArray TestSealPdfCache::onlyEntry() const
{
    const QStringList names = entries();
    // Empty bytes stand for no entry or for several; readEntry refuses them, so a caller needs one
    // check only.
    return names.size() == 1 ? readFile(seals() + QLatin1Char('/') + names.front()) : QByteArray();
}

QImage TestSealPdfCache::renderPage(const QString& pdf)
{
    const QString prefix = pdf + QStringLiteral("-page");
    // An older picture of the same name would otherwise be measured if pdftoppm wrote none.
    QFile::remove(prefix + QStringLiteral(".png"));
    QProcess process;
    process.start(QStringLiteral(PDFTOPPM),
        { "-r", QString::number(kDpi), "-f", "1", "-l", "1", "-png", "-singlefile", pdf, prefix });
    // A failed run gives a null image, which callers must check before measuring: inkBox would
    // only report that there is no ink.
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return {};
    return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

// The company seal, drawn by the program, where the command puts it.
void TestSealPdfCache::checkRedSealAtItsPlace(const QString& pdf)
{
    const QImage page = renderPage(pdf);
    QVERIFY(!page.isNull());
    const QRectF red = inkBox(page, isRed);
    // Centre and size are checked apart: a seal of the right size in the wrong place fails here,
    // one scaled about its middle fails on the next line.
    QVERIFY2(near(red.center().x(), kAt.x()) && near(red.center().y(), kAt.y()), qPrintable(shown(red)));
    QVERIFY2(near(red.width(), kSealMm) && near(red.height(), kSealMm), qPrintable(shown(red)));
}

void TestSealPdfCache::secondCallUsesTheKeptSeal()
{
    const Run first = stamp();
    QVERIFY2(first.status == 0, qPrintable(first.err));
    QCOMPARE(first.err, QString());
    QCOMPARE(entries().size(), 1);
    const QString entryPath = seals() + QLatin1Char('/') + entries().front();
    // The whole file is held on to, to be compared byte for byte after the second run.
    const QByteArray kept = readFile(entryPath);
    const std::optional<Entry> entry = readEntry(kept);
    QVERIFY(entry);
    QVERIFY(qpdfAccepts(entry->pdf, cache_->path()));
    // The seal's box is where a 42 mm seal lies on its page.
    QVERIFY2(near(entry->box.width(), kSealMm, 1e-9) && near(entry->box.height(), kSealMm, 1e-9),
        qPrintable(shown(entry->box)));
    // Nobody else may look into what was stamped.
    QVERIFY(!(QFileInfo(seals()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther)));
    const QByteArray firstOutput = readFile(path("out.pdf"));
    checkRedSealAtItsPlace(path("out.pdf"));

    struct stat before { };
    QCOMPARE(stat(QFile::encodeName(entryPath).constData(), &before), 0);
    // Without this, a second run that wrote nothing would be compared with the first run's own
    // output and pass.
    QVERIFY(QFile::remove(path("out.pdf")));
    const Run second = stamp();
    QVERIFY2(second.status == 0, qPrintable(second.err));
    QCOMPARE(second.err, QString());
    QCOMPARE(entries().size(), 1);
    // Read, not written again: an entry is always replaced by a new file.
    struct stat after { };
    QCOMPARE(stat(QFile::encodeName(entryPath).constData(), &after), 0);
    // The same inode shows that the file was not replaced; the comparison of bytes after it shows
    // that it was not written in place either.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(readFile(entryPath), kept);
    QCOMPARE(readFile(path("out.pdf")), firstOutput);
}

void TestSealPdfCache::keptPdfIsWhatGoesOnThePage()
{
    const Run first = stamp();
    QVERIFY2(first.status == 0, qPrintable(first.err));
    QCOMPARE(entries().size(), 1);
    const QString entryPath = seals() + QLatin1Char('/') + entries().front();

    // A seal of the test's own in its place: a blue square off the middle of
    // its page, which the box points to.
    const QByteArray foreign = entryFor("box 10 5 30 30", blueSquarePdf(QSizeF(60, 50), QRectF(10, 5, 30, 30)));
    // Written under the name the program chose, so the next run with the same arguments looks up
    // this very file.
    writeFile(entryPath, foreign);
    const Run second = stamp();
    QVERIFY2(second.status == 0, qPrintable(second.err));
    QCOMPARE(second.err, QString());

    const QImage page = renderPage(path("out.pdf"));
    QVERIFY(!page.isNull());
    QVERIFY2(inkBox(page, isRed).isEmpty(), "the program's own seal went on the page");
    const QRectF blue = inkBox(page, isBlue);
    // The box's middle, not the page's, must land on kAt: 30 mm about (100, 120) puts the corner
    // at (85, 105). Had the page's middle (30, 25) been used, the corner would lie at (80, 100),
    // far outside the tolerance.
    QVERIFY2(near(blue.left(), kAt.x() - 15) && near(blue.top(), kAt.y() - 15) && near(blue.width(), 30)
            && near(blue.height(), 30),
        qPrintable(shown(blue)));
    // A valid entry is left as it was, even though its seal is not the one the program would draw.
    QCOMPARE(readFile(entryPath), foreign);
}

void TestSealPdfCache::damagedEntryIsDrawnAgain_data()
{
    // The number selects the case in the test's switch, so a new row needs a case of its own.
    QTest::addColumn<int>("damage");
    QTest::newRow("a byte of the PDF flipped") << 0;
    QTest::newRow("a digit of the checksum changed") << 1;
    QTest::newRow("cut short") << 2;
    QTest::newRow("another magic") << 3;
    QTest::newRow("a box of three numbers") << 4;
    QTest::newRow("a box of no width") << 5;
    QTest::newRow("not a PDF, its checksum right") << 6;
    QTest::newRow("empty") << 7;
    QTest::newRow("the lines run together") << 8;
}

void TestSealPdfCache::damagedEntryIsDrawnAgain()
{
    QFETCH(int, damage);
    const Run first = stamp();
    QVERIFY2(first.status == 0, qPrintable(first.err));
    QCOMPARE(entries().size(), 1);
    const QString entryPath = seals() + QLatin1Char('/') + entries().front();
    const QByteArray kept = readFile(entryPath);
    const std::optional<Entry> whole = readEntry(kept);
    QVERIFY(whole);
    const QByteArray firstOutput = readFile(path("out.pdf"));

    QByteArray damaged = kept;
    // The three lines before the PDF cannot hold "%PDF-", so the first find is its start. The + 7
    // on the next line steps over "sha256 " to the first digit of the sum.
    const qsizetype pdfStart = kept.indexOf("%PDF-");
    const qsizetype sumStart = kept.indexOf("sha256 ") + 7;
    switch (damage) {
    case 0:
        // One bit changes in the middle of the PDF, so its start still looks right and only the
        // checksum can tell.
        damaged[pdfStart + (kept.size() - pdfStart) / 2] ^= 0x01;
        break;
    case 1:
        // Picks a digit that surely differs from the one there, and is still a hex digit.
        damaged[sumStart + 10] = damaged[sumStart + 10] == '0' ? '1' : '0';
        break;
    case 2:
        damaged.truncate(pdfStart + (kept.size() - pdfStart) / 2);
        break;
    case 3:
        // A change of case alone, "Chopmark" for "chopmark", must be enough to refuse the format.
        damaged[0] = 'C';
        break;
    case 4:
        damaged = entryFor("box 0 0 42", whole->pdf);
        break;
    case 5:
        // Four good numbers and a right checksum: only the width of 0 is wrong with this one.
        damaged = entryFor("box 0 0 0 42", whole->pdf);
        break;
    case 6:
        damaged = entryFor("box 0 0 42 42", "Dear all,\nthis is not a PDF.\n");
        break;
    case 7:
        damaged.clear();
        break;
    case 8:
        // The line ends inside the PDF go too, so no later one can be taken for the end of a
        // header line.
        damaged.replace('\n', ' ');
        break;
    }
    // Guards the test itself: damage that left a good entry would prove nothing. The box of no
    // width is let through because readEntry checks the form of the numbers, not their size.
    QVERIFY(!readEntry(damaged) || damage == 4 || damage == 5);
    writeFile(entryPath, damaged);

    const Run second = stamp();
    QVERIFY2(second.status == 0, qPrintable(second.err));
    QCOMPARE(second.err, QString());
    // A seal drawn again must give the same output to the byte, so the user cannot tell that the
    // entry was lost.
    QCOMPARE(readFile(path("out.pdf")), firstOutput);
    // Still one entry: the new one takes the damaged one's name rather than lying beside it.
    QCOMPARE(entries().size(), 1);
    const std::optional<Entry> again = readEntry(readFile(entryPath));
    QVERIFY(again);
    QCOMPARE(again->box, whole->box);
    QVERIFY(qpdfAccepts(again->pdf, cache_->path()));
}

void TestSealPdfCache::changeMakesItsOwnEntry_data()
{
    QTest::addColumn<QStringList>("args"); // of the second call; empty for those of the first
    QTest::addColumn<QByteArray>("variable"); // set for the second call, when not empty
    QTest::addColumn<bool>("touchFonts"); // a folder under $XDG_DATA_HOME/fonts changes before it
    // Counts the first run's entry too: 1 means the second call found it, 2 that it made its own.
    QTest::addColumn<int>("entriesAfter");

    const QStringList place { "--stamp", "doc.pdf", "--page", "1", "--at", "100,120", "-o", "out.pdf" };
    // The control: with nothing changed the count stays at 1, so a 2 in the other rows comes from
    // their change.
    QTest::newRow("nothing") << QStringList() << QByteArray() << false << 1;
    QTest::newRow("another text") << QStringList { "--preset", "公章", "--text", "北京星辰科技股份有限公司" } + place
                                  << QByteArray() << false << 2;
    QTest::newRow("another preset") << QStringList { "--preset", "合同专用章", "--text", "北京星辰科技有限公司" }
            + place << QByteArray() << false
                                    << 2;
    QTest::newRow("a field set") << QStringList { "--preset", "公章", "--text", "北京星辰科技有限公司", "--field",
        "border.width=1.5" }
            + place << QByteArray()
                                 << false << 2;
    QTest::newRow("a font folder changed") << QStringList() << QByteArray() << true << 2;
    QTest::newRow("fontconfig's file named") << QStringList() << QByteArray("FONTCONFIG_FILE") << false << 2;
    QTest::newRow("fontconfig's path named") << QStringList() << QByteArray("FONTCONFIG_PATH") << false << 2;
}

void TestSealPdfCache::changeMakesItsOwnEntry()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, variable);
    QFETCH(bool, touchFonts);
    QFETCH(int, entriesAfter);

    const Run first = stamp();
    QVERIFY2(first.status == 0, qPrintable(first.err));
    QCOMPARE(entries().size(), 1);

    if (touchFonts) {
        // The folder lies one level below fonts, whose own time stays as it was, so a look at the
        // top folder alone would miss the change.
        const QByteArray sub = QFile::encodeName(cache_->filePath(QStringLiteral("data/fonts/sub")));
        // The time is set back, not forward: any difference must count, not just a newer folder.
        utimbuf times { 1000000000, 1000000000 };
        QCOMPARE(utime(sub.constData(), &times), 0);
    }
    // The file and folder fontconfig reads anyway, named outright.
    if (variable == "FONTCONFIG_FILE")
        env_.insert(QStringLiteral("FONTCONFIG_FILE"), QStringLiteral("/etc/fonts/fonts.conf"));
    else if (variable == "FONTCONFIG_PATH")
        env_.insert(QStringLiteral("FONTCONFIG_PATH"), QStringLiteral("/etc/fonts"));
    const Run second = stamp(args);
    QVERIFY2(second.status == 0, qPrintable(second.err));
    QCOMPARE(second.err, QString());
    QCOMPARE(entries().size(), entriesAfter);
    for (const QString& name : entries())
        QVERIFY(readEntry(readFile(seals() + QLatin1Char('/') + name)));
}

void TestSealPdfCache::unusableCacheStillStamps_data()
{
    QTest::addColumn<int>("trouble");
    QTest::newRow("the cache folder is a file") << 0;
    QTest::newRow("the seals folder is a file") << 1;
    QTest::newRow("a folder where the entry goes") << 2;
    QTest::newRow("a FIFO where the entry goes") << 3;
    QTest::newRow("a link where the entry goes") << 4;
}

void TestSealPdfCache::unusableCacheStillStamps()
{
    QFETCH(int, trouble);
    const QString home = cache_->filePath(QStringLiteral("home"));
    if (trouble == 0) {
        // The program cannot make its folders below a plain file, so it can neither find nor keep
        // a seal.
        writeFile(home, "not a folder\n");
    } else if (trouble == 1) {
        // Only the parent is made, which leaves the name seals free for the file.
        QVERIFY(QDir(cache_->path()).mkpath(QStringLiteral("home/chopmark")));
        writeFile(seals(), "not a folder\n");
    } else {
        // The entry's name comes from a first run.
        const Run first = stamp();
        QVERIFY2(first.status == 0, qPrintable(first.err));
        QCOMPARE(entries().size(), 1);
        const QString entryPath = seals() + QLatin1Char('/') + entries().front();
        QVERIFY(QFile::remove(entryPath));
        // Opening a FIFO waits for someone at the other end, so a program that simply opened it
        // would hang. The link leads to a file that does not exist, which a write through it would
        // create.
        if (trouble == 2)
            QVERIFY(QDir().mkdir(entryPath));
        else if (trouble == 3)
            QCOMPARE(mkfifo(QFile::encodeName(entryPath).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(cache_->filePath(QStringLiteral("elsewhere")), entryPath));
    }
    // The first run above, or an earlier row, may have left an output that would pass the check
    // below.
    QFile::remove(path("out.pdf"));

    const Run run = stamp();
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QString());
    checkRedSealAtItsPlace(path("out.pdf"));
    // A FIFO or a link is replaced by a whole entry; nothing is written
    // where the link led.
    if (trouble >= 3) {
        QVERIFY(readEntry(onlyEntry()));
        QVERIFY(!QFile::exists(cache_->filePath(QStringLiteral("elsewhere"))));
    }
}

void TestSealPdfCache::folderIsPrunedToItsLimit()
{
    QVERIFY(QDir().mkpath(seals()));
    QStringList fakes;
    // 260 old entries and the one this run adds make 261, five more than the 256 that may stay.
    for (int i = 0; i < 260; ++i) {
        // Hashes of "0" to "259" give names of the form the cache uses, all different. The content
        // is no valid entry, so pruning has to go by name and age.
        const QString name
            = QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex());
        const QString file = seals() + QLatin1Char('/') + name;
        writeFile(file, "an entry of long ago\n");
        // The oldest first; all of them older than any run.
        utimbuf times { 1000000000 + i * 60, 1000000000 + i * 60 };
        QCOMPARE(utime(QFile::encodeName(file).constData(), &times), 0);
        fakes << name;
    }
    writeFile(seals() + QStringLiteral("/notes.txt"), "not an entry\n");

    const Run run = stamp();
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const QStringList left = entries();
    QCOMPARE(left.size(), 256);
    // The five oldest, 0 to 4, must go and 5 to 259 stay: 255 old entries and the new one make
    // 256.
    for (int i = 0; i < 260; ++i)
        QVERIFY2(left.contains(fakes[i]) == (i >= 5), qPrintable(QString::number(i)));
    // What is left over once the old names are taken away is the entry of this run, which must not
    // have been pruned itself.
    const QStringList added
        = QSet<QString>(left.begin(), left.end()).subtract(QSet<QString>(fakes.begin(), fakes.end())).values();
    QCOMPARE(added.size(), 1);
    QVERIFY(readEntry(readFile(seals() + QLatin1Char('/') + added.front())));
    // Only the cache's own entries are counted and pruned.
    QVERIFY(QFile::exists(seals() + QStringLiteral("/notes.txt")));
}

void TestSealPdfCache::everySealOfAPlanIsKept()
{
    writeFile(path("plan.json"), R"({ "stamps": [
        { "preset": "contract", "text": "北京青梧科技有限公司", "page": "1", "at": [60, 60] },
        { "preset": "personal", "text": "张三", "page": "1", "at": [150, 250] } ] })");
    const QStringList args { "--stamp", "doc.pdf", "--plan", "plan.json", "-o", "planned.pdf" };
    const Run first = stamp(args);
    QVERIFY2(first.status == 0, qPrintable(first.err));
    const QStringList kept = entries();
    // Two stamps with different designs make two entries; they are kept by seal, not by document
    // or plan.
    QCOMPARE(kept.size(), 2);
    const QByteArray firstOutput = readFile(path("planned.pdf"));
    QVERIFY(!firstOutput.isEmpty());
    // An entry written again is a new file.
    const auto inodes = [&] {
        // Looks up the names of the first run each time, in the same order. A file that cannot be
        // read gives 0, so an entry that has gone shows up as a difference.
        QList<ino_t> numbers;
        for (const QString& name : kept) {
            struct stat status { };
            numbers << (stat(QFile::encodeName(seals() + QLatin1Char('/') + name).constData(), &status) == 0
                    ? status.st_ino
                    : 0);
        }
        return numbers;
    };
    const QList<ino_t> before = inodes();

    const Run second = stamp(args);
    QVERIFY2(second.status == 0, qPrintable(second.err));
    QCOMPARE(second.err, QString());
    // Checked apart from the inodes, which would not show an entry added under a new name.
    QCOMPARE(entries(), kept);
    QCOMPARE(inodes(), before);
    QCOMPARE(readFile(path("planned.pdf")), firstOutput);
}

void TestSealPdfCache::warmCacheStillDrawsWhatNeedsFonts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("signing");
    // The same design as in defaultArgs, so the seal kept by the test's first run serves every
    // row, whatever the document or place.
    const QStringList seal { "--preset", "公章", "--text", "北京星辰科技有限公司" };
    QTest::newRow("words found on the page")
        << seal + QStringList { "--stamp", "doc.pdf", "--at-text", "Sign here", "-o", "found.pdf" } << false;
    QTest::newRow("an OFD document") << seal
            + QStringList { "--stamp", QStringLiteral(OFD_SAMPLES "/helloworld.ofd"), "--page", "1", "--at", "50,50",
                  "-o", "out.ofd" } << false;
    QTest::newRow("signed") << seal
            + QStringList { "--stamp", "doc.pdf", "--page", "1", "--at", "100,120", "-o", "signed.pdf", "--sign",
                  "self.p12", "--sign-password-file", "self.pw" }
                            << true;
}

// With the seal kept, the picture for OFD pages, the search for words and
// the signature are still made, and the GUI they need is started for them.
void TestSealPdfCache::warmCacheStillDrawsWhatNeedsFonts()
{
    QFETCH(QStringList, args);
    QFETCH(bool, signing);
    // The key and certificate are made once and stay in dir_; later calls find the file and skip
    // this.
    if (signing && !QFile::exists(path("self.p12"))) {
        // The first step makes a key and a certificate signed by itself, the second packs both
        // into the PKCS #12 file that --sign reads, so the order matters.
        for (const QStringList& step :
            { QStringList { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.crt",
                  "-days", "30", "-subj", "/CN=Chopmark Test" },
                QStringList { "pkcs12", "-export", "-inkey", "self.key", "-in", "self.crt", "-out", "self.p12",
                    "-passout", "pass:pw-self" } }) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir_.path());
            openssl.start(QStringLiteral(OPENSSL), step);
            QVERIFY(openssl.waitForFinished(-1) && openssl.exitCode() == 0);
        }
        // Must hold the same password as the -passout argument above, or the program cannot open
        // the file.
        writeFile(path("self.pw"), "pw-self\n");
    }
    const Run first = stamp();
    QVERIFY2(first.status == 0, qPrintable(first.err));
    const QStringList kept = entries();
    QCOMPARE(kept.size(), 1);

    const Run run = stamp(args);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.err, QString());
    // No new entry and none lost: the seal came from the cache although the rest of the work had
    // to be done.
    QCOMPARE(entries(), kept);
    // The word after -o names the output, so each row must carry that option.
    const QString output = dir_.filePath(args[args.indexOf("-o") + 1]);
    QVERIFY(QFileInfo(output).size() > 0);
}

// makeDocument draws text, which needs a running GUI application for its fonts; QTEST_MAIN starts
// one before the tests.
QTEST_MAIN(TestSealPdfCache)
#include "tst_seal_pdf_cache.moc"
