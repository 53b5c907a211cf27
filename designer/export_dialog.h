#pragma once

#include "design_output.h"

#include <QDialog>
#include <QSizeF>

class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace chopmark::designer {

// Asks how to export: PNG, SVG or PDF, and for PNG the printed width in mm
// (the height follows) and the dpi. It starts at true size and 300 dpi.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    ExportDialog(const QSizeF& trueSizeMm, QWidget* parent = nullptr);

    [[nodiscard]] ExportSettings settings() const;

private:
    void updateFields();

    QSizeF trueSize_;
    QComboBox* format_;
    QDoubleSpinBox* width_;
    QDoubleSpinBox* dpi_;
    QLabel* pixels_;
};

} // namespace chopmark::designer
