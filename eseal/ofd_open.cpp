#include "ofd_open.h"

namespace chopmark::eseal {

bool looksLikeOfd(const QByteArray& bytes)
{
    return bytes.startsWith("PK\x03\x04");
}

OpenedOfd openOfd(const QByteArray& bytes, const QString& shownName)
{
    OpenedOfd opened;
    ofd::Package::Opened package = ofd::Package::open(bytes, shownName);
    if (!package.package) {
        opened.error = package.error;
        return opened;
    }
    ofd::DocumentRead document = ofd::readDocument(*package.package, shownName);
    if (!document.document) {
        opened.error = document.error;
        return opened;
    }
    opened.package = std::move(package.package);
    opened.document = std::move(*document.document);
    return opened;
}

} // namespace chopmark::eseal
