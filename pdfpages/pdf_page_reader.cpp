#include "pdf_page_reader.h"

#include "poppler_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace chopmark::pdfpages {
namespace {

struct LoadedModule {
    ChopmarkPopplerOpen open = nullptr;
    QString error;
};

// Installed, the module lies at a fixed place relative to the program
// (CHOPMARK_MODULE_DIR_FROM_PROGRAM, from the build's install folders), so
// the package can be installed under any prefix.
std::string installedModulePath()
{
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return {};
    std::string folder(program, static_cast<std::size_t>(length));
    folder.erase(folder.find_last_of('/') + 1);
    return folder + CHOPMARK_MODULE_DIR_FROM_PROGRAM "/" CHOPMARK_POPPLER_MODULE_FILE;
}

// In the build tree, where programs and tests sit in folders of their own,
// the build gives every program a run path to the modules. The program's
// own search path is read rather than left to dlopen, which searches the
// run path of whatever calls it (a sanitizer's runtime, in a checked build).
std::string modulePathOnSearchPath()
{
    void* program = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size {};
    if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof(Dl_serinfo))
        return {};
    std::vector<char> storage(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) != 0)
        return {};
    for (unsigned int i = 0; i < info->dls_cnt; ++i) {
        const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" CHOPMARK_POPPLER_MODULE_FILE;
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return {};
}

LoadedModule load()
{
    LoadedModule module;
    std::string path = installedModulePath();
    if (path.empty() || access(path.c_str(), R_OK) != 0)
        path = modulePathOnSearchPath();
    // Never closed: Poppler and the fonts it caches stay until the program ends.
    void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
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
    if (!opened.pages)
        opened.error = QStringLiteral("PDF 文件已损坏、加密或不是 PDF");
    return opened;
}

} // namespace chopmark::pdfpages
