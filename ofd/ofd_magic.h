#pragma once

#include <QByteArray>

namespace chopmark::ofd {

// Whether bytes read from a file are an OFD package (a zip file) rather than
// a PDF: the format is told by the content, whatever the file is called.
// Only the first four bytes are needed.
[[nodiscard]] inline bool looksLikePackage(const QByteArray& bytes)
{
    return bytes.startsWith("PK\x03\x04");
}

} // namespace chopmark::ofd
