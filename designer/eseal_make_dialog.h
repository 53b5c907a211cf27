#pragma once

#include "seal_design.h"

#include <QByteArray>
#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace chopmark::designer {

// "制作电子印章…": the standard electronic seal of the design being edited,
// signed by the seal maker's SM2 key from a PKCS#12 file and made out to
// the owner's certificate, written to an .esl file. What the made seal holds
// is shown in the dialog; a problem is told there in Chinese, and then
// nothing was written. Passwords are wiped from memory once used.
class EsealMakeDialog : public QDialog {
    Q_OBJECT
public:
    explicit EsealMakeDialog(const design::SealDesign& design, QWidget* parent = nullptr);

    // Where the save dialog starts.
    void setStartFolder(const QString& folder) { startFolder_ = folder; }

    // The last problem told, or empty.
    [[nodiscard]] QString errorText() const;
    // What the seal made last holds, line by line; empty before one was made.
    [[nodiscard]] QStringList descriptionLines() const { return description_; }
    // The end of validity shown: the owner certificate's end until the user
    // chooses another date.
    [[nodiscard]] QDate validUntilShown() const;

public slots:
    // The fields as the user fills them; a date set here counts as chosen.
    void setMakerFile(const QString& path);
    void setMakerPassword(const QString& password);
    void setOwnerFile(const QString& path);
    void setOwnerPassword(const QString& password);
    void setEsId(const QString& esId);
    void setValidFrom(const QDate& date);
    void setValidUntil(const QDate& date);
    void setOutputPath(const QString& path);
    // 制作: makes the seal as the fields say and writes it; false after
    // saying why in the dialog, and then nothing was written.
    bool make();

private:
    void askForMaker();
    void askForOwner();
    void askForOutput();
    // Shows whose the owner certificate is and, unless the user chose
    // another date, takes its end as the seal's.
    void updateOwner();
    void showError(const QString& message);
    void showDescription(const QByteArray& der);
    [[nodiscard]] QString browseFolder(const QString& field) const;

    design::SealDesign design_;
    QString startFolder_;
    QLineEdit* makerFile_;
    QLineEdit* makerPassword_;
    QLineEdit* ownerFile_;
    QLineEdit* ownerPassword_;
    QLabel* ownerInfo_;
    QLineEdit* esId_;
    QDateEdit* validFrom_;
    QDateEdit* validUntil_;
    QLineEdit* output_;
    QLabel* error_;
    QPlainTextEdit* result_;
    QPushButton* make_;
    QStringList description_;
    bool fromChosen_ = false;
    bool untilChosen_ = false;
    bool settingUntil_ = false; // the owner certificate's end is being put in, not chosen
};

} // namespace chopmark::designer
