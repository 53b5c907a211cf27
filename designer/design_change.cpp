#include "design_change.h"

#include "design_document.h"

namespace chopmark::designer {
namespace {

constexpr int kFieldEditId = 0x5ea1;

} // namespace

DesignChange::DesignChange(DesignDocument& document, design::SealDesign before, design::SealDesign after,
    const QString& description, const QString& fieldName)
    : QUndoCommand(description)
    , document_(document)
    , before_(std::move(before))
    , after_(std::move(after))
    , fieldName_(fieldName)
{
}

void DesignChange::undo()
{
    document_.applyDesign(before_);
}

void DesignChange::redo()
{
    document_.applyDesign(after_);
}

int DesignChange::id() const
{
    // Whole-design steps (presets) never merge.
    return fieldName_.isEmpty() ? -1 : kFieldEditId;
}

bool DesignChange::mergeWith(const QUndoCommand* other)
{
    const auto* change = static_cast<const DesignChange*>(other);
    if (change->fieldName_ != fieldName_)
        return false;
    after_ = change->after_;
    // Typing a value back to what it was leaves no step behind.
    if (after_ == before_)
        setObsolete(true);
    return true;
}

} // namespace chopmark::designer
