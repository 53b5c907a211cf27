#include "stamp_command.h"

#include "cp936.h"
#include "design_json.h"
#include "document_file.h"
#include "eseal_command.h"
#include "ofd_open.h"
#include "ofd_sign.h"
#include "ofd_stamp.h"
#include "ofd_text_search.h"
#include "ordered_batch.h"
#include "pdf_stamp.h"
#include "progress.h"
#include "safe_write.h"
#include "seal_file.h"
#include "seal_pdf_cache.h"
#include "seal_text.h"
#include "shown_text.h"
#include "sign_stamped.h"
#include "stamp_plan.h"
#include "stamp_seal.h"
#include "system_error_text.h"
#include "text_finder.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <algorithm>
#include <filesystem>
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
    eseal::SealPicture picture; // for OFD documents; drawn only when one is stamped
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

std::string joinedPages(const std::vector<int>& pages)
{
    std::string text;
    for (const int page : pages)
        text += (text.empty() ? "" : "、") + std::to_string(page);
    return text;
}

// The places of a seal that goes on found text; nothing and why when the
// text is not there (or not as often as asked).
struct FoundPlaces {
    std::vector<stamp::PagePlace> places;
    std::string error;
};

FoundPlaces placesOfText(const QByteArray& document, const QString& password, const Placement& place)
{
    FoundPlaces result;
    std::vector<int> pages;
    const QByteArray key = password.toUtf8();
    // An OFD document is opened once for its page count and its text.
    std::optional<eseal::OpenedOfd> ofd;
    if (eseal::looksLikeOfd(document)) {
        ofd = eseal::openOfd(document, QString());
        if (!ofd->ok()) {
            result.error = shownLine(ofd->error.toStdString());
            return result;
        }
    }
    if (place.pages) {
        const int pageCount = ofd ? static_cast<int>(ofd->document.pages.size())
                                  : static_cast<int>(stamp::pageSizesMm(document, key).size());
        // A document that does not open is reported by the search itself.
        if (pageCount > 0) {
            const stamp::PageNumbers numbers = stamp::resolvePageList(*place.pages, pageCount);
            if (!numbers.error.isEmpty()) {
                result.error = shownLine(numbers.error.toStdString());
                return result;
            }
            pages = numbers.pages;
        }
    }
    const stamp::TextSearch search = ofd ? eseal::findOfdText(*ofd->package, ofd->document, place.atText, pages)
                                         : stamp::findText(document, key, place.atText, pages);
    if (!search.error.isEmpty()) {
        result.error = shownLine(search.error.toStdString());
        return result;
    }
    const std::string text = shownInQuotes(place.atText.toStdString());
    if (search.found.empty()) {
        result.error
            = place.pages ? "在第 " + joinedPages(pages) + " 页上找不到文字" + text : "在文档中找不到文字" + text;
        return result;
    }
    const std::vector<stamp::FoundText> chosen = stamp::chosenOccurrences(search.found, place.occurrence);
    if (chosen.empty()) {
        result.error = "文字" + text + "只找到 " + std::to_string(search.found.size()) + " 处，没有第 "
            + std::to_string(place.occurrence.nth) + " 处";
        return result;
    }
    for (const stamp::FoundText& found : chosen)
        result.places.push_back({ found.page, found.centreMm() + place.offset });
    return result;
}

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

// What PDF stamping does with the options that OFD stamping does not: OFD
// pages take the seal's picture as it is, and an OFD package has no
// password. Empty when none of them was asked for.
std::string optionsOfdLacks(const Manner& manner)
{
    if (manner.varyDegrees)
        return "OFD 文档上的图章按原样盖上，不能用 --vary";
    if (manner.inkBlend)
        return "OFD 文档上的图章按原样盖上，不能用 --ink-blend";
    if (!manner.password.isEmpty())
        return "OFD 文档没有密码，不能用 --password";
    return {};
}

StampedDocument stampOfdDocument(const std::string& path, const QByteArray& bytes, const std::vector<ReadySeal>& seals,
    std::vector<stamp::SealOnDocument> onDocument, const Manner& manner)
{
    StampedDocument result;
    const auto refused = [&](const std::string& why) {
        result.error = shownText(path) + "：" + why;
        return std::move(result);
    };
    if (const std::string lacking = optionsOfdLacks(manner); !lacking.empty())
        return refused(lacking);
    if (manner.eseal.isEmpty() && manner.signing)
        return refused("OFD 文档要用电子印章签章：请用 --eseal 给出电子印章文件（.esl），与所有者的私钥同用");
    if (!manner.eseal.isEmpty()) {
        // Checked and signed on the thread that holds the key.
        result.ofdToSign = true;
        result.firstRequest = std::move(onDocument.front().request);
        result.firstRequest.document = bytes;
        return result;
    }
    std::vector<eseal::OfdSealOnDocument> pictures;
    for (std::size_t i = 0; i < onDocument.size(); ++i) {
        if (!seals[i].picture.ok())
            return refused(seals[i].about + shownLine(seals[i].picture.error.toStdString()));
        pictures.push_back({ seals[i].picture, std::move(onDocument[i].request) });
    }
    const eseal::OfdStampResult stamped = eseal::stampOfd(pictures, QString::fromStdString(shownText(path)));
    if (!stamped.ok())
        return refused(shownLine(stamped.error.toStdString()));
    result.pdf = stamped.ofd;
    return result;
}

StampedDocument stampDocument(const std::string& path, const std::vector<ReadySeal>& seals, const Manner& manner)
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
            FoundPlaces found = placesOfText(document.bytes, manner.password, place);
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
    if (eseal::looksLikeOfd(document.bytes))
        return stampOfdDocument(path, document.bytes, seals, std::move(onDocument), manner);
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

// The GUI application, where main put it off: fonts, pictures and QPainter
// need it, and a QFont made without it ends the program.
void startGui(Console& console)
{
    if (console.startGui)
        console.startGui();
}

// A seal drawn by an earlier run, or drawn now and kept for the next; its
// refusal on err, false then. Drawing gives no notes but its refusal, so a
// kept seal has nothing more to say than a fresh one.
bool drawSeal(
    const design::SealDesign& design, const std::string& about, ReadySeal& ready, SealPdfCache& cache, Console& console)
{
    const std::optional<QByteArray> key = cache.keyFor(design);
    if (std::optional<stamp::StampSeal> kept = key ? cache.find(*key) : std::nullopt) {
        ready.seal = std::move(*kept);
    } else {
        startGui(console);
        ready.seal = stamp::stampSealFor(design);
        if (!ready.seal.ok()) {
            for (const QString& line : ready.seal.error.split(QLatin1Char('\n')))
                console.err << kProgramPrefix << about << shownLine(line.toStdString()) << '\n';
            return false;
        }
        if (key)
            cache.keep(*key, ready.seal);
    }
    ready.designBytes = design::saveDesignJson(design);
    ready.design = design;
    return true;
}

// The seal of the command line, or every seal of the plan; kExitOk, or the
// status to end with after the reason went to err.
int readySeals(const CommandLine& command, std::vector<ReadySeal>& seals, Console& console)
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
            if (!drawSeal(*built.design, planName + number, ready, cache, console))
                return kExitFailed;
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
    if (!drawSeal(*built.design, {}, ready, cache, console))
        return kExitFailed;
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
    return file.open(QIODevice::ReadOnly) && eseal::looksLikeOfd(file.read(4));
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
};

// Every --stamp in order, a folder standing for the PDF and OFD documents in it
// (by name); -o is the folder the results go to, under their own names.
// A single document may be written into a folder too (-o ending in "/" or
// naming one).
Jobs planJobs(const CommandLine& command, Console& console)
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
            console.err << kProgramPrefix << "无法读取文件夹 " << shownInQuotes(input) << "："
                        << files::systemErrorReason(error.value(), files::Access::Read) << '\n';
            planned.status = kExitFailed;
            continue;
        }
        if (found.empty()) {
            console.err << kProgramPrefix << "文件夹 " << shownInQuotes(input) << " 中没有 PDF 或 OFD 文档\n";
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
        console.err << kProgramPrefix << "盖多份文档时 -o 应为文件夹，而 " << shownInQuotes(output) << " 是一个文件\n";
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
            console.err << kProgramPrefix << "文档 " << shownInQuotes(at->second) << " 和 " << shownInQuotes(document)
                        << " 同名，在 -o 的文件夹中会互相覆盖\n";
            planned.status = kExitUsage;
            return planned;
        }
        planned.jobs.push_back({ document, (fs::path(output) / name).string() });
    }
    if (!outputIsFolder && !planned.jobs.empty()) {
        fs::create_directories(output, error);
        if (error) {
            console.err << kProgramPrefix << "无法建立文件夹 " << shownInQuotes(output) << "："
                        << files::systemErrorReason(error.value(), files::Access::Write) << '\n';
            planned.status = kExitFailed;
            planned.jobs.clear();
        }
    }
    return planned;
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

int runStampCommand(const CommandLine& command, Console& console)
{
    const StampOptions& options = command.stamp;
    std::vector<ReadySeal> seals;
    if (const int status = readySeals(command, seals, console); status != kExitOk)
        return status;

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
    const Jobs planned = planJobs(command, console);
    if (planned.status == kExitUsage)
        return planned.status;
    int status = planned.status;

    const bool anyOfd = !command.eseal.seal
        && std::any_of(planned.jobs.begin(), planned.jobs.end(), [](const Job& job) { return isOfdFile(job.input); });
    // Kept seals put on PDF documents at given places need no GUI, which is
    // most of a quick run's time. Anything else may draw or read text:
    // the picture for OFD pages, words found on the page, a signature's
    // appearance.
    const bool onText = std::any_of(seals.begin(), seals.end(),
        [](const ReadySeal& ready) { return ready.place.kind == PlanEntry::Place::AtText; });
    if (anyOfd || onText || command.sign.signing())
        startGui(console);

    // OFD pages take the seal as a picture: drawn once, and only when an
    // OFD document is among those to stamp.
    if (anyOfd)
        for (ReadySeal& ready : seals)
            ready.picture = eseal::sealPictureFor(ready.design);
    Manner manner = mannerFor(command, password);
    if (command.eseal.seal) {
        const SmallFile seal = readSmallFile(*command.eseal.seal, 64LL << 20);
        if (!seal.error.empty()) {
            console.err << kProgramPrefix << seal.error << '\n';
            return kExitFailed;
        }
        manner.eseal = seal.bytes;
    }

    // One key signs every document; its password is asked for once, before
    // a batch starts, or once the one document is stamped.
    std::optional<sign::KeyLoad> key;
    const auto loadKey = [&]() -> bool {
        if (!key)
            key = loadSigningKey(command.sign);
        return key->key != nullptr;
    };
    if (manner.signing && planned.batch && !planned.jobs.empty() && !loadKey()) {
        console.err << kProgramPrefix << shownLine(key->error.toStdString()) << '\n';
        return kExitFailed;
    }

    Progress progress(console, planned.jobs.size());
    files::DeferredSync deferredSync;
    const std::function<StampedDocument(std::size_t)> make
        = [&](std::size_t i) { return stampDocument(planned.jobs[i].input, seals, manner); };
    const std::function<void(std::size_t, StampedDocument&)> take = [&](std::size_t i, StampedDocument& done) {
        const Job& job = planned.jobs[i];
        const std::string about = planned.batch ? shownText(job.input) + "：" : std::string();
        progress.advance();
        if (!done.error.empty()) {
            progress.error() << done.error << '\n';
            status = kExitFailed;
            return;
        }
        if (done.ofdToSign) {
            if (!loadKey()) {
                progress.error() << shownLine(key->error.toStdString()) << '\n';
                status = kExitFailed;
                return;
            }
            eseal::OfdSignRequest request;
            request.place = std::move(done.firstRequest);
            request.eseal = manner.eseal;
            request.now = QDateTime::currentDateTimeUtc();
            request.allowExpired = command.sign.allowExpired;
            const eseal::OfdSignResult signed_
                = eseal::signOfd(request, *key->key, QString::fromStdString(shownText(job.input)));
            for (const QString& warning : signed_.warnings)
                progress.error() << about << shownLine(warning.toStdString()) << '\n';
            if (!signed_.ok()) {
                progress.error() << shownText(job.input) << "：" << shownLine(signed_.error.toStdString()) << '\n';
                status = kExitFailed;
                return;
            }
            done.pdf = signed_.ofd;
        }
        if (done.signatureSeal) {
            if (!loadKey()) {
                progress.error() << shownLine(key->error.toStdString()) << '\n';
                status = kExitFailed;
                return;
            }
            std::string error;
            if (!signStampedWith(*key->key, command.sign, *done.signatureSeal, seals.front().seal.pdf,
                    done.firstRequest, done.pdf, error)) {
                progress.error() << about << error << '\n';
                status = kExitFailed;
                return;
            }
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
