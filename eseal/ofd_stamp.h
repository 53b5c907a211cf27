#pragma once

#include "pdf_stamp.h"
#include "seal_picture.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace chopmark::eseal {

struct OfdSealOnDocument {
    SealPicture picture;
    stamp::StampRequest request; // the document of the first one counts
};

struct OfdStampResult {
    QByteArray ofd; // empty on a refusal
    QString error; // one Chinese line
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// Puts each seal's picture on the chosen pages as stamp annotations (a
// cross-page seal as its slices, one on each page) at true size, in one
// pass; the rest of the package is kept as it was stored. Refused with no
// output: a document that cannot be read, a page that does not exist, a
// place off the page, and any signed document, whose signatures cover the
// files a stamp would change: those take a seal that is itself a signature.
// Several seals are named in a refusal ("第 2 个印章：…").
[[nodiscard]] OfdStampResult stampOfd(const std::vector<OfdSealOnDocument>& seals, const QString& shownName);

} // namespace chopmark::eseal
