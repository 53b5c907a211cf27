#pragma once

#include "ofd_document.h"
#include "ofd_package.h"
#include "text_finder.h"

#include <QString>

#include <vector>

namespace chopmark::eseal {

// Every occurrence of text on the given pages of an OFD document (counted
// from 1, ascending; empty for all), from the characters its TextCode
// elements place; compared as for a PDF: compatibility forms folded, white
// space between characters ignored. A match may run on across text
// objects of the same page, as a line often is written in pieces.
[[nodiscard]] stamp::TextSearch findOfdText(const ofd::Package& package, const ofd::OfdDocument& document,
    const QString& text, const std::vector<int>& pages = {});

} // namespace chopmark::eseal
