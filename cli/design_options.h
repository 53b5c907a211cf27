#pragma once

#include "seal_design.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chopmark::cli {

// One design field set from the command line, in the order given: later
// settings win over earlier ones, and all of them over the preset or file.
struct FieldSetting {
    QString field; // a name of the design's field table, e.g. main.height
    QString value; // as typed, already read once without fault
};

struct DesignOptions {
    std::optional<std::string> preset; // --preset, a Chinese name or its alias
    std::optional<std::string> file; // --design
    std::optional<std::string> saveTo; // --save-design
    bool check = false; // --check
    bool aged = false; // --aged
    std::vector<FieldSetting> settings;
    std::string firstDesignOption; // the first option that only a design takes, for messages

    [[nodiscard]] bool active() const { return preset || file; }
};

// A shorter name for the fields most often set. --font and --font-file set
// the face of every row that holds words; the serial keeps its own digits'
// face unless --field serial.font names another.
struct NamedDesignOption {
    std::string_view name; // without the leading "--"
    std::string_view valueName; // as the help shows it
    std::vector<QString> fields;
    std::string_view help; // Chinese, one line
};

[[nodiscard]] const std::vector<NamedDesignOption>& namedDesignOptions();

[[nodiscard]] const NamedDesignOption* findNamedDesignOption(std::string_view name);

// With --aged, design with the middle impression whose seed comes from its
// own texts, so that each seal of a batch gets its own, the same every time;
// impression fields given beside --aged still win. Otherwise design as it is.
[[nodiscard]] design::SealDesign withAgedImpression(design::SealDesign design, const DesignOptions& options);

// Reads the value of a named option or of --field NAME=VALUE (given as its
// parts) into settings; empty on success, otherwise one Chinese line.
[[nodiscard]] std::string addNamedSetting(
    const NamedDesignOption& option, std::string_view value, std::vector<FieldSetting>& settings);
[[nodiscard]] std::string addFieldSetting(std::string_view assignment, std::vector<FieldSetting>& settings);

// --size W or WxH in mm: W alone gives a circle or a square.
[[nodiscard]] std::string addSizeSetting(std::string_view value, std::vector<FieldSetting>& settings);

// The design the options describe: the preset or the loaded file, then every
// setting in order. Nothing, and why in Chinese, when the preset is unknown,
// the file does not load whole or the result does not fit together.
struct BuiltDesign {
    std::optional<design::SealDesign> design;
    std::string error;
};
[[nodiscard]] BuiltDesign buildDesign(const DesignOptions& options);

// The help's part about designs: the presets, the named options, and one
// line per field of the field table, so that a new field needs no new text.
[[nodiscard]] std::string designUsageText();

} // namespace chopmark::cli
