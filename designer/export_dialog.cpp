/*
 * Asks for the format, width and resolution of a seal export and previews the resulting size; it
 * writes no file itself. Each change of a field runs updateFields, which enables the inputs that
 * matter for the format and rewrites the preview. The caller reads the choice through settings().
 */
#include "export_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace chopmark::designer {

ExportDialog::ExportDialog(const QSizeF& trueSizeMm, QWidget* parent)
    : QDialog(parent)
    , trueSize_(trueSizeMm)
    , format_(new QComboBox(this))
    , width_(new QDoubleSpinBox(this))
    , dpi_(new QDoubleSpinBox(this))
    , pixels_(new QLabel(this))
{
    setWindowTitle(QStringLiteral("导出图章"));
    // The format travels as item data, so the entries can be reordered or reworded without
    // touching the code that reads them.
    format_->addItem(QStringLiteral("PNG 图片"), static_cast<int>(render::SealFileFormat::Png));
    format_->addItem(QStringLiteral("SVG 矢量图（实际尺寸）"), static_cast<int>(render::SealFileFormat::Svg));
    format_->addItem(QStringLiteral("PDF 文档（实际尺寸）"), static_cast<int>(render::SealFileFormat::Pdf));
    // Range and decimals come before the value, because the spin box clamps and rounds what it is
    // given: under its default maximum of 99.99 a 120 mm seal would be cut short.
    width_->setRange(1, 1000);
    width_->setDecimals(1);
    width_->setSuffix(QStringLiteral(" mm"));
    width_->setValue(trueSizeMm.width());
    dpi_->setRange(kMinExportDpi, kMaxExportDpi);
    dpi_->setDecimals(0);
    dpi_->setSuffix(QStringLiteral(" dpi"));
    dpi_->setValue(render::kPrintDpi);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("导出…"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("格式(&F)："), format_);
    layout->addRow(QStringLiteral("宽度(&W)："), width_);
    layout->addRow(QStringLiteral("分辨率(&R)："), dpi_);
    layout->addRow(QString(), pixels_);
    layout->addRow(buttons);

    // Connected only after the fields are filled, so the setup does not trigger updates; the
    // direct call below writes the first preview.
    connect(format_, &QComboBox::currentIndexChanged, this, &ExportDialog::updateFields);
    connect(width_, &QDoubleSpinBox::valueChanged, this, &ExportDialog::updateFields);
    connect(dpi_, &QDoubleSpinBox::valueChanged, this, &ExportDialog::updateFields);
    updateFields();
}

ExportSettings ExportDialog::settings() const
{
    ExportSettings settings;
    settings.format = static_cast<render::SealFileFormat>(format_->currentData().toInt());
    settings.dpi = dpi_->value();
    // The spin box rounds to a tenth: a width left alone is the true one.
    settings.widthMm = std::abs(width_->value() - trueSize_.width()) < 0.05 ? 0 : width_->value();
    return settings;
}

void ExportDialog::updateFields()
{
    const bool png = format_->currentData().toInt() == static_cast<int>(render::SealFileFormat::Png);
    width_->setEnabled(png);
    dpi_->setEnabled(png);
    // SVG and PDF are previewed at the true width, whatever the disabled box still holds.
    const double width = png ? width_->value() : trueSize_.width();
    // Height follows the seal's proportions, so the true width must not be zero.
    const double height = width * trueSize_.height() / trueSize_.width();
    QString text = QStringLiteral("%1 × %2 mm").arg(width, 0, 'f', 1).arg(height, 0, 'f', 1);
    if (png) {
        // A started pixel counts as a whole one: 42 mm at 600 dpi is 992.13, shown as 993.
        const double dotsPerMm = dpi_->value() / 25.4;
        text += QStringLiteral("，%1 × %2 像素")
                    .arg(static_cast<long long>(std::ceil(width * dotsPerMm)))
                    .arg(static_cast<long long>(std::ceil(height * dotsPerMm)));
    }
    pixels_->setText(text);
}

} // namespace chopmark::designer
