#pragma once

// Whole files in and out for the tests: what a fixture writes and what a
// program under test wrote.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace chopmark::test {

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes as the file's whole content; a fixture that cannot be
// written ends the test program.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace chopmark::test
