#pragma once

#include "seal_export.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <QFileDialog>

class QAction;
class QWidget;

namespace chopmark {

class TPaintBox;

// Where and how to save a seal, as the save dialog answers.
struct SealSaveRequest {
    QString path;
    render::SealFileFormat format = render::SealFileFormat::Png;
    bool printSize = true;  // the ring 42 mm across at 300 dpi; else as on screen
    bool transparent = false;
};

// "复制图章" and "保存图章…" in the seal's context menu: both act on the last
// accepted seal and are disabled until there is one.
class SealActions : public QObject {
public:
    // Asks where to save; nothing when the user cancels.
    using SaveChooser = std::function<std::optional<SealSaveRequest>(const QString& suggestedName)>;
    // Tells the user that saving failed.
    using ErrorBox = std::function<void(const QString& message)>;

    explicit SealActions(TPaintBox* paintBox);

    void setSaveChooser(SaveChooser chooser) { chooseSave_ = std::move(chooser); }
    void setErrorBox(ErrorBox box) { showError_ = std::move(box); }

    // Call whenever the paint box's seal changes.
    void sealChanged();

    void copySeal();
    void saveSeal();

    QAction* copyAction;
    QAction* saveAction;

private:
    TPaintBox* paintBox_;
    SaveChooser chooseSave_;
    ErrorBox showError_;
};

// The save dialog: PNG at print or screen size, transparent or not, SVG, PDF.
std::optional<SealSaveRequest> askWhereToSave(QWidget* parent, const QString& suggestedName);

// The dialog that askWhereToSave runs. A name typed without an extension
// gets the chosen kind's before the dialog asks whether to replace an
// existing file, so the question is about the file really written.
class SealSaveDialog : public QFileDialog {
public:
    SealSaveDialog(QWidget* parent, const QString& suggestedName);

    // The file that was confirmed, if an existing one was.
    QString confirmedPath() const { return confirmedPath_; }

protected:
    void accept() override;

private:
    QString confirmedPath_;
};

// Not yet shown.
SealSaveDialog* makeSaveDialog(QWidget* parent, const QString& suggestedName);

// What an accepted save dialog asks for.
SealSaveRequest saveRequestFrom(const QFileDialog& dialog);

}  // namespace chopmark
