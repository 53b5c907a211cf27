// Feeds arbitrary page content through the OFD renderer: the files of a
// package (OFD.xml, Document.xml, a page, its resources, its annotations),
// split at NUL bytes, are packed, opened and every page drawn small. A
// crash, undefined behaviour or a hang (libFuzzer's timeout) is a fault;
// anything drawn or left out is not.
#include "ofd_output.h"
#include "ofd_package.h"
#include "ofd_view.h"
#include "require.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <iterator>

using namespace chopmark;

// Fonts need the GUI application. It lives as long as the process and is
// never destroyed: at exit its destructor would run after the platform it
// reaches is gone.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int count = *argc;
    static QGuiApplication* const application = new QGuiApplication(count, *argv);
    (void)application;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const names[]
        = { "OFD.xml", "Doc_0/Document.xml", "Doc_0/Pages/Page_0/Content.xml", "Doc_0/PublicRes.xml",
              "Doc_0/Annotations.xml", "Doc_0/Pages/Page_0/Annotation.xml", "Doc_0/Tpls/Tpl_0/Content.xml" };
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ofd::Package package;
    const QList<QByteArray> files = bytes.split('\0');
    for (qsizetype i = 0; i < files.size() && i < qsizetype(std::size(names)); ++i)
        package.put(QString::fromLatin1(names[i]), files[i]);
    const ofdview::OfdView::Opened opened = ofdview::OfdView::open(package.write(), QStringLiteral("fuzz.ofd"));
    require(opened.view != nullptr || !opened.error.isEmpty());
    if (!opened.view)
        return 0;
    for (int page = 0; page < opened.view->pageCount() && page < 3; ++page) {
        // About 100 × 140 dots for an A4 page: the drawing is what is fuzzed, not the pixels.
        const QImage image = ofdview::pageImage(*opened.view, page, 12);
        require(image.isNull() || image.width() >= 1);
    }
    return 0;
}
