#pragma once

#include "helper_signing.h"
#include "pdf_verify.h"
#include "seal_design.h"
#include "stamp_seal.h"

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPointF>
#include <QString>

#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPdfDocument;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTemporaryFile;

namespace chopmark::designer {

class PageSource;
class PdfPageView;

// "盖章到文档…": opens a PDF or OFD document, shows its pages with the design's seal
// at true scale, lets the user drag it to its place or type its centre, choose
// the pages or the cross-page seal, and saves the stamped copy as a new file,
// signed when 签名 is chosen: with a certificate file or a key on a USB
// token, certifying the document, time-stamped, with validation data. A
// document already signed keeps its signatures: the seal and the signature
// go in as a revision appended to it.
// Several seals can go on the document in one save: the design the dialog
// was opened with, then designs added from their files, each placed on its
// own; when signing, the first is the one the signature shows. The seal
// being placed can also be put on a text found in the document.
// An OFD document (told by its content) takes the same placements as
// stamp annotations, or is signed with a standard electronic seal and an
// SM2 key in a PKCS#12 file; a signed one shows what its signatures say and
// takes only further signatures.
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
    // Adds the design in a design file as one more seal to place, and
    // selects it; false after saying why in the dialog.
    bool addSealFile(const QString& path);
    [[nodiscard]] int sealCount() const { return static_cast<int>(seals_.size()); }

    // The last problem told, or empty.
    [[nodiscard]] QString errorText() const;
    // What the signatures of the opened document say, or after a copy with
    // signatures was saved, of that copy; empty when it has none. Plain
    // text, also where the dialog colours the signatures that fail.
    [[nodiscard]] QString verificationText() const;
    [[nodiscard]] PdfPageView* pageView() const { return view_; }
    // The opened document is an OFD package.
    [[nodiscard]] bool isOfd() const { return ofd_; }

protected:
    // Enter in 查找文字 finds, instead of pressing the dialog's default button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One seal to stamp and where it goes, kept while another one is placed.
    struct PlacedSeal {
        design::SealDesign design;
        stamp::StampSeal seal;
        QImage image; // as the view shows it
        QString name; // as the list shows it
        int choice = 0; // the index of 盖在
        int page = 1; // the page shown while it was placed, the one 当前页 means
        QString pages; // 页码
        QPointF centreMm;
        double straddleYMm = 0; // 0: the middle of each page
    };

    void askToOpen();
    void askToAddSeal();
    void removeSeal();
    // The list's selection changed: what was being placed is kept, the
    // chosen seal's placement is shown.
    void selectSeal(int index);
    void storePlacement();
    void showPlacement();
    void updateSealList();
    // The other seals that land on the shown page, for the view.
    void updateOtherSeals();
    // Puts the seal being placed on the text of 查找文字: the first time it
    // occurs from the shown page on, or the next time when the seal already
    // lies on that one.
    void placeAtFoundText();
    // What stamps seal index as its placement says; nothing after saying why not.
    [[nodiscard]] std::optional<stamp::StampRequest> requestFor(int index);

    void askToSave();
    // The stamped (and signed) copy of the opened OFD document; nothing
    // after saying why not.
    [[nodiscard]] std::optional<QByteArray> stampedOfd();
    [[nodiscard]] std::optional<QByteArray> signedOfd(stamp::StampRequest place, const QByteArray& document);
    // Writes a finished copy and shows what it now is; false after saying why.
    bool writeCopy(const QString& path, const QByteArray& output);
    [[nodiscard]] int pageCount() const;
    // The fields a PDF takes and an OFD does not, or the other way round,
    // as the opened document's format asks.
    void fitToFormat();
    // The picture the electronic seal of 电子印章 shows, for placing it.
    void readEsealPicture();
    // The seal the view shows for seal index: an OFD signature shows the
    // electronic seal's own picture.
    struct ShownSeal {
        QImage image;
        QSizeF sizeMm;
    };
    [[nodiscard]] ShownSeal shownSeal(int index) const;
    void updateShownSeal();
    // Plain text, and the same with colours when html is given.
    void setVerification(const QString& plain, const QString& html = {});
    // Shows what the signatures of an OFD document say; false when it has none.
    bool showOfdVerification(const QByteArray& bytes, const QString& shownName, const QString& heading);
    void showError(const QString& message);
    void showPage(int number);
    void updateChoice();
    void updateSealPosition();
    // Shows what the signatures of bytes say, under heading; nothing when it has none.
    sign::Verification showVerification(const QByteArray& bytes, const QString& heading);
    void updateSigning();
    // The signing as the 签名 group chooses it; nothing after saying why not.
    [[nodiscard]] std::optional<SigningChoice> signingChoice();

    std::vector<PlacedSeal> seals_;
    int current_ = 0; // the seal being placed
    QString path_;
    QByteArray bytes_;
    QPdfDocument* pdf_;
    std::unique_ptr<PageSource> source_; // the opened document's pages, PDF or OFD
    bool ofd_ = false;
    PdfPageView* view_;
    QLabel* fileLabel_;
    QLineEdit* password_;
    QSpinBox* page_;
    QLabel* pageCount_;
    QLabel* pageSize_;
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
    QFormLayout* signForm_;
    QHBoxLayout* esealRow_;
    QLineEdit* eseal_;
    QImage esealImage_;
    QSizeF esealMm_;
    QString verificationPlain_;
    QLabel* verification_;
    QScrollArea* verificationArea_; // a long list scrolls rather than squeezing the fields above
    QLabel* revisionNote_;
    bool alreadySigned_ = false; // the opened document has signatures
    QLabel* error_;
    QPushButton* save_;
    QListWidget* sealList_;
    QPushButton* removeSeal_;
    QLineEdit* findText_;
    QLabel* findResult_;
};

} // namespace chopmark::designer
