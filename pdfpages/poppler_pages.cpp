// The Poppler module: built as a shared object of its own and loaded by
// pdf_page_reader.cpp when a document's words or pictures are first needed.
#include "poppler_module.h"

#include <poppler-qt6.h>

#include <memory>

namespace chopmark::pdfpages {
namespace {

// Answers page queries from one open Poppler document. Each query fetches its page afresh and
// drops it on return, so no page object outlives document_.
class PopplerPages final : public PdfPages {
public:
    // The document must not be null and should already be unlocked; the exported function below
    // checks both. The render hints and paper color set here apply to every later picture.
    explicit PopplerPages(std::unique_ptr<Poppler::Document> document)
        : document_(std::move(document))
    {
        document_->setRenderHint(Poppler::Document::Antialiasing);
        document_->setRenderHint(Poppler::Document::TextAntialiasing);
        document_->setPaperColor(Qt::white);
    }

    int pageCount() const override { return document_->numPages(); }

    std::vector<Word> words(int index, int quarterTurns) const override
    {
        std::vector<Word> words;
        const std::unique_ptr<Poppler::Page> page = pageAt(index);
        if (!page)
            return words;
        // Brings any number of turns into 0 to 3, the values of Poppler's enum: 5 becomes 1, and
        // -1 becomes 3 where a plain remainder would stay negative.
        const auto rotation = static_cast<Poppler::Page::Rotation>(((quarterTurns % 4) + 4) % 4);
        for (const std::unique_ptr<Poppler::TextBox>& box : page->textList(rotation)) {
            Word word { box->text(), box->boundingBox(), {} };
            // Counts whole characters rather than UTF-16 units, so one outside the basic plane,
            // stored as two QChars, gets one box.
            const auto count = static_cast<int>(word.text.toUcs4().size());
            for (int i = 0; i < count; ++i)
                word.characterBoxes.push_back(box->charBoundingBox(i));
            words.push_back(std::move(word));
        }
        return words;
    }

    QImage picture(int index, double dpi) const override
    {
        const std::unique_ptr<Poppler::Page> page = pageAt(index);
        return page ? page->renderToImage(dpi, dpi) : QImage();
    }

    QSizeF shownSizePoints(int index) const override
    {
        const std::unique_ptr<Poppler::Page> page = pageAt(index);
        return page ? page->pageSizeF() : QSizeF();
    }

private:
    std::unique_ptr<Poppler::Page> pageAt(int index) const
    {
        // An index out of range gives null, which the callers turn into an empty list, image or
        // size.
        if (index < 0 || index >= document_->numPages())
            return nullptr;
        return document_->page(index);
    }

    std::unique_ptr<Poppler::Document> document_;
};

} // namespace
} // namespace chopmark::pdfpages

// extern "C" keeps the name unmangled and the visibility attribute exports it, so dlsym can find
// it. The name must match CHOPMARK_POPPLER_OPEN_SYMBOL.
extern "C" __attribute__((visibility("default"))) chopmark::pdfpages::PdfPages* chopmark_poppler_open_pages(
    const QByteArray& pdf, const QByteArray& password)
{
    // The signature is the loader's ChopmarkPopplerOpen, checked here.
    [[maybe_unused]] constexpr ChopmarkPopplerOpen kSameSignature = &chopmark_poppler_open_pages;
    // The one password is tried as both owner and user password.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf, password, password);
    if (!document || document->isLocked())
        return nullptr;
    return new chopmark::pdfpages::PopplerPages(std::move(document));
}
