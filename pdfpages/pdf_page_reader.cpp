/*
 * Loads the Poppler module on first use and opens documents through the one function it exports.
 * openPdfPages asks module() for the load result, which is kept for the whole run, and then either
 * reports why loading failed or hands the bytes to the module and takes ownership of the pages.
 */
#include "pdf_page_reader.h"

#include "module_path.h"
#include "poppler_module.h"

#include <dlfcn.h>

#include <string>

namespace chopmark::pdfpages {
namespace {

struct LoadedModule {
    ChopmarkPopplerOpen open = nullptr;
    QString error;
};

LoadedModule load()
{
    LoadedModule module;
    const std::string path = modules::modulePath(CHOPMARK_POPPLER_MODULE_FILE);
    // Never closed: Poppler and the fonts it caches stay until the program ends.
    void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror is asked only if dlopen was called; with an empty path it would have nothing to
        // say about this failure.
        const char* failure = path.empty() ? nullptr : dlerror();
        const QString why = failure ? QString::fromLocal8Bit(failure) : QStringLiteral("找不到该文件");
        module.error = QStringLiteral("无法载入读取 PDF 页面的组件 %1（%2）：请重新安装 chopmark")
                           .arg(QLatin1String(CHOPMARK_POPPLER_MODULE_FILE), why);
        return module;
    }
    module.open = reinterpret_cast<ChopmarkPopplerOpen>(dlsym(handle, CHOPMARK_POPPLER_OPEN_SYMBOL));
    if (!module.open)
        module.error = QStringLiteral("读取 PDF 页面的组件 %1 不完整：请重新安装 chopmark")
                           .arg(QLatin1String(CHOPMARK_POPPLER_MODULE_FILE));
    return module;
}

const LoadedModule& module()
{
    // A function-local static is initialized once, even with several threads. A failed load is
    // kept as well, so it is not tried again before the program restarts.
    static const LoadedModule loaded = load();
    return loaded;
}

} // namespace

OpenedPages openPdfPages(const QByteArray& pdf, const QByteArray& password)
{
    OpenedPages opened;
    const LoadedModule& poppler = module();
    if (!poppler.open) {
        opened.error = poppler.error;
        opened.moduleMissing = true;
        return opened;
    }
    opened.pages.reset(poppler.open(pdf, password));
    // The module returns only null on failure, so the message has to name all the likely causes.
    if (!opened.pages)
        opened.error = QStringLiteral("PDF 文件已损坏、加密或不是 PDF");
    return opened;
}

} // namespace chopmark::pdfpages
