// Code classes and Hangul composition: which kind of character a byte pair
// is, and the 8x4x4 choice of component sets that builds a syllable.
#include "hangul/compose.h"

#include <array>
#include <cstring>

#include "hangul/display.h"
#include "hangul/hangul_image.h"

namespace hangul {

namespace {

// Marks a field value that no Johab code uses.
constexpr std::uint8_t NO_GLYPH = 0xFF;
constexpr std::uint8_t X = NO_GLYPH;

struct FieldGlyphs {
    std::uint8_t initial, medial, final_;
};

// Glyph number of each 5-bit field value (0 = fill, the absent component).
constexpr std::array<FieldGlyphs, 32> FIELD_GLYPHS{{
    // initial      medial       final         value
    {X, X, X},   //  —           —            —       0
    {0, X, 0},   //  fill        —            fill    1
    {1, 0, 1},   //  ㄱ          fill         ㄱ      2
    {2, 1, 2},   //  ㄲ          ㅏ           ㄲ      3
    {3, 2, 3},   //  ㄴ          ㅐ           ㄳ      4
    {4, 3, 4},   //  ㄷ          ㅑ           ㄴ      5
    {5, 4, 5},   //  ㄸ          ㅒ           ㄵ      6
    {6, 5, 6},   //  ㄹ          ㅓ           ㄶ      7
    {7, X, 7},   //  ㅁ          —            ㄷ      8
    {8, X, 8},   //  ㅂ          —            ㄹ      9
    {9, 6, 9},   //  ㅃ          ㅔ           ㄺ     10
    {10, 7, 10}, //  ㅅ          ㅕ           ㄻ     11
    {11, 8, 11}, //  ㅆ          ㅖ           ㄼ     12
    {12, 9, 12}, //  ㅇ          ㅗ           ㄽ     13
    {13, 10, 13}, // ㅈ          ㅘ           ㄾ     14
    {14, 11, 14}, // ㅉ          ㅙ           ㄿ     15
    {15, X, 15}, //  ㅊ          —            ㅀ     16
    {16, X, 16}, //  ㅋ          —            ㅁ     17
    {17, 12, X}, //  ㅌ          ㅚ           —      18
    {18, 13, 17}, // ㅍ          ㅛ           ㅂ     19
    {19, 14, 18}, // ㅎ          ㅜ           ㅄ     20
    {X, 15, 19}, //  —           ㅝ           ㅅ     21
    {X, 16, 20}, //  —           ㅞ           ㅆ     22
    {X, 17, 21}, //  —           ㅟ           ㅇ     23
    {X, X, 22},  //  —           —            ㅈ     24
    {X, X, 23},  //  —           —            ㅊ     25
    {X, 18, 24}, //  —           ㅠ           ㅋ     26
    {X, 19, 25}, //  —           ㅡ           ㅌ     27
    {X, 20, 26}, //  —           ㅢ           ㅍ     28
    {X, 21, 27}, //  —           ㅣ           ㅎ     29
    {X, X, X},   //  —           —            —      30
    {X, X, X},   //  —           —            —      31
}};
static_assert(FIELD_GLYPHS.size() == 32);

using FieldTable = std::array<std::uint8_t, 32>;

// The validity tables keep the NO_GLYPH mark, the index tables turn it into
// 0 so that an invalid value composes as an absent component.
constexpr FieldTable field_table(std::uint8_t FieldGlyphs::*field, bool mark_invalid) {
    FieldTable t{};
    for (std::size_t v = 0; v < t.size(); ++v) {
        std::uint8_t g = FIELD_GLYPHS[v].*field;
        t[v] = (g == NO_GLYPH && !mark_invalid) ? 0 : g;
    }
    return t;
}

constexpr FieldTable INITIAL_VALID = field_table(&FieldGlyphs::initial, true);
constexpr FieldTable MEDIAL_VALID = field_table(&FieldGlyphs::medial, true);
constexpr FieldTable FINAL_VALID = field_table(&FieldGlyphs::final_, true);
constexpr FieldTable INITIAL_INDEX = field_table(&FieldGlyphs::initial, false);
constexpr FieldTable MEDIAL_INDEX = field_table(&FieldGlyphs::medial, false);
constexpr FieldTable FINAL_INDEX = field_table(&FieldGlyphs::final_, false);

struct SetChoice {
    std::uint8_t initial_open, initial_closed, final_;
};

// Component sets by medial glyph number: the initial set without and with a
// final consonant, and the final set.
constexpr std::array<SetChoice, 22> SET_CHOICES{{
    // open closed final    medial
    {0, 5, 0}, //  0  fill
    {0, 5, 0}, //  1  ㅏ
    {0, 5, 2}, //  2  ㅐ
    {0, 5, 0}, //  3  ㅑ
    {0, 5, 2}, //  4  ㅒ
    {0, 5, 1}, //  5  ㅓ
    {0, 5, 2}, //  6  ㅔ
    {0, 5, 1}, //  7  ㅕ
    {0, 5, 2}, //  8  ㅖ
    {1, 6, 3}, //  9  ㅗ
    {3, 7, 0}, // 10  ㅘ
    {3, 7, 2}, // 11  ㅙ
    {3, 7, 1}, // 12  ㅚ
    {1, 6, 3}, // 13  ㅛ
    {2, 6, 3}, // 14  ㅜ
    {4, 7, 1}, // 15  ㅝ
    {4, 7, 2}, // 16  ㅞ
    {4, 7, 1}, // 17  ㅟ
    {2, 6, 3}, // 18  ㅠ
    {1, 6, 3}, // 19  ㅡ
    {3, 7, 1}, // 20  ㅢ
    {0, 5, 1}, // 21  ㅣ
}};
static_assert(SET_CHOICES.size() == 22);

constexpr std::array<std::uint8_t, 22> set_table(std::uint8_t SetChoice::*field) {
    std::array<std::uint8_t, 22> t{};
    for (std::size_t m = 0; m < t.size(); ++m) t[m] = SET_CHOICES[m].*field;
    return t;
}

constexpr auto INITIAL_SET_OPEN = set_table(&SetChoice::initial_open);
constexpr auto INITIAL_SET_CLOSED = set_table(&SetChoice::initial_closed);
constexpr auto FINAL_SET = set_table(&SetChoice::final_);

// Bytes of one component glyph and of one set in each HAN.FNT group.
constexpr std::uint16_t GLYPH_BYTES = 32;
constexpr std::uint16_t INITIAL_SET_BYTES = 20 * GLYPH_BYTES;
constexpr std::uint16_t MEDIAL_SET_BYTES = 22 * GLYPH_BYTES;
constexpr std::uint16_t FINAL_SET_BYTES = 28 * GLYPH_BYTES;

constexpr std::uint8_t initial_field(std::uint16_t code) { return (code >> 10) & 0x1F; }
constexpr std::uint8_t medial_field(std::uint16_t code) { return (code >> 5) & 0x1F; }
constexpr std::uint8_t final_field(std::uint16_t code) { return code & 0x1F; }

std::uint16_t load_word(const std::uint8_t* p) {
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}
void store_word(std::uint8_t* p, std::uint16_t w) { std::memcpy(p, &w, 2); }

// One word at a time, upwards, so overlapping buffers behave as the loop says.
template <typename Op> void word_walk(void* dst, const void* src, std::uint16_t n, Op op) {
    auto* d = static_cast<std::uint8_t*>(dst);
    const auto* s = static_cast<const std::uint8_t*>(src);
    for (std::uint16_t k = 0; k < n; ++k, d += 2, s += 2)
        store_word(d, op(load_word(d), load_word(s)));
}

} // namespace

int is_hangul_code(std::uint16_t code) {
    if (!(code & 0x8000)) return 0;
    return INITIAL_VALID[initial_field(code)] != NO_GLYPH &&
           MEDIAL_VALID[medial_field(code)] != NO_GLYPH &&
           FINAL_VALID[final_field(code)] != NO_GLYPH;
}

int is_symbol_code(std::uint16_t code) {
    std::uint8_t high = code >> 8, low = code & 0xFF;
    if (high >= 0xD9 && high <= 0xDE) return low >= 0x31 && low <= 0xFE;
    if (high == 0xD4) return low >= 0x81 && low <= 0xFE;
    return 0;
}

int is_hanja_code(std::uint16_t code) {
    std::uint8_t high = code >> 8, low = code & 0xFF;
    return high >= 0xE0 && high <= 0xF9 && low >= 0x31 && low <= 0xFE;
}

int byte_class_at(const char* text, std::int16_t position) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int cls = BYTE_SINGLE;
    int i = 0;
    do {
        if (cls == BYTE_LEAD)
            cls = BYTE_TRAIL;
        else
            cls = bytes[i] >= 0x80 ? BYTE_LEAD : BYTE_SINGLE;
    } while (bytes[i] != 0 && ++i <= position); // nothing past the terminator is read
    return cls;
}

void compose_ascii(std::uint16_t code) {
    word_copy(display.glyph_cell, display.eng_font + (code & 0xFF) * 16, 8);
}

void compose_hangul(std::uint16_t code) {
    std::uint8_t i = INITIAL_INDEX[initial_field(code)];
    std::uint8_t m = MEDIAL_INDEX[medial_field(code)];
    std::uint8_t f = FINAL_INDEX[final_field(code)];

    std::uint8_t initial_set = f ? INITIAL_SET_CLOSED[m] : INITIAL_SET_OPEN[m];
    // ㄱ and ㅋ have their own vowel shapes (the vowel sits closer to them).
    std::uint8_t medial_set = (i == 1 || i == 16) ? 0 : 1;
    if (f) medial_set += 2;
    std::uint8_t final_set = FINAL_SET[m];

    if (i)
        word_copy(display.glyph_cell,
                  display.han_initial_font + initial_set * INITIAL_SET_BYTES + i * GLYPH_BYTES, 16);
    else
        word_fill(display.glyph_cell, 0, 16);
    if (m)
        word_or(display.glyph_cell,
                display.han_medial_font + medial_set * MEDIAL_SET_BYTES + m * GLYPH_BYTES, 16);
    if (f)
        word_or(display.glyph_cell,
                display.han_final_font + final_set * FINAL_SET_BYTES + f * GLYPH_BYTES, 16);
}

void extract_half(int side) {
    int s = side ? 1 : 0;
    // In place: byte 2r + s is never below r, so no source byte is lost.
    for (int r = 0; r < 16; ++r) display.glyph_cell[r] = display.glyph_cell[2 * r + s];
}

void word_copy(void* dst, const void* src, std::uint16_t n) {
    word_walk(dst, src, n, [](std::uint16_t, std::uint16_t s) { return s; });
}
void word_and(void* dst, const void* src, std::uint16_t n) {
    word_walk(dst, src, n, [](std::uint16_t d, std::uint16_t s) -> std::uint16_t { return d & s; });
}
void word_or(void* dst, const void* src, std::uint16_t n) {
    word_walk(dst, src, n, [](std::uint16_t d, std::uint16_t s) -> std::uint16_t { return d | s; });
}
void word_xor(void* dst, const void* src, std::uint16_t n) {
    word_walk(dst, src, n, [](std::uint16_t d, std::uint16_t s) -> std::uint16_t { return d ^ s; });
}
void word_not_copy(void* dst, const void* src, std::uint16_t n) {
    word_walk(dst, src, n, [](std::uint16_t, std::uint16_t s) -> std::uint16_t { return ~s; });
}
void word_fill(void* dst, std::uint16_t value, std::uint16_t n) {
    // Stored as the machine stores a word: low byte first.
    auto* d = static_cast<std::uint8_t*>(dst);
    for (std::uint16_t k = 0; k < n; ++k, d += 2) {
        d[0] = static_cast<std::uint8_t>(value & 0xFF);
        d[1] = static_cast<std::uint8_t>(value >> 8);
    }
}

} // namespace hangul
