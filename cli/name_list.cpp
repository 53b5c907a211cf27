#include "name_list.h"

#include <QFile>
#include <QString>

namespace chopmark::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r";

std::string_view trimmed(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::vector<std::string> parseNameList(std::string_view contents)
{
    if (contents.starts_with(kByteOrderMark))
        contents.remove_prefix(kByteOrderMark.size());
    std::vector<std::string> names;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        const std::string_view name = trimmed(contents.substr(0, end));
        if (!name.empty())
            names.emplace_back(name);
        if (end == std::string_view::npos)
            break;
        contents.remove_prefix(end + 1);
    }
    return names;
}

NameList readNameList(const std::string& path)
{
    NameList list;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        list.error = "cannot read the list '" + path + "': " + file.errorString().toStdString();
        return list;
    }
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        list.error = "cannot read the list '" + path + "': " + file.errorString().toStdString();
        return list;
    }
    list.names = parseNameList(std::string_view(contents.constData(), static_cast<std::size_t>(contents.size())));
    return list;
}

}  // namespace chopmark::cli
