// Feeds arbitrary bytes through what opening an OFD file does: the package,
// the document it holds and the text of every page. Mutated zips seldom get
// past the CRC, so an input that is not a zip is taken as the XML files of a
// package instead, split at NUL bytes, which reaches the readers behind it.
#include "ofd_document.h"
#include "ofd_package.h"
#include "require.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

using namespace chopmark::ofd;

void checkDocument(const Package& package)
{
    const DocumentRead read = readDocument(package, QStringLiteral("fuzz.ofd"));
    require(read.document.has_value() != !read.error.isEmpty());
    if (!read.document)
        return;
    const OfdDocument& document = *read.document;
    require(!document.pages.empty());
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        require(package.contains(document.pages[i].contentPath));
        const PageText text = pageText(package, document, int(i));
        for (const PlacedChar& placed : text.chars) {
            require(placed.text.size() == 1 || placed.text.size() == 2);
            require(std::isfinite(placed.boxMm.x()) && std::isfinite(placed.boxMm.y()));
        }
    }
}

// Writing a package out must give one that reads the same.
void checkWrittenBack(const Package& package)
{
    const Package::Opened again = Package::open(package.write(), QStringLiteral("fuzz.ofd"));
    require(again.package.has_value());
    require(again.package->names() == package.names());
    for (const QString& name : package.names())
        require(again.package->file(name) == package.file(name));
}

void checkXmlFiles(const QByteArray& bytes)
{
    static const char* const names[] = { "OFD.xml", "Doc_0/Document.xml", "Doc_0/Pages/Page_0/Content.xml",
        "Doc_0/Tpls/Tpl_0/Content.xml", "Doc_0/Signs/Signatures.xml", "Doc_0/Signs/Sign_0/Signature.xml" };
    Package package;
    const QList<QByteArray> files = bytes.split('\0');
    for (qsizetype i = 0; i < files.size() && i < qsizetype(std::size(names)); ++i)
        package.put(QString::fromLatin1(names[i]), files[i]);
    checkDocument(package);
    checkWrittenBack(package);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.startsWith("PK")) {
        checkXmlFiles(bytes);
        return 0;
    }
    const Package::Opened opened = Package::open(bytes, QStringLiteral("fuzz.ofd"));
    require(opened.package.has_value() != !opened.error.isEmpty());
    if (!opened.package)
        return 0;
    const Package& package = *opened.package;
    qint64 total = 0;
    for (const QString& name : package.names()) {
        require(!name.startsWith(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
        total += package.file(name).size();
    }
    require(total <= kLargestPackage);

    checkDocument(package);
    checkWrittenBack(package);
    return 0;
}
