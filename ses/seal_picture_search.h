#pragma once

#include "ses_seal.h"

#include <QByteArray>

#include <optional>

namespace chopmark::ses {

// The seal's picture found anywhere in a signed value or seal that the
// strict readers refuse (writers put certificates where a list belongs, and
// the like): the first SEQUENCE of a type name, the data, a width and a
// height. Only for showing what a document shows; nothing read this way is
// ever taken as valid.
[[nodiscard]] std::optional<SealPicture> searchSealPicture(const QByteArray& der);

} // namespace chopmark::ses
