#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace chopmark::stamp {

// A text found on a page: where it lies as the page is shown (its /Rotate
// and crop box taken into account), in mm from the top-left corner.
struct FoundText {
    int page = 1; // counted from 1
    QRectF boxMm; // the whole occurrence
    [[nodiscard]] QPointF centreMm() const { return boxMm.center(); }
};

struct TextSearch {
    std::vector<FoundText> found; // in reading order: page by page, then as the page's text runs
    QString error; // the document does not open, in Chinese
};

// Text as it is compared: without white space, in compatibility form (so
// full-width letters and Kangxi radicals match what they stand for), and
// with the radicals above read as their ideographs.
[[nodiscard]] QList<uint> comparableText(const QString& text);

// Every occurrence of text (compared without regard to white space between
// its characters, Chinese included) on the given pages (counted from 1,
// ascending; empty for all), through Poppler's text extraction.
[[nodiscard]] TextSearch findText(
    const QByteArray& pdf, const QByteArray& password, const QString& text, const std::vector<int>& pages = {});

// Which occurrences a --occurrence choice keeps: all, the last, or the nth
// (counted from 1). Empty when there is no such occurrence.
struct Occurrence {
    enum class Kind { All, Last, Nth } kind = Kind::All;
    int nth = 1;
};
[[nodiscard]] std::vector<FoundText> chosenOccurrences(const std::vector<FoundText>& found, const Occurrence& which);

} // namespace chopmark::stamp
