/*
 * Hands a package's bytes to a Python script through a temporary file and turns the JSON it prints
 * into entry names, raw bytes and XML trees. dumpZip drives this, and nodeOf rebuilds each tree
 * from its JSON object. A test checks the dump's error first, then looks entries up by name and
 * walks their nodes. The path helpers turn a reference found in one entry into the name under
 * which the dump holds another.
 */
#pragma once

// An OFD package as Python's zipfile and ElementTree read it
// (ofd_zip_dump.py): the tests judge what we write by readers that are not
// ours. Needs PYTHON3 and OFD_ZIP_DUMP defined.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <vector>

namespace ofdtest {

// A node owns its children by value, so the pointers child and childrenNamed return last only
// while the tree lives and its child lists stay unchanged.
struct XmlNode {
    QString ns;
    QString name;
    QMap<QString, QString> attrs;
    QString text;
    std::vector<XmlNode> children;

    // Looks at direct children only and ignores their namespace; the first match wins, and null
    // means there is none.
    [[nodiscard]] const XmlNode* child(const QString& local) const
    {
        for (const XmlNode& node : children) {
            if (node.name == local)
                return &node;
        }
        return nullptr;
    }
    [[nodiscard]] std::vector<const XmlNode*> childrenNamed(const QString& local) const
    {
        std::vector<const XmlNode*> found;
        for (const XmlNode& node : children) {
            if (node.name == local)
                found.push_back(&node);
        }
        return found;
    }
    // Every node below and including this one, document order.
    void walk(const std::function<void(const XmlNode&)>& visit) const
    {
        visit(*this);
        for (const XmlNode& node : children)
            node.walk(visit);
    }
};

// Recurses once per child object. A key that is absent or not a string reads as an empty string,
// so a partial object still gives a node.
inline XmlNode nodeOf(const QJsonObject& object)
{
    XmlNode node;
    node.ns = object.value(QStringLiteral("ns")).toString();
    node.name = object.value(QStringLiteral("name")).toString();
    node.text = object.value(QStringLiteral("text")).toString();
    const QJsonObject attrs = object.value(QStringLiteral("attrs")).toObject();
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        node.attrs.insert(it.key(), it.value().toString());
    for (const QJsonValue& child : object.value(QStringLiteral("children")).toArray())
        node.children.push_back(nodeOf(child.toObject()));
    return node;
}

struct ZipDump {
    QString error; // the zip could not be read at all
    // Two entries of one name are both listed here, while data keeps the later bytes and xml the
    // first tree.
    QStringList names;
    QMap<QString, QByteArray> data;
    std::map<QString, XmlNode> xml;
    QMap<QString, QString> badXml; // name -> why
    QString badCrc; // the first entry whose CRC does not match

    [[nodiscard]] const XmlNode* root(const QString& name) const
    {
        const auto found = xml.find(name);
        return found == xml.end() ? nullptr : &found->second;
    }
};

inline ZipDump dumpZip(const QByteArray& zip)
{
    ZipDump dump;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("package.ofd")));
    // A short write counts as a failure too, so Python is not started on half a package.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(zip) != zip.size()) {
        dump.error = QStringLiteral("cannot write the package to a temporary file");
        return dump;
    }
    // Closing flushes the buffered bytes to disk before the other process opens the file.
    file.close();
    QProcess python;
    python.start(QStringLiteral(PYTHON3), { QStringLiteral(OFD_ZIP_DUMP), file.fileName() });
    // Waits up to two minutes. A program that cannot start also ends up here, and the exit status
    // is asked before the code because a crash leaves no meaningful code.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        dump.error
            = QStringLiteral("python could not read the zip: ") + QString::fromUtf8(python.readAllStandardError());
        return dump;
    }
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    dump.badCrc = result.value(QStringLiteral("testzip")).toString();
    for (const QJsonValue& value : result.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        dump.names << name;
        // The script sends the bytes as base64, since JSON strings cannot carry arbitrary binary.
        dump.data.insert(name, QByteArray::fromBase64(entry.value(QStringLiteral("data")).toString().toLatin1()));
        if (entry.contains(QStringLiteral("xml")))
            dump.xml.emplace(name, nodeOf(entry.value(QStringLiteral("xml")).toObject()));
        if (entry.contains(QStringLiteral("xmlError")))
            dump.badXml.insert(name, entry.value(QStringLiteral("xmlError")).toString());
    }
    return dump;
}

// How an OFD file's reference names an entry: from the root when it
// starts with "/", else from the folder of the file naming it.
inline QString resolved(const QString& folder, const QString& reference)
{
    // With folder "Doc_0/", "Tpls/T.xml" gives "Doc_0/Tpls/T.xml" and "/OFD.xml" gives "OFD.xml".
    // A ".." is left as written.
    const QString ref = reference.trimmed();
    return ref.startsWith(QLatin1Char('/')) ? ref.mid(1) : folder + ref;
}

// Keeps the closing slash so that resolved can simply append: "Doc_0/Document.xml" gives "Doc_0/",
// and "OFD.xml" gives an empty folder.
inline QString folderOfName(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : name.left(slash + 1);
}

inline QByteArray readSample(const QString& name)
{
    QFile file(QStringLiteral(OFD_SAMPLES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace ofdtest
