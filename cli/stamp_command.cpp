#include "stamp_command.h"

#include "ofd_open.h"
#include "ofd_sign.h"
#include "ofd_stamp.h"
#include "ofd_text_search.h"
#include "shown_text.h"
#include "sign_stamped.h"
#include "stamp_jobs.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <ostream>

namespace chopmark::cli {
namespace {

std::string joinedPages(const std::vector<int>& pages)
{
    std::string text;
    for (const int page : pages)
        text += (text.empty() ? "" : "、") + std::to_string(page);
    return text;
}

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

// Drawing seals, words found on pages, OFD documents and signing: what a
// stamp needs of the GUI library and the signing libraries.
class GuiStampExtras final : public StampExtras {
public:
    GuiStampExtras(const CommandLine& command, Console& console)
        : command_(command)
        , console_(console)
    {
    }

    stamp::StampSeal drawSeal(const design::SealDesign& design) override
    {
        startGui();
        return stamp::stampSealFor(design);
    }

    void prepare(const std::vector<ReadySeal>& seals, bool anyOfd, bool onText, bool signing) override
    {
        // The picture for OFD pages, words found on the page and a
        // signature's appearance need the GUI; kept seals put on PDF
        // documents at given places do not, which is most of a quick run's time.
        if (anyOfd || onText || signing)
            startGui();
        // OFD pages take the seal as a picture: drawn once, and only when an
        // OFD document is among those to stamp.
        if (anyOfd)
            for (const ReadySeal& ready : seals)
                pictures_.push_back(eseal::sealPictureFor(ready.design));
    }

    FoundPlaces placesOfText(const QByteArray& document, const QString& password, const Placement& place) override;

    StampedDocument stampOfd(const std::string& path, const QByteArray& bytes, const std::vector<ReadySeal>& seals,
        std::vector<stamp::SealOnDocument> onDocument, const Manner& manner) override;

    bool loadKeyForBatch(Console& console) override
    {
        if (loadKey())
            return true;
        console.err << kProgramPrefix << shownLine(key_->error.toStdString()) << '\n';
        return false;
    }

    bool sign(const std::string& input, bool batch, const std::vector<ReadySeal>& seals, const Manner& manner,
        StampedDocument& done, Progress& progress) override;

private:
    // The GUI application, where main put it off: fonts, pictures and
    // QPainter need it, and a QFont made without it ends the program.
    void startGui()
    {
        if (console_.startGui)
            console_.startGui();
    }

    // One key signs every document; its password is asked for once.
    bool loadKey()
    {
        if (!key_)
            key_ = loadSigningKey(command_.sign);
        return key_->key != nullptr;
    }

    const CommandLine& command_;
    Console& console_;
    std::vector<eseal::SealPicture> pictures_; // for OFD documents, one per seal
    std::optional<sign::KeyLoad> key_;
};

FoundPlaces GuiStampExtras::placesOfText(const QByteArray& document, const QString& password, const Placement& place)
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

StampedDocument GuiStampExtras::stampOfd(const std::string& path, const QByteArray& bytes,
    const std::vector<ReadySeal>& seals, std::vector<stamp::SealOnDocument> onDocument, const Manner& manner)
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
    // Drawn before the run for the documents that began as OFD packages.
    if (pictures_.size() < onDocument.size())
        return refused(std::string(kChangedToOfd));
    std::vector<eseal::OfdSealOnDocument> pictures;
    for (std::size_t i = 0; i < onDocument.size(); ++i) {
        if (!pictures_[i].ok())
            return refused(seals[i].about + shownLine(pictures_[i].error.toStdString()));
        pictures.push_back({ pictures_[i], std::move(onDocument[i].request) });
    }
    const eseal::OfdStampResult stamped = eseal::stampOfd(pictures, QString::fromStdString(shownText(path)));
    if (!stamped.ok())
        return refused(shownLine(stamped.error.toStdString()));
    result.pdf = stamped.ofd;
    return result;
}

bool GuiStampExtras::sign(const std::string& input, bool batch, const std::vector<ReadySeal>& seals,
    const Manner& manner, StampedDocument& done, Progress& progress)
{
    if (!loadKey()) {
        progress.error() << shownLine(key_->error.toStdString()) << '\n';
        return false;
    }
    const std::string about = batch ? shownText(input) + "：" : std::string();
    if (done.ofdToSign) {
        eseal::OfdSignRequest request;
        request.place = std::move(done.firstRequest);
        request.eseal = manner.eseal;
        request.now = QDateTime::currentDateTimeUtc();
        request.allowExpired = command_.sign.allowExpired;
        const eseal::OfdSignResult signed_
            = eseal::signOfd(request, *key_->key, QString::fromStdString(shownText(input)));
        for (const QString& warning : signed_.warnings)
            progress.error() << about << shownLine(warning.toStdString()) << '\n';
        if (!signed_.ok()) {
            progress.error() << shownText(input) << "：" << shownLine(signed_.error.toStdString()) << '\n';
            return false;
        }
        done.pdf = signed_.ofd;
    }
    if (done.signatureSeal) {
        std::string error;
        if (!signStampedWith(*key_->key, command_.sign, *done.signatureSeal, seals.front().seal.pdf, done.firstRequest,
                done.pdf, error)) {
            progress.error() << about << error << '\n';
            return false;
        }
    }
    return true;
}

} // namespace

int runStampCommand(const CommandLine& command, Console& console)
{
    GuiStampExtras extras(command, console);
    return *runStampJobs(command, console, &extras);
}

} // namespace chopmark::cli
