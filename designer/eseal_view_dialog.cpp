/*
 * Shows one electronic seal at a time, its picture scaled to real millimetres beside its described
 * fields. openSeal empties the dialog first, then reads, parses, describes and draws, so a refused
 * file leaves a message and no trace of the seal before it. The bytes and decoded image it keeps
 * are what savePicture later writes; a null picture_ means there is nothing to save. The two ask
 * functions only gather a path and hand it to openSeal or savePicture, whose failures end in
 * showError.
 */
#include "eseal_view_dialog.h"

#include "eseal_report.h"
#include "seal_file.h"
#include "ses_seal.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace chopmark::designer {
namespace {

// An electronic seal with its picture is rarely past a megabyte; one of
// 64 MiB is not a seal.
constexpr qint64 kLargestSeal = qint64(64) << 20;
// The picture may declare up to a metre; past this many device pixels a
// side it is shown smaller rather than held in memory at that size.
constexpr int kLargestShownSide = 6000;
constexpr double kMmPerInch = 25.4;

const QString kSealFilter = QStringLiteral("电子印章 (*.esl);;所有文件 (*)");

// The lines of describeEseal that say whether the seal holds.
bool isSignatureLine(const QString& line)
{
    // The prefix must match the wording describeEseal gives this line: if that text changed alone,
    // a failing signature would still be listed but no longer in red.
    return line.startsWith(QStringLiteral("制章者签名："));
}

bool isValidityLine(const QString& line)
{
    return line.startsWith(QStringLiteral("今天："));
}

} // namespace

// A scale that is NaN, infinite, zero or negative is stored as 0, which pixelsPerMm() takes as
// "use the logical dpi". linesBox_ has to be declared before linesLayout_ in the class, because
// the layout is built on it. The widgets start without a parent and get one when a scroll area or
// layout takes them in.
EsealViewDialog::EsealViewDialog(const QString& path, double pixelsPerMm, QWidget* parent)
    : QDialog(parent)
    , pixelsPerMm_(std::isfinite(pixelsPerMm) && pixelsPerMm > 0 ? pixelsPerMm : 0)
    , fileLabel_(new QLabel)
    , pictureLabel_(new QLabel)
    , sizeLabel_(new QLabel)
    , linesBox_(new QWidget)
    , linesLayout_(new QVBoxLayout(linesBox_))
    , error_(new QLabel)
    , savePicture_(new QPushButton(QStringLiteral("保存图片为 PNG(&P)…")))
{
    setWindowTitle(QStringLiteral("查看电子印章"));
    fileLabel_->setObjectName(QStringLiteral("file"));
    // Left to itself QLabel guesses whether text is rich; as plain text, a file name with tags in
    // it is shown literally.
    fileLabel_->setTextFormat(Qt::PlainText);
    fileLabel_->setWordWrap(true);
    pictureLabel_->setObjectName(QStringLiteral("picture"));
    pictureLabel_->setTextFormat(Qt::PlainText);
    pictureLabel_->setWordWrap(true);
    pictureLabel_->setAlignment(Qt::AlignCenter);
    // The picture's paper is see-through: on white it looks as on a page.
    pictureLabel_->setAutoFillBackground(true);
    QPalette paper = pictureLabel_->palette();
    paper.setColor(QPalette::Window, Qt::white);
    paper.setColor(QPalette::WindowText, Qt::black);
    pictureLabel_->setPalette(paper);
    sizeLabel_->setObjectName(QStringLiteral("pictureSize"));
    sizeLabel_->setTextFormat(Qt::PlainText);
    sizeLabel_->setAlignment(Qt::AlignCenter);
    linesLayout_->setContentsMargins(0, 0, 0, 0);
    linesLayout_->setSpacing(2);
    error_->setObjectName(QStringLiteral("error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c00000;"));
    savePicture_->setObjectName(QStringLiteral("savePicture"));
    savePicture_->setEnabled(false);

    auto* pictureArea = new QScrollArea;
    pictureArea->setWidget(pictureLabel_);
    pictureArea->setWidgetResizable(true);
    pictureArea->setMinimumSize(260, 260);
    auto* left = new QVBoxLayout;
    left->addWidget(pictureArea, 1);
    left->addWidget(sizeLabel_);

    auto* linesArea = new QScrollArea;
    linesArea->setWidget(linesBox_);
    linesArea->setWidgetResizable(true);
    linesArea->setFrameShape(QFrame::NoFrame);
    linesArea->setMinimumWidth(440);

    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    middle->addWidget(linesArea, 1);

    auto* open = new QPushButton(QStringLiteral("打开(&O)…"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->addButton(open, QDialogButtonBox::ActionRole);
    buttons->addButton(savePicture_, QDialogButtonBox::ActionRole);
    connect(open, &QPushButton::clicked, this, &EsealViewDialog::askToOpen);
    connect(savePicture_, &QPushButton::clicked, this, &EsealViewDialog::askToSavePicture);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileLabel_);
    layout->addLayout(middle, 1);
    layout->addWidget(error_);
    layout->addWidget(buttons);

    // Sets the empty state through the same path a later open uses; it touches the labels and the
    // button, so it comes after they are set up.
    clearSeal();
    if (!path.isEmpty())
        openSeal(path);
}

QString EsealViewDialog::errorText() const
{
    return error_->text();
}

double EsealViewDialog::pixelsPerMm() const
{
    // At 96 dpi this gives 96 / 25.4, about 3.78 logical pixels per millimetre.
    return pixelsPerMm_ > 0 ? pixelsPerMm_ : logicalDpiX() / kMmPerInch;
}

// Leaves error_ alone: openSeal either replaces or clears the message once it knows the outcome.
void EsealViewDialog::clearSeal()
{
    path_.clear();
    pictureData_.clear();
    pictureType_.clear();
    picture_ = QImage();
    shownSize_ = QSize();
    lines_.clear();
    failed_.clear();
    // takeAt gives up ownership of the item, and deleting an item does not delete its widget, so
    // both are deleted here. For the trailing stretch widget() is null, and deleting null does
    // nothing.
    while (QLayoutItem* item = linesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    fileLabel_->setText(QStringLiteral("尚未打开电子印章"));
    pictureLabel_->setPixmap(QPixmap());
    pictureLabel_->clear();
    sizeLabel_->clear();
    savePicture_->setEnabled(false);
}

void EsealViewDialog::showError(const QString& message)
{
    error_->setText(message);
}

// Keeps the labels, lines_ and failed_ in step; a failed line goes into both lists.
void EsealViewDialog::addLine(const QString& line, bool failed)
{
    auto* label = new QLabel(line);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (failed)
        label->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    linesLayout_->addWidget(label);
    lines_ << line;
    if (failed)
        failed_ << line;
}

bool EsealViewDialog::openSeal(const QString& path)
{
    // This empties path_, so path must not be a reference to that member; askToOpen passes a local
    // copy.
    clearSeal();
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showError(QStringLiteral("无法读取电子印章文件“%1”").arg(name));
        return false;
    }
    if (file.size() > kLargestSeal) {
        showError(QStringLiteral("电子印章文件“%1”太大了，不是电子印章").arg(name));
        return false;
    }
    // One byte past the limit is asked for, so a file that grew after the size check, or whose
    // size is not reported truly, is still caught: 67108864 bytes pass, 67108865 are refused.
    const QByteArray bytes = file.read(kLargestSeal + 1);
    if (bytes.size() > kLargestSeal) {
        showError(QStringLiteral("电子印章文件“%1”太大了，不是电子印章").arg(name));
        return false;
    }
    const ses::SealRead read = ses::readSeal(bytes);
    if (!read.seal) {
        showError(QStringLiteral("电子印章“%1”无法读取：%2").arg(name, read.error));
        return false;
    }
    error_->clear();
    const ses::Seal& seal = *read.seal;
    path_ = path;
    fileLabel_->setText(QStringLiteral("电子印章：") + QDir::toNativeSeparators(path));

    // Validity is judged at the moment of opening and not again while the dialog stays open.
    const eseal::EsealReport report = eseal::describeEseal(seal, QDateTime::currentDateTimeUtc());
    for (const QString& line : report.lines)
        addLine(
            line, (isSignatureLine(line) && !report.makerSignatureHolds) || (isValidityLine(line) && !report.validNow));
    // Keeps the lines together at the top when the area is taller than they are.
    linesLayout_->addStretch(1);

    pictureData_ = seal.picture.data;
    pictureType_ = seal.picture.type;
    QImage image;
    // An undecodable picture is not a failed open: the fields are already shown, so the result is
    // true, while picture_ stays null and the save button disabled.
    if (!image.loadFromData(seal.picture.data) || image.isNull()) {
        pictureLabel_->setText(QStringLiteral("印章图片是“%1”格式，这里无法显示").arg(seal.picture.type));
        return true;
    }
    picture_ = image;
    savePicture_->setEnabled(true);

    const double perMm = pixelsPerMm();
    // The declared millimetres set the size, not the image's own pixels. For 40 mm at 96 dpi and a
    // ratio of 2: about 151.2 logical, 302.4 device, so 302 pixels are drawn.
    const QSizeF logical(seal.picture.widthMm * perMm, seal.picture.heightMm * perMm);
    const double ratio = devicePixelRatioF();
    QSizeF device = logical * ratio;
    bool smaller = false;
    // Both sides shrink by one factor: 7559 by 3780 becomes about 6000 by 3000.
    if (device.width() > kLargestShownSide || device.height() > kLargestShownSide) {
        device.scale(kLargestShownSide, kLargestShownSide, Qt::KeepAspectRatio);
        smaller = true;
    }
    // The aspect ratio is ignored because the target already has the declared shape. At least one
    // pixel a side is kept, since scaling to zero would give a null image.
    QPixmap pixmap = QPixmap::fromImage(image.scaled(qMax(1, qRound(device.width())), qMax(1, qRound(device.height())),
        Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Tells Qt these are device pixels; without it, a screen with a ratio of 2 would show the
    // picture twice too large.
    pixmap.setDevicePixelRatio(ratio);
    pictureLabel_->setPixmap(pixmap);
    shownSize_ = pixmap.deviceIndependentSize().toSize();
    sizeLabel_->setText(QStringLiteral("%1×%2 毫米%3")
                            .arg(seal.picture.widthMm)
                            .arg(seal.picture.heightMm)
                            .arg(smaller ? QStringLiteral("（太大，缩小显示）") : QStringLiteral("（实际大小）")));
    return true;
}

bool EsealViewDialog::savePicture(const QString& path)
{
    if (picture_.isNull()) {
        showError(QStringLiteral("没有可以保存的印章图片"));
        return false;
    }
    // A PNG is kept byte for byte; another format is written anew as PNG.
    QByteArray png = pictureData_;
    // The leading bytes decide, not the type the seal declares in pictureType_.
    if (!pictureData_.startsWith("\x89PNG\r\n\x1a\n")) {
        png.clear();
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !picture_.save(&buffer, "PNG")) {
            showError(QStringLiteral("印章图片无法写成 PNG：“%1”").arg(QFileInfo(path).fileName()));
            return false;
        }
    }
    // An empty string back means the file was written.
    if (const QString error = render::saveFileBytes(path, png); !error.isEmpty()) {
        showError(error);
        return false;
    }
    error_->clear();
    return true;
}

void EsealViewDialog::askToOpen()
{
    // Starts in the open seal's folder. Cancelling gives an empty path, and the seal on show
    // stays.
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开电子印章"),
        path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath(), kSealFilter);
    if (!path.isEmpty())
        openSeal(path);
}

void EsealViewDialog::askToSavePicture()
{
    // The button is enabled only once a picture was decoded, by which time path_ is set. Only the
    // last suffix is replaced: "a.b.esl" suggests "a.b.png".
    const QFileInfo seal(path_);
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存印章图片"),
        seal.absoluteDir().filePath(seal.completeBaseName() + QStringLiteral(".png")),
        QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return;
    // "seal.PNG" is kept as it is, while "seal.jpg" becomes "seal.jpg.png".
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    savePicture(path);
}

} // namespace chopmark::designer
