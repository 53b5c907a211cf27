#pragma once

#include "seal_design.h"

#include <cstdint>

namespace chopmark::design {

// A seed that depends only on the design's texts (title, main, under, serial),
// the same on every machine and in every run: each seal of a batch gets its
// own impression, and drawing the same seal again gives the same one.
[[nodiscard]] std::uint32_t seedFromTexts(const SealDesign& design);

// The impression of a seal that has been in use for a while, as the command
// line's --aged and the designer's button give it: wear, uneven ink and rough
// edges at half their range, the seed from the texts, and a turn of at most
// 3° either way that the seed chooses, to a tenth of a degree.
[[nodiscard]] Impression agedImpression(const SealDesign& design);

} // namespace chopmark::design
