#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace chopmark::designer {

// "查看电子印章…": an .esl file's picture at the size it declares, as a
// ruler held to the screen would measure it, and every field of the seal,
// the maker's signature checked and the validity judged today; what fails
// is shown in red. The picture can be saved as PNG. The file is only read,
// and may be hostile: problems are told in the dialog, in Chinese.
class EsealViewDialog : public QDialog {
    Q_OBJECT
public:
    // pixelsPerMm: logical pixels in a true millimetre of the screen, as
    // the designer's ruler calibration has it; 0 trusts the screen's
    // logical dpi. An empty path opens nothing yet.
    explicit EsealViewDialog(const QString& path = QString(), double pixelsPerMm = 0, QWidget* parent = nullptr);

    // The last problem told, or empty.
    [[nodiscard]] QString errorText() const;
    // The seal's fields as shown, line by line; empty when none is open.
    [[nodiscard]] QStringList descriptionLines() const { return lines_; }
    // The lines shown in red: the maker's signature or the validity when they fail.
    [[nodiscard]] QStringList failedLines() const { return failed_; }
    // The seal's picture, null when it cannot be shown.
    [[nodiscard]] QImage picture() const { return picture_; }
    // The picture's size on the screen, logical pixels; empty when none is shown.
    [[nodiscard]] QSize shownPictureSize() const { return shownSize_; }
    [[nodiscard]] double pixelsPerMm() const;

public slots:
    // Reads and shows the seal in path; false after saying why in the dialog.
    bool openSeal(const QString& path);
    // Writes the seal's picture to path as PNG, nothing half-written; false
    // after saying why in the dialog.
    bool savePicture(const QString& path);

private:
    void askToOpen();
    void askToSavePicture();
    void clearSeal();
    void showError(const QString& message);
    void addLine(const QString& line, bool failed);

    double pixelsPerMm_;
    QString path_;
    QByteArray pictureData_; // as the seal holds it
    QString pictureType_;
    QImage picture_;
    QSize shownSize_;
    QStringList lines_;
    QStringList failed_;
    QLabel* fileLabel_;
    QLabel* pictureLabel_;
    QLabel* sizeLabel_;
    QWidget* linesBox_;
    QVBoxLayout* linesLayout_;
    QLabel* error_;
    QPushButton* savePicture_;
};

} // namespace chopmark::designer
