#pragma once

#include "command_line.h"
#include "page_list.h"
#include "pdf_stamp.h"
#include "progress.h"
#include "render_command.h"
#include "seal_design.h"
#include "stamp_plan.h"
#include "stamp_seal.h"
#include "text_finder.h"

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chopmark::cli {

// Where one seal goes on each document: the options of the command line or
// an entry of a plan, before any document is open.
struct Placement {
    PlanEntry::Place kind = PlanEntry::Place::At;
    std::optional<stamp::PageList> pages;
    QPointF at;
    std::optional<double> straddleY;
    QString atText;
    QPointF offset;
    stamp::Occurrence occurrence;
};

// A seal drawn once and put on every document.
struct ReadySeal {
    stamp::StampSeal seal;
    design::SealDesign design;
    QByteArray designBytes; // the design as its file holds it: what the seal is, for the variation's seed
    Placement place;
    std::string about; // "第 2 枚印章：" in a plan of several; empty otherwise
};

// How every seal goes on, whatever its place.
struct Manner {
    QString password;
    bool inkBlend = false;
    stamp::StraddleEdge edge = stamp::StraddleEdge::Right;
    int straddleMaxPages = 0;
    std::optional<double> varyDegrees;
    double varyMm = 0;
    std::optional<unsigned long long> seed;
    bool signing = false;
    QByteArray eseal; // --eseal: the electronic seal that signs OFD documents
};

// One document stamped, ready to be signed and written.
struct StampedDocument {
    QByteArray pdf;
    std::string error; // whole, naming the document; empty when stamped
    std::optional<stamp::SignatureSeal> signatureSeal;
    stamp::StampRequest firstRequest; // what signing needs of it (its password, the ink)
    // An OFD document to sign with the electronic seal: the document and
    // where the seal goes are in firstRequest, the signing itself is left
    // to the one thread that holds the key.
    bool ofdToSign = false;
    std::vector<std::string> warnings;
};

// A document that began as a PDF when the run was planned and is an OFD
// package when it is read: replaced in between.
inline constexpr std::string_view kChangedToOfd = "文档在盖章时被改为 OFD 文档，请再盖一次";

// The places of a seal that goes on found text; nothing and why when the
// text is not there (or not as often as asked).
struct FoundPlaces {
    std::vector<stamp::PagePlace> places;
    std::string error;
};

// What a stamp may need beyond putting seals drawn by earlier runs on PDF
// pages at given places: drawing a seal, finding words, OFD documents and
// signing, all of which need the GUI library or the signing libraries.
class StampExtras {
public:
    StampExtras() = default;
    StampExtras(const StampExtras&) = delete;
    StampExtras& operator=(const StampExtras&) = delete;
    virtual ~StampExtras() = default;

    // A seal no earlier run kept, drawn now.
    [[nodiscard]] virtual stamp::StampSeal drawSeal(const design::SealDesign& design) = 0;
    // Once the seals and the documents are known, before any is read:
    // starts what the run needs (an OFD document's pictures of the seals).
    virtual void prepare(const std::vector<ReadySeal>& seals, bool anyOfd, bool onText, bool signing) = 0;
    [[nodiscard]] virtual FoundPlaces placesOfText(
        const QByteArray& document, const QString& password, const Placement& place)
        = 0;
    [[nodiscard]] virtual StampedDocument stampOfd(const std::string& path, const QByteArray& bytes,
        const std::vector<ReadySeal>& seals, std::vector<stamp::SealOnDocument> onDocument, const Manner& manner)
        = 0;
    // Loads the signing key before a batch starts, so that its password is
    // asked for once; false when it cannot be, its reason told on err.
    [[nodiscard]] virtual bool loadKeyForBatch(Console& console) = 0;
    // Signs a stamped document before it is written; false when that
    // failed, its reason told through progress.
    [[nodiscard]] virtual bool sign(const std::string& input, bool batch, const std::vector<ReadySeal>& seals,
        const Manner& manner, StampedDocument& done, Progress& progress)
        = 0;
};

// Carries out Action::Stamp with extras for whatever needs them; its exit
// status. Without extras it runs only a stamp that needs none of them and
// returns nothing, having written and said nothing, for any other.
[[nodiscard]] std::optional<int> runStampJobs(const CommandLine& command, Console& console, StampExtras* extras);

} // namespace chopmark::cli
