/*
 * Collects the maker's key file, the owner's certificate, a validity period and an output path,
 * and makes an electronic seal file from the design. Entering the owner's file or password runs
 * updateOwner, which previews the certificate and may fill in the end date. make reads the inputs
 * again, checks the maker's validity dates, builds the seal, saves it and shows what reading it
 * back yields. Two flags record whether the user chose the dates, and only chosen dates go into
 * the request.
 */
#include "eseal_make_dialog.h"

#include "eseal_maker.h"
#include "eseal_report.h"
#include "seal_file.h"
#include "ses_seal.h"
#include "signing_key.h"
#include "sm2.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace chopmark::designer {
namespace {

// A certificate file is a few kilobytes; one past a megabyte is not one.
constexpr qint64 kLargestCertificate = qint64(1) << 20;

// The owner contributes a certificate alone, so plain certificate files are offered. The maker
// also signs, which needs a private key, hence the narrower PKCS#12 filter below.
const QString kCertificateFilter = QStringLiteral("证书 (*.pem *.crt *.cer *.der *.p12 *.pfx);;所有文件 (*)");
const QString kPkcs12Filter = QStringLiteral("PKCS#12 证书 (*.p12 *.pfx);;所有文件 (*)");
const QString kSealFilter = QStringLiteral("电子印章 (*.esl)");

// The text of a password field as bytes, the QString copy wiped; the caller
// wipes the bytes once used.
QByteArray passwordOf(const QLineEdit* field)
{
    QString text = field->text();
    QByteArray bytes = text.toUtf8();
    text.fill(QChar(u'\0'));
    return bytes;
}

// Decides by the ending alone, in either case; the file is not opened. The answer determines
// whether the owner's password is needed.
bool isPkcs12Name(const QString& path)
{
    const QString name = path.toLower();
    return name.endsWith(QLatin1String(".p12")) || name.endsWith(QLatin1String(".pfx"));
}

// Holds either the certificate or a message for the user. Callers test error first and use der
// only when it is empty.
struct OwnerCertificate {
    QByteArray der;
    QString error;
};

// The owner's certificate from a PEM or DER certificate file, or from a
// PKCS#12 file (whose certificate is usually encrypted with its password).
OwnerCertificate readOwnerCertificate(const QString& path, const QLineEdit* passwordField)
{
    const QString name = QFileInfo(path).fileName();
    if (isPkcs12Name(path)) {
        QByteArray password = passwordOf(passwordField);
        const sign::KeyLoad load = sign::loadPkcs12(path, password);
        password.fill('\0');
        if (!load.key)
            return { {}, QStringLiteral("印章所有者的证书：") + load.error };
        return { load.key->certificate(), {} };
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { {}, QStringLiteral("无法读取印章所有者的证书文件“%1”").arg(name) };
    if (file.size() > kLargestCertificate)
        return { {}, QStringLiteral("印章所有者的证书文件“%1”太大了，不是证书").arg(name) };
    // The reported size need not match what a read delivers, for example when the file grows
    // meanwhile. Asking for one byte over the limit reveals that without reading an unbounded
    // amount.
    const QByteArray bytes = file.read(kLargestCertificate + 1);
    if (bytes.size() > kLargestCertificate)
        return { {}, QStringLiteral("印章所有者的证书文件“%1”太大了，不是证书").arg(name) };
    QByteArray der = bytes;
    const QByteArray begin("-----BEGIN CERTIFICATE-----");
    const QByteArray end("-----END CERTIFICATE-----");
    // Text before the header is skipped, and where the file holds several certificates, the first
    // one is taken.
    if (const qsizetype at = bytes.indexOf(begin); at >= 0) {
        const qsizetype stop = bytes.indexOf(end, at);
        if (stop < 0)
            return { {}, QStringLiteral("印章所有者的证书文件“%1”不完整").arg(name) };
        // simplified turns line breaks into single spaces, which are then removed: "AB", a line
        // break and "CD" become "ABCD". The strict decoding below would otherwise fail at the
        // first space.
        QByteArray base64 = bytes.mid(at + begin.size(), stop - at - begin.size()).simplified();
        base64.replace(' ', "");
        const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        // A failed decoding leaves der empty rather than partly filled, and the common name check
        // then reports the file.
        der = decoded ? *decoded : QByteArray();
    }
    if (sign::commonName(der).isEmpty())
        return { {}, QStringLiteral("文件“%1”不是证书（须为 PEM、DER 或 PKCS#12 文件）").arg(name) };
    return { der, {} };
}

// Why the maker's certificate may not sign a seal today; empty when it may.
QString makerValidityProblem(const QByteArray& certificate, const QDateTime& now)
{
    const ses::Validity validity = ses::certificateValidity(certificate);
    const QString name = sign::commonName(certificate);
    if (validity.notAfter.isValid() && validity.notAfter < now)
        return QStringLiteral("制章者证书“%1”已于 %2 过期，不能再用它制作电子印章")
            .arg(name, validity.notAfter.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
    if (validity.notBefore.isValid() && validity.notBefore > now)
        return QStringLiteral("制章者证书“%1”要到 %2 才生效，现在还不能用它制作电子印章")
            .arg(name, validity.notBefore.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
    return {};
}

QPushButton* browseButton()
{
    auto* button = new QPushButton(QStringLiteral("浏览…"));
    // Enter in a field makes the seal, it does not open a file dialog.
    button->setAutoDefault(false);
    return button;
}

QWidget* withButton(QWidget* field, QPushButton* button)
{
    // Adding the field and the button to the layout makes the row their parent, so they are
    // deleted with it.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(button);
    return row;
}

} // namespace

EsealMakeDialog::EsealMakeDialog(const design::SealDesign& design, QWidget* parent)
    : QDialog(parent)
    , design_(design)
    , makerFile_(new QLineEdit)
    , makerPassword_(new QLineEdit)
    , ownerFile_(new QLineEdit)
    , ownerPassword_(new QLineEdit)
    , ownerInfo_(new QLabel)
    , esId_(new QLineEdit)
    , validFrom_(new QDateEdit(QDate::currentDate()))
    , validUntil_(new QDateEdit(QDate::currentDate()))
    , output_(new QLineEdit)
    , error_(new QLabel)
    , result_(new QPlainTextEdit)
    , make_(new QPushButton(QStringLiteral("制作(&M)")))
{
    setWindowTitle(QStringLiteral("制作电子印章"));
    makerFile_->setObjectName(QStringLiteral("makerFile"));
    makerPassword_->setObjectName(QStringLiteral("makerPassword"));
    makerPassword_->setEchoMode(QLineEdit::Password);
    ownerFile_->setObjectName(QStringLiteral("ownerFile"));
    ownerPassword_->setObjectName(QStringLiteral("ownerPassword"));
    ownerPassword_->setEchoMode(QLineEdit::Password);
    ownerPassword_->setPlaceholderText(QStringLiteral("仅 PKCS#12 文件需要"));
    ownerInfo_->setObjectName(QStringLiteral("ownerInfo"));
    ownerInfo_->setTextFormat(Qt::PlainText);
    esId_->setObjectName(QStringLiteral("esId"));
    esId_->setPlaceholderText(QStringLiteral("留空则自动生成"));
    esId_->setMaxLength(64);
    validFrom_->setObjectName(QStringLiteral("validFrom"));
    validUntil_->setObjectName(QStringLiteral("validUntil"));
    for (QDateEdit* date : { validFrom_, validUntil_ }) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    output_->setObjectName(QStringLiteral("output"));
    error_->setObjectName(QStringLiteral("error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c00000;"));
    result_->setObjectName(QStringLiteral("result"));
    result_->setReadOnly(true);
    result_->setPlaceholderText(QStringLiteral("制作后，电子印章的内容显示在这里"));
    result_->setMinimumHeight(fontMetrics().lineSpacing() * 10);

    auto* seal = new QLabel;
    seal->setTextFormat(Qt::PlainText);
    seal->setText(QStringLiteral("印章名称：%1").arg(eseal::esealName(design)));

    auto* makerBrowse = browseButton();
    auto* ownerBrowse = browseButton();
    auto* outputBrowse = browseButton();
    connect(makerBrowse, &QPushButton::clicked, this, &EsealMakeDialog::askForMaker);
    connect(ownerBrowse, &QPushButton::clicked, this, &EsealMakeDialog::askForOwner);
    connect(outputBrowse, &QPushButton::clicked, this, &EsealMakeDialog::askForOutput);
    // editingFinished fires on Enter or when the field loses focus, so the certificate file is not
    // opened at each keystroke.
    connect(ownerFile_, &QLineEdit::editingFinished, this, &EsealMakeDialog::updateOwner);
    connect(ownerPassword_, &QLineEdit::editingFinished, this, &EsealMakeDialog::updateOwner);
    connect(validFrom_, &QDateEdit::dateChanged, this, [this] { fromChosen_ = true; });
    // Filling in the certificate's expiry also changes the date. settingUntil_ tells that apart
    // from a choice by the user, which later certificates must not overwrite.
    connect(validUntil_, &QDateEdit::dateChanged, this, [this] {
        if (!settingUntil_)
            untilChosen_ = true;
    });

    auto* form = new QFormLayout;
    form->addRow(QString(), seal);
    form->addRow(QStringLiteral("制章者证书(&K)："), withButton(makerFile_, makerBrowse));
    form->addRow(QStringLiteral("制章者证书密码："), makerPassword_);
    form->addRow(QStringLiteral("所有者证书(&C)："), withButton(ownerFile_, ownerBrowse));
    form->addRow(QStringLiteral("所有者证书密码："), ownerPassword_);
    form->addRow(QString(), ownerInfo_);
    form->addRow(QStringLiteral("印章编码(&I)："), esId_);
    form->addRow(QStringLiteral("有效期自(&F)："), validFrom_);
    form->addRow(QStringLiteral("有效期至(&U)："), validUntil_);
    form->addRow(QStringLiteral("保存到(&S)："), withButton(output_, outputBrowse));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The action role leaves the dialog open after the click, so the result or the error can be
    // read and another seal made.
    buttons->addButton(make_, QDialogButtonBox::ActionRole);
    connect(make_, &QPushButton::clicked, this, &EsealMakeDialog::make);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(error_);
    layout->addWidget(result_, 1);
    layout->addWidget(buttons);
    ownerInfo_->setText(QStringLiteral("有效期至默认为所有者证书的到期日"));
    setMinimumWidth(520);
    // Only once the button is inside the dialog does the dialog take it as its default.
    make_->setDefault(true);
}

QString EsealMakeDialog::errorText() const
{
    return error_->text();
}

// Gives the date in the field, whether the user chose it, the owner's certificate supplied it, or
// it is still today's date from the start.
QDate EsealMakeDialog::validUntilShown() const
{
    return validUntil_->date();
}

void EsealMakeDialog::setMakerFile(const QString& path)
{
    makerFile_->setText(path);
}

void EsealMakeDialog::setMakerPassword(const QString& password)
{
    makerPassword_->setText(password);
}

void EsealMakeDialog::setOwnerFile(const QString& path)
{
    ownerFile_->setText(path);
    // Setting text from code does not fire editingFinished, so the owner's details must be
    // refreshed here; setOwnerPassword does the same.
    updateOwner();
}

void EsealMakeDialog::setOwnerPassword(const QString& password)
{
    ownerPassword_->setText(password);
    updateOwner();
}

void EsealMakeDialog::setEsId(const QString& esId)
{
    esId_->setText(esId);
}

void EsealMakeDialog::setValidFrom(const QDate& date)
{
    validFrom_->setDate(date);
    // Setting the date already shown emits no dateChanged, so the choice is recorded explicitly.
    // Without this, choosing today would count as leaving the field alone.
    fromChosen_ = true;
}

void EsealMakeDialog::setValidUntil(const QDate& date)
{
    validUntil_->setDate(date);
    untilChosen_ = true;
}

void EsealMakeDialog::setOutputPath(const QString& path)
{
    output_->setText(path);
}

// Picks where a file dialog starts: the path already in the field, else the start folder, else the
// home folder.
QString EsealMakeDialog::browseFolder(const QString& field) const
{
    if (!field.isEmpty())
        return field;
    return startFolder_.isEmpty() ? QDir::homePath() : startFolder_;
}

void EsealMakeDialog::askForMaker()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择制章者证书"), browseFolder(makerFile_->text()), kPkcs12Filter);
    if (!path.isEmpty())
        setMakerFile(path);
}

void EsealMakeDialog::askForOwner()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择印章所有者的证书"), browseFolder(ownerFile_->text()), kCertificateFilter);
    if (!path.isEmpty())
        setOwnerFile(path);
}

void EsealMakeDialog::askForOutput()
{
    QString suggested = output_->text();
    if (suggested.isEmpty()) {
        // The suggested file name is the seal's name, or a general word when that is empty, in the
        // folder the dialog starts from.
        QString name = eseal::esealName(design_);
        if (name.isEmpty())
            name = QStringLiteral("电子印章");
        suggested = QDir(browseFolder(QString())).filePath(name + QStringLiteral(".esl"));
    }
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存电子印章"), suggested, kSealFilter);
    if (path.isEmpty())
        return;
    // The ending is added when missing, so the saved file shows up again under the seal filter.
    if (!path.endsWith(QLatin1String(".esl"), Qt::CaseInsensitive))
        path += QStringLiteral(".esl");
    setOutputPath(path);
}

// Previews the owner's certificate while the form is being filled in. Problems appear in the
// information label, not as errors, because the entry may be unfinished; make reports them if they
// remain. A file that cannot be read leaves the end date untouched.
void EsealMakeDialog::updateOwner()
{
    const QString path = ownerFile_->text();
    if (path.isEmpty()) {
        ownerInfo_->setText(QStringLiteral("有效期至默认为所有者证书的到期日"));
        return;
    }
    // A PKCS#12 file waits for its password before it is opened.
    if (isPkcs12Name(path) && ownerPassword_->text().isEmpty()) {
        ownerInfo_->setText(QStringLiteral("请填写所有者证书的密码"));
        return;
    }
    const OwnerCertificate owner = readOwnerCertificate(path, ownerPassword_);
    if (!owner.error.isEmpty()) {
        ownerInfo_->setText(owner.error);
        return;
    }
    const ses::Validity validity = ses::certificateValidity(owner.der);
    ownerInfo_->setText(QStringLiteral("所有者：%1，证书有效期至 %2")
                            .arg(sign::commonName(owner.der), eseal::shownTime(validity.notAfter)));
    if (!untilChosen_ && validity.notAfter.isValid()) {
        settingUntil_ = true;
        // The expiry is converted to local time before its date is taken: 20:00 UTC already falls
        // on the following day at UTC+8.
        validUntil_->setDate(validity.notAfter.toLocalTime().date());
        settingUntil_ = false;
    }
}

void EsealMakeDialog::showError(const QString& message)
{
    error_->setText(message);
}

// Runs the whole job in order and stops at the first problem with its message and false. Missing
// fields are tested before any file is opened, and the output is written only after the seal was
// made, so an earlier failure leaves an existing file at that path alone.
bool EsealMakeDialog::make()
{
    // What an earlier seal held is not shown beside a new problem.
    description_.clear();
    result_->clear();
    const QString path = output_->text().trimmed();
    if (makerFile_->text().isEmpty()) {
        showError(QStringLiteral("请选择制章者的 PKCS#12 证书文件"));
        return false;
    }
    if (ownerFile_->text().isEmpty()) {
        showError(QStringLiteral("请选择印章所有者的证书文件"));
        return false;
    }
    if (path.isEmpty()) {
        showError(QStringLiteral("请选择电子印章的保存位置"));
        return false;
    }
    // Read again instead of kept from updateOwner, since the file may have changed on disk in the
    // meantime.
    const OwnerCertificate owner = readOwnerCertificate(ownerFile_->text(), ownerPassword_);
    if (!owner.error.isEmpty()) {
        showError(owner.error);
        return false;
    }

    // Override cursors stack up, so each return between here and the end of the making must
    // restore this one, or the wait cursor stays.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QByteArray password = passwordOf(makerPassword_);
    const sign::KeyLoad maker = sign::loadPkcs12(makerFile_->text(), password);
    // The bytes are overwritten right after loading, before the success test, so that the failing
    // path clears them too.
    password.fill('\0');
    if (!maker.key) {
        QGuiApplication::restoreOverrideCursor();
        showError(QStringLiteral("制章者证书：") + maker.error);
        return false;
    }
    // The same instant serves the maker's validity check and the request, so the two cannot
    // disagree about the time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (const QString problem = makerValidityProblem(maker.key->certificate(), now); !problem.isEmpty()) {
        QGuiApplication::restoreOverrideCursor();
        showError(problem);
        return false;
    }

    eseal::EsealRequest request;
    request.design = design_;
    request.ownerCertificate = owner.der;
    request.esId = esId_->text().trimmed();
    // A day chosen counts whole: from its first second to its last, as the
    // user's clock shows them. Left alone, makeEseal's own choices hold.
    if (fromChosen_)
        request.validFrom = QDateTime(validFrom_->date(), QTime(0, 0));
    // Choosing the same day for both fields gives a period from 00:00:00 to 23:59:59. A date
    // filled in from the owner's certificate is not passed on, because 23:59:59 of that day could
    // lie after the certificate's exact expiry.
    if (untilChosen_)
        request.validUntil = QDateTime(validUntil_->date(), QTime(23, 59, 59));
    request.now = now;
    const eseal::MadeEseal made = eseal::makeEseal(request, *maker.key);
    QGuiApplication::restoreOverrideCursor();
    if (!made.ok()) {
        showError(QStringLiteral("无法制作电子印章：") + made.error);
        return false;
    }
    if (const QString error = render::saveFileBytes(path, made.der); !error.isEmpty()) {
        showError(error);
        return false;
    }
    error_->clear();
    // Passwords are cleared only after success, so a failed attempt can be corrected without
    // typing them again.
    makerPassword_->clear();
    ownerPassword_->clear();
    showDescription(made.der);
    return true;
}

// Fills the result box by parsing the seal's bytes from memory, not the saved file. A read error
// is shown in place of the description, but make still returns true because the file has been
// written.
void EsealMakeDialog::showDescription(const QByteArray& der)
{
    const ses::SealRead read = ses::readSeal(der);
    if (!read.seal) {
        // What was just made is read back as any reader would; this would be a fault of ours.
        description_.clear();
        result_->setPlainText(QStringLiteral("电子印章已保存，但读回时出错：") + read.error);
        return;
    }
    description_ = eseal::describeEseal(*read.seal, QDateTime::currentDateTimeUtc()).lines;
    result_->setPlainText(
        QStringLiteral("电子印章已保存到“%1”：\n").arg(QFileInfo(output_->text().trimmed()).fileName())
        + description_.join(QLatin1Char('\n')));
}

} // namespace chopmark::designer
