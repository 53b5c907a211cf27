/*
 * Takes a page of a scan or PDF to a saved seal design. openScan loads the page, startExtraction
 * sends it with the settings to a worker thread, extractionEnded takes the answer back, showResult
 * displays it and saveTo writes the file. Three counters hold this together: wanted_ rises with a
 * new scan or setting, running_ is the count a run started with, and shown_ is the count result_
 * belongs to. A result may be shown as found or saved while shown_ equals wanted_. One run goes at
 * a time, and changes made meanwhile are caught up when it ends.
 */
#include "extract_dialog.h"

#include "design_fields.h"
#include "design_json.h"
#include "extract_views.h"
#include "extracted_design.h"
#include "safe_write.h"
#include "scan_reader.h"
#include "seal_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <new>

namespace chopmark::designer {
namespace {

using extract::InkColour;

const QString kScanFilter = QStringLiteral(
    "扫描件或照片 (*.png *.jpg *.jpeg *.tif *.tiff *.pdf);;PNG 图片 (*.png);;JPEG 图片 (*.jpg *.jpeg);;"
    "TIFF 图片 (*.tif *.tiff);;PDF 文件 (*.pdf);;所有文件 (*)");
const QString kDesignFilter = QStringLiteral("印章设计 (*.seal.json)");
const QString kDesignSuffix = QStringLiteral(".seal.json");
// A slider moved by hand sends a value every few milliseconds; the seal is
// taken off the scan again once it rests.
constexpr int kDebounceMs = 150;
// Typing a page number sends one value per digit.
constexpr int kPageDelayMs = 300;
// More pages than anyone scans a seal on; the count of a hostile file is not believed beyond it.
constexpr int kMostPages = 100000;
// The slider holds whole numbers, so a position is divided by this to get the threshold: 37
// becomes 0.37.
constexpr int kThresholdSteps = 100;
constexpr double kLargestTurn = 20;
constexpr double kLargestDpi = 4800;
const QString kErrorColour = QStringLiteral("color: #c00000;");

// Tells a PDF by its first four bytes, whatever the file is called. A file that cannot be opened
// or loaded counts as one page, so the result is at least 1.
int pageCountOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // A file shorter than four bytes gives a shorter read, which compares unequal and goes on to
    // the image reader.
    const bool pdf = file.read(4) == "%PDF";
    file.close();
    if (pdf) {
        QPdfDocument document;
        if (document.load(path) != QPdfDocument::Error::None)
            return 1;
        return std::clamp(document.pageCount(), 1, kMostPages);
    }
    QImageReader reader(path);
    // imageCount gives 0 for formats without several images and -1 on an error; the clamp turns
    // both into one page.
    return std::clamp(reader.imageCount(), 1, kMostPages);
}

// One decimal, as in the size boxes: 41.96 becomes 42.0.
QString mmText(double mm)
{
    return QString::number(mm, 'f', 1);
}

// A name that every file system takes.
QString fileNameOf(QString name)
{
    static const QString kForbidden = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name)
        if (kForbidden.contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    // Trimming comes after the replacement, and a name of blanks alone falls through to the fixed
    // one. "A/B:1" ends as "A_B_1".
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("印章") : name;
}

// Takes its limits from the shape.width field of a design, so the boxes for diameter, width and
// height cannot ask for a size outside it. That field has to exist, as the pointer is used
// directly. The box has no parent until a layout adopts it.
QDoubleSpinBox* mmBox(const QString& objectName, double value)
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(objectName);
    const design::DesignField* field = design::findDesignField(QStringLiteral("shape.width"));
    // The range is set before the value because setValue clamps to the range in force at that
    // moment.
    box->setRange(field->minimum, field->maximum);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(value);
    return box;
}

// Runs on the worker thread. Running out of memory on a large scan comes back as an ordinary
// result with an error text; left uncaught, the exception would be thrown again on the GUI thread
// when extractionEnded asks for the result.
extract::ExtractedSeal extractedOrRefused(const extract::Scan& scan, const extract::ExtractRequest& request)
{
    try {
        return extract::extractSeal(scan, request);
    } catch (const std::bad_alloc&) {
        extract::ExtractedSeal refused;
        refused.error = QStringLiteral("内存不足，无法从这张图片提取印章");
        return refused;
    }
}

} // namespace

// The widgets are created without a parent and become children of the dialog once their layouts
// are installed. Signals are connected after the starting values are set, so building the dialog
// triggers no handler; the two calls at the end bring the controls and texts into the state for no
// scan.
ExtractDialog::ExtractDialog(QWidget* parent)
    : QDialog(parent)
    , fileLabel_(new QLabel(QStringLiteral("未打开图片")))
    , pageBox_(new QSpinBox)
    , pageCount_(new QLabel)
    , scanView_(new ScanView)
    , colour_(new QComboBox)
    , threshold_(new QSlider(Qt::Horizontal))
    , thresholdValue_(new QLabel)
    , autoTurn_(new QCheckBox(QStringLiteral("自动")))
    , turn_(new QDoubleSpinBox)
    , turnFound_(new QLabel)
    , sizeMode_(new QComboBox)
    , diameter_(mmBox(QStringLiteral("diameter"), 42))
    , width_(mmBox(QStringLiteral("width"), 40))
    , times_(new QLabel(QStringLiteral("×")))
    , height_(mmBox(QStringLiteral("height"), 30))
    , dpi_(new QDoubleSpinBox)
    , dpiStated_(new QLabel)
    , preview_(new SealPreview)
    , resultLabel_(new QLabel)
    , error_(new QLabel)
    , name_(new QLineEdit)
    , save_(new QPushButton(QStringLiteral("保存为图章设计(&S)…")))
{
    setWindowTitle(QStringLiteral("从图片提取印章"));

    auto* open = new QPushButton(QStringLiteral("打开图片(&O)…"));
    open->setObjectName(QStringLiteral("open"));
    fileLabel_->setObjectName(QStringLiteral("file"));
    fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pageBox_->setObjectName(QStringLiteral("page"));
    pageBox_->setRange(1, 1);
    pageBox_->setPrefix(QStringLiteral("第 "));
    pageBox_->setSuffix(QStringLiteral(" 页"));
    auto* top = new QHBoxLayout;
    top->addWidget(open);
    top->addWidget(fileLabel_, 1);
    top->addWidget(pageBox_);
    top->addWidget(pageCount_);
    pageBox_->hide();
    pageCount_->hide();

    // request() reads the colour from the item data and not from the row, so the rows can be
    // reordered freely. The first row is the one selected at the start.
    colour_->setObjectName(QStringLiteral("colour"));
    colour_->addItem(QStringLiteral("红色"), int(InkColour::Red));
    colour_->addItem(QStringLiteral("蓝色"), int(InkColour::Blue));
    colour_->addItem(QStringLiteral("自动识别"), int(InkColour::Auto));

    threshold_->setObjectName(QStringLiteral("threshold"));
    threshold_->setRange(0, kThresholdSteps);
    // An untouched slider asks for the extraction's own default: a default of 0.35 would put it at
    // 35.
    threshold_->setValue(qRound(extract::ExtractRequest().threshold * kThresholdSteps));
    threshold_->setToolTip(QStringLiteral("向左：淡的印迹也算印泥；向右：只取浓的印迹"));
    // Room for the widest text is reserved, so the slider does not change length as the digits
    // beside it change.
    thresholdValue_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0.00")) + 4);
    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(threshold_, 1);
    thresholdRow->addWidget(thresholdValue_);

    autoTurn_->setObjectName(QStringLiteral("autoTurn"));
    // The tick and the disabled angle box below must agree from the start, since controlsChanged,
    // which keeps them in step, is not connected yet.
    autoTurn_->setChecked(true);
    turn_->setObjectName(QStringLiteral("turn"));
    turn_->setRange(-kLargestTurn, kLargestTurn);
    turn_->setDecimals(1);
    turn_->setSuffix(QStringLiteral("°"));
    turn_->setToolTip(QStringLiteral("印章在纸上逆时针转过的角度，提取时转正"));
    turn_->setEnabled(false);
    auto* turnRow = new QHBoxLayout;
    turnRow->addWidget(autoTurn_);
    turnRow->addWidget(turn_);
    turnRow->addWidget(turnFound_, 1);

    sizeMode_->setObjectName(QStringLiteral("sizeMode"));
    // request() and updateSizeControls go by the row number: 0 is automatic, 1 the diameter, 2
    // width and height. A change of order here has to be made there too.
    sizeMode_->addItem(QStringLiteral("自动（按扫描分辨率）"));
    sizeMode_->addItem(QStringLiteral("外径"));
    sizeMode_->addItem(QStringLiteral("宽 × 高"));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(sizeMode_);
    sizeRow->addWidget(diameter_);
    sizeRow->addWidget(width_);
    sizeRow->addWidget(times_);
    sizeRow->addWidget(height_);
    sizeRow->addStretch(1);

    dpi_->setObjectName(QStringLiteral("dpi"));
    // Zero means that no resolution is given. The box shows the special text for it, and request()
    // leaves the resolution out.
    dpi_->setRange(0, kLargestDpi);
    dpi_->setDecimals(0);
    dpi_->setSingleStep(50);
    dpi_->setSuffix(QStringLiteral(" dpi"));
    dpi_->setSpecialValueText(QStringLiteral("未给出"));
    dpi_->setToolTip(QStringLiteral("文件没有写明扫描分辨率时，在这里给出"));
    dpiStated_->setObjectName(QStringLiteral("dpiStated"));
    auto* dpiRow = new QHBoxLayout;
    dpiRow->addWidget(dpi_);
    dpiRow->addWidget(dpiStated_, 1);

    auto* controls = new QGroupBox(QStringLiteral("提取"));
    auto* controlForm = new QFormLayout(controls);
    controlForm->addRow(QStringLiteral("印泥颜色："), colour_);
    controlForm->addRow(QStringLiteral("颜色阈值："), thresholdRow);
    controlForm->addRow(QStringLiteral("转角："), turnRow);
    controlForm->addRow(QStringLiteral("大小："), sizeRow);
    controlForm->addRow(QStringLiteral("扫描分辨率："), dpiRow);

    scanView_->setObjectName(QStringLiteral("scan"));
    preview_->setObjectName(QStringLiteral("preview"));
    resultLabel_->setObjectName(QStringLiteral("result"));
    resultLabel_->setWordWrap(true);
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    error_->setStyleSheet(kErrorColour);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->hide();
    auto* results = new QGroupBox(QStringLiteral("结果"));
    auto* resultLayout = new QVBoxLayout(results);
    resultLayout->addWidget(preview_, 1);
    resultLayout->addWidget(resultLabel_);
    resultLayout->addWidget(error_);

    name_->setObjectName(QStringLiteral("name"));
    // The name cannot be typed longer than the main.text field of a design allows.
    name_->setMaxLength(int(design::findDesignField(QStringLiteral("main.text"))->maximum));
    name_->setPlaceholderText(QStringLiteral("提取的印章"));
    auto* nameForm = new QFormLayout;
    nameForm->addRow(QStringLiteral("印章名称："), name_);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(controls);
    rightLayout->addWidget(results, 1);
    rightLayout->addLayout(nameForm);

    auto* splitter = new QSplitter;
    splitter->addWidget(scanView_);
    splitter->addWidget(right);
    // Extra width goes to the scan; the controls on the right keep theirs.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setChildrenCollapsible(false);

    save_->setObjectName(QStringLiteral("save"));
    save_->setEnabled(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The action role keeps a click on this button from accepting or rejecting the dialog. It
    // closes only when saveTo has succeeded, so a failed save leaves it open with the reason
    // shown.
    buttons->addButton(save_, QDialogButtonBox::ActionRole);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addWidget(buttons);
    resize(1060, 720);

    // Starting a running timer sets it back to its full interval. A slider sending values every 20
    // ms therefore causes one extraction, 150 ms after the last of them.
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMs);
    pageDelay_.setSingleShot(true);
    pageDelay_.setInterval(kPageDelayMs);
    connect(&debounce_, &QTimer::timeout, this, &ExtractDialog::startExtraction);
    // The page is compared when the timer fires, so going to another page and straight back reads
    // nothing. Typing 12 passes through 1, but only 12 is read if the second digit comes within
    // the delay.
    connect(&pageDelay_, &QTimer::timeout, this, [this] {
        if (!path_.isEmpty() && pageBox_->value() != page_)
            openScan(path_, pageBox_->value());
    });
    connect(&watcher_, &QFutureWatcherBase::finished, this, &ExtractDialog::extractionEnded);

    connect(open, &QPushButton::clicked, this, &ExtractDialog::askToOpen);
    connect(save_, &QPushButton::clicked, this, &ExtractDialog::askToSave);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pageBox_, &QSpinBox::valueChanged, this, [this] { pageDelay_.start(); });
    connect(colour_, &QComboBox::currentIndexChanged, this, &ExtractDialog::controlsChanged);
    connect(threshold_, &QSlider::valueChanged, this, &ExtractDialog::controlsChanged);
    connect(autoTurn_, &QCheckBox::toggled, this, &ExtractDialog::controlsChanged);
    connect(turn_, &QDoubleSpinBox::valueChanged, this, &ExtractDialog::controlsChanged);
    connect(sizeMode_, &QComboBox::currentIndexChanged, this, [this] {
        // A measure starts from what was found, so that switching changes nothing yet.
        if (result_.ok() && !result_.seal.isNull()) {
            // Without the blockers each setValue could call controlsChanged by itself; the one
            // call after this block covers all three.
            const QSignalBlocker blockDiameter(diameter_), blockWidth(width_), blockHeight(height_);
            diameter_->setValue(result_.sizeMm.width());
            width_->setValue(result_.sizeMm.width());
            height_->setValue(result_.sizeMm.height());
        }
        controlsChanged();
    });
    for (QDoubleSpinBox* box : { diameter_, width_, height_, dpi_ })
        connect(box, &QDoubleSpinBox::valueChanged, this, &ExtractDialog::controlsChanged);

    updateSizeControls();
    showResult();
}

// A run still going works on its own copies of the scan and the request and
// nothing of this dialog; the watcher goes with the dialog, so its end is
// reported to no one.
ExtractDialog::~ExtractDialog() = default;

// Reads the widgets, so it belongs on the GUI thread. What is left to automatic is not set at all:
// with the turn ticked as automatic, turnDegrees keeps its default, and in size row 0 so do both
// sizes.
extract::ExtractRequest ExtractDialog::request() const
{
    extract::ExtractRequest request;
    request.colour = InkColour(colour_->currentData().toInt());
    request.threshold = double(threshold_->value()) / kThresholdSteps;
    if (!autoTurn_->isChecked())
        request.turnDegrees = turn_->value();
    if (sizeMode_->currentIndex() == 1)
        request.diameterMm = diameter_->value();
    else if (sizeMode_->currentIndex() == 2)
        request.sizeMm = QSizeF(width_->value(), height_->value());
    // A resolution stated by the file wins. The box may still hold a number typed for an earlier
    // scan, which must not reach this one.
    if (!scan_.dpi && dpi_->value() > 0)
        request.scanDpi = dpi_->value();
    return request;
}

// Reads the new page before touching any state, so a failed read changes nothing but the error
// line and the page box. On success the old result is dropped and a new extraction is asked for at
// once, without the debounce.
bool ExtractDialog::openScan(const QString& path, int page)
{
    QString error;
    extract::Scan scan = extract::readScan(path, page, &error);
    if (scan.image.isNull()) {
        showError(error.isEmpty() ? QStringLiteral("无法读取图片“%1”").arg(QFileInfo(path).fileName()) : error);
        // The page box goes back to the page shown.
        const QSignalBlocker blocker(pageBox_);
        // The blocker is still in force here; otherwise setting the box back would start the page
        // timer again.
        pageBox_->setValue(page_);
        return false;
    }
    // Has to be compared before path_ is overwritten. Turning a page in the same file keeps the
    // page count and the name.
    const bool sameFile = path == path_;
    path_ = path;
    page_ = std::max(page, 1);
    scan_ = std::move(scan);
    // The old seal goes with the old scan, so switching the size mode cannot take its measures
    // from a seal of another page.
    result_ = extract::ExtractedSeal();

    if (!sameFile) {
        const int pages = pageCountOf(path);
        const QSignalBlocker blocker(pageBox_);
        // The range always includes the page just read. If page 3 was read but the count fell back
        // to 1, the box still takes 1 to 3.
        pageBox_->setRange(1, std::max(pages, page_));
        pageBox_->setValue(page_);
        pageBox_->setVisible(pages > 1);
        pageCount_->setText(QStringLiteral("（共 %1 页）").arg(pages));
        pageCount_->setVisible(pages > 1);
        // The user's own name stays; the one made from the last file's does not.
        QString base = QFileInfo(path).completeBaseName();
        // An empty name, or one still equal to the last suggestion, is replaced. completeBaseName
        // drops only the last suffix: "contract.v2.pdf" suggests "contract.v2".
        if (name_->text().trimmed().isEmpty() || name_->text() == defaultName_)
            name_->setText(base);
        // Updated even when the user's name stays, because askToSave falls back on it when the
        // name is empty.
        defaultName_ = base;
    }
    fileLabel_->setText(QFileInfo(path).fileName());
    fileLabel_->setToolTip(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    scanView_->setScan(scan_.image);
    updateSizeControls();
    showError(QString());

    // The new count outdates any run still going. A waiting debounce is stopped since the
    // extraction is started directly below; if a run is in the way, extractionEnded starts this
    // one later.
    ++wanted_;
    debounce_.stop();
    showResult();
    startExtraction();
    return true;
}

// Begins in the folder of the open file, or in the start folder if there is none. Cancelling gives
// an empty path and changes nothing.
void ExtractDialog::askToOpen()
{
    const QString folder = path_.isEmpty() ? startFolder_ : QFileInfo(path_).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开扫描件或照片"), folder, kScanFilter);
    if (!path.isEmpty())
        openScan(path, 1);
}

// Common handler for the settings. Without a scan it only adjusts which controls can be used; with
// one it outdates the current result, which also disables saving, and restarts the debounce.
void ExtractDialog::controlsChanged()
{
    turn_->setEnabled(!autoTurn_->isChecked());
    updateSizeControls();
    if (scan_.image.isNull())
        return;
    ++wanted_;
    debounce_.start();
    showResult();
}

// Depends on the size mode and on scan_, so it is called after either changes. With no scan the
// resolution box is visible but disabled.
void ExtractDialog::updateSizeControls()
{
    const int mode = sizeMode_->currentIndex();
    diameter_->setVisible(mode == 1);
    width_->setVisible(mode == 2);
    times_->setVisible(mode == 2);
    height_->setVisible(mode == 2);
    // The file's own resolution is what it is; only one it does not state can be given.
    dpi_->setEnabled(!scan_.image.isNull() && !scan_.dpi);
    dpi_->setVisible(!scan_.dpi);
    if (scan_.image.isNull())
        dpiStated_->clear();
    else if (scan_.dpi)
        dpiStated_->setText(QStringLiteral("文件写明 %1 dpi").arg(qRound(*scan_.dpi)));
    else
        dpiStated_->setText(QStringLiteral("文件没有写明分辨率"));
}

// Called by the debounce timer, by openScan and by extractionEnded. It does nothing while a run is
// going, so two never overlap.
void ExtractDialog::startExtraction()
{
    if (scan_.image.isNull() || watcher_.isRunning())
        return; // the run going reports stale and starts this one
    // Recorded before the run starts, so that its end can be matched with the settings it used.
    // request() is evaluated here on the GUI thread, and the worker touches no widget.
    running_ = wanted_;
    watcher_.setFuture(QtConcurrent::run(extractedOrRefused, scan_, request()));
    showResult();
}

void ExtractDialog::extractionEnded()
{
    extract::ExtractedSeal seal = watcher_.result();
    // The settings changed during the run, so its seal is dropped. If run 5 was going when change
    // 6 came and the timer has fired since, startExtraction turned it away and it is started here.
    // If the timer is still waiting, it will do so itself.
    if (running_ != wanted_) {
        if (!debounce_.isActive())
            startExtraction();
        return;
    }
    result_ = std::move(seal);
    // Also set when no seal was found: that too is the answer for these settings, and showResult
    // then tells the reason.
    shown_ = running_;
    showResult();
    emit resultReady();
}

// Says why result_ cannot become a design, or returns an empty text. It does not look at the
// counters, so callers first make sure that the result is current. An unknown size comes before
// the general error because the user can cure it in this dialog.
QString ExtractDialog::resultProblem() const
{
    if (!result_.ok()) {
        if (result_.sizeUnknown)
            return QStringLiteral("无法得知印章的实际大小：文件没有写明扫描分辨率，请在“大小”中给出印章的外径或宽 × "
                                  "高，或给出扫描分辨率");
        return result_.error;
    }
    if (result_.seal.isNull())
        return QStringLiteral("没有找到印章");
    const design::DesignField* width = design::findDesignField(QStringLiteral("shape.width"));
    const QSizeF size = result_.sizeMm;
    // Both sides are held to the limits of the shape.width field. If those were 5 to 100 mm, a
    // seal of 42 × 120 mm would be refused for its height.
    if (size.width() < width->minimum || size.height() < width->minimum || size.width() > width->maximum
        || size.height() > width->maximum)
        return QStringLiteral(
            "找到的印章为 %1 × %2 mm，不在 %3 到 %4 mm 之间：扫描分辨率可能不对，请在“大小”中给出印章的"
            "实际大小")
            .arg(mmText(size.width()), mmText(size.height()), design::numberText(width->minimum),
                design::numberText(width->maximum));
    return {};
}

// Brings the outline, preview, texts and save button in line with the state. It can be called at
// any time; an outdated result is shown as still being extracted, with outline and preview empty.
void ExtractDialog::showResult()
{
    thresholdValue_->setText(QString::number(double(threshold_->value()) / kThresholdSteps, 'f', 2));
    // Both counters are 0 before the first scan and so are equal; the test for a scan keeps that
    // from passing as a finished result.
    const bool current = shown_ == wanted_ && !scan_.image.isNull();
    const bool found = current && result_.ok() && !result_.seal.isNull();
    scanView_->setOutline(found ? result_.outlineInScan : QPolygonF());
    preview_->setSeal(found ? result_.seal : QImage());

    if (scan_.image.isNull())
        resultLabel_->setText(QStringLiteral("请先打开一张盖有印章的扫描件或照片。"));
    else if (!current)
        resultLabel_->setText(QStringLiteral("正在提取印章…"));
    else if (!found)
        resultLabel_->clear();
    else
        resultLabel_->setText(resultText());

    if (found && autoTurn_->isChecked()) {
        // Writing the found angle into the box would otherwise count as a change by the user and
        // start another extraction. Unticking automatic then begins from this angle.
        const QSignalBlocker blocker(turn_);
        turn_->setValue(result_.turnDegrees);
        turnFound_->setText(QStringLiteral("找到 %1°").arg(QString::number(result_.turnDegrees, 'f', 1)));
    } else {
        turnFound_->clear();
    }

    // While a run is pending the error line is left alone; the problem of an outdated result is
    // not computed.
    if (current) {
        const QString problem = resultProblem();
        error_->setText(problem);
        error_->setVisible(!problem.isEmpty());
    }
    save_->setEnabled(canSave());
}

// A round seal is described by its width alone, the others by both sides. A result reads "圆形，外径
// 42.0 mm；转角 3.5°（已转正）；红色印泥".
QString ExtractDialog::resultText() const
{
    if (!result_.ok() || result_.seal.isNull())
        return {};
    const QSizeF size = result_.sizeMm;
    QString shape;
    switch (result_.shape) {
    case extract::SealShape::Round:
        shape = QStringLiteral("圆形，外径 %1 mm").arg(mmText(size.width()));
        break;
    case extract::SealShape::Oval:
        shape = QStringLiteral("椭圆形，%1 × %2 mm").arg(mmText(size.width()), mmText(size.height()));
        break;
    case extract::SealShape::Square:
        shape = QStringLiteral("方形，%1 × %2 mm").arg(mmText(size.width()), mmText(size.height()));
        break;
    }
    const QString ink = result_.colour == InkColour::Blue ? QStringLiteral("蓝色") : QStringLiteral("红色");
    return QStringLiteral("%1；转角 %2°（已转正）；%3印泥")
        .arg(shape, QString::number(result_.turnDegrees, 'f', 1), ink);
}

void ExtractDialog::showError(const QString& message)
{
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
}

QString ExtractDialog::errorText() const
{
    return error_->text();
}

// A change waiting for the debounce counts too, since an extraction is about to follow.
bool ExtractDialog::isExtracting() const
{
    return watcher_.isRunning() || debounce_.isActive();
}

// The counters are tested before resultProblem, which would otherwise judge a seal that belongs to
// earlier settings.
bool ExtractDialog::canSave() const
{
    return !scan_.image.isNull() && shown_ == wanted_ && !watcher_.isRunning() && resultProblem().isEmpty();
}

void ExtractDialog::askToSave()
{
    if (!canSave())
        return;
    const QString name = name_->text().trimmed();
    // The start folder comes first here, then the folder of the scan. The name "A/B" is suggested
    // as "A_B.seal.json".
    const QString suggested = QDir(startFolder_.isEmpty() ? QFileInfo(path_).absolutePath() : startFolder_)
                                  .filePath(fileNameOf(name.isEmpty() ? defaultName_ : name) + kDesignSuffix);
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存为图章设计"), suggested, kDesignFilter);
    if (path.isEmpty())
        return;
    // Any name ending in .json is kept as chosen, while "stamp" becomes "stamp.seal.json". That
    // changed name gets its own question about replacing, with No as the default.
    if (!path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) {
        path += kDesignSuffix;
        // The file dialog asked about the name typed, not about this one.
        if (QFileInfo::exists(path)
            && QMessageBox::question(this, QStringLiteral("保存为图章设计"),
                   QStringLiteral("“%1”已存在。\n要替换它吗？").arg(QFileInfo(path).fileName()),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes)
            return;
    }
    saveTo(path);
}

bool ExtractDialog::saveTo(const QString& path)
{
    // Checked again because this can be called without askToSave. The reasons are tried in the
    // same order as in canSave: no scan, not finished, then the problem of the result.
    if (!canSave()) {
        const QString problem = scan_.image.isNull() ? QStringLiteral("请先打开一张盖有印章的扫描件或照片")
            : shown_ != wanted_ || watcher_.isRunning() ? QStringLiteral("印章还在提取中，请稍候再保存")
                                                        : resultProblem();
        showError(QStringLiteral("无法保存“%1”：%2").arg(QFileInfo(path).fileName(), problem));
        return false;
    }
    const design::SealDesign design = extract::pictureDesignOf(result_, name_->text());
    const QByteArray bytes = design::saveDesignJson(design);
    // The view only points into bytes, which therefore has to live until the call returns. Zero
    // means success; another value is turned into a message, and the dialog stays open.
    const int error = files::writeFileSafely(QFile::encodeName(path).toStdString(),
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), files::Durability::SyncEachFile);
    if (error != 0) {
        showError(render::saveFailureMessage(path, error));
        return false;
    }
    savedPath_ = QFileInfo(path).absoluteFilePath();
    showError(QString());
    // The path is stored and announced before accept() closes the dialog, so a listener can
    // already read savedPath().
    emit designSaved(savedPath_);
    accept();
    return true;
}

} // namespace chopmark::designer
