/*
 * Lists the built-in presets and loads them from JSON files in the program's resources. A name is
 * matched to a kind, the kind to a resource path, and the file goes through the design reader. It
 * uses the overload that takes a base, since the other one asks presetForKind for its base and
 * would call back here without end.
 */
#include "design_presets.h"

#include "design_fields.h"
#include "design_json.h"

#include <QFile>

#include <algorithm>

namespace chopmark::design {

const std::vector<PresetName>& presetNames()
{
    static const std::vector<PresetName> names {
        { SealKind::Official, QStringLiteral("公章"), QStringLiteral("official") },
        { SealKind::Contract, QStringLiteral("合同专用章"), QStringLiteral("contract") },
        { SealKind::Finance, QStringLiteral("财务专用章"), QStringLiteral("finance") },
        { SealKind::Invoice, QStringLiteral("发票专用章"), QStringLiteral("invoice") },
        { SealKind::Personal, QStringLiteral("私章"), QStringLiteral("personal") },
        { SealKind::Name, QStringLiteral("姓名章"), QStringLiteral("name") },
    };
    return names;
}

QString presetResourcePath(SealKind kind)
{
    return QStringLiteral(":/chopmark/presets/%1.json").arg(kindWord(kind));
}

std::optional<SealDesign> presetForKind(SealKind kind)
{
    const auto& names = presetNames();
    // Custom and Picture are not listed and so give nothing.
    if (std::none_of(names.begin(), names.end(), [kind](const PresetName& p) { return p.kind == kind; }))
        return std::nullopt;
    QFile file(presetResourcePath(kind));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Presets are laid over a fresh design, never over themselves.
    DesignLoad load = loadDesignJson(file.readAll(), file.fileName(), SealDesign {});
    // Empty when the file was refused; the reader's message is dropped here.
    return load.design;
}

std::optional<SealDesign> findPreset(const QString& name)
{
    const QString wanted = name.trimmed();
    // The Chinese name must match exactly, the alias in any case: " Official " finds official.
    for (const PresetName& preset : presetNames())
        if (wanted == preset.chinese || wanted.compare(preset.alias, Qt::CaseInsensitive) == 0)
            return presetForKind(preset.kind);
    return std::nullopt;
}

} // namespace chopmark::design
