#pragma once

#include "seal_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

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

// "复制图章", "保存图章…" and "在设计器中打开…" in the seal's context menu:
// all act on the last accepted seal and are disabled until there is one.
class SealActions : public QObject {
public:
    // Asks where to save; nothing when the user cancels.
    using SaveChooser = std::function<std::optional<SealSaveRequest>(const QString& suggestedName)>;
    // Tells the user that saving failed.
    using ErrorBox = std::function<void(const QString& message)>;
    // Starts a program with arguments, detached and without a shell; false
    // when it could not be started.
    using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

    explicit SealActions(TPaintBox* paintBox);

    void setSaveChooser(SaveChooser chooser) { chooseSave_ = std::move(chooser); }
    void setErrorBox(ErrorBox box) { showError_ = std::move(box); }
    void setProgramStarter(ProgramStarter starter) { startProgram_ = std::move(starter); }

    // Call whenever the paint box's seal changes.
    void sealChanged();

    void copySeal();
    void saveSeal();
    // Hands the seal to chopmark-designer as a 姓名章 design in a temporary
    // file, which the designer opens as a new, unsaved design.
    void openInDesigner();

    QAction* copyAction;
    QAction* saveAction;
    QAction* designerAction;

private:
    TPaintBox* paintBox_;
    SaveChooser chooseSave_;
    ErrorBox showError_;
    ProgramStarter startProgram_;
};

// chopmark-designer beside this program, else on PATH; empty when neither.
QString designerProgram();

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
