#pragma once

// The window's few control kinds, each with the one behaviour of the classic
// desktop that Qt's stock widgets lack.

#include "seal_face.h"
#include "seal_frame.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <vector>

namespace chopmark {

// A white panel framed by a one-pixel lowered bevel.
class TPanel : public QWidget {
public:
    explicit TPanel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The seal's paint box: the blank face and, once a seal has been generated,
// its characters. It keeps the last accepted seal and paints it again on every
// repaint, so a window passing over the seal does not wipe it.
class TPaintBox : public QWidget {
public:
    TPaintBox(QWidget* parent, int ppi);

    void setGlyphs(std::vector<TSealGlyph> glyphs);
    [[nodiscard]] const std::vector<TSealGlyph>& glyphs() const { return glyphs_; }
    [[nodiscard]] const render::SealFace& face() const { return face_; }
    [[nodiscard]] int ppi() const { return ppi_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    render::SealFace face_ = render::classicSealFace();
    std::vector<TSealGlyph> glyphs_;
    int ppi_;
    render::SealFrame frame_;  // the face and the characters kept as pixels
};

// A horizontal lowered line: shadow on its first row, highlight on its second.
class TBevel : public QWidget {
public:
    explicit TBevel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An edit box that selects its whole text whenever it is entered by the
// keyboard, and never when entered by a mouse click.
class TEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// A push button that Enter presses as well as Space, without being a default
// button: Enter elsewhere in the window still starts nothing.
class TButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace chopmark
