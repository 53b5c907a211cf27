#pragma once

#include <QString>

namespace chopmark::sign {

// Text that came from outside (an address typed by the user, a server's
// note) made fit for a one-line message: control characters escaped as
// \n, \t or \xNN, and cut with "…" after maxChars characters, so that a
// hostile or broken value cannot break or flood the line it is shown in.
[[nodiscard]] QString shownText(const QString& text, qsizetype maxChars = 160);

// An address for an error message: as shownText, and a user name or
// password written into it (http://user:secret@host/) left out.
[[nodiscard]] QString shownAddress(const QString& url);

} // namespace chopmark::sign
