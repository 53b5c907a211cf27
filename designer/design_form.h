#pragma once

#include "design_fields.h"

#include <QHash>
#include <QString>
#include <QWidget>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QSlider;

namespace chopmark::designer {

class DesignDocument;

// The design as a form, made from the model's field table: one row per
// field with its label, an editor for its type, its unit and range, and a
// line for what is wrong with a typed value. A field added to the table
// appears here with no new layout code. The form edits the document only
// through setFieldText and replaceDesign, so every change can be undone.
class DesignForm : public QWidget {
    Q_OBJECT
public:
    explicit DesignForm(DesignDocument& document, QWidget* parent = nullptr);

    // The editor of a field (a QLineEdit or a QComboBox), for tests and focus.
    [[nodiscard]] QWidget* editorFor(const QString& fieldName) const;
    // Why the value typed into a field was refused; empty when it was taken.
    [[nodiscard]] QString problemAt(const QString& fieldName) const;
    // The slider beside a field's number, for amounts and angles; null for
    // fields that have none.
    [[nodiscard]] QSlider* sliderFor(const QString& fieldName) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        const design::DesignField* field = nullptr;
        QFormLayout* form = nullptr;
        QLabel* label = nullptr;
        QWidget* editor = nullptr;
        QLabel* problem = nullptr;
        QSlider* slider = nullptr;
        double sliderStep = 0; // the field's value of one step of the slider
    };

    QWidget* makeEditor(const design::DesignField& field);
    void edited(const QString& fieldName, const QString& text);
    void kindChosen(const QString& word);
    void showProblem(Row& row, const QString& problem);
    void refresh();
    void showFieldsOfKind();
    void refreshRow(Row& row);
    void listFaces(QComboBox& combo);
    void browseForFile(const QString& fieldName, bool image);
    void chooseColour(const QString& fieldName);
    void addSlider(Row& row, QWidget& line);
    void slid(const QString& fieldName, int position);
    void newSeed(const QString& fieldName);

    DesignDocument& document_;
    QHash<QString, Row> rows_;
    QHash<QString, QGroupBox*> groups_;
};

} // namespace chopmark::designer
