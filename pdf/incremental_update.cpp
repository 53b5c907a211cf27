/*
 * Builds a new revision behind the untouched bytes of a PDF. The constructor notes the first free
 * object number, so it has to run before objects are added; changed() and writeAs() then collect
 * what to write, and write() appends the objects, a cross-reference section in the style of the
 * last one, and a new startxref. Offsets are taken from the growing output, so the order of
 * appending in write() matters. lastCrossReference() supplies the link back to the earlier
 * revision.
 */
#include "incremental_update.h"

#include <qpdf/Buffer.hh>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace chopmark::pdf {
namespace {

// startxref and its number lie in the file's last kilobyte or so; a little
// more room for trailing garbage some writers leave.
constexpr qsizetype kTailWindow = 4096;

// One row of the cross-reference section. offset counts from the start of the whole output,
// original included, and points at the object's "n g obj" line.
struct Entry {
    int number = 0;
    int generation = 0;
    qsizetype offset = 0;
};

// The object as stored: qpdf hands out strings and stream data decrypted.
std::string objectText(QPDFObjectHandle object, const ObjectEncryption& encryption)
{
    const QPDFObjGen id = object.getObjGen();
    if (!object.isStream())
        return encryption.active() ? encryption.withStoredStrings(object, id).unparse() : object.unparseResolved();
    QPDFObjectHandle dictionary = encryption.withStoredStrings(object.getDict(), id);
    // Raw means still encoded by the stream's own filters, so the /Filter entry copied with the
    // dictionary keeps describing the data.
    const std::shared_ptr<Buffer> raw = object.getRawStreamData();
    const QByteArray data = encryption.stream(
        QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), static_cast<qsizetype>(raw->getSize())), id);
    // Encryption can change the length (AES adds a vector and padding), so the old /Length cannot
    // be reused. The dictionary is a copy, and the document's own is left as it was.
    dictionary.replaceKey("/Length", QPDFObjectHandle::newInteger(data.size()));
    std::string text = dictionary.unparse();
    text += "\nstream\n";
    text.append(data.constData(), static_cast<std::size_t>(data.size()));
    text += "\nendstream";
    return text;
}

// Consecutive numbers as the /Index of a cross-reference stream or the
// subsections of a table: first number and count.
std::vector<std::pair<int, int>> runs(const std::vector<Entry>& entries)
{
    // Entries must come in ascending order: 3, 4, 5, 9 gives (3, 3) and (9, 1).
    std::vector<std::pair<int, int>> result;
    for (const Entry& entry : entries) {
        if (!result.empty() && result.back().first + result.back().second == entry.number)
            ++result.back().second;
        else
            result.push_back({ entry.number, 1 });
    }
    return result;
}

void appendBigEndian(std::string& out, unsigned long long value, int bytes)
{
    // Highest byte first, padded with zeros to the width: 0x1234 in five bytes is 00 00 00 12 34.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The keys of the trailer that a new revision repeats.
std::string trailerKeys(QPDF& pdf)
{
    // /Size and /Prev belong to one revision and are added by write(). Each key brings its own
    // leading space, so the text can follow a number directly.
    QPDFObjectHandle trailer = pdf.getTrailer();
    std::string text;
    for (const char* key : { "/Root", "/Info", "/ID", "/Encrypt" }) {
        QPDFObjectHandle value = trailer.getKey(key);
        if (!value.isNull())
            text += std::string(" ") + key + ' ' + value.unparse();
    }
    return text;
}

} // namespace

qsizetype lastCrossReference(const QByteArray& bytes)
{
    const qsizetype at = bytes.lastIndexOf("startxref");
    // For a file shorter than the window the right side is negative, so a match anywhere is
    // accepted.
    if (at < 0 || at < bytes.size() - kTailWindow)
        return -1;
    qsizetype i = at + 9;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t'))
        ++i;
    qsizetype value = 0;
    const qsizetype start = i;
    // Stopping at fifteen digits keeps value from overflowing a 64-bit qsizetype.
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - start < 15)
        value = value * 10 + (bytes[i++] - '0');
    return i > start && value < bytes.size() ? value : -1;
}

IncrementalUpdate::IncrementalUpdate(QPDF& pdf, const QByteArray& original)
    : pdf_(pdf)
    , original_(original)
    , encryption_(pdf)
{
    int largest = 0;
    for (const auto& [id, entry] : pdf_.getXRefTable())
        largest = std::max(largest, id.getObj());
    // Takes the larger of the two, as /Size may be absent or too low: a highest object of 11 with
    // /Size 15 gives 15, with /Size 10 it gives 12.
    firstNewNumber_ = std::max(largest + 1,
        static_cast<int>(
            pdf_.getTrailer().getKey("/Size").isInteger() ? pdf_.getTrailer().getKey("/Size").getIntValue() : 0));
}

void IncrementalUpdate::changed(QPDFObjectHandle object)
{
    // A direct object has no number to be written under and is passed over; name the indirect
    // object that holds it instead. Naming one twice still writes it once.
    if (object.isIndirect())
        changed_.insert(object.getObjGen());
}

void IncrementalUpdate::writeAs(QPDFObjectHandle object, std::string text)
{
    // The text goes out verbatim, without the encryption objectText() applies, so its strings
    // should come from stringToken(). A second call for the same object replaces the first.
    ownText_[object.getObjectID()] = std::move(text);
}

std::string IncrementalUpdate::stringToken(QPDFObjectHandle object, const QByteArray& plain) const
{
    return encryption_.stringToken(plain, object.getObjGen());
}

IncrementalUpdate::Result IncrementalUpdate::write()
{
    const qsizetype previous = lastCrossReference(original_);
    if (previous < 0)
        return { {}, {}, QStringLiteral("PDF 文件已损坏：找不到交叉引用表") };
    // A table begins with the word "xref"; anything else at that position is taken for a
    // cross-reference stream.
    const bool streamSection = original_.mid(previous, 4) != "xref";

    // Objects made since opening: numbers from firstNewNumber_ up, with
    // gaps where qpdf reserved and let go of one.
    std::vector<QPDFObjectHandle> objects;
    for (const QPDFObjGen& id : changed_)
        objects.push_back(pdf_.getObject(id));
    const int last = static_cast<int>(pdf_.getObjectCount());
    for (int number = firstNewNumber_; number <= last; ++number) {
        QPDFObjectHandle object = pdf_.getObjectByID(number, 0);
        // Null normally marks a gap, but an object with text from writeAs() is written even if
        // qpdf holds null for it.
        if (!object.isNull() || ownText_.count(number))
            objects.push_back(object.isNull() ? pdf_.getObject(number, 0) : object);
    }

    QByteArray out;
    // The new revision is small beside most documents: room for both at once.
    out.reserve(original_.size() + 256 * 1024);
    out.append(original_);
    // Without a line break the first object's header could join a closing %%EOF line, which
    // readers treat as a comment.
    if (!out.endsWith('\n') && !out.endsWith('\r'))
        out.append('\n');
    std::vector<Entry> entries;
    Result result;
    for (QPDFObjectHandle& object : objects) {
        const int number = object.getObjectID();
        const int generation = object.getGeneration();
        const auto own = ownText_.find(number);
        const std::string text = own != ownText_.end() ? own->second : objectText(object, encryption_);
        // Recorded before the header is appended, so that the offset is that of the object
        // number's first digit.
        entries.push_back({ number, generation, out.size() });
        result.offsets[number] = out.size();
        out += QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n";
        out.append(text.data(), static_cast<qsizetype>(text.size()));
        out += "\nendobj\n";
    }
    // runs() and the index next below both rely on ascending numbers.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    // Starting here keeps /Size from shrinking when only old objects changed: with 40 as the first
    // new number and only object 7 written, it stays 40.
    int size = firstNewNumber_;
    for (const Entry& entry : entries)
        size = std::max(size, entry.number + 1);

    const qsizetype sectionStart = out.size();
    if (!streamSection) {
        std::string table = "xref\n";
        std::size_t next = 0;
        for (const auto& [first, count] : runs(entries)) {
            table += std::to_string(first) + ' ' + std::to_string(count) + '\n';
            for (int i = 0; i < count; ++i, ++next) {
                char line[24];
                // The format fixes each row at 20 bytes, line end included: offset 1234 gives
                // "0000001234 00000 n" and CR LF.
                std::snprintf(line, sizeof line, "%010lld %05d n\r\n", static_cast<long long>(entries[next].offset),
                    entries[next].generation);
                table += line;
            }
        }
        table += "trailer\n<< /Size " + std::to_string(size) + trailerKeys(pdf_) + " /Prev " + std::to_string(previous)
            + " >>\n";
        out.append(table.data(), static_cast<qsizetype>(table.size()));
    } else {
        // The section describes itself too: one more number.
        const int own = size;
        entries.push_back({ own, 0, sectionStart });
        size = own + 1;
        std::string data;
        std::string index;
        std::size_t next = 0;
        for (const auto& [first, count] : runs(entries)) {
            index += std::to_string(first) + ' ' + std::to_string(count) + ' ';
            for (int i = 0; i < count; ++i, ++next) {
                // Type 1 is an object in use at a byte offset. The row's 1 + 5 + 2 bytes have to
                // agree with /W below.
                data.push_back(1);
                appendBigEndian(data, static_cast<unsigned long long>(entries[next].offset), 5);
                appendBigEndian(data, static_cast<unsigned long long>(entries[next].generation), 2);
            }
        }
        // Drops the trailing space; the section's own entry means index is not empty here.
        index.pop_back();
        std::string section = std::to_string(own) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size)
            + " /W [1 5 2] /Index [" + index + "]" + trailerKeys(pdf_) + " /Prev " + std::to_string(previous)
            + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
        out.append(section.data(), static_cast<qsizetype>(section.size()));
    }
    // Points at the new section, where the next update will find its /Prev.
    out += "startxref\n" + QByteArray::number(sectionStart) + "\n%%EOF\n";
    result.bytes = std::move(out);
    return result;
}

} // namespace chopmark::pdf
