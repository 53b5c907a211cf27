/*
 * Stamps one or more seals onto a PDF or OFD document, signs it if asked, and saves the result
 * under a chosen name. openDocument reads the bytes, tells the format and gives the view its
 * pages. The position fields describe the selected seal; storePlacement and showPlacement carry
 * them to and from its entry in seals_. saveTo stores the fields first, turns the entries into
 * requests, stamps, signs if wanted, and ends in writeCopy. Entry 0 is the dialog's own design,
 * whose seal goes with the signature, and it cannot be removed.
 */
#include "stamp_dialog.h"

#include "design_export.h"
#include "design_json.h"
#include "helper_signing.h"
#include "ofd_open.h"
#include "ofd_text_search.h"
#include "ofd_view.h"
#include "page_list.h"
#include "page_source.h"
#include "pdf_page_view.h"
#include "pdf_signer.h"
#include "pdf_stamp.h"
#include "pdf_verify.h"
#include "safe_write.h"
#include "seal_file.h"
#include "signing_key.h"
#include "text_finder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace chopmark::designer {
namespace {

// Larger documents exist, but one this size is not a contract to stamp and
// would be held in memory several times over.
constexpr qint64 kLargestDocument = qint64(1) << 30;
// The seal is drawn this fine for the view, enough for a zoomed screen.
constexpr double kSealPixelsPerMm = 16;
// Where a field keeps the tooltip it has for PDF documents while an OFD one
// shows why the field is greyed out.
constexpr char kOwnToolTip[] = "chopmarkOwnToolTip";

// The values are the rows of choice_ in the order the constructor adds them, and each placed seal
// stores its row as it stands, so the enum and the combo box must change together.
enum Choice { CurrentPage, AllPages, ListedPages, Straddle };
// These rows also number the pages of keyFields_, since updateSigning hands the combo box's index
// straight to the stack.
enum KeySourceIndex { CertificateFileIndex, TokenIndex };

// Where Debian's OpenSC puts the module most USB tokens work with.
const QString kOpenScModule = QStringLiteral("/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so");

// The seal as drawn on its own page, cut to where it lies on that page.
QImage sealImage(const stamp::StampSeal& seal)
{
    // The document is loaded by file name, so the seal's PDF goes through a temporary file,
    // flushed first because the loader would not see what still sits in this object's buffer.
    // Being declared before the document, the file is also removed after it. A failure at any step
    // gives a null image, which the callers test for.
    QTemporaryFile file;
    if (!file.open() || file.write(seal.pdf) != seal.pdf.size() || !file.flush())
        return {};
    QPdfDocument document;
    if (document.load(file.fileName()) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    const QSizeF pageMm = document.pagePointSize(0) * (25.4 / 72);
    const QSize pixels(qRound(pageMm.width() * kSealPixelsPerMm), qRound(pageMm.height() * kSealPixelsPerMm));
    const QImage page = document.render(0, pixels);
    const QRectF box = seal.boxMm.isEmpty() ? QRectF(QPointF(), pageMm) : seal.boxMm;
    // At 16 pixels per mm, a box of 40 × 40 mm at 10, 20 is cut from pixel 160, 320 at 640 × 640.
    // toAlignedRect rounds outwards, so a fractional edge keeps its partly covered pixels.
    const QRectF cut(box.topLeft() * kSealPixelsPerMm, box.size() * kSealPixelsPerMm);
    return page.copy(cut.toAlignedRect());
}

QString openProblem(QPdfDocument::Error error, bool passwordGiven)
{
    switch (error) {
    // A missing password and a wrong one give the same error code, so the caller says whether one
    // was typed, and the message then asks for it or rejects it.
    case QPdfDocument::Error::IncorrectPassword:
        return passwordGiven ? QStringLiteral("密码不对，无法打开这份加密的文档")
                             : QStringLiteral("文档已加密：请在“密码”一栏填写打开它的密码，再打开一次");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("文档的加密方式不受支持，无法打开");
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("文件不存在");
    default:
        return QStringLiteral("不是 PDF 文件或已损坏");
    }
}

QString verificationLines(const sign::Verification& verification)
{
    if (!verification.error.isEmpty())
        return QStringLiteral("签名无法核验：") + verification.error;
    QStringList lines;
    int number = 0;
    for (const sign::SignatureCheck& check : verification.signatures) {
        // A valid time-stamp wins over the time the signer claims; when the time-stamp does not
        // hold, the claimed time is shown and the failure is added further along the line.
        const QString when = check.timestamped && check.timestampValid
            ? check.timestampTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss（时间戳）"))
            : check.claimedTime
            ? check.claimedTime->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss（声称）"))
            : QStringLiteral("（无）");
        QString line = QStringLiteral("%1. 签名人：%2，签名时间：%3，级别：%4，覆盖第 %5/%6 个修订版")
                           .arg(++number)
                           .arg(check.signer, when, check.level)
                           .arg(check.revision)
                           .arg(check.revisions);
        if (check.certification)
            line += QStringLiteral("，认证签名（P=%1）").arg(*check.certification);
        if (!check.reason.isEmpty())
            line += QStringLiteral("，事由：") + check.reason;
        if (!check.location.isEmpty())
            line += QStringLiteral("，地点：") + check.location;
        line += check.intact ? QStringLiteral("；签名完好") : QStringLiteral("；签名无效：") + check.problem;
        if (check.timestamped && !check.timestampValid)
            line += QStringLiteral("；时间戳无效：") + check.timestampProblem;
        if (check.later.any())
            line += (check.laterAllowed ? QStringLiteral("；其后的改动（允许）：")
                                        : QStringLiteral("；其后的改动（不允许）："))
                + check.later.summary();
        line += check.trusted ? QStringLiteral("；证书受信任") : QStringLiteral("；证书不受信任：") + check.trust;
        lines << line;
    }
    lines << (verification.allHold() ? QStringLiteral("结论：每个签名都有效，其后只有允许的改动。")
                                     : QStringLiteral("结论：有签名无效，或签名后有不允许的改动。"));
    return lines.join(QLatin1Char('\n'));
}

// "210 × 297 mm", in the tenths the position fields show.
QString sizeText(const QSizeF& mm)
{
    if (mm.isEmpty())
        return {};
    // The 'g' format drops a trailing zero: 210.0 shows as 210, while 215.9 stays as it is.
    return QStringLiteral("（%1 × %2 mm）")
        .arg(QString::number(std::round(mm.width() * 10) / 10, 'g', 6),
            QString::number(std::round(mm.height() * 10) / 10, 'g', 6));
}

// A field that OFD documents have no use for: greyed out, with why, while
// one is open; otherwise as usable as the PDF's choices make it.
void fitField(QWidget* field, bool usable, bool ofd, const QString& whyNotForOfd)
{
    // The field's own tooltip is put aside on the first call, while it is still there; a later
    // call may find the OFD explanation in its place and would save the wrong text. An empty
    // tooltip counts as saved too, since the property is valid once set.
    if (!field->property(kOwnToolTip).isValid())
        field->setProperty(kOwnToolTip, field->toolTip());
    field->setEnabled(usable && !ofd);
    field->setToolTip(ofd ? whyNotForOfd : field->property(kOwnToolTip).toString());
}

// Where a found text's centre is put: the step the position fields show.
QPointF inTenths(const QPointF& mm)
{
    // The fields hold one decimal, so a found centre has to be rounded the same way before it can
    // compare equal to them: 104.96 becomes 105.0.
    return QPointF(qRound(mm.x() * 10) / 10.0, qRound(mm.y() * 10) / 10.0);
}

QString sealName(const design::SealDesign& design, const QString& fileName)
{
    const QString text = design.main.text.trimmed();
    // A design with the main text ABC from a.seal.json is listed as ABC（a.seal.json）; without a
    // text, the file name alone has to do.
    if (text.isEmpty())
        return fileName;
    return fileName.isEmpty() ? text : QStringLiteral("%1（%2）").arg(text, fileName);
}

QDoubleSpinBox* mmField(const QString& name)
{
    auto* field = new QDoubleSpinBox;
    field->setObjectName(name);
    field->setDecimals(1);
    field->setSingleStep(0.5);
    field->setRange(0, 10000);
    field->setSuffix(QStringLiteral(" mm"));
    return field;
}

} // namespace

StampDialog::StampDialog(const design::SealDesign& design, QWidget* parent)
    : QDialog(parent)
    , pdf_(new QPdfDocument(this))
    , view_(new PdfPageView)
    , fileLabel_(new QLabel(QStringLiteral("尚未打开文档")))
    , password_(new QLineEdit)
    , page_(new QSpinBox)
    , pageCount_(new QLabel)
    , pageSize_(new QLabel)
    , x_(mmField(QStringLiteral("x")))
    , y_(mmField(QStringLiteral("y")))
    , choice_(new QComboBox)
    , pages_(new QLineEdit)
    , straddleY_(mmField(QStringLiteral("straddleY")))
    , inkBlend_(new QCheckBox(QStringLiteral("像印泥一样与下面的文字叠合")))
    , sign_(new QGroupBox(QStringLiteral("签名")))
    , keySource_(new QComboBox)
    , keyFields_(new QStackedWidget)
    , certificate_(new QLineEdit)
    , certificatePassword_(new QLineEdit)
    , module_(new QLineEdit)
    , token_(new QLineEdit)
    , keyLabel_(new QLineEdit)
    , pin_(new QLineEdit)
    , certify_(new QCheckBox(QStringLiteral("认证文档（之后只允许填表和签名）")))
    , timestamp_(new QLineEdit)
    , ltv_(new QCheckBox(QStringLiteral("长期验证 (LTV)")))
    , reason_(new QLineEdit)
    , location_(new QLineEdit)
    , signForm_(new QFormLayout(sign_))
    , esealRow_(new QHBoxLayout)
    , eseal_(new QLineEdit)
    , verification_(new QLabel)
    , verificationArea_(new QScrollArea)
    , revisionNote_(new QLabel)
    , error_(new QLabel)
    , save_(new QPushButton(QStringLiteral("另存盖章文档(&S)…")))
    , sealList_(new QListWidget)
    , removeSeal_(new QPushButton(QStringLiteral("移除印章")))
    , findText_(new QLineEdit)
    , findResult_(new QLabel)
{
    // Goes in before updateSigning, storePlacement or showPlacement can run: they take
    // seals_.front() or seals_[current_] without checking for an empty list.
    PlacedSeal first;
    first.design = design;
    first.seal = stamp::stampSealFor(design);
    first.name = sealName(design, QStringLiteral("当前设计"));
    seals_.push_back(std::move(first));

    setWindowTitle(QStringLiteral("盖章到文档"));
    view_->setObjectName(QStringLiteral("view"));
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("加密的文档才需要"));
    page_->setObjectName(QStringLiteral("page"));
    page_->setRange(1, 1);
    choice_->setObjectName(QStringLiteral("choice"));
    choice_->addItems(
        { QStringLiteral("当前页"), QStringLiteral("所有页"), QStringLiteral("指定页"), QStringLiteral("骑缝章") });
    pages_->setObjectName(QStringLiteral("pages"));
    pages_->setPlaceholderText(QStringLiteral("如 1,3-5 或 last"));
    straddleY_->setSpecialValueText(QStringLiteral("页面中间"));
    straddleY_->setToolTip(QStringLiteral("骑缝章中心离页面顶边的距离"));
    inkBlend_->setObjectName(QStringLiteral("inkBlend"));
    verification_->setObjectName(QStringLiteral("verification"));
    verification_->setWordWrap(true);
    verification_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    revisionNote_->setObjectName(QStringLiteral("revisionNote"));
    revisionNote_->setWordWrap(true);
    revisionNote_->setVisible(false);
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #b00020"));
    save_->setEnabled(false);

    auto* open = new QPushButton(QStringLiteral("打开文档(&O)…"));
    auto* reopen = new QPushButton(QStringLiteral("用密码打开"));
    auto* top = new QHBoxLayout;
    top->addWidget(open);
    top->addWidget(fileLabel_, 1);
    top->addWidget(new QLabel(QStringLiteral("密码：")));
    top->addWidget(password_);
    top->addWidget(reopen);

    auto* area = new QScrollArea;
    area->setWidget(view_);
    area->setAlignment(Qt::AlignCenter);
    area->setMinimumSize(480, 520);

    auto* pageRow = new QHBoxLayout;
    pageRow->addWidget(page_);
    pageRow->addWidget(pageCount_);
    pageSize_->setObjectName(QStringLiteral("pageSize"));
    pageRow->addWidget(pageSize_);
    sealList_->setObjectName(QStringLiteral("seals"));
    sealList_->setToolTip(QStringLiteral("选中的印章用鼠标拖放或填写位置；签名时，第一枚印章作为签名的外观"));
    sealList_->setMaximumHeight(90);
    auto* addSeal = new QPushButton(QStringLiteral("添加印章…"));
    addSeal->setObjectName(QStringLiteral("addSeal"));
    addSeal->setToolTip(QStringLiteral("从印章设计文件（.seal.json）添加另一枚印章，一起盖在文档上"));
    removeSeal_->setObjectName(QStringLiteral("removeSeal"));
    removeSeal_->setEnabled(false);
    auto* sealButtons = new QHBoxLayout;
    sealButtons->addWidget(addSeal);
    sealButtons->addWidget(removeSeal_);
    sealButtons->addStretch(1);
    findText_->setObjectName(QStringLiteral("findText"));
    findText_->setPlaceholderText(QStringLiteral("如 甲方（盖章）"));
    findText_->setToolTip(QStringLiteral("把印章中心放在文档中这段文字的中心；再按一次查找下一处"));
    findText_->installEventFilter(this);
    auto* find = new QPushButton(QStringLiteral("查找"));
    find->setObjectName(QStringLiteral("find"));
    find->setAutoDefault(false);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(findText_, 1);
    findRow->addWidget(find);
    findResult_->setObjectName(QStringLiteral("findResult"));
    findResult_->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("印章："), sealList_);
    form->addRow(QString(), sealButtons);
    form->addRow(QStringLiteral("查看第"), pageRow);
    form->addRow(QStringLiteral("查找文字："), findRow);
    form->addRow(QString(), findResult_);
    form->addRow(QStringLiteral("中心离左边："), x_);
    form->addRow(QStringLiteral("中心离顶边："), y_);
    form->addRow(QStringLiteral("盖在："), choice_);
    form->addRow(QStringLiteral("页码："), pages_);
    form->addRow(QStringLiteral("骑缝章高度："), straddleY_);
    form->addRow(inkBlend_);
    sign_->setObjectName(QStringLiteral("sign"));
    sign_->setCheckable(true);
    sign_->setChecked(false);
    certificate_->setObjectName(QStringLiteral("certificate"));
    certificate_->setPlaceholderText(QStringLiteral("PKCS#12 证书（.p12、.pfx）"));
    certificatePassword_->setObjectName(QStringLiteral("certificatePassword"));
    certificatePassword_->setEchoMode(QLineEdit::Password);
    reason_->setObjectName(QStringLiteral("reason"));
    location_->setObjectName(QStringLiteral("location"));
    keySource_->setObjectName(QStringLiteral("keySource"));
    keySource_->addItems({ QStringLiteral("证书文件 (PKCS#12)"), QStringLiteral("USB 密钥 (PKCS#11)") });
    module_->setObjectName(QStringLiteral("pkcs11Module"));
    module_->setPlaceholderText(QStringLiteral("USB 密钥的 PKCS#11 库文件（.so）"));
    // Filled in only where the file exists; elsewhere the field starts empty and shows its
    // placeholder.
    if (QFileInfo::exists(kOpenScModule))
        module_->setText(kOpenScModule);
    token_->setObjectName(QStringLiteral("token"));
    token_->setPlaceholderText(QStringLiteral("令牌的标签"));
    keyLabel_->setObjectName(QStringLiteral("keyLabel"));
    keyLabel_->setPlaceholderText(QStringLiteral("令牌中私钥的标签"));
    pin_->setObjectName(QStringLiteral("pin"));
    pin_->setEchoMode(QLineEdit::Password);
    certify_->setObjectName(QStringLiteral("certify"));
    certify_->setToolTip(QStringLiteral("第一个签名人认证这份文档：之后的改动只能是填写表单和再签名"));
    timestamp_->setObjectName(QStringLiteral("timestamp"));
    timestamp_->setPlaceholderText(QStringLiteral("http:// 或 https:// 网址；留空则不加时间戳"));
    timestamp_->setToolTip(QStringLiteral("RFC 3161 时间戳服务器，证明签名的时间"));
    ltv_->setObjectName(QStringLiteral("ltv"));
    ltv_->setToolTip(QStringLiteral("把证书链和吊销信息放进文档，证书过期后仍能验证；要有时间戳服务"));

    auto* chooseCertificate = new QPushButton(QStringLiteral("选择…"));
    auto* certificateRow = new QHBoxLayout;
    certificateRow->addWidget(certificate_, 1);
    certificateRow->addWidget(chooseCertificate);
    auto* certificatePage = new QWidget;
    auto* certificateForm = new QFormLayout(certificatePage);
    certificateForm->setContentsMargins(0, 0, 0, 0);
    certificateForm->addRow(QStringLiteral("证书："), certificateRow);
    certificateForm->addRow(QStringLiteral("证书密码："), certificatePassword_);
    auto* chooseModule = new QPushButton(QStringLiteral("浏览…"));
    auto* moduleRow = new QHBoxLayout;
    moduleRow->addWidget(module_, 1);
    moduleRow->addWidget(chooseModule);
    auto* tokenPage = new QWidget;
    auto* tokenForm = new QFormLayout(tokenPage);
    tokenForm->setContentsMargins(0, 0, 0, 0);
    tokenForm->addRow(QStringLiteral("模块："), moduleRow);
    tokenForm->addRow(QStringLiteral("令牌："), token_);
    tokenForm->addRow(QStringLiteral("私钥："), keyLabel_);
    tokenForm->addRow(QStringLiteral("PIN："), pin_);
    // The order must match KeySourceIndex: the certificate's page at 0, the token's at 1.
    keyFields_->addWidget(certificatePage);
    keyFields_->addWidget(tokenPage);
    eseal_->setObjectName(QStringLiteral("eseal"));
    eseal_->setPlaceholderText(QStringLiteral("电子印章文件（.esl）"));
    eseal_->setToolTip(QStringLiteral("OFD 文档用电子印章签章：签章显示电子印章自带的印章图片，私钥是印章所有者的"));
    auto* chooseEseal = new QPushButton(QStringLiteral("选择…"));
    esealRow_->addWidget(eseal_, 1);
    esealRow_->addWidget(chooseEseal);
    auto* signForm = signForm_;
    signForm->addRow(QStringLiteral("私钥来自："), keySource_);
    signForm->addRow(keyFields_);
    signForm->addRow(QStringLiteral("电子印章："), esealRow_);
    // The electronic seal belongs to OFD alone; fitToFormat shows the row once such a document is
    // open.
    signForm->setRowVisible(esealRow_, false);
    signForm->addRow(certify_);
    signForm->addRow(QStringLiteral("时间戳服务："), timestamp_);
    signForm->addRow(ltv_);
    signForm->addRow(QStringLiteral("事由："), reason_);
    signForm->addRow(QStringLiteral("地点："), location_);
    connect(chooseCertificate, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("选择签名证书"), QString(), QStringLiteral("PKCS#12 证书 (*.p12 *.pfx)"));
        if (!path.isEmpty())
            certificate_->setText(path);
    });
    connect(chooseEseal, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("选择电子印章"), QString(), QStringLiteral("电子印章 (*.esl);;所有文件 (*)"));
        if (!path.isEmpty())
            eseal_->setText(path);
    });
    connect(eseal_, &QLineEdit::textChanged, this, &StampDialog::readEsealPicture);
    connect(chooseModule, &QPushButton::clicked, this, [this] {
        const QString folder = module_->text().isEmpty() ? QString() : QFileInfo(module_->text()).absolutePath();
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("选择 USB 密钥的 PKCS#11 模块"), folder, QStringLiteral("PKCS#11 模块 (*.so*)"));
        if (!path.isEmpty())
            module_->setText(path);
    });
    connect(keySource_, &QComboBox::currentIndexChanged, this, &StampDialog::updateSigning);
    connect(timestamp_, &QLineEdit::textChanged, this, &StampDialog::updateSigning);
    connect(sign_, &QGroupBox::toggled, this, &StampDialog::updateSigning);

    auto* side = new QVBoxLayout;
    side->addLayout(form);
    side->addWidget(sign_);
    verificationArea_->setWidget(verification_);
    verificationArea_->setWidgetResizable(true);
    verificationArea_->setFrameShape(QFrame::NoFrame);
    verificationArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for a signature or two; more scroll.
    verificationArea_->setMinimumHeight(verification_->fontMetrics().lineSpacing() * 5);
    verificationArea_->setMaximumHeight(verification_->fontMetrics().lineSpacing() * 12);
    verificationArea_->setVisible(false);
    side->addWidget(verificationArea_);
    side->addWidget(revisionNote_);
    side->addStretch(1);
    side->addWidget(error_);

    auto* middle = new QHBoxLayout;
    middle->addWidget(area, 1);
    middle->addLayout(side);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->addButton(save_, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(buttons);

    connect(open, &QPushButton::clicked, this, &StampDialog::askToOpen);
    connect(addSeal, &QPushButton::clicked, this, &StampDialog::askToAddSeal);
    connect(removeSeal_, &QPushButton::clicked, this, &StampDialog::removeSeal);
    connect(find, &QPushButton::clicked, this, &StampDialog::placeAtFoundText);
    connect(sealList_, &QListWidget::currentRowChanged, this, &StampDialog::selectSeal);
    connect(reopen, &QPushButton::clicked, this, [this] {
        if (!path_.isEmpty())
            openDocument(path_);
    });
    connect(save_, &QPushButton::clicked, this, &StampDialog::askToSave);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(page_, &QSpinBox::valueChanged, this, &StampDialog::showPage);
    connect(choice_, &QComboBox::currentIndexChanged, this, &StampDialog::updateChoice);
    connect(pages_, &QLineEdit::textChanged, this, &StampDialog::updateChoice);
    connect(straddleY_, &QDoubleSpinBox::valueChanged, this, &StampDialog::updateChoice);
    connect(x_, &QDoubleSpinBox::valueChanged, this, &StampDialog::updateSealPosition);
    connect(y_, &QDoubleSpinBox::valueChanged, this, &StampDialog::updateSealPosition);
    // The view has already moved the seal. The fields take the new centre with their signals
    // blocked, since each change would otherwise call updateSealPosition, and the first would send
    // the view a centre made of the new x and the old y.
    connect(view_, &PdfPageView::centreDragged, this, [this](const QPointF& centre) {
        const QSignalBlocker blockX(x_);
        const QSignalBlocker blockY(y_);
        x_->setValue(centre.x());
        y_->setValue(centre.y());
    });

    PlacedSeal& placed = seals_.front();
    // A first seal that cannot be drawn still leaves the dialog open for looking at documents, but
    // saving stays off, as the places that enable the button ask seals_.front().seal.ok().
    if (!placed.seal.ok()) {
        showError(QStringLiteral("这枚印章无法绘制：") + placed.seal.error);
    } else {
        placed.image = sealImage(placed.seal);
        if (placed.image.isNull())
            showError(QStringLiteral("无法预览这枚印章"));
        view_->setSeal(placed.image, placed.seal.boxMm.size());
    }
    updateSealList();
    updateChoice();
    updateSigning();
}

// This body runs before members such as source_ and Qt's child widgets are destroyed, so it is the
// last moment at which the view and its pages are both sure to be there.
StampDialog::~StampDialog()
{
    // The page view must not paint from a document already gone.
    view_->setSource(nullptr);
}

QString StampDialog::errorText() const
{
    return error_->text();
}

QString StampDialog::verificationText() const
{
    return verificationPlain_;
}

// With no HTML given, the plain text serves the label as well, and an empty plain text hides the
// whole area. The plain form is kept apart so that verificationText can return it without markup
// even while the label shows HTML.
void StampDialog::setVerification(const QString& plain, const QString& html)
{
    verificationPlain_ = plain;
    verification_->setTextFormat(html.isEmpty() ? Qt::AutoText : Qt::RichText);
    verification_->setText(html.isEmpty() ? plain : html);
    verificationArea_->setVisible(!plain.isEmpty());
}

void StampDialog::showError(const QString& message)
{
    error_->setText(message);
}

void StampDialog::askToOpen()
{
    const QString folder = path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开要盖章的文档"), folder,
        QStringLiteral("文档 (*.pdf *.ofd);;PDF 文档 (*.pdf);;OFD 文档 (*.ofd)"));
    if (!path.isEmpty())
        openDocument(path);
}

// Replaces the open document by the file at path, or shows why it cannot. Failures while reading
// the file return early and leave the previous document open. Once the view has been detached
// there is no way back: a file that then turns out not to open leaves the dialog with no document,
// and the state that hung on the old one is reset.
bool StampDialog::openDocument(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showError(QStringLiteral("无法读取文档“%1”：%2").arg(name, file.errorString()));
        return false;
    }
    // Checked before readAll, so that an oversized file is not brought into memory first.
    if (file.size() > kLargestDocument) {
        showError(QStringLiteral("文档“%1”超过 1 GiB，太大了").arg(name));
        return false;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        showError(QStringLiteral("无法读取文档“%1”：%2").arg(name, file.errorString()));
        return false;
    }

    // The order matters: the view lets go of the source before it is destroyed, and the source
    // goes before pdf_ is closed, because a PDF source reads its pages from pdf_.
    view_->setSource(nullptr);
    source_.reset();
    pdf_->close();
    // Told by the content: an OFD package may be called anything.
    const bool ofd = eseal::looksLikeOfd(bytes);
    QString problem;
    if (ofd) {
        ofdview::OfdView::Opened opened = ofdview::OfdView::open(bytes, name);
        if (!opened.view)
            problem = QStringLiteral("无法打开文档：") + opened.error;
        else if (opened.view->pageCount() < 1)
            problem = QStringLiteral("无法打开文档“%1”：OFD 文档没有页面").arg(name);
        else
            source_ = ofdPages(std::move(opened.view));
    } else {
        // QtPdf does not free all it took for a document it could not open, so
        // Poppler tries first; only a document that opens reaches QtPdf.
        QPdfDocument::Error error = QPdfDocument::Error::None;
        // An empty list of sizes stands for a document that did not open. The raw bytes then tell
        // the causes apart: an /Encrypt entry points to the password, its absence to a damaged
        // file or one that is no PDF.
        if (stamp::pageSizesMm(bytes, password_->text().toUtf8()).empty()) {
            error = bytes.contains("/Encrypt") ? QPdfDocument::Error::IncorrectPassword
                                               : QPdfDocument::Error::InvalidFileFormat;
        } else {
            pdf_->setPassword(password_->text());
            error = pdf_->load(path);
        }
        if (error != QPdfDocument::Error::None || pdf_->pageCount() < 1)
            problem
                = QStringLiteral("无法打开文档“%1”：%2").arg(name, openProblem(error, !password_->text().isEmpty()));
        else
            source_ = pdfPages(pdf_);
    }
    if (!problem.isEmpty()) {
        path_.clear();
        // Empty bytes are what make saveTo and placeAtFoundText refuse from here on.
        bytes_.clear();
        ofd_ = false;
        save_->setEnabled(false);
        fileLabel_->setText(QStringLiteral("尚未打开文档"));
        pageSize_->clear();
        setVerification({});
        alreadySigned_ = false;
        fitToFormat();
        showError(problem);
        return false;
    }
    path_ = path;
    bytes_ = std::move(bytes);
    ofd_ = ofd;
    fileLabel_->setText(name);
    fileLabel_->setToolTip(path);
    error_->clear();
    save_->setEnabled(seals_.front().seal.ok());
    {
        // Blocked, since a new range or value would call showPage while the view has no source
        // yet.
        const QSignalBlocker block(page_);
        page_->setRange(1, pageCount());
        page_->setValue(1);
    }
    pageCount_->setText(QStringLiteral("页，共 %1 页").arg(pageCount()));
    view_->setSource(source_.get());
    // A new document starts with every seal in the middle of its first page.
    const QSizeF size = view_->pageSizeMm();
    // Half the size, rounded to tenths: on a page of 210 × 297 mm, 210 × 5 = 1050 gives 105.0 and
    // 297 × 5 = 1485 gives 148.5.
    const QPointF middle(qRound(size.width() * 5) / 10.0, qRound(size.height() * 5) / 10.0);
    {
        const QSignalBlocker blockX(x_);
        const QSignalBlocker blockY(y_);
        x_->setValue(middle.x());
        y_->setValue(middle.y());
    }
    // Only the page and the centre are reset; each seal keeps its choice of pages and its page
    // list, which then apply to the new document.
    for (PlacedSeal& seal : seals_) {
        seal.page = 1;
        seal.centreMm = middle;
    }
    findResult_->clear();
    pageSize_->setText(sizeText(view_->pageSizeMm()));
    updateChoice();
    updateOtherSeals();
    if (ofd_)
        alreadySigned_ = showOfdVerification(bytes_, name, QStringLiteral("这份 OFD 文档已有签章。\n"));
    else
        alreadySigned_ = !showVerification(bytes_, QStringLiteral("这份文档已有数字签名。\n")).signatures.empty();
    // Has to come after the verification: it calls updateSigning, which reads alreadySigned_ to
    // decide whether saving is allowed and which note to show.
    fitToFormat();
    return true;
}

int StampDialog::pageCount() const
{
    return source_ ? source_->pageCount() : 0;
}

// Clears the old text first, so that an unsigned document leaves none of the previous one's
// behind. A document that could not be checked shows its error, but what is returned still holds
// the signatures read so far, if there are some, and by these openDocument sets alreadySigned_.
sign::Verification StampDialog::showVerification(const QByteArray& bytes, const QString& heading)
{
    setVerification({});
    // Only a signed document carries byte ranges; the others need no check.
    if (!bytes.contains("/ByteRange"))
        return {};
    sign::Verification verification = sign::verifyPdf(bytes);
    if (!verification.signatures.empty() || !verification.error.isEmpty())
        setVerification(heading + verificationLines(verification));
    return verification;
}

// Brings the signing group, the shown seal, the save button and the note about earlier signatures
// into line with the document's format, with whether it is signed already, and with the group's
// tick. It runs when the key source, the time-stamp address or the tick changes and, through
// fitToFormat, when a document is opened or lost, so it works everything out from the present
// state and not from what changed.
void StampDialog::updateSigning()
{
    if (ofd_ && keySource_->currentIndex() != CertificateFileIndex) {
        // Without the blocker this change would call updateSigning again from inside itself.
        const QSignalBlocker block(keySource_);
        keySource_->setCurrentIndex(CertificateFileIndex);
    }
    keyFields_->setCurrentIndex(keySource_->currentIndex());
    const bool signing = sign_->isChecked();
    // The validation data is kept for the time the time-stamp proves. The
    // group greys out its fields when unchecked; these are set after it.
    fitField(keySource_, signing, ofd_, QStringLiteral("OFD 文档的签章用证书文件（PKCS#12）中印章所有者的 SM2 私钥"));
    fitField(certify_, signing, ofd_, QStringLiteral("认证签名是 PDF 的；OFD 签章没有这一项"));
    fitField(timestamp_, signing, ofd_, QStringLiteral("OFD 签章记下签章时的时间，不请求时间戳服务"));
    // Trimmed as signingChoice trims it, so that blanks alone do not make the box usable.
    fitField(ltv_, signing && !timestamp_->text().trimmed().isEmpty(), ofd_,
        QStringLiteral("长期验证数据是 PDF 的；OFD 签章没有这一项"));
    fitField(reason_, signing, ofd_, QStringLiteral("OFD 签章不记录事由"));
    fitField(location_, signing, ofd_, QStringLiteral("OFD 签章不记录地点"));
    updateShownSeal();
    if (ofd_ && alreadySigned_) {
        // Its signatures protect the files a plain stamp would change.
        const QString why
            = QStringLiteral("这份 OFD 文档已有签章：普通印章会改动签章保护的文件，只能勾选“签名”，用电子印章签章");
        save_->setEnabled(signing && seals_.front().seal.ok());
        save_->setToolTip(signing ? QString() : why);
        revisionNote_->setText(signing ? QStringLiteral("新的签章加在原有签章之后，原有的签章保留不变。") : why);
        revisionNote_->setVisible(true);
        return;
    }
    save_->setToolTip(QString());
    // With no document open the button keeps its state, which the constructor or the failed
    // opening has set to off.
    if (!path_.isEmpty())
        save_->setEnabled(seals_.front().seal.ok());
    if (!alreadySigned_) {
        revisionNote_->clear();
        revisionNote_->setVisible(false);
        return;
    }
    revisionNote_->setText(sign_->isChecked()
            ? QStringLiteral("印章和新的签名将作为新的修订版追加在文档之后，原有的签名保留不变。")
            : QStringLiteral("印章将作为新的修订版追加在文档之后，原有的签名保留不变。"));
    revisionNote_->setVisible(true);
}

// Collects and checks the signing fields, stopping with a message and nullopt at the first one
// that will not do. The result carries the password or PIN, and the caller has to zero it on each
// way out; saveTo does so after stampAndSign and also when the other seals cannot be stamped.
std::optional<SigningChoice> StampDialog::signingChoice()
{
    SigningChoice signing;
    if (keySource_->currentIndex() == TokenIndex) {
        signing.source = KeySource::Token;
        signing.pkcs11Module = module_->text().trimmed();
        signing.tokenLabel = token_->text().trimmed();
        signing.keyLabel = keyLabel_->text().trimmed();
        if (signing.pkcs11Module.isEmpty()) {
            showError(QStringLiteral("请选择 USB 密钥的 PKCS#11 模块文件"));
            return std::nullopt;
        }
        if (signing.tokenLabel.isEmpty()) {
            showError(QStringLiteral("请填写 USB 密钥（令牌）的标签"));
            return std::nullopt;
        }
        if (signing.keyLabel.isEmpty()) {
            showError(QStringLiteral("请填写令牌中私钥的标签"));
            return std::nullopt;
        }
    } else {
        signing.certificateFile = certificate_->text().trimmed();
        if (signing.certificateFile.isEmpty()) {
            showError(QStringLiteral("请选择签名用的证书文件"));
            return std::nullopt;
        }
    }
    signing.timestampUrl = timestamp_->text().trimmed();
    if (!signing.timestampUrl.isEmpty()) {
        const QUrl url(signing.timestampUrl, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            showError(QStringLiteral("时间戳服务的网址不对：要以 http:// 或 https:// 开头"));
            return std::nullopt;
        }
    }
    // A tick left in the box after the address was cleared does not count.
    signing.ltv = !signing.timestampUrl.isEmpty() && ltv_->isChecked();
    signing.certify = certify_->isChecked();
    signing.reason = reason_->text().trimmed();
    signing.location = location_->text().trimmed();
    // Read last, so that no early return leaves a copy of them behind.
    if (signing.source == KeySource::Token)
        signing.pin = pin_->text().toUtf8();
    else
        signing.certificatePassword = certificatePassword_->text().toUtf8();
    return signing;
}

// Applies what depends on the format alone and leaves the signing fields to updateSigning, which
// has more to weigh.
void StampDialog::fitToFormat()
{
    fitField(password_, true, ofd_, QStringLiteral("OFD 文档没有密码"));
    fitField(inkBlend_, true, ofd_, QStringLiteral("OFD 文档上的印章按原样盖上，不与下面的文字叠合"));
    signForm_->setRowVisible(esealRow_, ofd_);
    updateSigning();
}

// Only the first seal can give way to the electronic seal's own picture, and only while an OFD
// document is to be signed and that picture has been read; otherwise the image drawn from the
// design is used. updateShownSeal, showPlacement and updateOtherSeals all ask here, so that a seal
// looks the same whether it is selected or shown paler among the others.
StampDialog::ShownSeal StampDialog::shownSeal(int index) const
{
    const PlacedSeal& placed = seals_[static_cast<std::size_t>(index)];
    if (index == 0 && ofd_ && sign_->isChecked() && !esealImage_.isNull())
        return { esealImage_, esealMm_ };
    return { placed.image, placed.seal.boxMm.size() };
}

void StampDialog::updateShownSeal()
{
    const ShownSeal shown = shownSeal(current_);
    view_->setSeal(shown.image, shown.sizeMm);
    updateOtherSeals();
}

// number counts from 1 as the spin box does, the view from 0. The size is read after setPage,
// which has just loaded it; the slice and the other seals are worked out again because both depend
// on the page shown.
void StampDialog::showPage(int number)
{
    view_->setPage(number - 1);
    pageSize_->setText(sizeText(view_->pageSizeMm()));
    updateChoice();
    updateOtherSeals();
}

// Decides which position fields apply and what the view shows of the selected seal. It reads the
// fields and not seals_, so the view follows each edit at once, while the entry catches up in
// storePlacement.
void StampDialog::updateChoice()
{
    const bool straddle = choice_->currentIndex() == Straddle;
    pages_->setEnabled(choice_->currentIndex() == ListedPages || straddle);
    straddleY_->setEnabled(straddle);
    x_->setEnabled(!straddle);
    y_->setEnabled(!straddle);
    if (!straddle) {
        view_->setStraddle(false);
        updateSealPosition();
        return;
    }
    // The slice this page shows, as the stamp will cut it.
    int index = -1;
    int count = 1;
    if (pageCount() > 0) {
        // An empty list means all pages for a cross-page seal. With 1,3-5 typed and page 4 shown,
        // the pages are 1, 3, 4 and 5, so this page carries slice 2 of 4, counted from 0. A page
        // outside the list, or a list that does not parse, leaves the index at -1, and no slice is
        // drawn.
        const stamp::PageListParse parsed = pages_->text().trimmed().isEmpty()
            ? stamp::PageListParse { stamp::PageList::all(), {} }
            : stamp::parsePageList(pages_->text());
        if (parsed.list) {
            const stamp::PageNumbers numbers = stamp::resolvePageList(*parsed.list, pageCount());
            const auto found = std::find(numbers.pages.begin(), numbers.pages.end(), page_->value());
            if (found != numbers.pages.end()) {
                index = static_cast<int>(found - numbers.pages.begin());
                count = static_cast<int>(numbers.pages.size());
            }
        }
    }
    // 0 is the field's special value for the middle of the page; a page 297 mm high then gives
    // 148.5.
    const double y = straddleY_->value() > 0 ? straddleY_->value() : view_->pageSizeMm().height() / 2;
    view_->setStraddle(true, index, count, y);
}

void StampDialog::updateSealPosition()
{
    view_->setCentreMm(QPointF(x_->value(), y_->value()));
}

void StampDialog::askToSave()
{
    const QFileInfo opened(path_);
    // The copy keeps the format: an OFD document is stamped as OFD.
    const QString suffix = ofd_ ? QStringLiteral(".ofd") : QStringLiteral(".pdf");
    // For report.ofd this suggests report-盖章.ofd in the same folder, a name other than the opened
    // document's own.
    const QString suggested = opened.dir().filePath(opened.completeBaseName() + QStringLiteral("-盖章") + suffix);
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存盖章的文档"), suggested,
        ofd_ ? QStringLiteral("OFD 文档 (*.ofd)") : QStringLiteral("PDF 文档 (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(suffix, Qt::CaseInsensitive)) {
        path += suffix;
        // The file dialog asked about the name as typed, not this one.
        if (QFileInfo::exists(path)
            && QMessageBox::question(this, QStringLiteral("保存盖章的文档"),
                   QStringLiteral("“%1”已经存在，要替换它吗？").arg(QFileInfo(path).fileName()))
                != QMessageBox::Yes)
            return;
    }
    saveTo(path);
}

// Turns one stored placement into what the stamping takes, so storePlacement must have run for the
// selected seal. A refusal is shown here and returned as nullopt, and the caller just stops.
std::optional<stamp::StampRequest> StampDialog::requestFor(int index)
{
    const PlacedSeal& placed = seals_[static_cast<std::size_t>(index)];
    // With several seals, a refusal says which one it is about.
    const QString which = seals_.size() > 1 ? QStringLiteral("第 %1 枚印章：").arg(index + 1) : QString();
    if (!placed.seal.ok()) {
        showError(which + QStringLiteral("这枚印章无法绘制：") + placed.seal.error);
        return std::nullopt;
    }
    stamp::StampRequest request;
    request.document = bytes_;
    // An OFD package has no password and takes the seal as it is.
    request.password = ofd_ ? QString() : password_->text();
    request.sealBoxMm = placed.seal.boxMm;
    request.inkBlend = !ofd_ && inkBlend_->isChecked();
    switch (placed.choice) {
    case CurrentPage:
        // The page that was showing when the placement was stored, as a span of one: page 3 gives
        // 3 to 3.
        request.pages = { { stamp::PageSpan { placed.page, placed.page } } };
        break;
    case AllPages:
        request.pages = stamp::PageList::all();
        break;
    case ListedPages:
    case Straddle: {
        // Here an empty text is allowed and leaves the page list empty, which stampAndSign passes
        // on by giving no --page; for listed pages the empty text goes to the parser like any
        // other.
        if (placed.choice == Straddle && placed.pages.trimmed().isEmpty())
            break;
        const stamp::PageListParse parsed = stamp::parsePageList(placed.pages);
        if (!parsed.list) {
            showError(which + QStringLiteral("页码不对：") + parsed.error);
            return std::nullopt;
        }
        request.pages = *parsed.list;
        break;
    }
    default:
        break;
    }
    if (placed.choice == Straddle) {
        request.mode = stamp::StampMode::Straddle;
        // 0 leaves the height unset, which stands for the middle of the page, as updateChoice
        // previews it.
        if (placed.straddleYMm > 0)
            request.straddleYMm = placed.straddleYMm;
    } else {
        request.centreMm = placed.centreMm;
    }
    return request;
}

// An OFD document branches off to stampedOfd; a PDF is stamped with all its seals and, when
// signing, handed to chopmark-render. Nothing is written to path before all of that has succeeded,
// so a refusal on the way leaves an existing file there as it was.
bool StampDialog::saveTo(const QString& path)
{
    if (bytes_.isEmpty()) {
        showError(QStringLiteral("请先打开要盖章的文档"));
        return false;
    }
    // Edits to the selected seal live in the fields until they are stored; without this, the
    // latest ones would be missing from the request.
    storePlacement();
    if (ofd_) {
        const std::optional<QByteArray> output = stampedOfd();
        return output && writeCopy(path, *output);
    }
    std::vector<stamp::SealOnDocument> all;
    for (int index = 0; index < sealCount(); ++index) {
        std::optional<stamp::StampRequest> request = requestFor(index);
        if (!request)
            return false;
        all.push_back({ seals_[static_cast<std::size_t>(index)].seal.pdf, std::move(*request) });
    }
    // As chopmark-render stamps it: the signature shows one of the seals.
    all.front().request.sealForSignature = sign_->isChecked();

    // Every seal is tried here, also when signing, so that a refusal is told
    // before the key is used.
    const stamp::StampResult stamped
        = all.size() == 1 ? stamp::stampPdf(all.front().sealPdf, all.front().request) : stamp::stampPdfAll(all);
    if (!stamped.ok()) {
        showError(QStringLiteral("无法盖章：") + stamped.error);
        return false;
    }
    // This is the result for a plain stamp; when signing, it has served as a trial and is replaced
    // below.
    QByteArray output = stamped.pdf;
    if (sign_->isChecked()) {
        std::optional<SigningChoice> signing = signingChoice();
        if (!signing)
            return false;
        stamp::StampRequest signatureSeal = all.front().request;
        if (all.size() > 1) {
            // chopmark-render puts only the signature's seal on; the others
            // go in here first, so that it signs the document with all of
            // them. A signed document takes them in a revision of their own.
            const std::vector<stamp::SealOnDocument> others(all.begin() + 1, all.end());
            const stamp::StampResult before = others.size() == 1
                ? stamp::stampPdf(others.front().sealPdf, others.front().request)
                : stamp::stampPdfAll(others);
            if (!before.ok()) {
                signing->certificatePassword.fill('\0');
                signing->pin.fill('\0');
                showError(QStringLiteral("无法盖章：") + before.error);
                return false;
            }
            // The first seal's request now builds on a document that already carries the others.
            // With three seals, the second and third have gone in here, and chopmark-render adds
            // the first along with the signature.
            signatureSeal.document = before.pdf;
        }
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const HelperResult signedCopy = stampAndSign(seals_.front().design, signatureSeal, *signing);
        QGuiApplication::restoreOverrideCursor();
        // Zeroed before the result is looked at, so that failure and success both pass through
        // here.
        signing->certificatePassword.fill('\0');
        signing->pin.fill('\0');
        if (signedCopy.pdf.isEmpty()) {
            showError(QStringLiteral("无法签名：") + signedCopy.error);
            return false;
        }
        output = signedCopy.pdf;
    }
    return writeCopy(path, output);
}

bool StampDialog::writeCopy(const QString& path, const QByteArray& output)
{
    // encodeName gives the name in the bytes the file system uses, since the writer takes a plain
    // byte string.
    const int error = files::writeFileSafely(QFile::encodeName(path).toStdString(),
        std::string_view(output.constData(), static_cast<std::size_t>(output.size())), files::Durability::SyncEachFile);
    if (error != 0) {
        showError(render::saveFailureMessage(path, error));
        return false;
    }
    error_->clear();
    // Saved over the opened file: what is shown and stamped next is the new one.
    // Otherwise the copy's signatures are shown, the new one among the earlier.
    if (QFileInfo(path) == QFileInfo(path_))
        openDocument(path);
    else if (ofd_ && sign_->isChecked())
        showOfdVerification(output, QFileInfo(path).fileName(),
            QStringLiteral("已保存的“%1”中的签章：\n").arg(QFileInfo(path).fileName()));
    else if (!ofd_ && output.contains("/ByteRange"))
        showVerification(output, QStringLiteral("已保存的“%1”中的数字签名：\n").arg(QFileInfo(path).fileName()));
    return true;
}

bool StampDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the key press here; passed on, it would reach the dialog, which answers
    // Enter by pressing its default button.
    if (watched == findText_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            placeAtFoundText();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void StampDialog::askToAddSeal()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("添加印章"), QString(), QStringLiteral("印章设计 (*.seal.json *.json)"));
    if (!path.isEmpty())
        addSealFile(path);
}

// Loads, checks and draws the design before touching seals_, so that a refused file leaves the
// list as it was. The new entry keeps the defaults for its choice of pages and page list, and only
// its page and centre are set from what is being viewed.
bool StampDialog::addSealFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const design::DesignLoad load = design::loadDesignFile(path);
    if (!load.design) {
        showError(QStringLiteral("无法添加印章：") + load.error);
        return false;
    }
    if (const QStringList problems = render::checkDesignForDrawing(*load.design); !problems.isEmpty()) {
        showError(QStringLiteral("无法添加印章“%1”：%2").arg(name, problems.join(QLatin1Char('\n'))));
        return false;
    }
    PlacedSeal added;
    added.design = *load.design;
    added.seal = stamp::stampSealFor(added.design);
    if (!added.seal.ok()) {
        showError(QStringLiteral("无法添加印章“%1”：%2").arg(name, added.seal.error));
        return false;
    }
    added.image = sealImage(added.seal);
    if (added.image.isNull()) {
        showError(QStringLiteral("无法预览印章“%1”").arg(name));
        return false;
    }
    added.name = sealName(added.design, name);
    // It starts where the user is looking: the middle of the shown page.
    added.page = page_->value();
    const QSizeF size = view_->pageSizeMm();
    added.centreMm = QPointF(qRound(size.width() * 5) / 10.0, qRound(size.height() * 5) / 10.0);
    storePlacement();
    seals_.push_back(std::move(added));
    error_->clear();
    updateSealList();
    // updateSealList has kept the old selection with signals blocked. This call does change the
    // row and so runs selectSeal, which stores the old seal's fields and then shows the new one.
    sealList_->setCurrentRow(sealCount() - 1);
    return true;
}

void StampDialog::removeSeal()
{
    // The dialog's own design stays: it is the one a signature shows.
    if (current_ <= 0 || current_ >= sealCount())
        return;
    seals_.erase(seals_.begin() + current_);
    // With seals 0, 1 and 2 and 1 selected, the erase moves 2 down to 1 and the selection goes to
    // 0.
    const int previous = current_ - 1;
    // Nothing of the removed seal is to be kept when the selection moves.
    current_ = previous;
    updateSealList();
    showPlacement();
}

void StampDialog::updateSealList()
{
    // Rebuilding the rows is no change of selection, so selectSeal must not hear of it; current_
    // is already right when this is called.
    const QSignalBlocker block(sealList_);
    sealList_->clear();
    for (int index = 0; index < sealCount(); ++index)
        sealList_->addItem(QStringLiteral("%1. %2").arg(index + 1).arg(seals_[static_cast<std::size_t>(index)].name));
    sealList_->setCurrentRow(current_);
    removeSeal_->setEnabled(current_ > 0);
}

// The fields still describe the seal being left, so they are stored before current_ moves and
// refilled after it; the other order would write one seal's placement over another's. An index of
// -1, which the list gives when it has no current row, is ignored.
void StampDialog::selectSeal(int index)
{
    if (index < 0 || index >= sealCount() || index == current_)
        return;
    storePlacement();
    current_ = index;
    removeSeal_->setEnabled(current_ > 0);
    showPlacement();
}

void StampDialog::storePlacement()
{
    PlacedSeal& placed = seals_[static_cast<std::size_t>(current_)];
    placed.choice = choice_->currentIndex();
    // The page field is both the page being viewed and, for a seal on the current page, the page
    // to stamp: turning the page takes the selected seal along.
    placed.page = page_->value();
    placed.pages = pages_->text();
    placed.centreMm = QPointF(x_->value(), y_->value());
    placed.straddleYMm = straddleY_->value();
}

void StampDialog::showPlacement()
{
    const PlacedSeal& placed = seals_[static_cast<std::size_t>(current_)];
    {
        // All six are blocked, since a handler run halfway would mix the new seal's values with
        // the old one's; showPage at the end brings the view up to date in one go.
        const QSignalBlocker blockChoice(choice_);
        const QSignalBlocker blockPages(pages_);
        const QSignalBlocker blockStraddle(straddleY_);
        const QSignalBlocker blockX(x_);
        const QSignalBlocker blockY(y_);
        const QSignalBlocker blockPage(page_);
        choice_->setCurrentIndex(placed.choice);
        pages_->setText(placed.pages);
        straddleY_->setValue(placed.straddleYMm);
        x_->setValue(placed.centreMm.x());
        y_->setValue(placed.centreMm.y());
        page_->setValue(placed.page);
    }
    const ShownSeal shown = shownSeal(current_);
    view_->setSeal(shown.image, shown.sizeMm);
    findResult_->clear();
    showPage(page_->value());
}

void StampDialog::updateOtherSeals()
{
    std::vector<PdfPageView::OtherSeal> shown;
    const int page = page_->value();
    const int pageCount = this->pageCount();
    for (int index = 0; index < sealCount(); ++index) {
        const PlacedSeal& placed = seals_[static_cast<std::size_t>(index)];
        const ShownSeal seal = shownSeal(index);
        // The selected seal is drawn through setSeal instead, and a cross-page seal is left out
        // because OtherSeal holds a centre but no slice.
        if (index == current_ || seal.image.isNull() || placed.choice == Straddle)
            continue;
        // A seal for the current page shows only on the page it was stored with, one for all pages
        // everywhere. A page list is worked out below, and one that does not parse shows the seal
        // nowhere.
        bool onThisPage = placed.choice == AllPages || (placed.choice == CurrentPage && placed.page == page);
        if (placed.choice == ListedPages && pageCount > 0) {
            const stamp::PageListParse parsed = stamp::parsePageList(placed.pages);
            if (parsed.list) {
                const stamp::PageNumbers numbers = stamp::resolvePageList(*parsed.list, pageCount);
                onThisPage = std::find(numbers.pages.begin(), numbers.pages.end(), page) != numbers.pages.end();
            }
        }
        if (onThisPage)
            shown.push_back({ seal.image, seal.sizeMm, placed.centreMm });
    }
    view_->setOtherSeals(std::move(shown));
}

// Searches the whole document anew on each press, then moves the selected seal onto an occurrence.
// The position goes only into the fields and the view; seals_ gets it with the next
// storePlacement.
void StampDialog::placeAtFoundText()
{
    findResult_->clear();
    if (bytes_.isEmpty()) {
        showError(QStringLiteral("请先打开要盖章的文档"));
        return;
    }
    const QString text = findText_->text().trimmed();
    if (text.isEmpty()) {
        showError(QStringLiteral("请填写要查找的文字"));
        return;
    }
    // No return may come between setting and restoring the cursor: an override left behind would
    // stay on for the whole application.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    stamp::TextSearch search;
    if (ofd_) {
        const eseal::OpenedOfd opened = eseal::openOfd(bytes_, QFileInfo(path_).fileName());
        if (opened.ok())
            search = eseal::findOfdText(*opened.package, opened.document, text);
        else
            search.error = opened.error;
    } else {
        QByteArray password = password_->text().toUtf8();
        search = stamp::findText(bytes_, password, text);
        // This UTF-8 copy is zeroed as soon as the search has used it; the field keeps its own
        // text.
        password.fill('\0');
    }
    QGuiApplication::restoreOverrideCursor();
    if (!search.error.isEmpty()) {
        showError(QStringLiteral("无法查找文字：") + search.error);
        return;
    }
    if (search.found.empty()) {
        showError(QStringLiteral("文档中找不到“%1”").arg(text));
        return;
    }
    // The first occurrence from the shown page on; the one after it when the
    // seal already lies there, so that pressing again walks through them;
    // back to the first page after the last.
    const int shown = page_->value();
    const QPointF centre(x_->value(), y_->value());
    const auto& found = search.found;
    auto chosen
        = std::find_if(found.begin(), found.end(), [shown](const stamp::FoundText& f) { return f.page >= shown; });
    if (chosen != found.end() && chosen->page == shown && choice_->currentIndex() != Straddle) {
        while (chosen != found.end() && chosen->page == shown && inTenths(chosen->centreMm()) == centre)
            ++chosen;
    }
    // With nothing left from the shown page on, the search goes round to the first occurrence.
    // found is not empty at this point, so begin() can be dereferenced.
    if (chosen == found.end())
        chosen = found.begin();
    // Counted from 1 over the whole document, not within the page.
    const int number = static_cast<int>(chosen - found.begin()) + 1;
    const QPointF at = inTenths(chosen->centreMm());

    // A cross-page seal has no centre to put anywhere: the seal goes on that page.
    if (choice_->currentIndex() == Straddle) {
        const QSignalBlocker block(choice_);
        choice_->setCurrentIndex(CurrentPage);
    }
    {
        const QSignalBlocker blockX(x_);
        const QSignalBlocker blockY(y_);
        x_->setValue(at.x());
        y_->setValue(at.y());
    }
    // The fields above were set silently, so the view still has to be told. A changed page number
    // calls showPage, which runs updateChoice itself; on the same page nothing would signal, and
    // updateChoice is called directly to move the seal.
    if (page_->value() != chosen->page)
        page_->setValue(chosen->page); // shows the page
    else
        updateChoice();
    error_->clear();
    findResult_->setText(QStringLiteral("“%1”在第 %2 页（第 %3 处，共 %4 处）")
                             .arg(text)
                             .arg(chosen->page)
                             .arg(number)
                             .arg(found.size()));
}

} // namespace chopmark::designer
