// The Hangul library's image: every record it keeps between calls (the
// display's buffers and hooks, the drawing mode, the keyboard, the symbol
// fonts, the attributes), gathered in one value. A fresh HangulImage is the
// library as the loader leaves it.
#pragma once

#include "hangul/attributes.h"
#include "hangul/display.h"
#include "hangul/keyboard.h"
#include "hangul/planar.h"
#include "hangul/symbols.h"

namespace hangul {

struct HangulImage {
    DisplayState display;
    DrawingState drawing;
    KeyboardState keyboard;
    SymbolState symbols;
    AttributeState attributes;
};

extern HangulImage hangul_image;

// The modules' names for their records; they resolve at compile time, so a
// record is reached as directly as a variable of its own.
inline constexpr DisplayState& display = hangul_image.display;
inline constexpr DrawingState& drawing = hangul_image.drawing;
inline constexpr KeyboardState& keyboard = hangul_image.keyboard;
inline constexpr SymbolState& symbols = hangul_image.symbols;
inline constexpr AttributeState& attributes = hangul_image.attributes;

} // namespace hangul
