#pragma once

#include "helper_signing.h"
#include "pdf_verify.h"
#include "seal_design.h"
#include "stamp_seal.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTemporaryFile;

namespace chopmark::designer {

class PdfPageView;

// "盖章到 PDF…": opens a PDF document, shows its pages with the design's seal
// at true scale, lets the user drag it to its place or type its centre, choose
// the pages or the cross-page seal, and saves the stamped copy as a new file,
// signed when 签名 is chosen: with a certificate file or a key on a USB
// token, certifying the document, time-stamped, with validation data. A
// document already signed keeps its signatures: the seal and the signature
// go in as a revision appended to it.
// The opened file is only read; problems are told in the dialog, in Chinese.
class StampDialog : public QDialog {
    Q_OBJECT
public:
    explicit StampDialog(const design::SealDesign& design, QWidget* parent = nullptr);
    ~StampDialog() override;

    // Reads the document, with the password typed in the dialog when it is
    // encrypted; false after saying why in the dialog.
    bool openDocument(const QString& path);
    // Stamps the opened document as chosen and writes the copy to path,
    // nothing half-written; false after saying why in the dialog, and then
    // nothing was written.
    bool saveTo(const QString& path);

    // The last problem told, or empty.
    [[nodiscard]] QString errorText() const;
    // What the signatures of the opened document say, or after a copy with
    // signatures was saved, of that copy; empty when it has none.
    [[nodiscard]] QString verificationText() const;
    [[nodiscard]] PdfPageView* pageView() const { return view_; }

private:
    void askToOpen();
    void askToSave();
    void showError(const QString& message);
    void showPage(int number);
    void updateChoice();
    void updateSealPosition();
    // Shows what the signatures of bytes say, under heading; nothing when it has none.
    sign::Verification showVerification(const QByteArray& bytes, const QString& heading);
    void updateSigning();
    // The signing as the 签名 group chooses it; nothing after saying why not.
    [[nodiscard]] std::optional<SigningChoice> signingChoice();

    design::SealDesign design_;
    stamp::StampSeal seal_;
    QString path_;
    QByteArray bytes_;
    QPdfDocument* pdf_;
    PdfPageView* view_;
    QLabel* fileLabel_;
    QLineEdit* password_;
    QSpinBox* page_;
    QLabel* pageCount_;
    QDoubleSpinBox* x_;
    QDoubleSpinBox* y_;
    QComboBox* choice_;
    QLineEdit* pages_;
    QDoubleSpinBox* straddleY_;
    QCheckBox* inkBlend_;
    QGroupBox* sign_;
    QComboBox* keySource_;
    QStackedWidget* keyFields_;
    QLineEdit* certificate_;
    QLineEdit* certificatePassword_;
    QLineEdit* module_;
    QLineEdit* token_;
    QLineEdit* keyLabel_;
    QLineEdit* pin_;
    QCheckBox* certify_;
    QLineEdit* timestamp_;
    QCheckBox* ltv_;
    QLineEdit* reason_;
    QLineEdit* location_;
    QLabel* verification_;
    QLabel* revisionNote_;
    bool alreadySigned_ = false; // the opened document has signatures
    QLabel* error_;
    QPushButton* save_;
};

} // namespace chopmark::designer
