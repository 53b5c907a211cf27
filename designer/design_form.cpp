/*
 * Builds the editing form from the design field table and keeps it in step with the document. The
 * constructor makes one Row per field; user input from an editor, slider, button or dialog goes to
 * the document as text for one field or as a whole new design. An accepted change makes the
 * document emit designChanged, which runs refresh over every row before the call that made the
 * change returns. A refused one emits nothing, so the typed text stays and showProblem puts the
 * reason under it. Refreshing must therefore never count as an edit, which is why it blocks
 * signals or relies on signals sent only for user input.
 */
#include "design_form.h"

#include "design_document.h"
#include "design_picture.h"
#include "design_presets.h"
#include "face_choice.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace chopmark::designer {
namespace {

// The groups of the field table by the first part of a field's name; a group
// that is not listed keeps its key as its title.
QString groupTitle(const QString& key)
{
    static const QHash<QString, QString> titles {
        { QString(), QStringLiteral("印章") },
        { QStringLiteral("shape"), QStringLiteral("形状与尺寸") },
        { QStringLiteral("border"), QStringLiteral("边框") },
        { QStringLiteral("innerBorder"), QStringLiteral("内框") },
        { QStringLiteral("mark"), QStringLiteral("中心图案") },
        { QStringLiteral("main"), QStringLiteral("主文字（上弧）") },
        { QStringLiteral("under"), QStringLiteral("下排文字") },
        { QStringLiteral("serial"), QStringLiteral("编码") },
        { QStringLiteral("title"), QStringLiteral("标题") },
        { QStringLiteral("impression"), QStringLiteral("印迹") },
    };
    return titles.value(key, key);
}

QString groupOf(const QString& fieldName)
{
    // "shape.width" gives "shape"; a name without a dot, such as "kind", gives the empty key,
    // which has a title of its own.
    const qsizetype dot = fieldName.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fieldName.left(dot);
}

// Choice words as a Chinese reader knows them; a word not listed is shown as it is.
QString choiceText(const QString& word)
{
    static const QHash<QString, QString> texts {
        { QStringLiteral("custom"), QStringLiteral("自定义") },
        { QStringLiteral("picture"), QStringLiteral("图片印章") },
        { QStringLiteral("round"), QStringLiteral("圆形") },
        { QStringLiteral("oval"), QStringLiteral("椭圆") },
        { QStringLiteral("rect"), QStringLiteral("方形") },
        { QStringLiteral("star"), QStringLiteral("五角星") },
        { QStringLiteral("none"), QStringLiteral("无") },
        { QStringLiteral("image"), QStringLiteral("图片") },
        { QStringLiteral("arc"), QStringLiteral("沿弧排列") },
        { QStringLiteral("line"), QStringLiteral("横排") },
        { QStringLiteral("white"), QStringLiteral("白纸") },
        { QStringLiteral("transparent"), QStringLiteral("透明") },
    };
    // Preset names are looked up first, so a word that is a preset's alias takes the preset's
    // Chinese name even if the table below lists it too.
    for (const design::PresetName& preset : design::presetNames())
        if (preset.alias == word)
            return preset.chinese;
    return texts.value(word, word);
}

QString unitAndRange(const design::DesignField& field)
{
    switch (field.type) {
    case design::FieldType::Number: {
        QString text = design::numberText(field.minimum) + QStringLiteral("–") + design::numberText(field.maximum);
        if (!field.unit.isEmpty())
            text += QLatin1Char(' ') + field.unit;
        if (field.zeroIsAutomatic)
            text += QStringLiteral("，0 为自动");
        return text;
    }
    case design::FieldType::Text:
        // For a text field the maximum is a count of characters, not a value.
        return QStringLiteral("至多 %1 字").arg(design::numberText(field.maximum));
    case design::FieldType::Colour:
        return QStringLiteral("#rrggbb");
    case design::FieldType::Choice:
        return {};
    }
    return {};
}

QString shownValue(const design::DesignField& field, const design::SealDesign& design)
{
    // Numbers go through numberText, the same formatting slid uses, so a value reads the same
    // whether it was dragged or loaded.
    const QVariant value = field.get(design);
    return field.type == design::FieldType::Number ? design::numberText(value.toDouble()) : value.toString();
}

// Amounts from none to full and angles are found by dragging until the
// preview looks right, so they get a slider beside their number: an amount
// in hundredths, an angle in tenths of a degree. Zero for other fields.
double sliderStepOf(const design::DesignField& field)
{
    // Whole numbers, seeds among them, get no slider even when their range or unit would match
    // below.
    if (field.type != design::FieldType::Number || field.whole)
        return 0;
    if (field.minimum == 0 && field.maximum == 1)
        return 0.01;
    if (field.unit == QStringLiteral("°"))
        return 0.1;
    return 0;
}

// A seed means nothing to read; the user asks for another one instead.
bool isSeed(const design::DesignField& field)
{
    return field.whole && field.name.endsWith(QLatin1String(".seed"));
}

bool isFontList(const QString& name)
{
    return name.endsWith(QLatin1String(".font"));
}

bool isFilePath(const QString& name)
{
    return name.endsWith(QLatin1String(".fontFile")) || name == QLatin1String("mark.image");
}

} // namespace

DesignForm::DesignForm(DesignDocument& document, QWidget* parent)
    : QWidget(parent)
    , document_(document)
{
    auto* layout = new QVBoxLayout(this);
    QHash<QString, QFormLayout*> groups;
    for (const design::DesignField& field : design::designFields()) {
        const QString group = groupOf(field.name);
        // A reference into the hash: null the first time a group is met, and filled in below for
        // the group's later fields. Groups thus stand in the order their first field has in the
        // table.
        QFormLayout*& form = groups[group];
        if (form == nullptr) {
            auto* box = new QGroupBox(groupTitle(group), this);
            groups_.insert(group, box);
            form = new QFormLayout(box);
            form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            layout->addWidget(box);
        }
        Row row;
        // The row keeps a pointer into the field table, so the table's entries must stay in place
        // for as long as the form lives.
        row.field = &field;
        row.editor = makeEditor(field);
        // More than a label for lookups: listFaces works out which text a font list belongs to
        // from this name.
        row.editor->setObjectName(field.name);
        row.editor->setToolTip(design::fieldDisplayName(field));

        auto* line = new QWidget(this);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->addWidget(row.editor, 1);
        if (isFilePath(field.name)) {
            auto* browse = new QToolButton(line);
            browse->setText(QStringLiteral("选择…"));
            const bool image = field.name == QLatin1String("mark.image");
            // The slots capture the field's name, not the row, which is still a local here and is
            // copied into rows_ only at the end of the pass.
            connect(
                browse, &QToolButton::clicked, this, [this, name = field.name, image] { browseForFile(name, image); });
            lineLayout->addWidget(browse);
        } else if (field.type == design::FieldType::Colour) {
            auto* pick = new QToolButton(line);
            pick->setText(QStringLiteral("选色…"));
            connect(pick, &QToolButton::clicked, this, [this, name = field.name] { chooseColour(name); });
            lineLayout->addWidget(pick);
        } else if (isSeed(field)) {
            auto* another = new QToolButton(line);
            another->setText(QStringLiteral("新种子"));
            another->setObjectName(field.name + QStringLiteral(".new"));
            connect(another, &QToolButton::clicked, this, [this, name = field.name] { newSeed(name); });
            lineLayout->addWidget(another);
        }
        // Must come after the line has its layout, which addSlider casts to QHBoxLayout, and
        // before rows_.insert, since it writes the slider and its step into the local row.
        addSlider(row, *line);
        if (const QString range = unitAndRange(field); !range.isEmpty())
            lineLayout->addWidget(new QLabel(range, line));

        auto* cell = new QWidget(this);
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(2);
        cellLayout->addWidget(line);
        row.problem = new QLabel(cell);
        row.problem->setObjectName(field.name + QStringLiteral(".problem"));
        row.problem->setWordWrap(true);
        row.problem->setStyleSheet(QStringLiteral("color: #c00000;"));
        row.problem->hide();
        cellLayout->addWidget(row.problem);

        auto* label = new QLabel(field.label + QStringLiteral("："), this);
        label->setBuddy(row.editor);
        form->addRow(label, cell);
        row.form = form;
        row.label = label;
        rows_.insert(field.name, row);
    }
    layout->addStretch(1);
    connect(&document_, &DesignDocument::designChanged, this, &DesignForm::refresh);
    // Fills the new editors from the design the document already holds, as designChanged will not
    // be sent for it.
    refresh();
}

QWidget* DesignForm::makeEditor(const design::DesignField& field)
{
    const QString name = field.name;
    if (field.type == design::FieldType::Choice) {
        auto* combo = new QComboBox(this);
        // The item shows the translated word but carries the table's own word as its data; that
        // word is what goes to the document and what refreshRow searches for.
        for (const QString& word : field.choices)
            combo->addItem(choiceText(word), word);
        // activated is sent only for the user's own choice, and also when the same item is picked
        // again, so choosing the present kind once more puts its preset's measures back.
        connect(combo, &QComboBox::activated, this, [this, combo, name](int index) {
            const QString word = combo->itemData(index).toString();
            if (name == QLatin1String("kind"))
                kindChosen(word);
            else
                edited(name, word);
        });
        return combo;
    }
    if (isFontList(name)) {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        // Without this, pressing Enter would add the typed text to the list as if it were an
        // installed face.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->installEventFilter(this);
        combo->installEventFilter(this);
        // A font can be typed or picked from the list, and each way has its own signal; textEdited
        // stays silent when refreshRow or listFaces sets the text.
        connect(
            combo->lineEdit(), &QLineEdit::textEdited, this, [this, name](const QString& text) { edited(name, text); });
        connect(combo, &QComboBox::textActivated, this, [this, name](const QString& text) { edited(name, text); });
        return combo;
    }
    auto* edit = new QLineEdit(this);
    edit->installEventFilter(this);
    // textEdited, not textChanged: the form's own refreshes are not edits.
    connect(edit, &QLineEdit::textEdited, this, [this, name](const QString& text) { edited(name, text); });
    return edit;
}

bool DesignForm::eventFilter(QObject* watched, QEvent* event)
{
    // The filter also sits on plain line edits and on the combo's inner line edit; the cast lets
    // only an editable combo itself list its faces.
    if (event->type() == QEvent::FocusIn)
        if (auto* combo = qobject_cast<QComboBox*>(watched); combo != nullptr && combo->isEditable())
            listFaces(*combo);
    // Ctrl+Z in a field undoes the design's last step, not the field's own
    // typing, which would bypass the history every other change goes into.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The explicit Ctrl+Shift+Z catches that key where the platform's standard Redo is a
        // different one.
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)
            || key->keyCombination() == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z)) {
            // An ignored override lets the key go on as a shortcut, and returning true keeps the
            // line edit from seeing the event and claiming the key for its own undo.
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* DesignForm::editorFor(const QString& fieldName) const
{
    // An unknown name yields a default Row, whose pointers are null, so the caller gets null.
    return rows_.value(fieldName).editor;
}

QSlider* DesignForm::sliderFor(const QString& fieldName) const
{
    return rows_.value(fieldName).slider;
}

void DesignForm::addSlider(Row& row, QWidget& line)
{
    const double step = sliderStepOf(*row.field);
    if (step <= 0)
        return;
    auto* slider = new QSlider(Qt::Horizontal, &line);
    slider->setObjectName(row.field->name + QStringLiteral(".slider"));
    // The slider counts in whole steps: a range of 0 to 1 with step 0.01 becomes 0 to 100.
    // Rounding absorbs the small error of dividing by a decimal fraction.
    slider->setRange(qRound(row.field->minimum / step), qRound(row.field->maximum / step));
    slider->setPageStep(10);
    slider->setToolTip(design::fieldDisplayName(*row.field));
    slider->setMinimumWidth(120);
    // Each position reached is a change of the field; the steps of one drag
    // merge into one, as the keystrokes of one typed value do.
    connect(
        slider, &QSlider::valueChanged, this, [this, name = row.field->name](int position) { slid(name, position); });
    // Placed in front of the editor with twice its stretch, so the slider takes the larger share
    // of the spare width.
    static_cast<QHBoxLayout*>(line.layout())->insertWidget(0, slider, 2);
    row.slider = slider;
    row.sliderStep = step;
}

void DesignForm::slid(const QString& fieldName, int position)
{
    const auto it = rows_.find(fieldName);
    if (it == rows_.end())
        return;
    // Position 37 at step 0.01 is sent as the text for 0.37, so a drag passes the same parsing and
    // checks as typing. The iterator outlives the refresh this sets off, because refreshing adds
    // no rows.
    showProblem(*it, document_.setFieldText(fieldName, design::numberText(position * it->sliderStep)));
}

// A new seed is a step of its own every time, never merged with the last
// one, so undo goes back one impression at a time.
void DesignForm::newSeed(const QString& fieldName)
{
    const design::DesignField* field = rows_.value(fieldName).field;
    if (field == nullptr)
        return;
    const QVariant current = field->get(document_.design());
    QVariant seed = current;
    // Drawn again until it differs: replaceDesign ignores an equal design, and the button would
    // then seem to do nothing.
    while (seed == current)
        seed = QVariant(double(QRandomGenerator::global()->generate()));
    design::SealDesign changed = document_.design();
    field->set(changed, seed);
    // A step from replaceDesign carries no field name, so its id is -1 and QUndoStack does not try
    // to merge it.
    document_.replaceDesign(changed, QStringLiteral("新种子"));
}

QString DesignForm::problemAt(const QString& fieldName) const
{
    const auto it = rows_.constFind(fieldName);
    return it == rows_.constEnd() ? QString() : it->problem->text();
}

void DesignForm::edited(const QString& fieldName, const QString& text)
{
    const auto it = rows_.find(fieldName);
    if (it == rows_.end())
        return;
    showProblem(*it, document_.setFieldText(fieldName, text));
}

// Choosing a kind takes its preset's measures and keeps the texts typed so far.
// A picture seal left for a kind without a preset starts a fresh design: its
// picture and size belong to it alone.
void DesignForm::kindChosen(const QString& word)
{
    const auto kind = design::kindFromWord(word);
    auto preset = kind ? design::presetForKind(*kind) : std::nullopt;
    if (!preset && kind && *kind != design::SealKind::Picture && document_.design().kind == design::SealKind::Picture) {
        preset = design::SealDesign {};
        preset->kind = *kind;
    }
    // What remains is a word that names no kind, or a kind without a preset that is not being left
    // from a picture seal; it is set as a plain field, keeping the other measures, or refused with
    // a message.
    if (!preset) {
        edited(QStringLiteral("kind"), word);
        return;
    }
    const design::SealDesign& current = document_.design();
    design::SealDesign chosen = *preset;
    // Only the text of the four rows is carried over; font, size and the rest of each row come
    // from the preset. current refers to the document's live design, so it must be read before
    // replaceDesign changes it.
    for (auto row : { &design::SealDesign::main, &design::SealDesign::under, &design::SealDesign::serial,
             &design::SealDesign::title })
        (chosen.*row).text = (current.*row).text;
    document_.replaceDesign(chosen, QStringLiteral("印章种类：") + choiceText(word));
}

void DesignForm::showProblem(Row& row, const QString& problem)
{
    // Handles both outcomes: an empty problem hides the label and takes the red background away.
    // Callers therefore pass on each result of setFieldText, success included, or an old message
    // would stay.
    row.problem->setText(problem);
    row.problem->setVisible(!problem.isEmpty());
    row.editor->setProperty("outOfRange", !problem.isEmpty());
    row.editor->setStyleSheet(problem.isEmpty() ? QString() : QStringLiteral("background-color: #ffe0e0;"));
}

void DesignForm::refresh()
{
    for (Row& row : rows_)
        refreshRow(row);
    showFieldsOfKind();
}

// Only the fields that mean something for the design's kind are shown: a
// picture seal has no rows, marks or borders to set, and its main text is
// only its name.
void DesignForm::showFieldsOfKind()
{
    const design::SealKind kind = document_.design().kind;
    QHash<QGroupBox*, bool> groupShown;
    for (Row& row : rows_) {
        const bool applies = design::fieldAppliesTo(*row.field, kind);
        row.form->setRowVisible(row.label, applies);
        // A group starts as false and turns true with its first field that applies, so a box is
        // hidden only when none of its rows is left.
        groupShown[groups_.value(groupOf(row.field->name))] |= applies;
    }
    for (auto it = groupShown.begin(); it != groupShown.end(); ++it)
        if (it.key() != nullptr)
            it.key()->setVisible(it.value());
    const bool picture = kind == design::SealKind::Picture;
    if (Row* name = rows_.contains(QStringLiteral("main.text")) ? &rows_[QStringLiteral("main.text")] : nullptr) {
        // Both wordings are set on each refresh, so leaving the picture kind, by undo too, brings
        // the table's label and the group's title back.
        name->label->setText(
            picture ? QStringLiteral("印章名称（不画出）：") : name->field->label + QStringLiteral("："));
        if (QGroupBox* box = groups_.value(QStringLiteral("main")))
            box->setTitle(picture ? QStringLiteral("名称") : groupTitle(QStringLiteral("main")));
    }
}

void DesignForm::refreshRow(Row& row)
{
    const design::DesignField& field = *row.field;
    const design::SealDesign& design = document_.design();
    const QString shown = shownValue(field, design);
    if (row.slider != nullptr) {
        // valueChanged is also sent for changes made in code. Unblocked, a typed 0.123 would move
        // the slider to position 12, and slid would write 0.12 back over it.
        const QSignalBlocker blocker(row.slider);
        row.slider->setValue(qRound(field.get(design).toDouble() / row.sliderStep));
    }
    if (auto* combo = qobject_cast<QComboBox*>(row.editor); combo != nullptr && !combo->isEditable()) {
        const QSignalBlocker blocker(combo);
        // The lookup is by the stored word, not the shown text; a word not in the list gives -1
        // and leaves nothing selected.
        combo->setCurrentIndex(combo->findData(shown));
        showProblem(row, {});
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(row.editor)) {
        const QSignalBlocker blocker(combo);
        // Setting equal text would still move the cursor, so a font name being typed is left alone
        // once the design holds it.
        if (combo->currentText() != shown) {
            combo->setEditText(shown);
            showProblem(row, {});
        }
        return;
    }
    auto* edit = qobject_cast<QLineEdit*>(row.editor);
    // A value being typed that means what the design holds ("4." for 4) is
    // left alone, so the cursor does not jump.
    const auto typed = design::parseFieldText(field, edit->text(), nullptr);
    // Text that was refused does not match the design's value, so the next change elsewhere falls
    // through to here, puts the real value back and clears the message.
    if (typed && *typed == field.get(design))
        return;
    edit->setText(shown);
    showProblem(row, {});
}

// The faces are listed when the user comes to the field, not on every
// keystroke in the row's text: sorting them asks every installed face.
void DesignForm::listFaces(QComboBox& combo)
{
    // The combo "main.font" gives "main", whose text is the field "main.text"; without such a
    // field the faces are listed for an empty text.
    const QString rowKey = groupOf(combo.objectName());
    const design::DesignField* textField = design::findDesignField(rowKey + QStringLiteral(".text"));
    const QString rowText = textField != nullptr ? textField->get(document_.design()).toString() : QString();
    // The count is needed besides the property: before the first listing the property reads as an
    // empty string, which would match a row with no text and leave the list empty.
    if (combo.count() > 0 && combo.property("facesFor").toString() == rowText)
        return;
    const QSignalBlocker blocker(&combo);
    // clear wipes the edit line and addItems may select the first face, so the typed name is kept
    // aside and put back; the blocker hides these passing states.
    const QString typed = combo.currentText();
    combo.clear();
    combo.addItems(facesForText(rowText));
    combo.setProperty("facesFor", rowText);
    combo.setEditText(typed);
}

void DesignForm::browseForFile(const QString& fieldName, bool image)
{
    const QString filter
        = image ? QStringLiteral("图片 (*.svg *.png)") : QStringLiteral("字体文件 (*.ttf *.otf *.ttc)");
    const QString current = rows_.value(fieldName).field->get(document_.design()).toString();
    const QString path = QFileDialog::getOpenFileName(
        window(), image ? QStringLiteral("选择中心图片") : QStringLiteral("选择字体文件"), current, filter);
    // Empty means the dialog was cancelled: the field and any message under it stay as they are.
    if (path.isEmpty())
        return;
    auto it = rows_.find(fieldName);
    // On success the refresh has already put the path into the editor; setText does not send
    // textEdited, so the path is not submitted a second time.
    showProblem(*it, document_.setFieldText(fieldName, path));
}

void DesignForm::chooseColour(const QString& fieldName)
{
    const QColor colour
        = QColorDialog::getColor(QColor(document_.design().color), window(), QStringLiteral("选择印色"));
    // Cancelling the dialog returns an invalid colour. A chosen one is sent as #rrggbb, the form
    // the hint beside the field shows.
    if (!colour.isValid())
        return;
    auto it = rows_.find(fieldName);
    showProblem(*it, document_.setFieldText(fieldName, colour.name()));
}

} // namespace chopmark::designer
