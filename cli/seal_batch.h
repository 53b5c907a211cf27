#pragma once

#include "output_names.h"
#include "render_command.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace chopmark::cli {

// One seal's file made on a worker: its bytes, or why it was refused.
struct MadeSeal {
    QByteArray bytes;
    std::string name; // the main text, for %t and default file names
    std::string refusal; // one or more whole lines, without the program's name; empty when made
};

// Makes the folder that plan asks for, once, before any seal; 0 or
// kExitFailed, with the reason on err.
[[nodiscard]] int makeOutputFolder(const OutputPlan& plan, Console& console);

// Makes count seals on every core and writes them, strictly in order, where
// plan says: messages and the progress count come out as if one thread did
// it all, each file takes its place whole, and the disk is flushed once at
// the end. Returns kExitOk, or kExitFailed when a seal was refused or a file
// not written.
[[nodiscard]] int writeSealBatch(
    const OutputPlan& plan, std::size_t count, const std::function<MadeSeal(std::size_t)>& make, Console& console);

// The same, where the seals marked in refusedBefore (count of them) were
// refused before making: no worker sees them, and their messages, which
// refusalOf(i, out) appends to out (one line, without the program's name),
// come out in their turn, gathered into few writes, since a list of
// mistakes can be long.
[[nodiscard]] int writeSealBatch(const OutputPlan& plan, std::size_t count, const std::vector<bool>& refusedBefore,
    const std::function<void(std::size_t, std::string&)>& refusalOf, const std::function<MadeSeal(std::size_t)>& make,
    Console& console);

} // namespace chopmark::cli
