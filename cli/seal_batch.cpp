/*
 * Creates the output folder and writes a batch of seals in list order while workers make them.
 * Seals refused beforehand are left out of the work given to runOrderedBatch, and their messages
 * are slotted back in between the finished seals. The position nextInTurn, shared by the writing
 * steps, keeps both kinds in one sequence. A failure on one seal sets the final status but does
 * not stop the rest.
 */
#include "seal_batch.h"

#include "ordered_batch.h"
#include "progress.h"
#include "safe_write.h"
#include "seal_file.h"
#include "shown_text.h"
#include "system_error_text.h"

#include <QString>

#include <unistd.h>

#include <filesystem>
#include <thread>

namespace chopmark::cli {
namespace {

constexpr std::size_t kSealsMadeAhead = 32; // finished seals waiting to be written, at most
constexpr std::size_t kGatheredMessageBytes = 64 * 1024; // messages held back, at most

} // namespace

int makeOutputFolder(const OutputPlan& plan, Console& console)
{
    if (plan.folderToCreate.empty())
        return kExitOk;
    std::error_code error;
    // An existing folder makes create_directories return false without setting error, so error is
    // tested and not the return value.
    std::filesystem::create_directories(plan.folderToCreate, error);
    if (!error)
        return kExitOk;
    console.err << kProgramPrefix << "无法建立文件夹 " << shownInQuotes(plan.folderToCreate) << "："
                << files::systemErrorReason(error.value(), files::Access::Write) << '\n';
    return kExitFailed;
}

int writeSealBatch(
    const OutputPlan& plan, std::size_t count, const std::function<MadeSeal(std::size_t)>& make, Console& console)
{
    // No seal is marked refused here, so the empty refusalOf is never called.
    return writeSealBatch(plan, count, std::vector<bool>(count), {}, make, console);
}

int writeSealBatch(const OutputPlan& plan, std::size_t count, const std::vector<bool>& refusedBefore,
    const std::function<void(std::size_t, std::string&)>& refusalOf, const std::function<MadeSeal(std::size_t)>& make,
    Console& console)
{
    int status = kExitOk;
    Progress progress(console, count);
    files::DeferredSync deferredSync;

    // Maps a worker's index k to the list index i. With count 5 and seals 1 and 3 refused, it
    // holds 0, 2, 4, so k = 1 makes seal 2.
    std::vector<std::size_t> toMake;
    toMake.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!refusedBefore[i])
            toMake.push_back(i);

    // Messages of names refused before making, gathered: one write for many
    // instead of several for each. They go out before anything else is
    // written, so that the order stays the list's. A terminal showing the
    // count gets each at once, between its redrawings.
    std::string gathered;
    const auto sendGathered = [&] {
        if (gathered.empty())
            return;
        console.err.write(gathered.data(), static_cast<std::streamsize>(gathered.size()));
        console.err.flush();
        gathered.clear();
    };
    std::size_t nextInTurn = 0;
    // Reports every index from nextInTurn up to but not including end. These are all refused ones,
    // because take moves nextInTurn past each made seal. In the example above, taking seal 2 finds
    // nextInTurn at 1, reports seal 1, then sets it to 3.
    const auto refuseUpTo = [&](std::size_t end) {
        for (; nextInTurn < end; ++nextInTurn) {
            status = kExitFailed;
            if (progress.shown()) {
                std::string message;
                refusalOf(nextInTurn, message);
                progress.error() << message << '\n';
            } else {
                gathered.append(kProgramPrefix);
                refusalOf(nextInTurn, gathered);
                gathered.push_back('\n');
                if (gathered.size() >= kGatheredMessageBytes)
                    sendGathered();
            }
            progress.advance();
        }
    };

    const std::function<void(std::size_t, MadeSeal&)> take = [&](std::size_t k, MadeSeal& made) {
        const std::size_t i = toMake[k];
        refuseUpTo(i);
        sendGathered();
        nextInTurn = i + 1;
        const std::string_view bytes(made.bytes.constData(), static_cast<std::size_t>(made.bytes.size()));
        if (!made.refusal.empty()) {
            progress.error() << made.refusal << '\n';
            status = kExitFailed;
        } else if (plan.target.kind == OutputKind::StandardOutput) {
            // writeAll goes straight to the descriptor, past the stream's buffer; text still held
            // there would otherwise come out after the seal.
            console.out << std::flush;
            if (const int error = files::writeAll(STDOUT_FILENO, bytes); error != 0) {
                progress.error() << "无法写出到标准输出：" << files::systemErrorReason(error, files::Access::Write)
                                 << '\n';
                status = kExitFailed;
            }
        } else {
            // Numbers count from 1 by place in the whole list, so a refused seal leaves a gap:
            // index 2 gets number 3 even if seal 1 was refused.
            const std::string path = outputPath(plan.target, i + 1, made.name);
            if (const int error = files::writeFileSafely(path, bytes, files::Durability::SyncLater); error != 0) {
                progress.error()
                    << render::saveFailureMessage(QString::fromStdString(shownText(path)), error).toStdString() << '\n';
                status = kExitFailed;
            } else {
                deferredSync.addFileAt(path);
            }
        }
        // The view named bytes points into this array, so it is emptied only after the write.
        made.bytes.clear();
        progress.advance();
    };
    const std::function<MadeSeal(std::size_t)> makeInTurn = [&](std::size_t k) { return make(toMake[k]); };
    // hardware_concurrency may return 0 when the count is unknown; at least one worker is asked
    // for.
    runOrderedBatch<MadeSeal>(
        toMake.size(), std::max(1u, std::thread::hardware_concurrency()), kSealsMadeAhead, makeInTurn, take);
    // Refused seals after the last made one have no take call to report them. When all are
    // refused, toMake is empty and every message comes from here.
    refuseUpTo(count);
    sendGathered();

    // Every file was renamed into place whole; one flush per disk at the end
    // puts them all on it, instead of waiting for the disk once a file.
    if (const int error = deferredSync.syncAll(); error != 0) {
        progress.error() << "无法把文件写入磁盘：" << files::systemErrorReason(error, files::Access::Write) << '\n';
        status = kExitFailed;
    }
    return status;
}

} // namespace chopmark::cli
