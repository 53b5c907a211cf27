#pragma once

#include "seal_design.h"

#include <QStringList>

namespace chopmark::design {

// How the design differs from the standard measures of its kind, one Chinese
// line per difference (an invoice seal that is not a 40 × 30 mm oval, a
// 公章 whose star is not 14 mm); empty when it keeps them, and always for
// custom designs and the 姓名章. Lengths agree within 0.05 mm.
[[nodiscard]] QStringList checkStandardMeasures(const SealDesign& design);

} // namespace chopmark::design
