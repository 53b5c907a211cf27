/*
 * Joins the OFD reader to this namespace: openOfd moves the package, document and error out of one
 * opening's result.
 */
#include "ofd_open.h"

#include "ofd_magic.h"

namespace chopmark::eseal {

bool looksLikeOfd(const QByteArray& bytes)
{
    return ofd::looksLikePackage(bytes);
}

OpenedOfd openOfd(const QByteArray& bytes, const QString& shownName)
{
    ofd::OpenedDocument opened = ofd::openDocument(bytes, shownName);
    return OpenedOfd { std::move(opened.package), std::move(opened.document), std::move(opened.error) };
}

} // namespace chopmark::eseal
