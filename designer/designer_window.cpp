/*
 * Ties the document, its form and its preview into one main window and runs the file, export and
 * electronic seal commands. Edits reach the document, whose signals refresh the preview, the check
 * lines and the title; commands read the design back from the document. Commands that would
 * replace the design ask maybeSave first, while openFile and openAsNew leave that question to
 * their callers. Recent files, the last folder, the window geometry and the ruler correction are
 * kept in QSettings.
 */
#include "designer_window.h"

#include "about_text.h"
#include "design_export.h"
#include "design_form.h"
#include "design_measures.h"
#include "design_output.h"
#include "design_presets.h"
#include "design_preview.h"
#include "eseal_make_dialog.h"
#include "eseal_view_dialog.h"
#include "export_dialog.h"
#include "extract_dialog.h"
#include "seal_file.h"
#include "stamp_dialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>

#include <memory>

namespace chopmark::designer {
namespace {

// File dialogs offer plain .json beside .seal.json, so a design saved under either ending can be
// found again.
const QString kDesignFilter = QStringLiteral("印章设计 (*.seal.json *.json)");
const QString kDesignSuffix = QStringLiteral(".seal.json");
constexpr int kRecentFiles = 8;
const QString kRecentKey = QStringLiteral("designer/recentFiles");
const QString kFolderKey = QStringLiteral("designer/lastFolder");
const QString kGeometryKey = QStringLiteral("designer/geometry");
const QString kCorrectionKey = QStringLiteral("designer/rulerCorrection");

// What the window shows before the user has chosen anything: a seal to look at.
design::SealDesign firstDesign()
{
    // If the preset is missing, a default design takes its place, so the window has something to
    // show in either case.
    design::SealDesign first = design::presetForKind(design::SealKind::Official).value_or(design::SealDesign());
    first.main.text = QStringLiteral("青梧工坊印章设计有限公司");
    return first;
}

QString formatSuffix(render::SealFileFormat format)
{
    return render::sealFormatSuffix(format);
}

} // namespace

// The form is given document_ while the members are still being initialised, so document_ must
// stay declared before form_ in the class. The message boxes are stored as functions, which lets a
// caller swap them without subclassing the window.
DesignerWindow::DesignerWindow(QWidget* parent)
    : QMainWindow(parent)
    , preview_(new DesignPreview)
    , form_(new DesignForm(document_))
    , checks_(new QLabel)
    , zoomLabel_(new QLabel)
    , showError_([this](const QString& message) {
        QMessageBox::warning(this, QStringLiteral("印章设计"), message, QMessageBox::Ok);
    })
    , askToSave_([this](const QString& name) {
        return QMessageBox::question(this, QStringLiteral("印章设计"),
            QStringLiteral("“%1”已修改。\n要保存修改吗？").arg(name),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    })
{
    QSettings settings;
    // A stored value that is not a number converts to 0, which the preview refuses, so its
    // correction of 1 stays.
    preview_->setRulerCorrection(settings.value(kCorrectionKey, 1.0).toDouble());

    auto* previewArea = new QScrollArea;
    previewArea->setWidget(preview_);
    // Lets the preview grow to fill a larger viewport; it centres the page in whatever width and
    // height it gets.
    previewArea->setWidgetResizable(true);
    previewArea->setAlignment(Qt::AlignCenter);
    checks_->setWordWrap(true);
    checks_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    checks_->setObjectName(QStringLiteral("checks"));
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->addWidget(previewArea, 1);
    leftLayout->addWidget(checks_);

    auto* formArea = new QScrollArea;
    formArea->setWidget(form_);
    formArea->setWidgetResizable(true);
    formArea->setMinimumWidth(form_->sizeHint().width() + 24);

    auto* splitter = new QSplitter;
    splitter->addWidget(left);
    splitter->addWidget(formArea);
    splitter->setStretchFactor(0, 1);
    setCentralWidget(splitter);
    statusBar()->addPermanentWidget(zoomLabel_);

    // The menus need document_ and preview_, both built in the initialiser list, and nothing may
    // touch the recent files menu before this call has created it.
    makeMenus();
    connect(&document_, &DesignDocument::designChanged, this, &DesignerWindow::designChanged);
    connect(&document_, &DesignDocument::fileChanged, this, &DesignerWindow::updateTitle);
    connect(preview_, &DesignPreview::zoomChanged, this,
        [this](double zoom) { zoomLabel_->setText(QStringLiteral("%1 %").arg(qRound(zoom * 100))); });
    // The preview reports zoom changes only, so the label's first text is set by hand. It is
    // replaced by the plain percentage on the first change.
    zoomLabel_->setText(QStringLiteral("100 %（实际大小）"));

    // Comes after the connections above, so that signals sent during the reset reach the preview,
    // the check lines and the title.
    document_.reset(firstDesign(), QString());
    // On a first start there is no stored geometry; restoreGeometry fails on the empty array and
    // the fixed size is used.
    if (!restoreGeometry(settings.value(kGeometryKey).toByteArray()))
        resize(1100, 760);
}

void DesignerWindow::makeMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    QAction* newAction = file->addAction(QStringLiteral("新建(&N)…"), this, &DesignerWindow::askForNewDesign);
    newAction->setShortcut(QKeySequence::New);
    QMenu* presets = file->addMenu(QStringLiteral("从预设新建(&P)"));
    // The kind is copied into the lambda because the loop variable is gone by the time the action
    // is triggered.
    for (const design::PresetName& preset : design::presetNames())
        presets->addAction(preset.chinese, this, [this, kind = preset.kind] { newFromPreset(kind); });
    presets->addAction(QStringLiteral("自定义"), this, [this] { newFromPreset(design::SealKind::Custom); });
    file->addAction(QStringLiteral("打开(&O)…"), this, &DesignerWindow::askToOpen)->setShortcut(QKeySequence::Open);
    // Must exist before rebuildRecentMenu runs at the end of this menu, since that function clears
    // and refills it.
    recentMenu_ = file->addMenu(QStringLiteral("最近打开(&R)"));
    file->addSeparator();
    file->addAction(QStringLiteral("保存(&S)"), this, &DesignerWindow::save)->setShortcut(QKeySequence::Save);
    file->addAction(QStringLiteral("另存为(&A)…"), this, &DesignerWindow::saveAs)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    file->addAction(QStringLiteral("导出(&E)…"), this, &DesignerWindow::exportDesign)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    file->addAction(QStringLiteral("复制图章(&C)"), this, &DesignerWindow::copyDesign)->setShortcut(QKeySequence::Copy);
    file->addAction(QStringLiteral("从图片提取印章…"), this, &DesignerWindow::extractFromImage);
    file->addAction(QStringLiteral("盖章到文档…"), this, &DesignerWindow::stampPdf);
    file->addAction(QStringLiteral("制作电子印章…"), this, &DesignerWindow::makeEseal);
    file->addAction(QStringLiteral("查看电子印章…"), this, &DesignerWindow::viewEseal);
    file->addSeparator();
    file->addAction(QStringLiteral("退出(&X)"), this, &QWidget::close)->setShortcut(QKeySequence::Quit);
    rebuildRecentMenu();

    QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    // Actions made by the undo stack enable and disable themselves as the stack changes, so the
    // window needs no code to keep them current.
    QAction* undo = document_.undoStack().createUndoAction(this, QStringLiteral("撤销"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = document_.undoStack().createRedoAction(this, QStringLiteral("重做"));
    redo->setShortcuts({ QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y) });
    edit->addAction(undo);
    edit->addAction(redo);

    QMenu* view = menuBar()->addMenu(QStringLiteral("视图(&V)"));
    // Ctrl and = is accepted as well because on many keyboards + needs Shift.
    view->addAction(QStringLiteral("放大(&I)"), preview_, &DesignPreview::zoomIn)
        ->setShortcuts({ QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal) });
    view->addAction(QStringLiteral("缩小(&O)"), preview_, &DesignPreview::zoomOut)->setShortcut(QKeySequence::ZoomOut);
    view->addAction(QStringLiteral("实际大小(&A)"), this, [this] { preview_->setZoom(1); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    view->addSeparator();
    view->addAction(QStringLiteral("用尺子校准屏幕尺寸(&C)…"), this, &DesignerWindow::calibrate);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("关于(&A)…"), this,
        [this] { QMessageBox::about(this, QStringLiteral("关于印章设计"), aboutText()); });
}

void DesignerWindow::designChanged()
{
    // One pass over the new design refreshes the preview and rebuilds the check lines from
    // nothing. Reasons that prevent drawing come first, then differences from the standard
    // measures, which do not block an export. With neither, the label shows the sentence of
    // conformity while checkLines_ stays empty.
    const design::SealDesign& design = document_.design();
    preview_->setDesign(design);
    checkLines_.clear();
    for (const QString& problem : render::checkDesignForDrawing(design))
        checkLines_ << QStringLiteral("无法绘制：") + problem;
    for (const QString& difference : design::checkStandardMeasures(design))
        checkLines_ << QStringLiteral("与标准尺寸不同：") + difference;
    checks_->setText(
        checkLines_.isEmpty() ? QStringLiteral("符合此类印章的标准尺寸。") : checkLines_.join(QLatin1Char('\n')));
}

void DesignerWindow::updateTitle()
{
    // Qt replaces [*] with the platform's modified mark, or removes it, according to
    // setWindowModified; without the placeholder the mark could not appear in the title.
    setWindowTitle(document_.displayName() + QStringLiteral("[*] — 印章设计"));
    setWindowModified(document_.isModified());
    setWindowFilePath(document_.filePath());
}

void DesignerWindow::focusMainText()
{
    // The cast gives null when the form has no such editor or it is not a line edit, and the call
    // then does nothing.
    if (auto* edit = qobject_cast<QLineEdit*>(form_->editorFor(QStringLiteral("main.text")))) {
        edit->setFocus();
        edit->selectAll();
    }
}

// Replaces the current design without asking about unsaved changes, so a caller that may hold some
// must have called maybeSave. A failed open leaves the recent list and last folder as they were.
bool DesignerWindow::openFile(const QString& path)
{
    if (const QString error = document_.open(path); !error.isEmpty()) {
        showError_(error);
        return false;
    }
    rememberFile(document_.filePath());
    rememberFolder(path);
    return true;
}

bool DesignerWindow::openAsNew(const QString& path)
{
    // Neither the recent list nor the last folder is updated: the path is a hand-over, not a place
    // the user chose to work in.
    if (const QString error = document_.openAsNew(path); !error.isEmpty()) {
        showError_(error);
        return false;
    }
    return true;
}

void DesignerWindow::newFromPreset(design::SealKind kind)
{
    if (!maybeSave())
        return;
    // The empty path marks the design as not yet saved, so the next save asks for a file name. A
    // kind without a preset starts from a default design.
    document_.reset(design::presetForKind(kind).value_or(design::SealDesign()), QString());
}

// Lets the user pick a kind by its displayed name and then goes through newFromPreset, which asks
// about unsaved changes. Cancelling the list therefore costs the user no save question.
void DesignerWindow::askForNewDesign()
{
    QStringList names;
    for (const design::PresetName& preset : design::presetNames())
        names << preset.chinese;
    names << QStringLiteral("自定义");
    bool ok = false;
    const QString chosen
        = QInputDialog::getItem(this, QStringLiteral("新建印章"), QStringLiteral("印章种类："), names, 0, false, &ok);
    if (!ok)
        return;
    // The list returns text, so the kind is looked up again by name; a name without a preset, such
    // as the added last entry, becomes Custom.
    const auto preset = design::findPreset(chosen);
    newFromPreset(preset ? preset->kind : design::SealKind::Custom);
}

void DesignerWindow::askToOpen()
{
    // Asked before the file dialog, so declining here spares the user from choosing a file that
    // would not be opened.
    if (!maybeSave())
        return;
    const QString path
        = QFileDialog::getOpenFileName(this, QStringLiteral("打开印章设计"), lastFolder(), kDesignFilter);
    if (!path.isEmpty())
        openFile(path);
}

// Returns true once the file is written. Cancelling the file dialog counts as not saved, which
// maybeSave passes on to stop whatever would have replaced the design.
bool DesignerWindow::save()
{
    if (document_.filePath().isEmpty())
        return saveAs();
    return saveTo(document_.filePath());
}

bool DesignerWindow::saveAs()
{
    const QString suggested = document_.filePath().isEmpty()
        ? QDir(lastFolder()).filePath(QStringLiteral("印章") + kDesignSuffix)
        : document_.filePath();
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存印章设计"), suggested, kDesignFilter);
    if (path.isEmpty())
        return false;
    // A name typed as "x" becomes "x.seal.json", while "x.json" or "x.JSON" is kept as typed.
    if (!path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        path += kDesignSuffix;
    return saveTo(path);
}

bool DesignerWindow::saveTo(const QString& path)
{
    if (const QString error = document_.saveAs(path); !error.isEmpty()) {
        showError_(error);
        return false;
    }
    // The document's own path is read after saving, so the recent list holds the same spelling
    // that a later save will use.
    rememberFile(document_.filePath());
    rememberFolder(path);
    return true;
}

void DesignerWindow::exportDesign()
{
    const design::SealDesign& design = document_.design();
    // Checked before the dialog opens, so the user does not choose settings and a file name for a
    // design that cannot be drawn.
    if (const QStringList problems = render::checkDesignForDrawing(design); !problems.isEmpty()) {
        showError_(QStringLiteral("无法导出：") + problems.join(QLatin1Char('\n')));
        return;
    }
    ExportDialog dialog(render::designPageSizeMm(design), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ExportSettings settings = dialog.settings();
    const QString suffix = formatSuffix(settings.format);
    // An unsaved design is named after its title. A saved one takes its file's name: "a.seal.json"
    // has the complete base name "a.seal", and cutting the five characters of ".seal" leaves "a".
    QString name = document_.filePath().isEmpty() ? render::designTitle(design)
                                                  : QFileInfo(document_.filePath()).completeBaseName();
    if (name.endsWith(QLatin1String(".seal")))
        name.chop(5);
    if (name.isEmpty())
        name = QStringLiteral("印章");
    // For the suffix "png" this builds the filter "PNG (*.png)".
    const QString filter = suffix.toUpper() + QStringLiteral(" (*.") + suffix + QLatin1Char(')');
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出图章"), QDir(lastFolder()).filePath(name + QLatin1Char('.') + suffix), filter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        path += QLatin1Char('.') + suffix;
    exportTo(path, settings);
}

bool DesignerWindow::exportTo(const QString& path, const ExportSettings& settings)
{
    // The namespace must be written out: inside the class, the member exportDesign hides the free
    // function of the same name.
    if (const QString error = designer::exportDesign(path, document_.design(), settings); !error.isEmpty()) {
        showError_(error);
        return false;
    }
    rememberFolder(path);
    return true;
}

void DesignerWindow::copyDesign()
{
    QMimeData* data = designMimeData(document_.design());
    if (data == nullptr) {
        showError_(
            QStringLiteral("无法复制：") + render::checkDesignForDrawing(document_.design()).join(QLatin1Char('\n')));
        return;
    }
    // The clipboard takes ownership of the data, so it must not be deleted or changed afterwards.
    QApplication::clipboard()->setMimeData(data);
}

void DesignerWindow::stampPdf()
{
    const design::SealDesign& design = document_.design();
    if (const QStringList problems = render::checkDesignForDrawing(design); !problems.isEmpty()) {
        showError_(QStringLiteral("无法盖章：") + problems.join(QLatin1Char('\n')));
        return;
    }
    // The dialog is modal and lives on the stack, so the design it was given cannot be edited
    // through this window until it closes.
    StampDialog dialog(design, this);
    dialog.exec();
}

void DesignerWindow::extractFromImage()
{
    // Not exec(): the window stays reachable for the dialog's hand-over, and
    // the dialog goes when closed, whatever it still has running.
    auto* dialog = new ExtractDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setStartFolder(lastFolder());
    // With this window as the receiver, the connection ends when the window is destroyed. The
    // folder is remembered even if the user then declines to open the saved design.
    connect(dialog, &ExtractDialog::designSaved, this, [this](const QString& path) {
        rememberFolder(path);
        // The file is saved already: declining here loses nothing.
        if (maybeSave())
            openFile(path);
    });
    dialog->open();
}

void DesignerWindow::makeEseal()
{
    const design::SealDesign& design = document_.design();
    if (const QStringList problems = render::checkDesignForDrawing(design); !problems.isEmpty()) {
        showError_(QStringLiteral("无法制作电子印章：") + problems.join(QLatin1Char('\n')));
        return;
    }
    EsealMakeDialog dialog(design, this);
    // The last folder is passed in because the dialog does not read the window's settings itself.
    dialog.setStartFolder(lastFolder());
    dialog.exec();
}

void DesignerWindow::viewEseal()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("打开电子印章"), lastFolder(), QStringLiteral("电子印章 (*.esl);;所有文件 (*)"));
    if (!path.isEmpty())
        viewEsealFile(path);
}

void DesignerWindow::viewEsealFile(const QString& path)
{
    // At true size as the preview measures it: the ruler's correction of
    // what the screen claims, at zoom 1.
    EsealViewDialog dialog(path, preview_->screenDpi() * preview_->rulerCorrection() / 25.4, this);
    dialog.exec();
}

// Derives a new correction from a ruler measurement. If a 40 mm page measures 50 mm on the screen,
// the old correction is multiplied by 40 / 50 = 0.8, fewer pixels go to each millimetre, and the
// page then measures 40 mm. Multiplying, rather than replacing, makes a repeated calibration
// refine the earlier one.
void DesignerWindow::calibrate()
{
    // The user measures the preview's seal at 100 % with a ruler.
    const double shownWidth = render::designPageSizeMm(document_.design()).width();
    bool ok = false;
    const double measured = QInputDialog::getDouble(this, QStringLiteral("校准屏幕尺寸"),
        QStringLiteral("将缩放设为 100 %，用尺子量出预览中纸张的宽度（应为 %1 mm）：")
            .arg(design::numberText(shownWidth)),
        shownWidth, 1, 10000, 1, &ok);
    // Cancelling keeps the present correction; the test for zero also guards the division below.
    if (!ok || measured <= 0)
        return;
    preview_->setZoom(1);
    preview_->setRulerCorrection(preview_->rulerCorrection() * shownWidth / measured);
    // Stores what the preview actually holds, so a value it refused is not written to the
    // settings.
    QSettings().setValue(kCorrectionKey, preview_->rulerCorrection());
}

// Answers whether the current design may be replaced or closed. An unmodified design passes
// without a question, Discard passes, and Save passes only if the file was written. Cancel, or a
// save that failed or was cancelled, gives false, and the caller must then stop.
bool DesignerWindow::maybeSave()
{
    if (!document_.isModified())
        return true;
    const QMessageBox::StandardButton answer = askToSave_(document_.displayName());
    if (answer == QMessageBox::Save)
        return save();
    return answer == QMessageBox::Discard;
}

void DesignerWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open, so a save that failed does not lose the design.
    // The geometry is stored only once the window is really closing.
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    QSettings().setValue(kGeometryKey, saveGeometry());
    event->accept();
}

void DesignerWindow::rememberFile(const QString& path)
{
    QSettings settings;
    QStringList files = settings.value(kRecentKey).toStringList();
    // Removing the path before putting it in front moves a known file up instead of listing it
    // twice: with a, b, c stored, opening c gives c, a, b. Beyond kRecentFiles entries the oldest
    // drop off the end.
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kRecentFiles)
        files.removeLast();
    settings.setValue(kRecentKey, files);
    rebuildRecentMenu();
}

QStringList DesignerWindow::recentFiles() const
{
    return QSettings().value(kRecentKey).toStringList();
}

// Rebuilds the menu from the settings rather than from a list in memory, so the stored list is the
// single source of its entries.
void DesignerWindow::rebuildRecentMenu()
{
    recentMenu_->clear();
    const QStringList files = recentFiles();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& path = files.at(i);
        // The ampersand before the number makes the digit the entry's keyboard mnemonic: the first
        // file reads "1 name" and answers to 1.
        const QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName());
        // The path is captured by value because the local list ends with this function. The
        // question about unsaved changes comes first, since openFile does not ask it.
        QAction* action = recentMenu_->addAction(text, this, [this, path] {
            if (maybeSave())
                openFile(path);
        });
        action->setToolTip(path);
    }
    recentMenu_->setEnabled(!files.isEmpty());
}

QString DesignerWindow::lastFolder() const
{
    // The stored folder may have been deleted or be on a drive that is not attached, so it is used
    // only if it exists now. The documents folder is next, then the home folder.
    const QString folder = QSettings().value(kFolderKey).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void DesignerWindow::rememberFolder(const QString& path)
{
    // Takes a file's path and stores the folder that holds it, made absolute so that it does not
    // depend on the working directory of a later start.
    QSettings().setValue(kFolderKey, QFileInfo(path).absolutePath());
}

} // namespace chopmark::designer
