#include "uChopmark.h"

#include "controls.h"
#include "cp936.h"
#include "face_coverage.h"
#include "seal_fonts.h"
#include "seal_actions.h"
#include "seal_layout.h"
#include "window_text.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#ifndef CHOPMARK_WEBSITE
#error "CHOPMARK_WEBSITE, the maker's home page, is set by the build"
#endif

namespace chopmark {

TfrmChopmark* frmChopmark = nullptr;

namespace {

// Outer size and place of the window, and the client area that the classic
// desktop's 19-pixel title bar and 4-pixel borders leave of it.
constexpr QPoint kOuterTopLeft{368, 128};
constexpr int kOuterWidth = 253;
constexpr int kOuterHeight = 272;
constexpr int kHelpOuterHeight = 375;
constexpr QSize kClassicClientSize{245, 245};

constexpr int kWindowFontHeight = 12;
constexpr int kEditFontHeight = 13;
constexpr int kMemoFontHeight = 14;

// Below the window's first bottom edge: F1 enlarges the window to show it.
constexpr QRect kMemoGeometry{6, 253, 236, 89};

QString fromCp936(std::string_view bytes) { return QString::fromStdString(cp936ToUtf8(bytes)); }

}  // namespace

TfrmChopmark::TfrmChopmark(int ppi, QWidget* parent)
    : QWidget(parent)
    , drawable_(render::sealGlyphFont(ppi))
    , openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , showInfo_([this](std::string_view message, std::string_view caption) {
        QMessageBox::information(this, fromCp936(caption), fromCp936(message), QMessageBox::Ok);
    })
{
    setObjectName(QStringLiteral("frmChopmark"));
    setWindowTitle(kWindowCaption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFont(render::songFont(kWindowFontHeight));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    // The tab order: edit box, Generate, memo, website.
    Bevel1 = new TBevel(this);
    Bevel1->setGeometry(8, 246, 273, 2);

    MainPanel = new TPanel(this);
    MainPanel->setGeometry(38, 10, 162, 160);
    Pb = new TPaintBox(MainPanel, ppi);
    Pb->setGeometry(1, 1, 160, 158);
    sealActions = new SealActions(Pb);

    // The text comes after the font: an edit box made with its text lays it
    // out at once in the application's default font, whose fallback for
    // hanzi is a face of several megabytes that nothing here draws with.
    edt_Input = new TEdit(this);
    edt_Input->setFont(render::brushScriptFont(kEditFontHeight));
    edt_Input->setText(kInitialSealText);
    edt_Input->setGeometry(38, 178, 163, edt_Input->fontMetrics().height() + 8);

    btn_Input = new TButton(kGenerateCaption, this);
    btn_Input->setGeometry(62, 210, 75, 25);

    Button1 = new TButton(kWebsiteCaption, this);
    Button1->setGeometry(144, 210, 89, 25);

    setTabOrder(edt_Input, btn_Input);
    setTabOrder(btn_Input, Button1);  // the memo goes between them once it is made

    connect(btn_Input, &QPushButton::clicked, this, &TfrmChopmark::btn_InputClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmChopmark::Button1Click);
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &TfrmChopmark::BtnHelpClick);

    move(kOuterTopLeft);
    resize(kClassicClientSize);

    // Entered at start-up as if by the keyboard: the first key typed replaces the text.
    edt_Input->setFocus(Qt::OtherFocusReason);
    edt_Input->selectAll();
}

void TfrmChopmark::btn_InputClick()
{
    const std::string text = utf8ToCp936(edt_Input->text().toStdString());
    if (!checkInput(text, showInfo_))
        return;
    // A character that no installed face has would be drawn as a box: refuse
    // it the way a wrong text is refused, and keep the seal as it was.
    if (const auto missing = drawable_.firstUndrawable(edt_Input->text())) {
        showInfo_(utf8ToCp936(render::undrawableCharacterMessage(*missing).toStdString()), kMessageCaption);
        return;
    }
    Pb->setGlyphs(computeSealLayout(text));
    Pb->repaint();
    sealActions->sealChanged();
}

QPlainTextEdit* TfrmChopmark::ensureMemo()
{
    if (MemoAbout != nullptr)
        return MemoAbout;
    MemoAbout = new QPlainTextEdit(this);
    MemoAbout->setObjectName(QStringLiteral("MemoAbout"));
    MemoAbout->setFont(render::songFont(kMemoFontHeight));
    MemoAbout->setGeometry(kMemoGeometry);
    MemoAbout->setPlainText(memoNotes().join(QLatin1Char('\n')));
    MemoAbout->setReadOnly(true);
    MemoAbout->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemoAbout->setFocusPolicy(Qt::StrongFocus);
    MemoAbout->setTabChangesFocus(true);
    MemoAbout->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoAbout->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoAbout->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette memoPalette = MemoAbout->palette();
    memoPalette.setColor(QPalette::Text, Qt::black);
    MemoAbout->setPalette(memoPalette);
    setTabOrder(btn_Input, MemoAbout);
    setTabOrder(MemoAbout, Button1);
    MemoAbout->show();  // a child made after its window is shown starts hidden
    return MemoAbout;
}

bool TfrmChopmark::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab pass through the memo, so it must be there to take the focus.
    ensureMemo();
    return QWidget::focusNextPrevChild(next);
}

void TfrmChopmark::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (height() > kMemoGeometry.top())  // the memo comes into view
        ensureMemo();
}

void TfrmChopmark::Button1Click() { openUrl_(QUrl(QStringLiteral(CHOPMARK_WEBSITE))); }

void TfrmChopmark::BtnHelpClick()
{
    ensureMemo();
    fitOuterSize(frameGeometry().width(), kHelpOuterHeight);
}

void TfrmChopmark::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownBefore_)
        return;
    shownBefore_ = true;
    // The frame's size is known only once the window manager has framed the
    // window; without a frame the classic client area stays as it is.
    QTimer::singleShot(0, this, [this] { fitOuterSize(kOuterWidth, kOuterHeight); });
}

void TfrmChopmark::fitOuterSize(int outerWidth, int outerHeight)
{
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0) {
        if (outerHeight != kOuterHeight)  // no frame: grow the client area by the same amount
            resize(width(), kClassicClientSize.height() + outerHeight - kOuterHeight);
        return;
    }
    resize(outerWidth - frame.width(), outerHeight - frame.height());
}

}  // namespace chopmark
