// The text store: line ends, cut lines, the 750-line limit, through DOS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/viewer/viewer_fixture.h"
#include "viewer/text_store.h"

namespace viewer_test {
namespace {

class TextStoreTest : public ViewerFixture {
protected:
  TextStoreTest() { viewer::text_store.line_store = store.data(); }

  // load_text of a file holding bytes; the visible lines afterwards.
  std::vector<std::string> load(const std::string& bytes) {
      write_bytes(current_dir / "T.TXT", bytes);
      EXPECT_EQ(viewer::load_text("C:\\WORK\\T.TXT"), 0);
      std::vector<std::string> lines;
      for (std::int16_t i = 0; i < viewer::text_store.line_count; ++i)
          lines.emplace_back(viewer::line_slot(i));
      return lines;
    }

    std::vector<char> store = std::vector<char>(viewer::LINE_STORE_BYTES, '#');
};

std::string bytes_of(int n, char first = 'a') {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
    return s;
}

struct LineCase {
    const char* what;
    std::string file;
    std::vector<std::string> lines;
};

TEST_F(TextStoreTest, LineEndsAndCutLines) {
    const std::string b80 = bytes_of(80), b81 = bytes_of(81), b82 = bytes_of(82),
                      b83 = bytes_of(83);
    const std::vector<LineCase> cases = {
        {"empty file", "", {}},
        {"last line without LF", "one\ntwo", {"one", "two"}},
        {"80 bytes, CR LF", b80 + "\r\n" + "next\r\n", {b80, "next"}},
        {"81 bytes, CR LF: the LF is a further, empty line", b81 + "\r\nnext\n",
         {b80, "", "next"}},
        {"81 bytes, LF alone: one slot", b81 + "\nnext\n", {b80, "next"}},
        {"82 bytes, CR LF: CR LF is a further, empty line", b82 + "\r\nnext\n",
         {b80, "", "next"}},
        {"83 bytes, CR LF: the 83rd byte alone", b83 + "\r\nnext\n", {b80, "e", "next"}},
        {"200 bytes: pieces of 82", bytes_of(200) + "\n",
         {bytes_of(80), bytes_of(164).substr(82, 80), bytes_of(200).substr(164, 36)}},
        {"CR in the middle hides the rest", "ab\rcd\nef\n", {"ab", "ef"}},
        {"CR alone never ends a line", "ab\rcd\ref\r", {"ab"}},
        {"0 byte ends the visible part", std::string("ab\0cd\nef", 8), {"ab", "ef"}},
        {"1Ah is data", "a\x1A" "b\n", {"a\x1A" "b"}},
        {"empty lines", "\n\r\n\n", {"", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.file), c.lines);
    }
}

TEST_F(TextStoreTest, Byte80OfEveryFilledSlotIsZero) {
    load(bytes_of(82) + bytes_of(82, 'A'));
    ASSERT_EQ(viewer::text_store.line_count, 2);
    EXPECT_EQ(viewer::line_slot(0)[80], 0);
    EXPECT_EQ(viewer::line_slot(1)[80], 0);
    // The slots lie 83 bytes apart, the bytes after a slot's terminator untouched.
    EXPECT_EQ(viewer::line_slot(1) - viewer::line_slot(0), 83);
    EXPECT_EQ(store[2 * 83], '#');
}

TEST_F(TextStoreTest, ReadsAtMost750Lines) {
    for (int n : {749, 750, 751, 900}) {
        SCOPED_TRACE(n);
        std::string file;
        for (int i = 0; i < n; ++i) file += "line " + std::to_string(i) + "\r\n";
        const auto lines = load(file);
        ASSERT_EQ(static_cast<int>(lines.size()), std::min(n, 750));
        EXPECT_EQ(lines.back(), "line " + std::to_string(std::min(n, 750) - 1));
    }
}

TEST_F(TextStoreTest, MissingFileIsResultOneWithNoLines) {
    load("a\nb\n");
    EXPECT_EQ(viewer::load_text("C:\\WORK\\NONE.TXT"), 1);
    EXPECT_EQ(viewer::text_store.line_count, 0);
    EXPECT_EQ(machine.dos().open_file_count(), 0u);
}

TEST_F(TextStoreTest, ClosesTheFile) {
    load(bytes_of(2000));
    EXPECT_EQ(machine.dos().open_file_count(), 0u);
}

} // namespace
} // namespace viewer_test
