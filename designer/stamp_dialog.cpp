#include "stamp_dialog.h"

#include "helper_signing.h"
#include "page_list.h"
#include "pdf_page_view.h"
#include "pdf_signer.h"
#include "pdf_stamp.h"
#include "pdf_verify.h"
#include "safe_write.h"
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
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <algorithm>

namespace chopmark::designer {
namespace {

// Larger documents exist, but one this size is not a contract to stamp and
// would be held in memory several times over.
constexpr qint64 kLargestDocument = qint64(1) << 30;
// The seal is drawn this fine for the view, enough for a zoomed screen.
constexpr double kSealPixelsPerMm = 16;

enum Choice { CurrentPage, AllPages, ListedPages, Straddle };

// The seal as drawn on its own page, cut to where it lies on that page.
QImage sealImage(const stamp::StampSeal& seal)
{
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
    const QRectF cut(box.topLeft() * kSealPixelsPerMm, box.size() * kSealPixelsPerMm);
    return page.copy(cut.toAlignedRect());
}

QString openProblem(QPdfDocument::Error error, bool passwordGiven)
{
    switch (error) {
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
    for (const sign::SignatureCheck& check : verification.signatures) {
        QString line = QStringLiteral("签名人：%1，签名时间：%2")
                           .arg(check.signer, check.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        if (!check.reason.isEmpty())
            line += QStringLiteral("，事由：") + check.reason;
        if (!check.location.isEmpty())
            line += QStringLiteral("，地点：") + check.location;
        line += check.intact ? (check.wholeDocument ? QStringLiteral("；签名后文档未被改动")
                                                    : QStringLiteral("；签名完好，但签名后文档又有追加"))
                             : QStringLiteral("；签名后文档已被改动或签名已损坏");
        line += check.trusted ? QStringLiteral("；证书受信任") : QStringLiteral("；证书不受信任：") + check.trust;
        lines << line;
    }
    lines << (verification.unchanged() ? QStringLiteral("结论：文档自签名以来未被改动。")
                                       : QStringLiteral("结论：文档在签名后被改动，或签名无效。"));
    return lines.join(QLatin1Char('\n'));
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
    , design_(design)
    , seal_(stamp::stampSealFor(design))
    , pdf_(new QPdfDocument(this))
    , view_(new PdfPageView)
    , fileLabel_(new QLabel(QStringLiteral("尚未打开文档")))
    , password_(new QLineEdit)
    , page_(new QSpinBox)
    , pageCount_(new QLabel)
    , x_(mmField(QStringLiteral("x")))
    , y_(mmField(QStringLiteral("y")))
    , choice_(new QComboBox)
    , pages_(new QLineEdit)
    , straddleY_(mmField(QStringLiteral("straddleY")))
    , inkBlend_(new QCheckBox(QStringLiteral("像印泥一样与下面的文字叠合")))
    , sign_(new QGroupBox(QStringLiteral("签名")))
    , certificate_(new QLineEdit)
    , certificatePassword_(new QLineEdit)
    , reason_(new QLineEdit)
    , location_(new QLineEdit)
    , verification_(new QLabel)
    , error_(new QLabel)
    , save_(new QPushButton(QStringLiteral("另存盖章文档(&S)…")))
{
    setWindowTitle(QStringLiteral("盖章到 PDF"));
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
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #b00020"));
    save_->setEnabled(false);

    auto* open = new QPushButton(QStringLiteral("打开 PDF(&O)…"));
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
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("查看第"), pageRow);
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
    auto* chooseCertificate = new QPushButton(QStringLiteral("选择…"));
    auto* certificateRow = new QHBoxLayout;
    certificateRow->addWidget(certificate_, 1);
    certificateRow->addWidget(chooseCertificate);
    auto* signForm = new QFormLayout(sign_);
    signForm->addRow(QStringLiteral("证书："), certificateRow);
    signForm->addRow(QStringLiteral("证书密码："), certificatePassword_);
    signForm->addRow(QStringLiteral("事由："), reason_);
    signForm->addRow(QStringLiteral("地点："), location_);
    connect(chooseCertificate, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("选择签名证书"), QString(), QStringLiteral("PKCS#12 证书 (*.p12 *.pfx)"));
        if (!path.isEmpty())
            certificate_->setText(path);
    });

    auto* side = new QVBoxLayout;
    side->addLayout(form);
    side->addWidget(sign_);
    side->addWidget(verification_);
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
    connect(view_, &PdfPageView::centreDragged, this, [this](const QPointF& centre) {
        const QSignalBlocker blockX(x_);
        const QSignalBlocker blockY(y_);
        x_->setValue(centre.x());
        y_->setValue(centre.y());
    });

    if (!seal_.ok()) {
        showError(QStringLiteral("这枚印章无法绘制：") + seal_.error);
    } else {
        const QImage image = sealImage(seal_);
        if (image.isNull())
            showError(QStringLiteral("无法预览这枚印章"));
        view_->setSeal(image, seal_.boxMm.size());
    }
    updateChoice();
}

StampDialog::~StampDialog()
{
    // The page view must not paint from a document already gone.
    view_->setDocument(nullptr);
}

QString StampDialog::errorText() const
{
    return error_->text();
}

QString StampDialog::verificationText() const
{
    return verification_->text();
}

void StampDialog::showError(const QString& message)
{
    error_->setText(message);
}

void StampDialog::askToOpen()
{
    const QString folder = path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath();
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("打开要盖章的 PDF"), folder, QStringLiteral("PDF 文档 (*.pdf)"));
    if (!path.isEmpty())
        openDocument(path);
}

bool StampDialog::openDocument(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showError(QStringLiteral("无法读取文档“%1”：%2").arg(name, file.errorString()));
        return false;
    }
    if (file.size() > kLargestDocument) {
        showError(QStringLiteral("文档“%1”超过 1 GiB，太大了").arg(name));
        return false;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        showError(QStringLiteral("无法读取文档“%1”：%2").arg(name, file.errorString()));
        return false;
    }

    view_->setDocument(nullptr);
    pdf_->close();
    // QtPdf does not free all it took for a document it could not open, so
    // Poppler tries first; only a document that opens reaches QtPdf.
    QPdfDocument::Error error = QPdfDocument::Error::None;
    if (sign::pageSizesMm(bytes, password_->text().toUtf8()).empty()) {
        error = bytes.contains("/Encrypt") ? QPdfDocument::Error::IncorrectPassword
                                           : QPdfDocument::Error::InvalidFileFormat;
    } else {
        pdf_->setPassword(password_->text());
        error = pdf_->load(path);
    }
    if (error != QPdfDocument::Error::None || pdf_->pageCount() < 1) {
        path_.clear();
        bytes_.clear();
        save_->setEnabled(false);
        fileLabel_->setText(QStringLiteral("尚未打开文档"));
        verification_->clear();
        showError(QStringLiteral("无法打开文档“%1”：%2").arg(name, openProblem(error, !password_->text().isEmpty())));
        return false;
    }
    path_ = path;
    bytes_ = std::move(bytes);
    fileLabel_->setText(name);
    fileLabel_->setToolTip(path);
    error_->clear();
    save_->setEnabled(seal_.ok());
    {
        const QSignalBlocker block(page_);
        page_->setRange(1, pdf_->pageCount());
        page_->setValue(1);
    }
    pageCount_->setText(QStringLiteral("页，共 %1 页").arg(pdf_->pageCount()));
    view_->setDocument(pdf_);
    // A new document starts with the seal in the middle of its first page.
    const QSizeF size = view_->pageSizeMm();
    {
        const QSignalBlocker blockX(x_);
        const QSignalBlocker blockY(y_);
        x_->setValue(qRound(size.width() * 5) / 10.0);
        y_->setValue(qRound(size.height() * 5) / 10.0);
    }
    updateChoice();
    showVerification();
    return true;
}

void StampDialog::showVerification()
{
    // Only a signed document carries byte ranges; the others need no check.
    if (!bytes_.contains("/ByteRange")) {
        verification_->clear();
        return;
    }
    const sign::Verification verification = sign::verifyPdf(bytes_);
    verification_->setText(verification.signatures.empty() && verification.error.isEmpty()
            ? QString()
            : QStringLiteral("这份文档已有数字签名。\n") + verificationLines(verification));
}

void StampDialog::showPage(int number)
{
    view_->setPage(number - 1);
    updateChoice();
}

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
    if (pdf_->pageCount() > 0) {
        const stamp::PageListParse parsed = pages_->text().trimmed().isEmpty()
            ? stamp::PageListParse { stamp::PageList::all(), {} }
            : stamp::parsePageList(pages_->text());
        if (parsed.list) {
            const stamp::PageNumbers numbers = stamp::resolvePageList(*parsed.list, pdf_->pageCount());
            const auto found = std::find(numbers.pages.begin(), numbers.pages.end(), page_->value());
            if (found != numbers.pages.end()) {
                index = static_cast<int>(found - numbers.pages.begin());
                count = static_cast<int>(numbers.pages.size());
            }
        }
    }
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
    const QString suggested = opened.dir().filePath(opened.completeBaseName() + QStringLiteral("-盖章.pdf"));
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("保存盖章的文档"), suggested, QStringLiteral("PDF 文档 (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    saveTo(path);
}

bool StampDialog::saveTo(const QString& path)
{
    if (bytes_.isEmpty()) {
        showError(QStringLiteral("请先打开要盖章的 PDF 文档"));
        return false;
    }
    if (!seal_.ok()) {
        showError(QStringLiteral("这枚印章无法绘制：") + seal_.error);
        return false;
    }
    stamp::StampRequest request;
    request.document = bytes_;
    request.password = password_->text();
    request.sealBoxMm = seal_.boxMm;
    request.inkBlend = inkBlend_->isChecked();
    switch (choice_->currentIndex()) {
    case CurrentPage:
        request.pages = { { stamp::PageSpan { page_->value(), page_->value() } } };
        break;
    case AllPages:
        request.pages = stamp::PageList::all();
        break;
    case ListedPages:
    case Straddle: {
        if (choice_->currentIndex() == Straddle && pages_->text().trimmed().isEmpty())
            break;
        const stamp::PageListParse parsed = stamp::parsePageList(pages_->text());
        if (!parsed.list) {
            showError(QStringLiteral("页码不对：") + parsed.error);
            return false;
        }
        request.pages = *parsed.list;
        break;
    }
    default:
        break;
    }
    if (choice_->currentIndex() == Straddle) {
        request.mode = stamp::StampMode::Straddle;
        if (straddleY_->value() > 0)
            request.straddleYMm = straddleY_->value();
    } else {
        request.centreMm = QPointF(x_->value(), y_->value());
    }

    const stamp::StampResult stamped = stamp::stampPdf(seal_.pdf, request);
    if (!stamped.ok()) {
        showError(QStringLiteral("无法盖章：") + stamped.error);
        return false;
    }
    QByteArray output = stamped.pdf;
    if (sign_->isChecked()) {
        if (certificate_->text().trimmed().isEmpty()) {
            showError(QStringLiteral("请选择签名用的证书文件"));
            return false;
        }
        SigningChoice signing { certificate_->text().trimmed(), certificatePassword_->text().toUtf8(),
            reason_->text().trimmed(), location_->text().trimmed() };
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const HelperResult signedCopy = stampAndSign(design_, request, signing);
        QGuiApplication::restoreOverrideCursor();
        signing.certificatePassword.fill('\0');
        if (signedCopy.pdf.isEmpty()) {
            showError(QStringLiteral("无法签名：") + signedCopy.error);
            return false;
        }
        output = signedCopy.pdf;
    }
    const int error = files::writeFileSafely(QFile::encodeName(path).toStdString(),
        std::string_view(output.constData(), static_cast<std::size_t>(output.size())), files::Durability::SyncEachFile);
    if (error != 0) {
        showError(render::saveFailureMessage(path, error));
        return false;
    }
    error_->clear();
    // Saved over the opened file: what is shown and stamped next is the new one.
    if (QFileInfo(path) == QFileInfo(path_))
        openDocument(path);
    return true;
}

} // namespace chopmark::designer
