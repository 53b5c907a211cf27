#pragma once

#include "seal_design.h"

#include <QString>

#include <optional>
#include <vector>

namespace chopmark::design {

struct PresetName {
    SealKind kind;
    QString chinese; // 公章 …, as users call the kind
    QString alias; // official …, for scripts and file names; also the kind's word in design files
};

// The presets the program ships, in the order menus list them.
[[nodiscard]] const std::vector<PresetName>& presetNames();

// The preset by its Chinese name or its ASCII alias (case-insensitive);
// nothing for a name that is neither.
[[nodiscard]] std::optional<SealDesign> findPreset(const QString& name);

[[nodiscard]] std::optional<SealDesign> presetForKind(SealKind kind);

// The preset's design file inside the program (a Qt resource path); the same
// files are installed under share/chopmark/presets for users to copy.
[[nodiscard]] QString presetResourcePath(SealKind kind);

} // namespace chopmark::design
