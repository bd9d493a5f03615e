// The text store: the whole file, up to 750 lines, read once into one block
// of 750 slots of 83 bytes. Each filled slot is a NUL-terminated line of at
// most 80 visible bytes, Johab and ASCII exactly as in the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace viewer {

inline constexpr std::int16_t LINE_SLOTS = 750;
inline constexpr std::int16_t LINE_SLOT_SIZE = 83;
// LINE_MAX itself is taken: POSIX <limits.h> defines it as a macro.
inline constexpr std::int16_t LINE_MAX_BYTES = 80;
inline constexpr std::size_t LINE_STORE_BYTES =
    static_cast<std::size_t>(LINE_SLOTS) * static_cast<std::size_t>(LINE_SLOT_SIZE);

struct TextStoreState {
    // Allocated by the viewer program before load_text; slot i at 83 * i.
    char* line_store = nullptr;
    // Slots 0 .. line_count - 1 are filled.
    std::int16_t line_count = 0;
};

// Slot i of the store.
char* line_slot(std::int16_t i);

// 0 when the file was opened (also when empty), 1 when it cannot be opened.
int load_text(const char* path);

} // namespace viewer
