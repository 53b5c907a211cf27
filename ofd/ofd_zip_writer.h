#pragma once

// The zip a package is written as: entries whose compressed bytes are
// already at hand (copied from the package read) and new ones deflated
// here. Local headers carry the sizes, so no entry has a data descriptor.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace chopmark::ofd {

class ZipWriter {
public:
    // Compressed bytes as another zip stored them; method 0 or 8.
    void addStored(const QByteArray& name, int method, quint32 crc, qint64 size, const QByteArray& stored,
        const QDateTime& modified);
    // Uncompressed bytes, deflated here.
    void addDeflated(const QByteArray& name, const QByteArray& bytes, const QDateTime& modified);
    // The whole zip; nothing when it would need the 64-bit extensions or
    // deflating failed.
    [[nodiscard]] std::optional<QByteArray> finish();

private:
    QByteArray body_;
    QByteArray central_;
    int count_ = 0;
    bool failed_ = false;
};

} // namespace chopmark::ofd
