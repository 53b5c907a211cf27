/*
 * Holds the one design being edited and turns requests to change it into undo steps. An edit is
 * made on a copy, checked, and pushed as a DesignChange; QUndoStack::push runs redo at once, which
 * comes back through applyDesign to store the design and emit designChanged. Loading goes past the
 * stack through reset, which leaves an empty history. The path and the stack's clean mark together
 * say what is saved, and fileChanged reports a change in either.
 */
#include "design_document.h"

#include "design_change.h"
#include "design_fields.h"
#include "design_json.h"
#include "safe_write.h"
#include "seal_file.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace chopmark::designer {
namespace {

bool isShapeSize(const QString& name)
{
    return name == QLatin1String("shape.width") || name == QLatin1String("shape.height");
}

// A round seal has one size: the form shows width and height, and either of
// them sets both, as does turning a seal round.
void keepRoundSealRound(design::SealDesign& design, const QString& name)
{
    if (design.shape.type != design::ShapeType::Round)
        return;
    // Only an edit of the height drives the width; for the width or the type the width wins, so a
    // 45 by 30 oval turned round becomes 45 by 45.
    if (name == QLatin1String("shape.height"))
        design.shape.width = design.shape.height;
    else if (isShapeSize(name) || name == QLatin1String("shape.type"))
        design.shape.height = design.shape.width;
}

// A picture seal is a real seal's picture: making it wider makes it taller
// too, in the same step, so that it is never drawn squashed.
QString keepPictureInProportion(design::SealDesign& design, const design::SealDesign& before, const QString& name)
{
    // The old size gives the ratio, so both old sides must be above zero before one divides the
    // other.
    if (design.kind != design::SealKind::Picture || design.shape.type == design::ShapeType::Round || !isShapeSize(name)
        || before.shape.width <= 0 || before.shape.height <= 0)
        return {};
    const bool width = name == QLatin1String("shape.width");
    const QString other = width ? QStringLiteral("shape.height") : QStringLiteral("shape.width");
    double& follows = width ? design.shape.height : design.shape.width;
    // The driving side already holds its new value: 40 by 30 widened to 60 gives a height of 60 *
    // 30 / 40 = 45.
    follows = width ? design.shape.width * before.shape.height / before.shape.width
                    : design.shape.height * before.shape.width / before.shape.height;
    // The side that follows was computed, not parsed, so it is held to its own field's range here,
    // and a refusal names that field.
    const design::DesignField* field = design::findDesignField(other);
    if (const QString problem = design::fieldValueProblem(*field, follows); !problem.isEmpty())
        return design::fieldDisplayName(*field) + QStringLiteral("随之变为 ") + problem;
    return {};
}

} // namespace

DesignDocument::DesignDocument(QObject* parent)
    : QObject(parent)
{
    connect(&undoStack_, &QUndoStack::cleanChanged, this, &DesignDocument::fileChanged);
}

QString DesignDocument::displayName() const
{
    return filePath_.isEmpty() ? QStringLiteral("未命名") : QFileInfo(filePath_).fileName();
}

QString DesignDocument::setFieldText(const QString& name, const QString& text)
{
    const design::DesignField* field = design::findDesignField(name);
    if (field == nullptr)
        return QStringLiteral("没有这个字段：%1").arg(name);
    QString why;
    const auto value = design::parseFieldText(*field, text, &why);
    if (!value)
        return why;
    // The edit is tried on a copy, so each refusal below leaves design_ as it was.
    design::SealDesign changed = design_;
    field->set(changed, *value);
    keepRoundSealRound(changed, name);
    if (const QString problem = keepPictureInProportion(changed, design_, name); !problem.isEmpty())
        return problem;
    if (changed == design_)
        return {};
    // A value that fits its range can still not fit the rest of the design
    // (borders wider than the seal): it is refused the same way.
    if (const QString problem = design::designConsistencyProblem(changed); !problem.isEmpty()) {
        // Only a design that was consistent is held to staying so: one that already has a problem
        // still takes edits, and can be put right field by field.
        if (design::designConsistencyProblem(design_).isEmpty())
            return problem;
    }
    undoStack_.push(new DesignChange(*this, design_, changed, design::fieldDisplayName(*field), name));
    return {};
}

void DesignDocument::replaceDesign(const design::SealDesign& design, const QString& description)
{
    if (design == design_)
        return;
    undoStack_.push(new DesignChange(*this, design_, design, description));
}

void DesignDocument::reset(const design::SealDesign& design, const QString& filePath)
{
    undoStack_.clear();
    filePath_ = filePath;
    applyDesign(design);
    undoStack_.setClean();
    // Emitted by hand: clear has already left the stack clean, so setClean signals nothing and
    // listeners would miss the new path.
    emit fileChanged();
}

QString DesignDocument::open(const QString& path)
{
    const design::DesignLoad load = design::loadDesignFile(path);
    if (!load.design)
        return load.error;
    reset(*load.design, QFileInfo(path).absoluteFilePath());
    return {};
}

QString DesignDocument::openAsNew(const QString& path)
{
    const design::DesignLoad load = design::loadDesignFile(path);
    if (!load.design)
        return load.error;
    reset(*load.design, QString());
    return {};
}

QString DesignDocument::saveAs(const QString& path)
{
    const QByteArray bytes = design::saveDesignJson(design_);
    const int error = files::writeFileSafely(QFile::encodeName(path).toStdString(),
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), files::Durability::SyncEachFile);
    if (error != 0)
        return render::saveFailureMessage(path, error);
    filePath_ = QFileInfo(path).absoluteFilePath();
    undoStack_.setClean();
    emit fileChanged();
    return {};
}

void DesignDocument::applyDesign(const design::SealDesign& design)
{
    design_ = design;
    emit designChanged();
}

} // namespace chopmark::designer
