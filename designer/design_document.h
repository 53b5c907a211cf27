#pragma once

#include "seal_design.h"

#include <QObject>
#include <QString>
#include <QUndoStack>
#include <QVariant>

namespace chopmark::designer {

// The design being edited, where it lives on disk, and its history. Every
// change goes through the undo stack, so the form and the preview only ever
// listen to designChanged and never hold a design of their own.
class DesignDocument : public QObject {
    Q_OBJECT
public:
    explicit DesignDocument(QObject* parent = nullptr);

    [[nodiscard]] const design::SealDesign& design() const { return design_; }
    [[nodiscard]] QUndoStack& undoStack() { return undoStack_; }

    // The file the design was read from or last saved to; empty for a new one.
    [[nodiscard]] QString filePath() const { return filePath_; }
    // The file's name, or 未命名 for a design never saved.
    [[nodiscard]] QString displayName() const;
    [[nodiscard]] bool isModified() const { return !undoStack_.isClean(); }

    // Sets one field of the design table to text as the user typed it.
    // Empty on success (an undoable step, or nothing when the value is the
    // same); otherwise why the text does not fit, and the design is unchanged.
    QString setFieldText(const QString& name, const QString& text);

    // Replaces the whole design as one undoable step (a preset, say).
    void replaceDesign(const design::SealDesign& design, const QString& description);

    // Starts over with design as the clean state and no history.
    void reset(const design::SealDesign& design, const QString& filePath);

    // Loads a design file; empty on success, otherwise the message to show,
    // and the document stays as it was.
    QString open(const QString& path);

    // Reads a design file as a new, unsaved document (a design handed over by
    // the classic window): the file only serves as a starting point.
    QString openAsNew(const QString& path);

    // Writes the design to path, nothing half-written; empty on success,
    // otherwise the message to show. Success makes path the document's file
    // and the current state clean.
    QString saveAs(const QString& path);

    // Called by the undo commands only.
    void applyDesign(const design::SealDesign& design);

signals:
    void designChanged();
    void fileChanged();

private:
    design::SealDesign design_;
    QString filePath_;
    QUndoStack undoStack_;
};

} // namespace chopmark::designer
