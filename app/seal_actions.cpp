/*
 * Copies the accepted seal to the clipboard, saves it to a file or passes it to the designer
 * program. Each action reads the glyphs from the paint box when it runs, so no second copy of the
 * seal can go stale, and sealChanged only switches the menu entries. Saving runs from the dialog
 * through saveRequestFrom, which settles path and format, to the export code. Dialogs, error boxes
 * and program starts go through replaceable callbacks.
 */
#include "seal_actions.h"

#include "controls.h"
#include "design_json.h"
#include "design_presets.h"
#include "seal_file.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <memory>

namespace chopmark {
namespace {

// One kind offered by the save dialog. The filter text is also the key by which saveRequestFrom
// finds the row again, so no two rows may share one.
struct SaveChoice {
    QString filter;
    render::SealFileFormat format;
    bool printSize;
    bool transparent;
};

// The first is the default: a PNG that prints the ring 42 mm across.
const std::array<SaveChoice, 6> kSaveChoices{{
    {QStringLiteral("PNG 图片，打印尺寸 300 dpi (*.png)"), render::SealFileFormat::Png, true, false},
    {QStringLiteral("PNG 图片，打印尺寸，透明底 (*.png)"), render::SealFileFormat::Png, true, true},
    {QStringLiteral("PNG 图片，屏幕尺寸 (*.png)"), render::SealFileFormat::Png, false, false},
    {QStringLiteral("SVG 矢量图 (*.svg)"), render::SealFileFormat::Svg, true, false},
    {QStringLiteral("SVG 矢量图，透明底 (*.svg)"), render::SealFileFormat::Svg, true, true},
    {QStringLiteral("PDF 文档 (*.pdf)"), render::SealFileFormat::Pdf, true, false},
}};

// Either branch yields a whole new set of options, so the paint box's ppi has to be written after
// the choice.
render::SealExportOptions exportOptions(const TPaintBox& paintBox, bool printSize)
{
    render::SealExportOptions options
        = printSize ? render::printSealOptions(paintBox.face().shapeCircle) : render::SealExportOptions{};
    options.ppi = paintBox.ppi();
    return options;
}

}  // namespace

// The paint box is the parent of this object and of the actions, so they are destroyed with it and
// the pointer that the callbacks capture stays valid for as long as they can be called from here.
SealActions::SealActions(TPaintBox* paintBox)
    : QObject(paintBox)
    , copyAction(new QAction(QStringLiteral("复制图章"), paintBox))
    , saveAction(new QAction(QStringLiteral("保存图章…"), paintBox))
    , designerAction(new QAction(QStringLiteral("在设计器中打开…"), paintBox))
    , paintBox_(paintBox)
    , chooseSave_([paintBox](const QString& name) { return askWhereToSave(paintBox->window(), name); })
    , showError_([paintBox](const QString& message) {
        QMessageBox::warning(paintBox->window(), paintBox->window()->windowTitle(), message, QMessageBox::Ok);
    })
    , startProgram_([](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    })
{
    paintBox->setContextMenuPolicy(Qt::ActionsContextMenu);
    paintBox->addAction(copyAction);
    paintBox->addAction(saveAction);
    paintBox->addAction(designerAction);
    connect(copyAction, &QAction::triggered, this, &SealActions::copySeal);
    connect(saveAction, &QAction::triggered, this, &SealActions::saveSeal);
    connect(designerAction, &QAction::triggered, this, &SealActions::openInDesigner);
    // Sets the starting state: with no glyphs yet, the three actions are disabled.
    sealChanged();
}

void SealActions::sealChanged()
{
    const bool hasSeal = !paintBox_->glyphs().empty();
    copyAction->setEnabled(hasSeal);
    saveAction->setEnabled(hasSeal);
    designerAction->setEnabled(hasSeal);
}

void SealActions::copySeal()
{
    // The disabled menu entry is not enough of a guard, as this method is public and can be called
    // directly.
    if (paintBox_->glyphs().empty())
        return;
    // Print size, so that a pasted seal is sharp in a document; the SVG beside
    // it serves the programs that take vectors.
    const render::SealExportOptions options = exportOptions(*paintBox_, true);
    // Not freed here: the clipboard takes ownership in setMimeData.
    auto* data = new QMimeData;
    data->setImageData(render::renderSealImage(paintBox_->face(), paintBox_->glyphs(), options));
    QBuffer svg;
    svg.open(QIODevice::WriteOnly);
    // If the SVG cannot be written, the clipboard still gets the image alone.
    if (render::writeSeal(svg, render::SealFileFormat::Svg, paintBox_->face(), paintBox_->glyphs(), options))
        data->setData(QStringLiteral("image/svg+xml"), svg.data());
    QApplication::clipboard()->setMimeData(data);
}

void SealActions::saveSeal()
{
    if (paintBox_->glyphs().empty())
        return;
    const auto request = chooseSave_(render::sealTitle(paintBox_->glyphs()));
    if (!request)
        return;
    render::SealExportOptions options = exportOptions(*paintBox_, request->printSize);
    options.transparent = request->transparent;
    // An empty string means success; other text is the message for the user.
    const QString failure
        = render::saveSealFile(request->path, request->format, paintBox_->face(), paintBox_->glyphs(), options);
    if (!failure.isEmpty())
        showError_(failure);
}

void SealActions::openInDesigner()
{
    if (paintBox_->glyphs().empty())
        return;
    const QString program = designerProgram();
    if (program.isEmpty()) {
        showError_(QStringLiteral("找不到印章设计程序 chopmark-designer：请安装完整的 chopmark 软件包"));
        return;
    }
    // Without a preset the design starts from the defaults. The kind is therefore set again below,
    // so that it is Name in both cases.
    design::SealDesign design = design::presetForKind(design::SealKind::Name).value_or(design::SealDesign());
    design.kind = design::SealKind::Name;
    design.main.text = render::sealTitle(paintBox_->glyphs());

    // A fresh name that no one else can have taken; the designer reads it
    // once at start, and the system's temporary folder clears it later.
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("chopmark-XXXXXX.seal.json")));
    // With automatic removal on, the file would vanish when this method returns, perhaps before
    // the designer has read it. The failure paths below therefore remove it by hand.
    file.setAutoRemove(false);
    if (!file.open()) {
        showError_(QStringLiteral("无法在临时文件夹中建立文件：%1").arg(file.errorString()));
        return;
    }
    const QString path = file.fileName();
    // Opening the file served to reserve its name; the content is written through the path, after
    // this handle is closed.
    file.close();
    if (const QString failure = render::saveFileBytes(path, design::saveDesignJson(design)); !failure.isEmpty()) {
        QFile::remove(path);
        showError_(failure);
        return;
    }
    // Success means only that the process was started. From then on the file is left in place for
    // it.
    if (!startProgram_(program, {QStringLiteral("--new"), path})) {
        QFile::remove(path);
        showError_(QStringLiteral("无法启动印章设计程序：%1").arg(QDir::toNativeSeparators(program)));
    }
}

QString designerProgram()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("chopmark-designer"));
    // A missing file is not executable either, so this one test also covers a program that is not
    // there.
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("chopmark-designer"));
}

SealSaveDialog::SealSaveDialog(QWidget* parent, const QString& suggestedName)
    : QFileDialog(parent, QStringLiteral("保存图章"))
{
    QStringList filters;
    for (const SaveChoice& choice : kSaveChoices)
        filters << choice.filter;

    // The system may name a pictures folder that was never created; the home folder then takes its
    // place.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    setDirectory(folder);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // The question is ours, asked once the extension is on the name.
    setOption(QFileDialog::DontConfirmOverwrite);
    setNameFilters(filters);
    // The selected filter and the suggested extension both come from the first row, so they agree
    // when the dialog opens.
    selectNameFilter(filters.front());
    selectFile(suggestedName + QLatin1Char('.') + render::sealFormatSuffix(kSaveChoices.front().format));
}

void SealSaveDialog::accept()
{
    const QString typed = selectedFiles().value(0);
    // An empty name or a folder skips the question and goes to the base class, which opens a
    // folder instead of accepting it.
    if (!typed.isEmpty() && !QFileInfo(typed).isDir()) {
        // The path is checked as it will be written: "seal" typed under a PNG kind is looked up as
        // "seal.png".
        const QString path = saveRequestFrom(*this).path;
        if (QFileInfo::exists(path)) {
            const auto answer = QMessageBox::question(this, windowTitle(),
                QStringLiteral("“%1”已经存在。\n要替换它吗？").arg(QFileInfo(path).fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return;  // the dialog stays open for another name
            // Remembered so that askWhereToSave does not ask a second time about the same path.
            confirmedPath_ = path;
        }
    }
    QFileDialog::accept();
}

// The caller owns the dialog, even when a parent is given; askWhereToSave holds it in a
// unique_ptr.
SealSaveDialog* makeSaveDialog(QWidget* parent, const QString& suggestedName)
{
    return new SealSaveDialog(parent, suggestedName);
}

SealSaveRequest saveRequestFrom(const QFileDialog& dialog)
{
    const QString selected = dialog.selectedNameFilter();
    // A filter text that matches no row falls back to the first row.
    const auto chosen = std::find_if(kSaveChoices.begin(), kSaveChoices.end(),
                                     [&](const SaveChoice& c) { return c.filter == selected; });
    const SaveChoice& choice = chosen != kSaveChoices.end() ? *chosen : kSaveChoices.front();
    // With nothing selected this is empty and would end up as a bare extension, so callers check
    // the selection first.
    QString path = dialog.selectedFiles().value(0);
    // The extension decides the format where it names one; otherwise the
    // chosen kind adds its own.
    SealSaveRequest request;
    // Only the format follows the name; size and transparency stay with the chosen row. "a.svg"
    // under the transparent PNG kind gives an SVG with transparent true.
    if (const auto byName = render::sealFormatFromPath(path)) {
        request.format = *byName;
    } else {
        request.format = choice.format;
        path += QLatin1Char('.') + render::sealFormatSuffix(choice.format);
    }
    request.path = path;
    request.printSize = choice.printSize;
    request.transparent = choice.transparent;
    return request;
}

std::optional<SealSaveRequest> askWhereToSave(QWidget* parent, const QString& suggestedName)
{
    const std::unique_ptr<SealSaveDialog> dialog(makeSaveDialog(parent, suggestedName));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().value(0).isEmpty())
        return std::nullopt;
    // Worked out by the same function as in accept, so the path compares equal to confirmedPath
    // when the user has already agreed there.
    SealSaveRequest request = saveRequestFrom(*dialog);
    // A desktop's own dialog passes by our question.
    if (request.path != dialog->confirmedPath() && QFileInfo::exists(request.path)) {
        const auto answer = QMessageBox::question(parent, dialog->windowTitle(),
            QStringLiteral("“%1”已经存在。\n要替换它吗？").arg(QFileInfo(request.path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // The dialog is already closed here, so a refusal cancels the whole save instead of
        // offering another name.
        if (answer != QMessageBox::Yes)
            return std::nullopt;
    }
    return request;
}

}  // namespace chopmark
