#pragma once

#include "seal_extraction.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QString>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace chopmark::designer {

class ScanView;
class SealPreview;

// "从图片提取印章…": a seal taken off a scan or photo of paper, shown over
// the scan and on two papers as the controls change, and saved as a design
// of the picture kind. The extraction runs off the GUI thread; a result that
// arrives for controls that have changed since is dropped, and closing the
// dialog meanwhile only leaves the running one to finish on its own copies.
// Problems are told in the dialog, in Chinese.
class ExtractDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExtractDialog(QWidget* parent = nullptr);
    ~ExtractDialog() override;

    // Where the file dialogs start.
    void setStartFolder(const QString& folder) { startFolder_ = folder; }

    // Reads page (from 1) of a scan or photo and starts taking the seal off
    // it; false after saying why in the dialog, and the scan shown before,
    // with its result, stays.
    bool openScan(const QString& path, int page = 1);
    // Writes the current result as a design file, nothing half-written; on
    // success hands the file over (designSaved) and closes the dialog, false
    // after saying why in the dialog, and then nothing was written.
    bool saveTo(const QString& path);

    // The last result for the controls as they stand, or for a while after a
    // change the one before it (canSave() says which).
    [[nodiscard]] const extract::ExtractedSeal& extracted() const { return result_; }
    // What the controls ask of the extraction.
    [[nodiscard]] extract::ExtractRequest request() const;
    // The problem told in the dialog, or empty.
    [[nodiscard]] QString errorText() const;
    // The found shape, size, turn and ink as the dialog shows them.
    [[nodiscard]] QString resultText() const;
    [[nodiscard]] QString scanPath() const { return path_; }
    [[nodiscard]] bool isExtracting() const;
    // A seal found for the controls as they stand, of a size a design takes.
    [[nodiscard]] bool canSave() const;
    [[nodiscard]] QString savedPath() const { return savedPath_; }

signals:
    // The extraction for the controls as they stand has ended; extracted()
    // holds the seal or why there is none.
    void resultReady();
    // A design file was written from the seal.
    void designSaved(const QString& path);

private:
    void askToOpen();
    void askToSave();
    void controlsChanged();
    void startExtraction();
    void extractionEnded();
    void showResult();
    void showError(const QString& message);
    void updateSizeControls();
    [[nodiscard]] QString resultProblem() const;

    QString startFolder_;
    QString path_;
    int page_ = 1;
    extract::Scan scan_;
    extract::ExtractedSeal result_;
    QString savedPath_;
    QString defaultName_;

    // Each change of the scan or the controls is a new generation; a run
    // reports for the generation it started with.
    quint64 wanted_ = 0;
    quint64 running_ = 0;
    quint64 shown_ = 0;
    QTimer debounce_;
    QTimer pageDelay_;
    QFutureWatcher<extract::ExtractedSeal> watcher_;

    QLabel* fileLabel_;
    QSpinBox* pageBox_;
    QLabel* pageCount_;
    ScanView* scanView_;
    QComboBox* colour_;
    QSlider* threshold_;
    QLabel* thresholdValue_;
    QCheckBox* autoTurn_;
    QDoubleSpinBox* turn_;
    QLabel* turnFound_;
    QComboBox* sizeMode_;
    QDoubleSpinBox* diameter_;
    QDoubleSpinBox* width_;
    QLabel* times_;
    QDoubleSpinBox* height_;
    QDoubleSpinBox* dpi_;
    QLabel* dpiStated_;
    SealPreview* preview_;
    QLabel* resultLabel_;
    QLabel* error_;
    QLineEdit* name_;
    QPushButton* save_;
};

} // namespace chopmark::designer
