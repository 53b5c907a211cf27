#pragma once

#include "seal_design.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace chopmark::design {

enum class FieldType {
    Number, // a double; unit and range below
    Text, // a QString of at most `maximum` characters
    Choice, // a QString, one of `choices`
    Colour, // a QString "#rrggbb"
};

// One setting of a design, described once: the design file's key (dotted
// for nested objects, "main.height" is {"main": {"height": …}}), which is
// also the name a command-line option or a form field takes, its unit, range
// and label, and how to read and write it on the model. The default is what
// a fresh SealDesign holds.
struct DesignField {
    QString name;
    FieldType type = FieldType::Number;
    QString unit; // "mm", "°" or empty
    double minimum = 0;
    double maximum = 0;
    bool zeroIsAutomatic = false; // a Number whose 0 means "let the program choose"
    bool whole = false; // a Number that must be a whole number, such as a seed
    QStringList choices;
    QString label; // Chinese, for forms and help lines
    QVariant defaultValue;
    std::function<QVariant(const SealDesign&)> get;
    std::function<void(SealDesign&, const QVariant&)> set;
};

// Every field of a design, in the order forms and files show them.
[[nodiscard]] const std::vector<DesignField>& designFields();
[[nodiscard]] const DesignField* findDesignField(QStringView name);

// Why value (of the field's own type: double or QString) does not fit the
// field, in Chinese without the field's name; empty when it fits.
[[nodiscard]] QString fieldValueProblem(const DesignField& field, const QVariant& value);

// Reads text typed by a user (an option's value, a form's field) as a value
// of the field: numbers, choice words, colours as #rrggbb or r,g,b. Nothing
// and a reason in Chinese when it cannot be read or lies outside the range.
[[nodiscard]] std::optional<QVariant> parseFieldText(const DesignField& field, const QString& text, QString* error);

// Sets the named field of design from text; empty on success, otherwise a
// Chinese message naming the field, and design is left unchanged.
[[nodiscard]] QString setFieldFromText(SealDesign& design, const QString& name, const QString& text);

// How a field is named in messages: its label and key, e.g. 主文字字高（main.height）.
[[nodiscard]] QString fieldDisplayName(const DesignField& field);

// The words of the choice fields, shared with the file and presets.
[[nodiscard]] QString kindWord(SealKind kind);
[[nodiscard]] std::optional<SealKind> kindFromWord(const QString& word);

// Colours as a user writes them: "#rrggbb" (any case) or "r,g,b" with 0 to
// 255 each. The result is "#rrggbb" in lower case.
[[nodiscard]] std::optional<QString> parseColour(const QString& text);

// A length or amount as messages show it: up to three decimals, no trailing zeros.
[[nodiscard]] QString numberText(double value);

} // namespace chopmark::design
