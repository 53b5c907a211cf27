#pragma once

#include "drawable_characters.h"
#include "seal_text.h"

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QUrl;

namespace chopmark {

class TBevel;
class TButton;
class TEdit;
class TPaintBox;
class TPanel;
class SealActions;

// The program's one window: the seal face, the edit box for the seal text, the
// Generate and website buttons, and, below the initial bottom edge, a memo
// with notes on the design.
class TfrmChopmark : public QWidget {
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    // ppi sizes the seal type; it is the screen's, read once at start-up.
    explicit TfrmChopmark(int ppi, QWidget* parent = nullptr);

    // Where the website command and the rejection boxes go; tests replace them.
    void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }
    void setInfoBox(InfoBox box) { showInfo_ = std::move(box); }

    void btn_InputClick();  // Generate: check the text, then draw the seal
    void Button1Click();    // open the maker's website
    void BtnHelpClick();    // grow the window to show the bevel and the memo

    // The memo, made when first needed: by F1, by Tab or Shift+Tab, which pass
    // through it, or by a window made tall enough to show it. Until then
    // MemoAbout is null, and start-up lays out none of its notes.
    QPlainTextEdit* ensureMemo();

    TPanel* MainPanel;
    TEdit* edt_Input;
    TButton* btn_Input;
    TPaintBox* Pb;
    TBevel* Bevel1;
    QPlainTextEdit* MemoAbout = nullptr;  // see ensureMemo
    TButton* Button1;
    SealActions* sealActions;  // the seal's context menu: copy and save

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void fitOuterSize(int outerWidth, int outerHeight);

    DrawableCharacters drawable_;
    UrlOpener openUrl_;
    InfoBox showInfo_;
    bool shownBefore_ = false;
};

extern TfrmChopmark* frmChopmark;

}  // namespace chopmark
