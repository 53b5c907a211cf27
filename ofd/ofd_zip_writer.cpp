#include "ofd_zip_writer.h"

#include <zlib.h>

#include <QtEndian>

namespace chopmark::ofd {

namespace {

constexpr qint64 kLargest32 = 0xFFFFFFFFLL;

void put16(QByteArray& out, quint32 value)
{
    char bytes[2];
    qToLittleEndian(quint16(value), bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// MS-DOS time and date, local time as zip tools write them; 1980 is as far
// back as they go.
std::pair<quint32, quint32> dosTime(const QDateTime& when)
{
    const QDateTime local = when.isValid() ? when.toLocalTime() : QDateTime::currentDateTime();
    const QDate date = local.date();
    const QTime time = local.time();
    if (date.year() < 1980)
        return { 0, (1u << 5) | 1u };
    const auto dosDate = quint32(((std::min(date.year(), 2107) - 1980) << 9) | (date.month() << 5) | date.day());
    const auto dosClock = quint32((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    return { dosClock, dosDate };
}

std::optional<QByteArray> deflated(const QByteArray& bytes)
{
    z_stream stream {};
    // zlib's own default level: the files written are small XML and the
    // signature's DER around an already compressed picture, where the
    // highest level only costs time.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    QByteArray out;
    out.resize(qsizetype(deflateBound(&stream, uLong(bytes.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const auto produced = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.resize(produced);
    return out;
}

} // namespace

void ZipWriter::addStored(
    const QByteArray& name, int method, quint32 crc, qint64 size, const QByteArray& stored, const QDateTime& modified)
{
    const qint64 offset = body_.size();
    if (failed_ || offset > kLargest32 || size > kLargest32 || stored.size() > kLargest32 || name.size() > 0xFFFF
        || count_ >= 0xFFFF) {
        failed_ = true;
        return;
    }
    const auto [clock, date] = dosTime(modified);
    // Fields the local header and the central record share, from "version
    // needed" to the file name's length.
    QByteArray common;
    put16(common, 20);
    put16(common, 0); // flags: sizes known, names ASCII
    put16(common, quint32(method));
    put16(common, clock);
    put16(common, date);
    put32(common, crc);
    put32(common, quint32(stored.size()));
    put32(common, quint32(size));
    put16(common, quint32(name.size()));
    put16(common, 0); // extra field

    put32(body_, 0x04034b50);
    body_ += common;
    body_ += name;
    body_ += stored;

    put32(central_, 0x02014b50);
    put16(central_, 20); // made by: MS-DOS, 2.0
    central_ += common;
    put16(central_, 0); // comment
    put16(central_, 0); // disk
    put16(central_, 0); // internal attributes
    put32(central_, 0); // external attributes
    put32(central_, quint32(offset));
    central_ += name;
    ++count_;
}

void ZipWriter::addDeflated(const QByteArray& name, const QByteArray& bytes, const QDateTime& modified)
{
    if (bytes.size() > kLargest32) {
        failed_ = true;
        return;
    }
    const std::optional<QByteArray> packed = deflated(bytes);
    if (!packed) {
        failed_ = true;
        return;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    addStored(name, 8, quint32(crc), bytes.size(), *packed, modified);
}

std::optional<QByteArray> ZipWriter::finish()
{
    const qint64 directoryAt = body_.size();
    if (failed_ || directoryAt > kLargest32 || central_.size() > kLargest32)
        return std::nullopt;
    QByteArray zip = body_;
    zip += central_;
    put32(zip, 0x06054b50);
    put16(zip, 0); // this disk
    put16(zip, 0); // the directory's disk
    put16(zip, quint32(count_));
    put16(zip, quint32(count_));
    put32(zip, quint32(central_.size()));
    put32(zip, quint32(directoryAt));
    put16(zip, 0); // comment
    return zip;
}

} // namespace chopmark::ofd
