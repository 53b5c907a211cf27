#pragma once

#include "seal_design.h"
#include "stamp_seal.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPushButton;
class QSpinBox;
class QTemporaryFile;

namespace chopmark::designer {

class PdfPageView;

// "盖章到 PDF…": opens a PDF document, shows its pages with the design's seal
// at true scale, lets the user drag it to its place or type its centre, choose
// the pages or the cross-page seal, and saves the stamped copy as a new file,
// signed with the user's certificate when 签名 is chosen.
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
    // What the signatures of the opened document say; empty when it has none.
    [[nodiscard]] QString verificationText() const;
    [[nodiscard]] PdfPageView* pageView() const { return view_; }

private:
    void askToOpen();
    void askToSave();
    void showError(const QString& message);
    void showPage(int number);
    void updateChoice();
    void updateSealPosition();
    void showVerification();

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
    QLineEdit* certificate_;
    QLineEdit* certificatePassword_;
    QLineEdit* reason_;
    QLineEdit* location_;
    QLabel* verification_;
    QLabel* error_;
    QPushButton* save_;
};

} // namespace chopmark::designer
