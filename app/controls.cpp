/*
 * Paints the window's panel, seal and dividing line, and adjusts how its edit box and buttons
 * answer the keyboard. The painted kinds take no focus and read their bevel colours from the
 * palette. The paint box draws from kept pixels where it can and straight from the glyphs
 * otherwise, so a new seal shows at the next repaint after setGlyphs.
 */
#include "controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPainter>

namespace chopmark {

TPanel::TPanel(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // panel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The one-pixel inset leaves the outer ring to the bevel: a panel of 162 by 160 gets a white
    // area of 160 by 158.
    painter.fillRect(rect().adjusted(1, 1, -1, -1), render::kSealPaper);
    render::paintLoweredBevel(painter, rect(), palette().color(QPalette::Dark), palette().color(QPalette::Light));
}

TPaintBox::TPaintBox(QWidget* parent, int ppi) : QWidget(parent), ppi_(ppi)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TPaintBox::setGlyphs(std::vector<TSealGlyph> glyphs) { glyphs_ = std::move(glyphs); }

void TPaintBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The kept pixels are made for the image that is really painted on (the
    // window's backing store, or a pixmap when grabbed): its format decides
    // how text edges are smoothed.
    const QPaintDevice* target = painter.paintEngine()->paintDevice();
    // The cast to QImage below is valid only for this device type; other targets, and a null
    // frame, fall through to direct painting.
    if (target != nullptr && target->devType() == QInternal::Image) {
        const QImage frame
            = frame_.frame(face_, glyphs_, ppi_, devicePixelRatioF(), static_cast<const QImage*>(target)->format());
        if (!frame.isNull()) {
            painter.drawImage(QPoint(0, 0), frame);
            return;
        }
    }
    render::paintSeal(painter, face_, glyphs_, ppi_);
}

TBevel::TBevel(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void TBevel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), palette().color(QPalette::Dark));
    painter.fillRect(QRect(0, 1, width(), 1), palette().color(QPalette::Light));
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Other reasons leave the selection alone, Qt::OtherFocusReason among them, so code that
    // focuses the box that way has to call selectAll itself.
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        selectAll();
        break;
    default:
        break;
    }
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    // Key_Return is the main key and Key_Enter the keypad's. Returning here keeps the base class
    // from handling the press too.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace chopmark
