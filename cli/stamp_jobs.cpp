#include "stamp_jobs.h"

#include "cp936.h"
#include "design_json.h"
#include "document_file.h"
#include "ofd_magic.h"
#include "ordered_batch.h"
#include "safe_write.h"
#include "seal_file.h"
#include "seal_pdf_cache.h"
#include "seal_text.h"
#include "shown_text.h"
#include "system_error_text.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <thread>

namespace chopmark::cli {
namespace {

namespace fs = std::filesystem;

// The window's own refusal of a name that is not 2 to 18 hanzi, or nothing.
std::string classicTextProblem(const std::string& text)
{
    std::string refusal;
    const bool accepted = checkInput(
        utf8ToCp936(text), [&](std::string_view message, std::string_view) { refusal = cp936ToUtf8(message); });
    return accepted ? std::string() : shownInQuotes(text) + "：" + refusal;
}

Placement placementFor(const StampOptions& options)
{
    Placement place;
    place.pages = options.pages;
    if (options.straddle) {
        place.kind = PlanEntry::Place::Straddle;
        place.straddleY = options.y;
    } else if (options.atText) {
        place.kind = PlanEntry::Place::AtText;
        place.atText = QString::fromStdString(*options.atText);
        place.offset = QPointF(options.offsetX.value_or(0), options.offsetY.value_or(0));
        place.occurrence = options.occurrence.value_or(stamp::Occurrence {});
    } else {
        place.kind = PlanEntry::Place::At;
        place.at = QPointF(*options.x, *options.y);
    }
    return place;
}

Placement placementFor(const PlanEntry& entry)
{
    Placement place;
    place.kind = entry.place;
    place.pages = entry.pages;
    place.at = entry.at;
    place.atText = entry.atText;
    place.offset = entry.offset;
    place.occurrence = entry.occurrence;
    return place;
}

// Without --seed the variation still comes out the same for the same
// document and seal: its seed is taken from both (and from the seal's
// number in a plan, so that two like seals do not vary alike).
quint64 derivedSeed(const QByteArray& document, const QByteArray& design, std::size_t number)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(document);
    hash.addData(design);
    hash.addData(QByteArray::number(static_cast<qulonglong>(number)));
    const QByteArray digest = hash.result();
    quint64 seed = 0;
    for (int i = 0; i < 8; ++i)
        seed = (seed << 8) | static_cast<unsigned char>(digest[i]);
    return seed;
}

StampedDocument stampDocument(
    const std::string& path, const std::vector<ReadySeal>& seals, const Manner& manner, StampExtras* extras)
{
    StampedDocument result;
    ReadDocument document = readDocument(path);
    if (!document.error.empty()) {
        result.error = document.error;
        return result;
    }
    const auto refused = [&](const std::string& about, const std::string& why) {
        result.error = shownText(path) + "：" + about + why;
        return std::move(result);
    };
    std::vector<stamp::SealOnDocument> onDocument;
    for (std::size_t i = 0; i < seals.size(); ++i) {
        const ReadySeal& ready = seals[i];
        stamp::StampRequest request;
        request.document = document.bytes;
        request.password = manner.password;
        request.inkBlend = manner.inkBlend;
        request.sealBoxMm = ready.seal.boxMm;
        request.sealForSignature = manner.signing && i == 0;
        const Placement& place = ready.place;
        switch (place.kind) {
        case PlanEntry::Place::Straddle:
            request.mode = stamp::StampMode::Straddle;
            request.pages = place.pages.value_or(stamp::PageList {});
            request.straddleYMm = place.straddleY;
            request.straddleEdge = manner.edge;
            request.straddleMaxPages = manner.straddleMaxPages;
            break;
        case PlanEntry::Place::At:
            request.mode = stamp::StampMode::Whole;
            request.pages = *place.pages;
            request.centreMm = place.at;
            break;
        case PlanEntry::Place::AtText: {
            FoundPlaces found = extras->placesOfText(document.bytes, manner.password, place);
            if (!found.error.empty())
                return refused(ready.about, found.error);
            request.mode = stamp::StampMode::Whole;
            request.places = std::move(found.places);
            break;
        }
        }
        if (manner.varyDegrees) {
            request.vary.degrees = *manner.varyDegrees;
            request.vary.mm = manner.varyMm;
            request.vary.seed = manner.seed ? *manner.seed + i : derivedSeed(document.bytes, ready.designBytes, i);
        }
        onDocument.push_back({ ready.seal.pdf, std::move(request) });
    }
    if (ofd::looksLikePackage(document.bytes)) {
        // Told apart before the run, when the file began otherwise.
        if (!extras)
            return refused({}, std::string(kChangedToOfd));
        return extras->stampOfd(path, document.bytes, seals, std::move(onDocument), manner);
    }
    if (!manner.eseal.isEmpty())
        return refused({}, "电子印章（--eseal）用于 OFD 文档；PDF 文档请不用 --eseal，直接用 --sign 等签名");
    const stamp::StampResult stamped = onDocument.size() == 1
        ? stamp::stampPdf(onDocument.front().sealPdf, onDocument.front().request)
        : stamp::stampPdfAll(onDocument);
    if (!stamped.ok())
        return refused({}, shownLine(stamped.error.toStdString()));
    result.pdf = stamped.pdf;
    result.signatureSeal = stamped.signatureSeal;
    result.firstRequest = std::move(onDocument.front().request);
    result.firstRequest.document.clear();
    return result;
}

// A seal drawn by an earlier run, or drawn now and kept for the next; its
// refusal on err, false then. Drawing gives no notes but its refusal, so a
// kept seal has nothing more to say than a fresh one.
// kExitOk, or kExitFailed after its refusal. Without extras a seal that was
// not kept cannot be drawn: nothing then.
std::optional<int> drawSeal(const design::SealDesign& design, const std::string& about, ReadySeal& ready,
    SealPdfCache& cache, Console& console, StampExtras* extras)
{
    const std::optional<QByteArray> key = cache.keyFor(design);
    if (std::optional<stamp::StampSeal> kept = key ? cache.find(*key) : std::nullopt) {
        ready.seal = std::move(*kept);
    } else {
        if (!extras)
            return std::nullopt;
        ready.seal = extras->drawSeal(design);
        if (!ready.seal.ok()) {
            for (const QString& line : ready.seal.error.split(QLatin1Char('\n')))
                console.err << kProgramPrefix << about << shownLine(line.toStdString()) << '\n';
            return kExitFailed;
        }
        if (key)
            cache.keep(*key, ready.seal);
    }
    ready.designBytes = design::saveDesignJson(design);
    ready.design = design;
    return kExitOk;
}

// The seal of the command line, or every seal of the plan; kExitOk, or the
// status to end with after the reason went to err. Without extras, nothing
// for seals that need them, before anything is said.
std::optional<int> readySeals(
    const CommandLine& command, std::vector<ReadySeal>& seals, Console& console, StampExtras* extras)
{
    const StampOptions& options = command.stamp;
    if (command.eseal.seal) {
        // The electronic seal is its own picture; only its place is needed.
        ReadySeal ready;
        ready.place = placementFor(options);
        seals.push_back(std::move(ready));
        return kExitOk;
    }
    SealPdfCache cache;
    if (options.plan) {
        const StampPlan plan = loadStampPlan(*options.plan);
        if (!plan.ok()) {
            console.err << kProgramPrefix << plan.error << '\n';
            return kExitUsage;
        }
        const bool onText = std::any_of(plan.entries.begin(), plan.entries.end(),
            [](const PlanEntry& entry) { return entry.place == PlanEntry::Place::AtText; });
        if (onText && !extras)
            return std::nullopt;
        const std::string planName = "印章计划 " + shownText(*options.plan) + "：";
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            const std::string number = "第 " + std::to_string(i + 1) + " 枚印章：";
            const BuiltDesign built = buildDesign(plan.entries[i].design);
            if (!built.design) {
                console.err << kProgramPrefix << planName << number << built.error << '\n';
                return kExitUsage;
            }
            ReadySeal ready;
            ready.place = placementFor(plan.entries[i]);
            ready.about = plan.entries.size() > 1 ? number : std::string();
            const std::optional<int> drawn = drawSeal(*built.design, planName + number, ready, cache, console, extras);
            if (drawn != kExitOk)
                return drawn;
            seals.push_back(std::move(ready));
        }
        return kExitOk;
    }
    if (options.classic) {
        if (const std::string problem = classicTextProblem(command.texts.front()); !problem.empty()) {
            console.err << kProgramPrefix << problem << '\n';
            return kExitFailed;
        }
    }
    const BuiltDesign built = buildDesign(command.design);
    if (!built.design) {
        console.err << kProgramPrefix << built.error << '\n';
        return kExitUsage;
    }
    ReadySeal ready;
    ready.place = placementFor(options);
    if (const std::optional<int> drawn = drawSeal(*built.design, {}, ready, cache, console, extras); drawn != kExitOk)
        return drawn;
    seals.push_back(std::move(ready));
    return kExitOk;
}

bool isDocumentName(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf" || extension == ".ofd";
}

// Whether a file begins as an OFD package does; read no further than that.
bool isOfdFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) && ofd::looksLikePackage(file.read(4));
}

// The documents to stamp and where each result goes.
struct Job {
    std::string input;
    std::string output;
};

struct Jobs {
    std::vector<Job> jobs;
    bool batch = false; // several documents, or a folder of them: -o is a folder
    int status = kExitOk; // kExitFailed when a folder held no document; kExitUsage when nothing may start
    std::vector<std::string> messages; // for err, in order, each after the program's name
    std::string folderToMake; // -o, when it is a folder that does not exist yet
};

// Every --stamp in order, a folder standing for the PDF and OFD documents in it
// (by name); -o is the folder the results go to, under their own names.
// A single document may be written into a folder too (-o ending in "/" or
// naming one). Reads folders but changes nothing and says nothing: see
// startJobs.
Jobs planJobs(const CommandLine& command)
{
    Jobs planned;
    std::vector<std::string> documents;
    for (const std::string& input : command.stamp.inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            documents.push_back(input);
            continue;
        }
        planned.batch = true;
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(input, error)) {
            std::error_code kind;
            if (entry.is_regular_file(kind) && isDocumentName(entry.path()))
                found.push_back(entry.path().string());
        }
        if (error) {
            planned.messages.push_back("无法读取文件夹 " + shownInQuotes(input) + "："
                + files::systemErrorReason(error.value(), files::Access::Read));
            planned.status = kExitFailed;
            continue;
        }
        if (found.empty()) {
            planned.messages.push_back("文件夹 " + shownInQuotes(input) + " 中没有 PDF 或 OFD 文档");
            planned.status = kExitFailed;
        }
        std::sort(found.begin(), found.end());
        documents.insert(documents.end(), found.begin(), found.end());
    }
    planned.batch = planned.batch || command.stamp.inputs.size() > 1;

    const std::string& output = *command.output;
    std::error_code error;
    const bool outputIsFolder = fs::is_directory(output, error);
    if (planned.batch && !outputIsFolder && fs::exists(output, error)) {
        planned.messages.push_back("盖多份文档时 -o 应为文件夹，而 " + shownInQuotes(output) + " 是一个文件");
        planned.status = kExitUsage;
        return planned;
    }
    if (!planned.batch && !outputIsFolder && output.back() != '/') {
        planned.jobs.push_back({ documents.front(), output });
        return planned;
    }
    std::map<std::string, std::string> names; // output name → the document it comes from
    for (const std::string& document : documents) {
        const std::string name = fs::path(document).filename().string();
        if (const auto [at, added] = names.emplace(name, document); !added) {
            planned.messages.push_back("文档 " + shownInQuotes(at->second) + " 和 " + shownInQuotes(document)
                + " 同名，在 -o 的文件夹中会互相覆盖");
            planned.status = kExitUsage;
            return planned;
        }
        planned.jobs.push_back({ document, (fs::path(output) / name).string() });
    }
    if (!outputIsFolder && !planned.jobs.empty())
        planned.folderToMake = output;
    return planned;
}

// Says what planning found and makes the folder -o names, when needed.
void startJobs(Jobs& planned, Console& console)
{
    for (const std::string& message : planned.messages)
        console.err << kProgramPrefix << message << '\n';
    if (planned.folderToMake.empty())
        return;
    std::error_code error;
    fs::create_directories(planned.folderToMake, error);
    if (error) {
        console.err << kProgramPrefix << "无法建立文件夹 " << shownInQuotes(planned.folderToMake) << "："
                    << files::systemErrorReason(error.value(), files::Access::Write) << '\n';
        planned.status = kExitFailed;
        planned.jobs.clear();
    }
}
Manner mannerFor(const CommandLine& command, const QString& password)
{
    const StampOptions& options = command.stamp;
    Manner manner;
    manner.password = password;
    manner.inkBlend = options.inkBlend;
    manner.edge = options.straddleLeft.value_or(false) ? stamp::StraddleEdge::Left : stamp::StraddleEdge::Right;
    manner.straddleMaxPages = options.straddleMaxPages.value_or(0);
    manner.varyDegrees = options.varyDegrees;
    manner.varyMm = options.varyMm.value_or(0);
    manner.seed = options.varySeed;
    manner.signing = command.sign.signing();
    return manner;
}

} // namespace

std::optional<int> runStampJobs(const CommandLine& command, Console& console, StampExtras* extras)
{
    const StampOptions& options = command.stamp;
    // An electronic seal, a signature or words to find need the extras
    // whatever the documents are.
    if (!extras && (command.eseal.seal || command.sign.signing() || options.atText))
        return std::nullopt;
    std::vector<ReadySeal> seals;
    if (const std::optional<int> status = readySeals(command, seals, console, extras); status != kExitOk)
        return status;

    Jobs planned = planJobs(command);
    const bool anyOfd = !command.eseal.seal
        && std::any_of(planned.jobs.begin(), planned.jobs.end(), [](const Job& job) { return isOfdFile(job.input); });
    if (anyOfd && !extras)
        return std::nullopt;
    const bool onText = std::any_of(seals.begin(), seals.end(),
        [](const ReadySeal& ready) { return ready.place.kind == PlanEntry::Place::AtText; });

    QString password;
    if (options.passwordFile) {
        const SecretRead secret = readSecretFile(*options.passwordFile);
        if (!secret.secret) {
            console.err << kProgramPrefix << secret.error << '\n';
            return kExitFailed;
        }
        password = QString::fromStdString(*secret.secret);
    } else if (options.password) {
        password = QString::fromStdString(*options.password);
    }
    startJobs(planned, console);
    if (planned.status == kExitUsage)
        return planned.status;
    int status = planned.status;

    if (extras)
        extras->prepare(seals, anyOfd, onText, command.sign.signing());
    Manner manner = mannerFor(command, password);
    if (command.eseal.seal) {
        const SmallFile seal = readSmallFile(*command.eseal.seal, kLargestEsealFile);
        if (!seal.error.empty()) {
            console.err << kProgramPrefix << seal.error << '\n';
            return kExitFailed;
        }
        manner.eseal = seal.bytes;
    }
    // One key signs every document; its password is asked for once, before
    // a batch starts, or once the one document is stamped.
    if (manner.signing && planned.batch && !planned.jobs.empty() && !extras->loadKeyForBatch(console))
        return kExitFailed;

    Progress progress(console, planned.jobs.size());
    files::DeferredSync deferredSync;
    const std::function<StampedDocument(std::size_t)> make
        = [&](std::size_t i) { return stampDocument(planned.jobs[i].input, seals, manner, extras); };
    const std::function<void(std::size_t, StampedDocument&)> take = [&](std::size_t i, StampedDocument& done) {
        const Job& job = planned.jobs[i];
        progress.advance();
        if (!done.error.empty()) {
            progress.error() << done.error << '\n';
            status = kExitFailed;
            return;
        }
        const bool toSign = done.ofdToSign || done.signatureSeal;
        if (toSign && !extras->sign(job.input, planned.batch, seals, manner, done, progress)) {
            status = kExitFailed;
            return;
        }
        const int error = files::writeFileSafely(job.output,
            std::string_view(done.pdf.constData(), static_cast<std::size_t>(done.pdf.size())),
            planned.batch ? files::Durability::SyncLater : files::Durability::SyncEachFile);
        done.pdf.clear();
        if (error != 0) {
            progress.error()
                << render::saveFailureMessage(QString::fromStdString(shownText(job.output)), error).toStdString()
                << '\n';
            status = kExitFailed;
        } else if (planned.batch) {
            deferredSync.addFileAt(job.output);
        }
    };
    // Each document is held whole in memory several times over while it is
    // stamped: as many ahead as there are cores, no more.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    runOrderedBatch<StampedDocument>(planned.jobs.size(), workers, workers, make, take);
    if (const int error = deferredSync.syncAll(); error != 0) {
        progress.error() << "无法把文件写入磁盘：" << files::systemErrorReason(error, files::Access::Write) << '\n';
        status = kExitFailed;
    }
    return status;
}

} // namespace chopmark::cli
