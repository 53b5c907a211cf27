#include "design_presets.h"
#include "pdf_page_view.h"
#include "stamp_dialog.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace chopmark;
using designer::StampDialog;

namespace {

constexpr int kDpi = 300;
constexpr double kA4WidthMm = 210;
constexpr double kA4HeightMm = 297;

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
    writer.setPageMargins(QMarginsF());
    writer.setResolution(kDpi);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        for (int line = 0; line < 40; ++line)
            painter.drawText(200, 300 + line * 80, QStringLiteral("Contract page %1, line %2").arg(page).arg(line));
    }
}

// Where red ink lies on the page, in mm from its top-left corner; empty when none.
QRectF redInkMm(const QImage& page)
{
    int left = page.width();
    int right = -1;
    int top = page.height();
    int bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            const QRgb pixel = line[x];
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
    return QRectF(
        left * mmPerPixel, top * mmPerPixel, (right + 1 - left) * mmPerPixel, (bottom + 1 - top) * mmPerPixel);
}

QImage renderedPage(const QString& pdf, int page, const QString& folder)
{
    const QString stem = folder + QStringLiteral("/page%1").arg(page);
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral(PDFTOPPM),
        { QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-f"), QString::number(page),
            QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf,
            stem });
    if (!pdftoppm.waitForFinished(120000) || pdftoppm.exitCode() != 0)
        return {};
    return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
        process.readAllStandardError() };
}

void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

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

private:
    template<typename T> T* field(StampDialog& dialog, const char* name)
    {
        auto* found = dialog.findChild<T*>(QString::fromLatin1(name));
        [&] { QVERIFY2(found != nullptr, name); }();
        return found;
    }

    QTemporaryDir folder_;
    QString document_;
    QString locked_;
    QString certificate_;
};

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
    QPDF pdf;
    pdf.processFile(inName.constData());
    QPDFWriter writer(pdf, outName.constData());
    writer.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();

    // A self-signed certificate of the signer 张三, as a user would have it.
    const QString key = folder_.filePath(QStringLiteral("self.key"));
    const QString crt = folder_.filePath(QStringLiteral("self.crt"));
    certificate_ = folder_.filePath(QStringLiteral("self.p12"));
    Run made = run(QStringLiteral(OPENSSL),
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-days", "30", "-utf8", "-subj",
            "/CN=张三/O=Chopmark Test" });
    QVERIFY2(made.status == 0, made.err.constData());
    made = run(QStringLiteral(OPENSSL),
        { "pkcs12", "-export", "-inkey", key, "-in", crt, "-out", certificate_, "-passout", "pass:pw-self" });
    QVERIFY2(made.status == 0, made.err.constData());

    QFile notes(folder_.filePath(QStringLiteral("notes.pdf")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("合同备忘：这不是 PDF 文件。\n");
}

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
    const QByteArray before = fileHash(document_);
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    field<QSpinBox>(dialog, "page")->setValue(page);
    field<QComboBox>(dialog, "choice")->setCurrentIndex(0); // 当前页
    field<QDoubleSpinBox>(dialog, "x")->setValue(centre.x());
    field<QDoubleSpinBox>(dialog, "y")->setValue(centre.y());
    QCOMPARE(dialog.pageView()->centreMm(), centre);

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
    sendMouse(view, QEvent::MouseButtonPress, grab);
    sendMouse(view, QEvent::MouseMove, (grab + drop) / 2);
    sendMouse(view, QEvent::MouseMove, drop);
    sendMouse(view, QEvent::MouseButtonRelease, drop);
    QVERIFY(std::abs(x->value() - 130) <= 0.051);
    QVERIFY(std::abs(y->value() - 170) <= 0.051);
    QCOMPARE(view->centreMm(), QPointF(x->value(), y->value()));

    const QString out = folder_.filePath(QStringLiteral("dragged.pdf"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));
    const QRectF ink = redInkMm(renderedPage(out, 1, folder_.path()));
    QVERIFY(!ink.isEmpty());
    QVERIFY2(std::abs(ink.center().x() - x->value()) <= 0.5, qPrintable(QString::number(ink.center().x())));
    QVERIFY2(std::abs(ink.center().y() - y->value()) <= 0.5, qPrintable(QString::number(ink.center().y())));
}

void TestStampDialog::crossPageSealOnEveryPage()
{
    StampDialog dialog(officialSeal());
    QVERIFY2(dialog.openDocument(document_), qPrintable(dialog.errorText()));
    field<QComboBox>(dialog, "choice")->setCurrentIndex(3); // 骑缝章
    field<QDoubleSpinBox>(dialog, "straddleY")->setValue(200);
    const QString out = folder_.filePath(QStringLiteral("straddle.pdf"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));

    double widths = 0;
    for (int page = 1; page <= 2; ++page) {
        const QRectF ink = redInkMm(renderedPage(out, page, folder_.path()));
        QVERIFY2(!ink.isEmpty(), qPrintable(QString::number(page)));
        QVERIFY2(ink.right() >= kA4WidthMm - 0.5, qPrintable(QString::number(ink.right())));
        QVERIFY2(std::abs(ink.center().y() - 200) <= 0.5, qPrintable(QString::number(ink.center().y())));
        widths += ink.width();
    }
    // Two halves of one seal 40 mm or more across.
    QVERIFY2(widths >= 38 && widths <= 46, qPrintable(QString::number(widths)));
    QVERIFY(kA4HeightMm > 200);
}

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
    field<QLineEdit>(dialog, "password")->setText(password);
    QVERIFY(!dialog.openDocument(folder_.filePath(file)));
    QVERIFY2(dialog.errorText().contains(told), qPrintable(dialog.errorText()));
    QVERIFY(dialog.errorText().contains(file));

    const QString out = folder_.filePath(QStringLiteral("locked-out.pdf"));
    QVERIFY(!dialog.saveTo(out));
    QVERIFY(!dialog.errorText().isEmpty());
    QVERIFY(!QFile::exists(out));
}

void TestStampDialog::encryptedWithItsPassword()
{
    StampDialog dialog(officialSeal());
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
    field<QGroupBox>(dialog, "sign")->setChecked(true);
    field<QLineEdit>(dialog, "certificate")->setText(certificate_);
    field<QLineEdit>(dialog, "certificatePassword")->setText(QStringLiteral("pw-self"));
    field<QLineEdit>(dialog, "reason")->setText(QStringLiteral("合同盖章"));
    const QString out = folder_.filePath(QStringLiteral("signed.pdf"));
    QVERIFY2(dialog.saveTo(out), qPrintable(dialog.errorText()));

    const Run check = run(QStringLiteral(PDFSIG), { out });
    QVERIFY2(check.out.contains("Signature is Valid"), check.out.constData());
    QVERIFY2(check.out.contains("Common Name: 张三"), check.out.constData());
    QVERIFY2(check.out.contains("Total document signed"), check.out.constData());
    const QRectF ink = redInkMm(renderedPage(out, 1, folder_.path()));
    QVERIFY(std::abs(ink.center().x() - 140) <= 0.5);
    QVERIFY(std::abs(ink.center().y() - 240) <= 0.5);

    // Opened again, the signed copy tells who signed it and that it is unchanged.
    StampDialog again(officialSeal());
    QVERIFY2(again.openDocument(out), qPrintable(again.errorText()));
    QVERIFY2(again.verificationText().contains(QStringLiteral("张三")), qPrintable(again.verificationText()));
    QVERIFY2(again.verificationText().contains(QStringLiteral("事由：合同盖章")), qPrintable(again.verificationText()));
    QVERIFY2(again.verificationText().contains(QStringLiteral("文档自签名以来未被改动")),
        qPrintable(again.verificationText()));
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
    QVERIFY(!QFile::exists(out));
    // The password is in no message.
    QVERIFY(!dialog.errorText().contains(QStringLiteral("pw-wrong")));
}

QTEST_MAIN(TestStampDialog)
#include "tst_stamp_dialog.moc"
