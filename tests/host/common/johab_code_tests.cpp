#include <gtest/gtest.h>

#include <cstdint>

#include "hangul/compose.h"
#include "host/common/johab_code.h"

namespace host::johab {
namespace {

// The viewer's own field tables (hangul/compose.cpp) and the shared ones
// say the same of every code, so that the hosts' encoding checks count the
// syllables the viewer draws.
TEST(JohabCode, HangulCodesAreTheViewers) {
    int hangul = 0;
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto c = static_cast<std::uint16_t>(code);
        ASSERT_EQ(is_hangul(c), hangul::is_hangul_code(c) == 1) << std::hex << code;
        hangul += is_hangul(c) && !is_fill(c);
    }
    // 20 initials, 22 medials and 28 finals, fills included, less the code of three fills.
    EXPECT_EQ(hangul, 20 * 22 * 28 - 1);
    EXPECT_TRUE(is_fill(0x8441));
    EXPECT_TRUE(is_hangul(0x8861)); // 가
    EXPECT_EQ(initial_field(0x8861), 2u);
    EXPECT_EQ(medial_field(0x8861), 3u);
    EXPECT_EQ(final_field(0x8861), 1u);
}

} // namespace
} // namespace host::johab
