// The HAN.FNT sheet: a picture to check the fit at a glance. Each common
// syllable and each lone letter appears as PLOM composes it, beside the
// .hex font's own glyph; the ones that fail (blurred-confusable, stray dots,
// far off, or a lone letter that fails) sit on a red ground, the syllables
// with strokes doubled or run together (and nothing worse) on an orange one.
#pragma once

#include "host/common/png_writer.h"
#include "tools/fontbuild/han_font.h"
#include "tools/fontbuild/han_legibility.h"

namespace fontbuild {

// Entries a row, and how many screen pixels a glyph pixel takes.
inline constexpr int SHEET_COLUMNS = 40;
inline constexpr int SHEET_SCALE = 2;

host::RgbImage han_sheet(const HanFont& font, const HanTargets& targets,
                         const Legibility& legibility);

} // namespace fontbuild
