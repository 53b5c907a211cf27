#pragma once

#include "seal_design.h"

#include <QString>
#include <QUndoCommand>

namespace chopmark::designer {

class DesignDocument;

// One step in the design's history: the whole design before and after.
// A design is a few hundred bytes, so keeping both is simpler and safer than
// undoing field by field. Steps on the same field in a row (the keystrokes
// of one word) merge into one.
class DesignChange : public QUndoCommand {
public:
    DesignChange(DesignDocument& document, design::SealDesign before, design::SealDesign after,
        const QString& description, const QString& fieldName = {});

    void undo() override;
    void redo() override;
    [[nodiscard]] int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    DesignDocument& document_;
    design::SealDesign before_;
    design::SealDesign after_;
    QString fieldName_;
};

} // namespace chopmark::designer
