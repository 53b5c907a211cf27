#pragma once

#include "seal_design.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace chopmark::design {

// The texts of one seal of a list. A column the list does not have stays
// empty (nothing), so the design's own text is kept for it.
struct RowTexts {
    std::optional<QString> text, under, serial, title;
    int line = 0; // where the row starts in the file, from 1
};

struct RowList {
    std::vector<RowTexts> rows;
    QString error; // Chinese, with the file name and the line; empty when the list was read whole
};

// The columns a list may name on its first line, in the order they are usually written.
[[nodiscard]] QStringList rowListColumns(); // text, under, serial, title

// Reads a CSV list as RFC 4180 writes it: UTF-8 with or without a byte order
// mark, CRLF or LF line ends, fields in double quotes where they hold commas,
// quotes ("" for one) or line breaks. The first line names the columns; each
// later line is one seal. Blank lines are skipped. fileName only names the
// file in messages.
[[nodiscard]] RowList parseRowList(const QByteArray& bytes, const QString& fileName);

// A list as bytes: byte order mark, CRLF, fields quoted where they need it.
[[nodiscard]] QByteArray writeRowList(const QStringList& columns, const std::vector<QStringList>& rows);

// The design with the row's texts in place of its own.
[[nodiscard]] SealDesign withRowTexts(SealDesign design, const RowTexts& row);

} // namespace chopmark::design
