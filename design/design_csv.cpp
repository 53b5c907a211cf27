/*
 * Reads and writes lists of seal texts as CSV and puts a row's texts into a design. parseRowList
 * decodes the bytes, splitRecords cuts them into records, and the first record decides which text
 * each later field sets. Records carry their starting line so that the second pass can still point
 * to it in a message. A fault in either pass gives an empty list and one error. withRowTexts then
 * replaces only the texts that a row has.
 */
#include "design_csv.h"

#include <QStringDecoder>

namespace chopmark::design {
namespace {

struct Record {
    QStringList fields;
    int line = 0;
};

// When error is set, records may still hold what came before the fault, so the caller has to test
// error first.
struct Records {
    std::vector<Record> records;
    QString error;
    int errorLine = 0;
};

// Splits text into records of fields. Line numbers count every line break,
// those inside quotes too, so that a message points where an editor shows it.
Records splitRecords(const QString& text)
{
    Records out;
    Record record;
    QString field;
    bool quoted = false; // inside a quoted field
    bool afterQuote = false; // a quoted field has closed; only a comma or a line end may follow
    // Set by a comma, a quote or any other character of a field. It tells an empty line from a
    // line that holds only "".
    bool fieldStarted = false;
    int line = 1;
    record.line = 1;
    const auto endRecord = [&] {
        record.fields << field;
        // An empty line is dropped here. A line with only "" is kept as a record of one empty
        // field, because its quote has set fieldStarted.
        const bool blank = record.fields.size() == 1 && record.fields.front().isEmpty() && !fieldStarted;
        if (!blank)
            out.records.push_back(record);
        record = Record {};
        field.clear();
        afterQuote = false;
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Two quotes stand for one and the second is skipped: "a""b" in the file gives
                // a"b. A single quote closes the field.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                    afterQuote = true;
                }
            } else {
                // The carriage return of a CRLF is kept as data and not counted, so the pair
                // counts as one line.
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            record.fields << field;
            field.clear();
            afterQuote = false;
            fieldStarted = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // Taken as one break; otherwise the line feed would raise the line number a second
            // time.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endRecord();
            ++line;
            // endRecord() has reset the record and its line to 0, so the start of the next one is
            // set here, after the break is counted.
            record.line = line;
        } else if (afterQuote) {
            // Commas and line ends are handled above, so whatever gets here after a closing quote
            // is a fault, even a space.
            out.error = QStringLiteral("引号外还有字符");
            out.errorLine = line;
            return out;
        } else if (c == QLatin1Char('"')) {
            if (!field.isEmpty()) {
                out.error = QStringLiteral("引号只能出现在字段开头");
                out.errorLine = line;
                return out;
            }
            quoted = true;
            fieldStarted = true;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) {
        out.error = QStringLiteral("引号没有结束");
        out.errorLine = line;
        return out;
    }
    // Keeps a last record that has no line break after it. After a final line break all three
    // tests fail and no extra record appears.
    if (!field.isEmpty() || fieldStarted || !record.fields.isEmpty())
        endRecord();
    return out;
}

// Only separators, quotes and line breaks force quoting: a"b becomes "a""b". Outer spaces need
// none, because splitRecords keeps them.
QString quoted(const QString& field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n'))
        && !field.contains(QLatin1Char('\r')))
        return field;
    QString escaped = field;
    escaped.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

// A name added here also needs its own branch in parseRowList, where the final else puts the value
// into title.
QStringList rowListColumns()
{
    return { QStringLiteral("text"), QStringLiteral("under"), QStringLiteral("serial"), QStringLiteral("title") };
}

RowList parseRowList(const QByteArray& bytes, const QString& fileName)
{
    RowList list;
    const auto fail = [&](int line, const QString& why) {
        list.rows.clear();
        list.error = QStringLiteral("列表文件 %1 第 %2 行：%3").arg(fileName).arg(line).arg(why);
        return list;
    };
    // With Stateless, a sequence cut off at the end of the bytes is an error instead of being held
    // back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return fail(1, QStringLiteral("不是 UTF-8 文本"));
    // A mark left in place would become part of the first column name, and that column would be
    // refused as unknown.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const Records split = splitRecords(text);
    if (!split.error.isEmpty())
        return fail(split.errorLine, split.error);
    // Reached by an empty file and also by one that has only blank lines, since those give no
    // records.
    if (split.records.empty())
        return fail(1, QStringLiteral("是空的，首行应列出 %1 中的列名").arg(rowListColumns().join(QLatin1Char(','))));

    const Record& header = split.records.front();
    QStringList columns;
    for (const QString& name : header.fields) {
        // Column names are trimmed, but the values in later rows keep their spaces.
        const QString column = name.trimmed();
        if (!rowListColumns().contains(column))
            return fail(header.line,
                QStringLiteral("未知的列名“%1”（可用：%2）").arg(column, rowListColumns().join(QLatin1Char(','))));
        if (columns.contains(column))
            return fail(header.line, QStringLiteral("列名“%1”重复").arg(column));
        columns << column;
    }
    for (std::size_t r = 1; r < split.records.size(); ++r) {
        const Record& record = split.records[r];
        // Equal counts are what make the index into record.fields below valid.
        if (record.fields.size() != columns.size())
            return fail(record.line,
                QStringLiteral("有 %1 个字段，首行有 %2 列").arg(record.fields.size()).arg(columns.size()));
        RowTexts row;
        row.line = record.line;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            // An empty field still sets its optional, to an empty text, and so blanks that text in
            // the design. Only a missing column leaves the design's text alone.
            const QString& value = record.fields[c];
            if (columns[c] == QLatin1String("text"))
                row.text = value;
            else if (columns[c] == QLatin1String("under"))
                row.under = value;
            else if (columns[c] == QLatin1String("serial"))
                row.serial = value;
            else
                row.title = value;
        }
        list.rows.push_back(row);
    }
    return list;
}

// Rows are written as given. Each needs as many fields as there are columns, or parseRowList will
// refuse the result.
QByteArray writeRowList(const QStringList& columns, const std::vector<QStringList>& rows)
{
    QString text(QChar(0xFEFF));
    const auto writeRecord = [&text](const QStringList& fields) {
        QStringList out;
        for (const QString& field : fields)
            out << quoted(field);
        text += out.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    writeRecord(columns);
    for (const QStringList& row : rows)
        writeRecord(row);
    return text.toUtf8();
}

// Works on its own copy of the design, so one design can serve for many rows.
SealDesign withRowTexts(SealDesign design, const RowTexts& row)
{
    if (row.text)
        design.main.text = *row.text;
    if (row.under)
        design.under.text = *row.under;
    if (row.serial)
        design.serial.text = *row.serial;
    if (row.title)
        design.title.text = *row.title;
    return design;
}

} // namespace chopmark::design
