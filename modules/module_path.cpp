#include "module_path.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace chopmark::modules {
namespace {

// Installed, the modules lie at a fixed place relative to the program
// (CHOPMARK_MODULE_DIR_FROM_PROGRAM, from the build's install folders).
std::string installedModulePath(const char* fileName)
{
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return {};
    std::string folder(program, static_cast<std::size_t>(length));
    folder.erase(folder.find_last_of('/') + 1);
    return folder + CHOPMARK_MODULE_DIR_FROM_PROGRAM "/" + fileName;
}

// In the build tree, where programs and tests sit in folders of their own,
// the build gives every program a run path to the modules. The program's
// own search path is read rather than left to dlopen, which searches the
// run path of whatever calls it (a sanitizer's runtime, in a checked build).
std::string modulePathOnSearchPath(const char* fileName)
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
        const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + fileName;
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return {};
}

} // namespace

std::string modulePath(const char* fileName)
{
    const std::string installed = installedModulePath(fileName);
    if (!installed.empty() && access(installed.c_str(), R_OK) == 0)
        return installed;
    return modulePathOnSearchPath(fileName);
}

} // namespace chopmark::modules
