// Keys: plom-render's script tokens and the host keyboard's keystroke words.
#include <gtest/gtest.h>

#include "host/plom/key_script.h"
#include "host/plom/sdl_keys.h"

namespace host::plom {
namespace {

// The high byte is the scan code, the low byte the character. Key names ignore case ("esc",
// "PGDN"), single characters do not: "a" is 1E61h and "A" is 1E41h. The plain arrows have a low
// byte of 0 and the Grey ones E0h. A lone "0" is the digit key, while a 0x prefix gives the word
// itself.
TEST(KeyScript, TokensGiveTheEnhancedKeyboardsWords) {
    const std::vector<std::pair<const char*, std::uint16_t>> cases = {
        {"Esc", 0x011B},      {"Enter", 0x1C0D},    {"Up", 0x4800},       {"Down", 0x5000},
        {"PgUp", 0x4900},     {"PgDn", 0x5100},     {"CtrlPgUp", 0x8400}, {"CtrlPgDn", 0x7600},
        {"F5", 0x3F00},       {"F6", 0x4000},       {"AltS", 0x1F00},     {"GreyUp", 0x48E0},
        {"GreyDown", 0x50E0}, {"GreyPgUp", 0x49E0}, {"GreyPgDn", 0x51E0}, {"esc", 0x011B},
        {"PGDN", 0x5100},     {"a", 0x1E61},        {"A", 0x1E41},        {"@", 0x0340},
        {"*", 0x092A},        {"~", 0x297E},        {"0", 0x0B30},        {"0x1234", 0x1234},
        {"0xE0", 0x00E0},     {"0XabCD", 0xABCD},
    };
    for (const auto& [token, word] : cases) {
        SCOPED_TRACE(token);
        const auto k = keystroke_for_token(token);
        // Stops the test here, since reading an empty optional below would be undefined.
        ASSERT_TRUE(k.has_value());
        EXPECT_EQ(*k, word);
    }
    // Near misses: a prefix without digits, five digits where a word holds four, a valid name with
    // something after it, and single characters that no key gives.
    for (const char* bad : {"Dwn", "0x", "0x12345", "0xG1", "\x7f", "\xEA", "Up2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(keystroke_for_token(bad).has_value());
    }
}

TEST(KeyScript, BurstsAndScreenshots) {
    // Spaces, tabs and line ends separate steps; commas join keystrokes into one step. Five steps
    // come out, two of them screenshots.
    const auto parsed = parse_key_script("  Down,Down,Down @a.png\n\tF5 @dir/b.png x,0x4800 ");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const std::vector<ScriptStep>& steps = parsed.value();
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].keystrokes, (std::vector<std::uint16_t>{0x5000, 0x5000, 0x5000}));
    EXPECT_EQ(steps[1].kind, ScriptStep::Kind::screenshot);
    EXPECT_EQ(steps[1].path, "a.png");
    EXPECT_EQ(steps[2].keystrokes, (std::vector<std::uint16_t>{0x3F00}));
    EXPECT_EQ(steps[3].path, "dir/b.png");
    EXPECT_EQ(steps[4].keystrokes, (std::vector<std::uint16_t>{0x2D78, 0x4800}));
    // An empty script is a success with no steps, not an error.
    EXPECT_TRUE(parse_key_script("").value().empty());
}

// A wrong key name is quoted alone, but a malformed burst is quoted whole, because an empty key
// has no text of its own to show.
TEST(KeyScript, ErrorsNameTheToken) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Down Dwn", "unknown key name 'Dwn'"},
        {"Down,,Up", "empty key in burst 'Down,,Up'"},
        {"Down,", "empty key in burst 'Down,'"},
        {"Down,@a.png", "a screenshot cannot be part of a burst: 'Down,@a.png'"},
        {"@a.png,Down", "a screenshot cannot be part of a burst: '@a.png,Down'"},
    };
    for (const auto& [script, message] : cases) {
        const auto parsed = parse_key_script(script);
        EXPECT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), message);
    }
}

// A `word` of 0 stands for a key that gives no keystroke.
struct SdlCase {
    SDL_Scancode key;
    Uint16 mod;
    std::uint16_t word;
};

// Shift and NumLock cancel out on the keypad, as Shift and CapsLock do on letters: KP_8 gives the
// digit with NumLock alone and the cursor key with both. Alt wins over Shift and leaves the
// character 0. Ctrl keeps the letter's low five bits, so S (53h) becomes 13h.
TEST(HostKeyboard, KeysGiveScanCodeAndCharacterAsAnEnhancedKeyboard) {
    const std::vector<SdlCase> cases = {
        {SDL_SCANCODE_UP, KMOD_NONE, 0x48E0},         // grey cursor block: E0h
        {SDL_SCANCODE_DOWN, KMOD_NUM, 0x50E0},        // NumLock does not touch it
        {SDL_SCANCODE_PAGEUP, KMOD_LCTRL, 0x84E0},
        {SDL_SCANCODE_PAGEDOWN, KMOD_RCTRL, 0x76E0},
        {SDL_SCANCODE_PAGEDOWN, KMOD_LSHIFT, 0x51E0},
        {SDL_SCANCODE_KP_8, KMOD_NONE, 0x4800},       // keypad, NumLock off
        {SDL_SCANCODE_KP_8, KMOD_NUM, 0x4838},        // NumLock on: the digit
        {SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, 0x4800},
        {SDL_SCANCODE_KP_2, KMOD_LSHIFT, 0x5032},
        {SDL_SCANCODE_KP_9, KMOD_LCTRL, 0x8400},
        {SDL_SCANCODE_KP_3, KMOD_LCTRL, 0x7600},
        {SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0xE00D},
        {SDL_SCANCODE_KP_DIVIDE, KMOD_NONE, 0xE02F},
        {SDL_SCANCODE_KP_MINUS, KMOD_NUM, 0x4A2D},
        {SDL_SCANCODE_F5, KMOD_NONE, 0x3F00},
        {SDL_SCANCODE_F6, KMOD_NONE, 0x4000},
        {SDL_SCANCODE_F6, KMOD_LSHIFT, 0x5900},
        {SDL_SCANCODE_F12, KMOD_NONE, 0x8600},
        {SDL_SCANCODE_S, KMOD_LALT, 0x1F00},
        {SDL_SCANCODE_S, KMOD_RALT | KMOD_LSHIFT, 0x1F00},
        {SDL_SCANCODE_S, KMOD_NONE, 0x1F73},
        {SDL_SCANCODE_S, KMOD_LSHIFT, 0x1F53},
        {SDL_SCANCODE_S, KMOD_CAPS, 0x1F53},
        {SDL_SCANCODE_S, KMOD_CAPS | KMOD_RSHIFT, 0x1F73},
        {SDL_SCANCODE_1, KMOD_CAPS, 0x0231}, // CapsLock leaves digits alone
        {SDL_SCANCODE_S, KMOD_LCTRL, 0x1F13},
        {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x011B},
        {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C0D},
        {SDL_SCANCODE_2, KMOD_LSHIFT, 0x0340},
        {SDL_SCANCODE_SPACE, KMOD_NONE, 0x3920},
        {SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x0F00},
        {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0},        // modifiers alone give nothing
        {SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NONE, 0},
        {SDL_SCANCODE_1, KMOD_LCTRL, 0},              // Ctrl+1 gives no keystroke
    };
    for (const auto& c : cases) {
        // Names the key and the modifier mask, since the two words compared would not tell which
        // row failed.
        SCOPED_TRACE(testing::Message() << SDL_GetScancodeName(c.key) << " mod " << c.mod);
        EXPECT_EQ(bios_keystroke(c.key, c.mod), c.word);
    }
}

// The low byte has right Shift 01h, left Shift 02h, Ctrl 04h, Alt 08h, NumLock 20h and CapsLock
// 40h; the high byte tells the sides of Ctrl and Alt apart. Right Alt with CapsLock is therefore
// 0800h + 08h + 40h = 0848h.
TEST(HostKeyboard, ShiftStatus) {
    EXPECT_EQ(bios_shift_status(KMOD_NONE), 0x0000);
    EXPECT_EQ(bios_shift_status(KMOD_LSHIFT), 0x0002);
    EXPECT_EQ(bios_shift_status(KMOD_RSHIFT | KMOD_NUM), 0x0021);
    EXPECT_EQ(bios_shift_status(KMOD_LCTRL), 0x0104);
    EXPECT_EQ(bios_shift_status(KMOD_RALT | KMOD_CAPS), 0x0848);
}

} // namespace
} // namespace host::plom
