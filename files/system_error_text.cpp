/*
 * Maps an errno value to a short Chinese reason with a single switch. The kind of access changes
 * the words only for a missing file and for a refused permission.
 */
#include "system_error_text.h"

#include <cerrno>

namespace chopmark::files {

std::string systemErrorReason(int error, Access access)
{
    switch (error) {
    case ENOENT:
        // A write can create the file itself, so ENOENT there is put down to the folder.
        return access == Access::Read ? "没有这个文件" : "文件夹不存在";
    case EACCES:
    case EPERM:
        return access == Access::Read ? "没有读取权限" : "没有写入权限";
    case EROFS:
        return "文件所在的磁盘是只读的";
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出了磁盘配额";
    case EFBIG:
        return "文件超出了允许的大小";
    case EISDIR:
        return "这是一个文件夹，不是文件";
    case ENOTDIR:
        return "路径中有一部分不是文件夹";
    case ENAMETOOLONG:
        return "文件名过长";
    case ELOOP:
        return "符号链接层数过多";
    case EMFILE:
    case ENFILE:
        return "打开的文件过多";
    case ENOMEM:
        return "内存不足";
    case ENXIO:
        return "无法写入这个特殊文件";
    case EPIPE:
        return "接收数据的一方已关闭";
    case ETXTBSY:
        return "文件正被使用";
    case EBUSY:
        return "文件或设备正忙";
    case EXDEV:
        return "无法跨磁盘替换文件";
    case EIO:
        return "读写出错";
    default:
        // A number without a case of its own stays visible in the text.
        return "系统错误 " + std::to_string(error);
    }
}

}  // namespace chopmark::files
