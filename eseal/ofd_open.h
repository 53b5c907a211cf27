#pragma once

#include "ofd_document.h"
#include "ofd_package.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace chopmark::eseal {

// Whether bytes read from a file are an OFD package rather than a PDF:
// the format is told by the content, whatever the file is called.
[[nodiscard]] bool looksLikeOfd(const QByteArray& bytes);

// A package and its document, opened together.
struct OpenedOfd {
    std::optional<ofd::Package> package;
    ofd::OfdDocument document;
    QString error; // one Chinese line naming the file and the part
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

[[nodiscard]] OpenedOfd openOfd(const QByteArray& bytes, const QString& shownName);

} // namespace chopmark::eseal
