#pragma once

#include "design_document.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>

#include <functional>

class QLabel;
class QMenu;

namespace chopmark::designer {

class DesignForm;
class DesignPreview;
struct ExportSettings;

// The designer: the preview with the measure check under it, the form beside
// it, and the File, Edit and View menus. It draws nothing itself; the
// preview and every file come from the render routines.
class DesignerWindow : public QMainWindow {
    Q_OBJECT
public:
    // Tells the user that something failed; tests replace it.
    using ErrorBox = std::function<void(const QString& message)>;
    // Asks whether to save the changed design named name before it goes:
    // Save, Discard or Cancel. Tests replace it.
    using SaveQuestion = std::function<QMessageBox::StandardButton(const QString& name)>;

    explicit DesignerWindow(QWidget* parent = nullptr);

    [[nodiscard]] DesignDocument& document() { return document_; }
    [[nodiscard]] DesignPreview* preview() const { return preview_; }
    [[nodiscard]] DesignForm* form() const { return form_; }
    // The lines under the preview: what keeps the design from being drawn,
    // then how it differs from its kind's standard measures.
    [[nodiscard]] QStringList checkLines() const { return checkLines_; }

    void setErrorBox(ErrorBox box) { showError_ = std::move(box); }
    void setSaveQuestion(SaveQuestion question) { askToSave_ = std::move(question); }
    // The files of "最近打开", newest first.
    [[nodiscard]] QStringList recentFiles() const;

    // Opens a design file (from the menu, the recent list or the command
    // line); false after telling the user why not.
    bool openFile(const QString& path);
    // Opens a design handed over by another program as a new, unsaved one.
    bool openAsNew(const QString& path);
    // Starts a new design from the preset of kind.
    void newFromPreset(design::SealKind kind);

    // Puts the cursor in the main text with all of it selected, so that the
    // first thing typed is the seal's name.
    void focusMainText();

    bool save();
    bool saveAs();
    bool saveTo(const QString& path);
    void exportDesign();
    bool exportTo(const QString& path, const ExportSettings& settings);
    void copyDesign();
    // "盖章到文档…": the current design's seal on a PDF or OFD document.
    void stampPdf();
    // "从图片提取印章…": a seal taken off a scan or photo, saved as a
    // picture design and then opened as the current design.
    void extractFromImage();
    // "制作电子印章…": the current design's standard electronic seal.
    void makeEseal();
    // "查看电子印章…": asks for an .esl file and shows it.
    void viewEseal();
    // Shows the electronic seal in path at true size on this screen.
    void viewEsealFile(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void makeMenus();
    void designChanged();
    void updateTitle();
    void askForNewDesign();
    void askToOpen();
    void calibrate();
    bool maybeSave();
    void rememberFile(const QString& path);
    void rebuildRecentMenu();
    [[nodiscard]] QString lastFolder() const;
    void rememberFolder(const QString& path);

    DesignDocument document_;
    DesignPreview* preview_;
    DesignForm* form_;
    QLabel* checks_;
    QLabel* zoomLabel_;
    QMenu* recentMenu_ = nullptr;
    QStringList checkLines_;
    ErrorBox showError_;
    SaveQuestion askToSave_;
};

} // namespace chopmark::designer
