#pragma once

#include "render_command.h"

#include <cstddef>
#include <ostream>
#include <string_view>

namespace chopmark::cli {

inline constexpr std::string_view kProgramPrefix = "chopmark-render: ";
inline constexpr std::size_t kLongestQuietBatch = 50;

// A single count line on err that error messages do not tangle with.
class Progress {
public:
    Progress(Console& console, std::size_t total)
        : console_(console)
        , total_(total)
        , shown_(console.showProgress && total > kLongestQuietBatch)
    {
    }
    ~Progress()
    {
        if (shown_ && done_ > 0)
            console_.err << '\n' << std::flush;
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    std::ostream& error()
    {
        if (shown_ && done_ > 0)
            console_.err << "\r\x1b[K"; // the count is drawn again after the message
        return console_.err << kProgramPrefix;
    }

    // Whether the count is drawn on err, between the messages.
    [[nodiscard]] bool shown() const { return shown_; }

    void advance()
    {
        ++done_;
        if (shown_)
            console_.err << '\r' << done_ << '/' << total_ << std::flush;
    }

private:
    Console& console_;
    std::size_t total_;
    bool shown_;
    std::size_t done_ = 0;
};

} // namespace chopmark::cli
