/*
 * Drives the designer's main window through its fields, sliders, buttons and menu, and checks what
 * the document, the form and the preview then hold. init() gives each test and each data row a
 * fresh window, which starts with an official seal of 42 mm, and cleanup() destroys it. Input
 * reaches the editors as key or input method events; the document takes it as undo steps or
 * refuses it with a reason kept at the field. The preview is compared as grabbed pixels, so equal
 * designs must draw exactly the same image.
 */
#include "design_form.h"
#include "design_preview.h"
#include "designer_window.h"

#include "../app/message_box_watch.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using namespace chopmark;
using namespace chopmark::designer;

class TestDesignerWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DesignerWindow> window_;
    // Filled through the error box set in init(). A refused field value must leave it empty.
    QStringList errors_;

    // grab() renders the widget at once, so there is no need to wait for a repaint after a change.
    QImage previewPixels() const { return window_->preview()->grab().toImage(); }

    // Some fields are edited in a combo box, where the typing goes to its inner line edit. The
    // result is null for an unknown field, for another kind of editor and for a combo box that
    // cannot be typed into.
    QLineEdit* lineEditFor(const QString& field) const
    {
        QWidget* editor = window_->form()->editorFor(field);
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            return combo->lineEdit();
        return qobject_cast<QLineEdit*>(editor);
    }

    // Types text into a field key by key, over what is there; hanzi come
    // from an input method, a word at a time.
    void typeInto(const QString& field, const QString& text)
    {
        // Looked up by field name on each call, so no pointer is kept across changes of the form.
        QLineEdit* edit = lineEditFor(field);
        QVERIFY2(edit != nullptr, qPrintable(field));
        edit->setFocus();
        edit->selectAll();
        // Removes the selected text. With an empty text nothing follows, so typeInto() then simply
        // clears the field.
        QTest::keyClick(edit, Qt::Key_Backspace);
        bool ascii = true;
        // A single character beyond ASCII sends the whole text as one commit, because keyClicks()
        // has no keys for hanzi.
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            commitInto(edit, text);
    }

    // Puts text into a field in one edit, as pasting does.
    void pasteInto(const QString& field, const QString& text)
    {
        QLineEdit* edit = lineEditFor(field);
        QVERIFY2(edit != nullptr, qPrintable(field));
        // There is no Backspace here, unlike in typeInto(): the commit replaces the selection, so
        // the form never sees a partial value. Typed key by key, 500 would pass through 50, which
        // is within a range that ends at 100, and the design would change on the way to the
        // refusal.
        edit->setFocus();
        edit->selectAll();
        commitInto(edit, text);
    }

    static void commitInto(QLineEdit* edit, const QString& text)
    {
        QInputMethodEvent event;
        // A commit string is what an input method delivers once a word is chosen. It replaces the
        // selection in a single edit.
        event.setCommitString(text);
        // sendEvent() delivers before it returns and takes no ownership, so the event can live on
        // the stack.
        QCoreApplication::sendEvent(edit, &event);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        errors_.clear();
        window_ = std::make_unique<DesignerWindow>();
        window_->setErrorBox([this](const QString& message) { errors_ << message; });
        window_->show();
        // The tests set the focus and grab pixels, so they begin only when the window is really on
        // the screen.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup()
    {
        // Nothing asks on close in a test.
        window_->document().undoStack().setClean();
        window_.reset();
    }

    // Each value must differ from the one in the starting design, or the first check after typing
    // fails.
    void editChangesPreviewAndUndoRestoresIt_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("main text") << "main.text"
                                   << "北京松竹文化传播有限公司";
        QTest::newRow("seal width") << "shape.width"
                                    << "36";
        QTest::newRow("ink colour") << "color"
                                    << "#0000ff";
        QTest::newRow("border width") << "border.width"
                                      << "2.5";
        QTest::newRow("star size") << "mark.size"
                                   << "9";
        QTest::newRow("main height") << "main.height"
                                     << "8";
    }

    void editChangesPreviewAndUndoRestoresIt()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        // A copy, not a reference, because the document's design changes under the typing that
        // follows.
        const design::SealDesign before = window_->document().design();
        const QImage shownBefore = previewPixels();

        // All but the first row are ASCII and go in key by key; the company name arrives as one
        // commit.
        typeInto(field, text);
        QVERIFY(window_->document().design() != before);
        QCOMPARE(window_->form()->problemAt(field), QString());
        const QImage shownAfter = previewPixels();
        QCOMPARE(shownAfter.size(), shownAfter.size());
        QVERIFY2(shownAfter != shownBefore, "the preview did not change");
        QVERIFY(window_->isWindowModified());

        // Ctrl+Z in the very field undoes the design's step, the whole typed word at once.
        QTest::keyClick(lineEditFor(field), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(window_->document().design() == before);
        // Pixel for pixel the old image, so undo leaves no trace in the preview.
        QCOMPARE(previewPixels(), shownBefore);
        // Back at the step where the window started, the design no longer counts as changed.
        QVERIFY(!window_->isWindowModified());

        // Ctrl+Shift+Z is redo, sent to the field as well, and it must bring back the whole word
        // in one go.
        QTest::keyClick(lineEditFor(field), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(previewPixels(), shownAfter);
    }

    // For a number out of range the reason must name the limit that was passed: 100 for a height
    // of 500, 5 for a width of -3, 330 for an arc span of 340. Text that cannot be read is quoted
    // back as it was entered.
    void refusedValueIsMarkedAndChangesNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mentioned"); // a part of the reason the user must see
        QTest::addColumn<QString>("fixed"); // a value that fits
        QTest::newRow("text height above its range") << "main.height"
                                                     << "500"
                                                     << "100"
                                                     << "12";
        QTest::newRow("negative width") << "shape.width"
                                        << "-3"
                                        << "5"
                                        << "40";
        QTest::newRow("not a number") << "border.width"
                                      << "1,5mm"
                                      << "1,5mm"
                                      << "1.5";
        QTest::newRow("colour with five digits") << "color"
                                                 << "#12345"
                                                 << "#12345"
                                                 << "#123456";
        QTest::newRow("arc span too wide") << "main.arcSpan"
                                           << "340"
                                           << "330"
                                           << "240";
        // Here the fault lies in how two measures fit together, so the reason names the border and
        // not a limit.
        QTest::newRow("inner ring wider than the seal") << "innerBorder.width"
                                                        << "20"
                                                        << "边框"
                                                        << "0.6";
    }

    void refusedValueIsMarkedAndChangesNothing()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, mentioned);
        QFETCH(QString, fixed);
        const design::SealDesign before = window_->document().design();
        const QImage shownBefore = previewPixels();
        // Counted before the paste, so that a refusal that still pushed a step would be noticed.
        const int steps = window_->document().undoStack().count();

        pasteInto(field, text);
        const QString problem = window_->form()->problemAt(field);
        QVERIFY2(problem.contains(mentioned), qPrintable(problem));
        // The mark is a dynamic property on the field's editor, here read back by its name.
        QVERIFY(window_->form()->editorFor(field)->property("outOfRange").toBool());
        QCOMPARE(lineEditFor(field)->text(), text); // what was typed stays for the user to correct
        QVERIFY(window_->document().design() == before);
        QCOMPARE(window_->document().undoStack().count(), steps);
        QCOMPARE(previewPixels(), shownBefore);
        QVERIFY(errors_.isEmpty()); // never a box

        // A value that fits must clear both the reason and the mark. It also has to differ from
        // the starting value, since the design is expected to change.
        pasteInto(field, fixed);
        QVERIFY(window_->document().design() != before);
        QCOMPARE(window_->form()->problemAt(field), QString());
        QVERIFY(!window_->form()->editorFor(field)->property("outOfRange").toBool());
    }

    void titleNamesTheDesignAndMarksChanges()
    {
        // [*] is Qt's placeholder, which the title bar shows as an asterisk while the window is
        // modified. windowTitle() returns it as it stands, so the change itself is read from
        // isWindowModified().
        QCOMPARE(window_->windowTitle(), QStringLiteral("未命名[*] — 印章设计"));
        QVERIFY(!window_->isWindowModified());
        typeInto(QStringLiteral("main.text"), QStringLiteral("松竹"));
        QVERIFY(window_->isWindowModified());
    }

    void standardMeasuresAreListedNotEnforced()
    {
        // The window starts with a 公章 at its standard 42 mm.
        QCOMPARE(window_->document().design().kind, design::SealKind::Official);
        // The list must be empty at the start, or lines found after the change would prove
        // nothing.
        QVERIFY2(window_->checkLines().isEmpty(), qPrintable(window_->checkLines().join('\n')));
        typeInto(QStringLiteral("shape.width"), QStringLiteral("38"));
        // 38 is inside the range of the field, so it is accepted; the standard only adds a line
        // that names the 42 mm expected.
        QCOMPARE(window_->document().design().shape.width, 38.0);
        QCOMPARE(window_->document().design().shape.height, 38.0); // a round seal stays round
        QVERIFY(!window_->checkLines().isEmpty());
        QVERIFY2(window_->checkLines().join('\n').contains(QStringLiteral("42")),
            qPrintable(window_->checkLines().join('\n')));
    }

    void choosingAKindTakesItsPresetAndKeepsTheTexts()
    {
        // Typed first, so the text found later is the user's and cannot come from a preset.
        typeInto(QStringLiteral("main.text"), QStringLiteral("北京松竹文化传播有限公司"));
        auto* kind = qobject_cast<QComboBox*>(window_->form()->editorFor(QStringLiteral("kind")));
        QVERIFY(kind != nullptr);
        const int invoice = kind->findData(QStringLiteral("invoice"));
        QVERIFY(invoice >= 0);
        kind->setCurrentIndex(invoice);
        // Choosing by program emits no activated() signal, so it is sent as a click on the list
        // would send it.
        emit kind->activated(invoice);
        const design::SealDesign& design = window_->document().design();
        QCOMPARE(design.kind, design::SealKind::Invoice);
        QCOMPARE(design.shape.type, design::ShapeType::Oval); // the invoice seal is an oval
        QCOMPARE(design.main.text, QStringLiteral("北京松竹文化传播有限公司"));
        // A single undo takes back the kind and with it the preset, which therefore came as one
        // step.
        window_->document().undoStack().undo();
        QCOMPARE(window_->document().design().kind, design::SealKind::Official);
    }

    void trueSizeFollowsTheScreenAndTheRuler()
    {
        DesignPreview* preview = window_->preview();
        QCOMPARE(preview->zoom(), 1.0);
        // An inch is 25.4 mm. A screen of 96 dpi gives 96 / 25.4, about 3.78 pixels a millimetre,
        // and the ruler correction of 1.25 makes that about 4.72.
        QCOMPARE(preview->pixelsPerMm(), preview->screenDpi() / 25.4);
        preview->setRulerCorrection(1.25);
        QCOMPARE(preview->pixelsPerMm(), preview->screenDpi() * 1.25 / 25.4);
        preview->zoomIn();
        QVERIFY(preview->zoom() > 1);
        // Zooming has enlarged the page; the size below holds at true size only.
        preview->setZoom(1);
        // The page of a 42 mm seal with a millimetre of paper around it, in pixels.
        const double side = 44 * preview->screenDpi() * 1.25 / 25.4;
        // At 96 dpi the side is 44 × 4.72, about 208 pixels. The tolerance leaves room for the
        // fixed edge the preview keeps around the page.
        QVERIFY(qAbs(preview->minimumWidth() - side) < 40);
    }

    // An amount has a hundred slider positions between 0 and 1, so six pages of ten steps give 60,
    // or 0.6, and a typed 0.25 puts the slider at 25.
    void slidingChangesTheImpressionAndUndoRestoresIt_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("pageUps"); // a page is ten steps of the slider
        QTest::addColumn<double>("value"); // what the design then holds
        QTest::addColumn<QString>("typed"); // a number typed afterwards
        QTest::addColumn<int>("position"); // where the slider goes for it
        QTest::newRow("wear") << "impression.wear" << 6 << 0.6 << "0.25" << 25;
        QTest::newRow("uneven ink") << "impression.ink" << 7 << 0.7 << "0.4" << 40;
        QTest::newRow("rough edges") << "impression.rough" << 10 << 1.0 << "0.05" << 5;
        // The turn has ten positions to the degree: three pages are 30 positions, or 3 degrees,
        // and -2.5 degrees is position -25.
        QTest::newRow("turn in tenths of a degree") << "impression.turn" << 3 << 3.0 << "-2.5" << -25;
    }

    void slidingChangesTheImpressionAndUndoRestoresIt()
    {
        QFETCH(QString, field);
        QFETCH(int, pageUps);
        QFETCH(double, value);
        QFETCH(QString, typed);
        QFETCH(int, position);
        // The field's own description reads the value out of the design, so one test body serves
        // every row.
        const design::DesignField* described = design::findDesignField(field);
        QVERIFY(described != nullptr);
        QSlider* slider = window_->form()->sliderFor(field);
        QVERIFY2(slider != nullptr, qPrintable(field));
        const design::SealDesign before = window_->document().design();
        const QImage shownBefore = previewPixels();
        const int steps = window_->document().undoStack().count();

        // Key by key, as a drag goes through every position on its way.
        slider->setFocus();
        // Wear passes through 0.1, 0.2 and so on up to 0.6. Each position changes the design, yet
        // the count below allows one new step.
        for (int i = 0; i < pageUps; ++i)
            QTest::keyClick(slider, Qt::Key_PageUp);
        // QCOMPARE compares doubles with a small relative tolerance, so a value computed from a
        // position need not match to the last bit.
        QCOMPARE(described->get(window_->document().design()).toDouble(), value);
        QCOMPARE(lineEditFor(field)->text(), design::numberText(value)); // the number follows the slider
        QCOMPARE(window_->document().undoStack().count(), steps + 1); // one step for the whole move
        const QImage shownAfter = previewPixels();
        QVERIFY2(shownAfter != shownBefore, "the preview did not change");

        // The slider follows a typed number too.
        typeInto(field, typed);
        QCOMPARE(described->get(window_->document().design()).toDouble(), typed.toDouble());
        QCOMPARE(slider->value(), position);

        // One undo goes back past the typed number and the slide together: successive changes to
        // the same field join one step, whether they come from the slider or the keyboard.
        window_->document().undoStack().undo();
        QVERIFY(window_->document().design() == before);
        // The four fields start at 0, which is slider position 0.
        QCOMPARE(slider->value(), 0);
        QCOMPARE(previewPixels(), shownBefore);
        QVERIFY(!window_->isWindowModified());
    }

    void onlyAmountsAndAnglesHaveSliders_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("slides");
        QTest::newRow("wear") << "impression.wear" << true;
        QTest::newRow("turn") << "impression.turn" << true;
        // The seed is a number too, but neither an amount nor an angle.
        QTest::newRow("seed") << "impression.seed" << false;
        QTest::newRow("seal width") << "shape.width" << false;
        QTest::newRow("main text") << "main.text" << false;
    }

    void onlyAmountsAndAnglesHaveSliders()
    {
        QFETCH(QString, field);
        QFETCH(bool, slides);
        // The editor must exist, so that a missing slider means the field has none and not that
        // its name is unknown.
        QVERIFY(window_->form()->editorFor(field) != nullptr);
        QCOMPARE(window_->form()->sliderFor(field) != nullptr, slides);
    }

    void newSeedChangesTheImpressionOneStepAtATime()
    {
        DesignDocument& document = window_->document();
        // Wear starts at 0. Set to 0.5, it gives the seed something to vary that the preview can
        // show.
        QCOMPARE(document.setFieldText(QStringLiteral("impression.wear"), QStringLiteral("0.5")), QString());
        // The button is found by its object name, the field's name with .new after it.
        auto* button = window_->form()->findChild<QToolButton*>(QStringLiteral("impression.seed.new"));
        QVERIFY(button != nullptr);
        QCOMPARE(button->text(), QStringLiteral("新种子"));
        const std::uint32_t firstSeed = document.design().impression.seed;
        const QImage firstShown = previewPixels();
        const int steps = document.undoStack().count();

        QTest::mouseClick(button, Qt::LeftButton);
        const std::uint32_t secondSeed = document.design().impression.seed;
        // Pressing the button must never hand back the seed it replaces, or both this check and
        // the changed preview would fail.
        QVERIFY(secondSeed != firstSeed);
        QCOMPARE(lineEditFor(QStringLiteral("impression.seed"))->text(), design::numberText(secondSeed));
        const QImage secondShown = previewPixels();
        QVERIFY2(secondShown != firstShown, "the preview did not change");
        QCOMPARE(document.design().impression.wear, 0.5); // only the seed changes

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(document.design().impression.seed != secondSeed);
        // Typing and sliding in one field merge their steps; the button must not, so that the user
        // can go back to a seed seen earlier.
        QCOMPARE(document.undoStack().count(), steps + 2); // each seed its own step

        document.undoStack().undo();
        QCOMPARE(document.design().impression.seed, secondSeed);
        // The same seed draws exactly the same impression again, so the pixels can be compared
        // after undo.
        QCOMPARE(previewPixels(), secondShown);
        document.undoStack().undo();
        QCOMPARE(document.design().impression.seed, firstSeed);
        QCOMPARE(previewPixels(), firstShown);
    }

    void checkerboardBehindTransparentPaper()
    {
        // Empties the main text; with the mark gone as well, nothing is drawn at the centre of the
        // seal.
        typeInto(QStringLiteral("main.text"), QString());
        window_->document().setFieldText(QStringLiteral("mark.type"), QStringLiteral("none"));
        window_->document().setFieldText(QStringLiteral("paper"), QStringLiteral("transparent"));
        const QImage shown = previewPixels();
        // Near the centre of the page, inside the ring, nothing is drawn: the
        // checkerboard shows two greys.
        const QPoint centre = shown.rect().center();
        QSet<QRgb> colours;
        // Takes 25 pixels along one row. They must cross the edge of a square to meet both greys,
        // and a blended pixel at that edge would count as a third colour.
        for (int dx = -12; dx <= 12; ++dx)
            colours.insert(shown.pixel(centre + QPoint(dx, 0)));
        QCOMPARE(colours.size(), 2);
    }

    // The 关于 box, reached from the menu as a user reaches it, tells which
    // version this is and that forging a seal is a crime.
    void aboutTellsOfLawfulUse()
    {
        QAction* about = nullptr;
        // Walks the menu bar as shown to the user. The & in the title marks the shortcut letter
        // and is part of the text compared.
        for (QAction* menu : window_->menuBar()->actions()) {
            if (menu->text() != QStringLiteral("帮助(&H)") || menu->menu() == nullptr)
                continue;
            for (QAction* action : menu->menu()->actions()) {
                if (action->text().startsWith(QStringLiteral("关于")))
                    about = action;
            }
        }
        QVERIFY(about != nullptr);
        const auto seen = std::make_shared<test::SeenMessageBox>();
        // Set up before the trigger, because the box opens and has to be answered while trigger()
        // is still running; seen is complete when it returns.
        test::answerNextMessageBox(seen);
        about->trigger();
        QVERIFY(seen->shown);
        QCOMPARE(seen->title, QStringLiteral("关于印章设计"));
        QVERIFY2(seen->text.contains(QStringLiteral("只制作和使用您有权使用的印章")), qPrintable(seen->text));
        QVERIFY2(seen->text.contains(QStringLiteral("伪造印章是犯罪行为")), qPrintable(seen->text));
        QVERIFY2(seen->text.contains(QStringLiteral("《中华人民共和国刑法》第二百八十条")), qPrintable(seen->text));
        // The version is a string defined by the build, so this check follows it without an edit.
        QVERIFY2(seen->text.contains(QStringLiteral(CHOPMARK_VERSION)), qPrintable(seen->text));
    }
};

QTEST_MAIN(TestDesignerWindow)
#include "tst_designer_window.moc"
