#pragma once

// Answers the next modal message box the way a user would, recording what it
// showed, for tests that go through the window's real boxes.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace chopmark::test {

struct SeenMessageBox {
    bool shown = false;
    QString text;
    QString title;
    QStringList buttonTexts;
};

// Clicks the box's first button once it is up. Gives up after about a
// second, so a box that never comes cannot leave a timer behind.
inline void answerNextMessageBox(const std::shared_ptr<SeenMessageBox>& seen, int triesLeft = 500)
{
    QTimer::singleShot(2, [seen, triesLeft] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (triesLeft > 0)
                answerNextMessageBox(seen, triesLeft - 1);
            return;
        }
        seen->shown = true;
        seen->text = box->text();
        seen->title = box->windowTitle();
        for (QAbstractButton* button : box->buttons())
            seen->buttonTexts << button->text();
        box->buttons().front()->click();
    });
}

} // namespace chopmark::test
