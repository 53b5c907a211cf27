#pragma once

#include "design_options.h"
#include "page_list.h"
#include "text_finder.h"

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace chopmark::cli {

// One seal of a plan (--plan) and where it goes.
struct PlanEntry {
    // The seal: a design file or a preset, with the texts the entry gives.
    DesignOptions design;

    enum class Place { At, AtText, Straddle };
    Place place = Place::At;
    // At: the pages it goes on. AtText: the pages searched (all when not
    // given). Straddle: the pages it spans (all when not given).
    std::optional<stamp::PageList> pages;
    QPointF at; // At: the seal's centre in mm from the top-left corner as shown
    QString atText; // AtText: the text the seal's centre goes on
    QPointF offset; // AtText: mm added to the found text's centre, y downwards
    stamp::Occurrence occurrence; // AtText: which of the found places
};

struct StampPlan {
    std::vector<PlanEntry> entries; // in the plan's order, at least one
    std::string error; // one Chinese line naming the plan, the entry (from 1) and the field
    [[nodiscard]] bool ok() const { return error.empty(); }
};

// Reads a plan: a JSON object whose "stamps" lists the seals, each naming
// its seal by "design" (a file, relative paths from folder) or "preset"
// with "text" (and "under", "serial", "title"), and its place by "page"
// with "at" [X, Y] or "at-text" (with "offset" [DX, DY] and "occurrence"),
// or by "straddle": true with "pages". Unknown fields, values of the wrong
// type and places that do not fit together are refused, as design files
// are; shownName names the plan in messages.
[[nodiscard]] StampPlan readStampPlan(const QByteArray& bytes, const std::string& shownName, const QString& folder);

// Reads the plan file at path; one that cannot be read is refused with the reason.
[[nodiscard]] StampPlan loadStampPlan(const std::string& path);

} // namespace chopmark::cli
