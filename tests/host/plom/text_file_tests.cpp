// Korean texts in any encoding, as plom-render shows them: UTF-8 and EUC-KR
// converted (iconv makes the fixtures from the Johab sample), the notes on
// standard error, lines past the viewer's 750, Hangul file names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/common/png_writer.h"
#include "host/plom/render.h"
#include "host/plom/text_file.h"
#include "tests/support/main_call.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace host::plom {
namespace {

namespace fs = std::filesystem;

const fs::path SAMPLE = fs::path(PT_SOURCE_DIR) / "samples" / "yetnorae.txt";

std::string random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

struct Rendered {
    int status = 0;
    std::string out, err;
};

class TextFileTest : public ::testing::Test {
  protected:
    TextFileTest() {
        fs::create_directories(prog);
        scratch.write("prog/ENG.FNT", random_bytes(4096, 1));
        scratch.write("prog/HAN.FNT", random_bytes(11520, 2));
        scratch.write("prog/SPECIAL.FNT", random_bytes(39744, 3));
        scratch.write("prog/HANJA.FNT", random_bytes(200000, 4));
    }

    Rendered render(std::vector<std::string> args) {
        args.insert(args.begin(), {"--program-dir", prog.string()});
        const testsupport::MainExit e = testsupport::call_main(
            "plom-render", std::move(args),
            [](int argc, char** argv, std::FILE* out, std::FILE* err) {
                return render_main(argc, argv, out, err, false);
            });
        Rendered r;
        r.status = e.code;
        r.out = e.out;
        r.err = e.err;
        return r;
    }

    // The sample through iconv into dir/NAME.
    fs::path iconv_sample(const char* to, const fs::path& path) {
        const testsupport::ChildExit e =
            testsupport::run_child({.argv = {"iconv", "-f", "JOHAB", "-t", to, SAMPLE.string()}});
        EXPECT_EQ(e.code, 0) << e.err;
        fs::create_directories(path.parent_path());
        scratch.write(path, e.out);
        return path;
    }

    // Every page of a text as the viewer shows it.
    std::vector<std::vector<std::uint8_t>> pages(const fs::path& text, const char* tag,
                                                 std::vector<std::string> extra = {}) {
        const std::string prefix = (dir / tag).string();
        extra.insert(extra.end(), {"--pages", prefix, text.string()});
        const Rendered r = render(extra);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::vector<std::uint8_t>> shots;
        for (int i = 1;; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "-%03d.png", i);
            const auto image = read_png(prefix + name);
            if (!image) break;
            shots.push_back(image->rgb);
        }
        return shots;
    }

    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    const fs::path prog = dir / "prog";
};

TEST_F(TextFileTest, Utf8AndEucKrShowAsTheirJohab) {
    fs::create_directories(dir / "johab");
    fs::copy_file(SAMPLE, dir / "johab" / "poem.txt");
    const auto johab = pages(dir / "johab" / "poem.txt", "johab");
    ASSERT_GE(johab.size(), 5u);

    // The same name in each folder, so the name box matches too.
    const fs::path utf8 = iconv_sample("UTF-8", dir / "utf8" / "poem.txt");
    const fs::path euc_kr = iconv_sample("EUC-KR", dir / "euc-kr" / "poem.txt");
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {utf8, "UTF-8"},
        {euc_kr, "EUC-KR"},
    };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(name);
        const Rendered r = render({"--keys", std::string("@") + (dir / "first.png").string(), path.string()});
        EXPECT_EQ(r.err,
                  "plom-render: " + path.string() + ": " + name + ", shown converted to Johab\n");
        EXPECT_EQ(pages(path, name.c_str()), johab);
    }
    // Told, not guessed; and Johab told stays as it is even if it looks like UTF-8.
    EXPECT_EQ(pages(euc_kr, "told", {"--encoding", "euc-kr"}), johab);
    EXPECT_NE(pages(utf8, "as-is", {"--encoding", "johab"}), johab);
    // The sample itself is taken for Johab: nothing said.
    EXPECT_EQ(render({(dir / "johab" / "poem.txt").string()}).err, "");
}

// What the program reads in a text's place, byte for byte.
TEST_F(TextFileTest, ConvertedCopiesHoldWhatTheViewerShouldDraw) {
    const std::string han = "\xD0\x65"; // U+D55C in Johab
    struct Case {
        const char* what;
        std::string bytes;
        std::string copy; // "" when the text goes as it is
        std::string note;
    };
    std::string mostly(3000, 'a');
    mostly += "\xED\x95\x9C\xED\x95\x9C\xFF"; // one bad byte in three thousand
    const std::vector<Case> cases = {
        {"backslashes in UTF-8", "C:\\DOS\\PLOM \xED\x95\x9C\n", "C:\\DOS\\PLOM " + han + "\n",
         "UTF-8, shown converted to Johab"},
        {"the won sign", "\xE2\x82\xA9 5 \xED\x95\x9C\n", "\\ 5 " + han + "\n", "UTF-8, shown converted to Johab"},
        {"a backslash in EUC-KR", "a\\n \xC7\xD1\n", "a\\n " + han + "\n", "EUC-KR, shown converted to Johab"},
        {"a cut last character", "\xED\x95\x9C \xED\x95", han + " ?",
         "UTF-8, shown converted to Johab; 1 byte not UTF-8 shown as ?"},
        {"one bad byte in 3000", mostly, std::string(3000, 'a') + han + han + "?",
         "UTF-8, shown converted to Johab; 1 byte not UTF-8 shown as ?"},
        {"UTF-16LE with its mark", std::string("\xFF\xFE\x5C\xD5\n\0", 6), han + "\n",
         "UTF-16, shown converted to Johab"},
        {"UTF-16BE with its mark", std::string("\xFE\xFF\xD5\x5C\0\n", 6), han + "\n",
         "UTF-16, shown converted to Johab"},
        {"tabs to the next multiple of 8", "\xED\x95\x9C\tx\tyyyyyyyy\tz\n\tw\n",
         han + "      x       yyyyyyyy        z\n        w\n", "UTF-8, shown converted to Johab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = scratch.write("t.txt", c.bytes);
        const PreparedText prepared = prepare_text(path.string(), std::nullopt);
        ASSERT_EQ(prepared.notes, std::vector<std::string>{path.string() + ": " + c.note});
        ASSERT_FALSE(prepared.file.contents.empty());
        std::ifstream in(prepared.file.contents, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.copy);
    }
    // A Johab text with tabs and backslashes stays byte for byte as it is.
    const fs::path johab = scratch.write("j.txt", "C:\\\t" + han + "\t\n");
    const PreparedText as_is = prepare_text(johab.string(), std::nullopt);
    EXPECT_TRUE(as_is.notes.empty());
    EXPECT_TRUE(as_is.file.contents.empty());
    // EUC-KR with a few bad bytes is not taken for damaged UTF-8.
    const fs::path euc = scratch.write("e.txt", "\xC7\xD1\xB1\xDB\n");
    EXPECT_EQ(prepare_text(euc.string(), std::nullopt).notes,
              std::vector<std::string>{euc.string() + ": EUC-KR, shown converted to Johab"});
}

TEST_F(TextFileTest, WhatJohabCannotHoldIsCountedAndTheCopyGoes) {
    // Two emoji and a byte that is no UTF-8 in a UTF-8 text.
    const fs::path text =
        scratch.write("emoji.txt", "\xED\x95\x9C \xF0\x9F\x98\x80\xF0\x9F\x98\x81\r\n");
    const fs::path told = scratch.write("bad.txt", "\xED\x95\x9C\xFF\r\n");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{text.string()},
         text.string() + ": UTF-8, shown converted to Johab; 2 characters Johab has no code for "
                         "shown as ?"},
        {{"--encoding", "utf-8", told.string()},
         told.string() + ": UTF-8, shown converted to Johab; 1 byte not UTF-8 shown as ?"},
        {{scratch.write("noise.txt", "\xFF\xFF\x80\x80").string()},
         (dir / "noise.txt").string() + ": not UTF-8, EUC-KR or Johab text; shown as it is"},
    };
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    for (const auto& [args, note] : cases) {
        SCOPED_TRACE(note);
        const Rendered r = render(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "plom-render: " + note + "\n");
        EXPECT_TRUE(fs::is_empty(tmp)); // the converted copy is gone
    }
    ::unsetenv("TMPDIR");
}

TEST_F(TextFileTest, LinesPastTheViewersStoreAreSaidOnce) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\n";
    const fs::path path = scratch.write("long.txt", text);
    const Rendered r = render({path.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "plom-render: " + path.string() + ": showing the first 750 of 2000 lines\n");
    EXPECT_EQ(render({scratch.write("short.txt", std::string(750, '\n')).string()}).err, "");

    // As the store counts: an LF ends a line, and 82 bytes do.
    const std::vector<std::pair<std::string, std::size_t>> counts = {
        {"", 0},
        {"a", 1},
        {"a\n", 1},
        {"a\r\nb", 2},
        {"\n\n", 2},
        {std::string(82, 'x'), 1},
        {std::string(82, 'x') + "\n", 2},
        {std::string(81, 'x') + "\n", 1},
        {std::string(165, 'x'), 3},
    };
    for (const auto& [bytes, lines] : counts)
        EXPECT_EQ(viewer_line_count(bytes), lines) << bytes;

    // Only the first 750 lines are kept; the rest is counted as it is read,
    // however long its lines, in whatever encoding.
    std::string hangul;
    for (int i = 0; i < 2000; ++i) hangul += "\xED\x95\x9C " + std::to_string(i) + "\n";
    const std::vector<std::pair<std::string, std::string>> long_texts = {
        {std::string(8u << 20, 'x'), "showing the first 750 of 102301 lines"},
        {std::string(1000, '\n') + std::string(1000, 'y'), "showing the first 750 of 1013 lines"},
        {hangul, "UTF-8, shown converted to Johab"},
        {hangul, "showing the first 750 of 2000 lines"},
    };
    for (const auto& [bytes, note] : long_texts) {
        const fs::path text = scratch.write("big.txt", bytes);
        const Rendered big = render({text.string()});
        EXPECT_EQ(big.status, 0);
        EXPECT_NE(big.err.find(text.string() + ": " + note), std::string::npos) << big.err;
    }
}

// "TEXT File not found." is the program's; for a file that is there, the
// host says why on the line before. A FIFO is never waited on.
TEST_F(TextFileTest, ATextThatCannotBeReadGetsItsReason) {
    fs::create_directory(scratch / "folder.txt");
    ::mkfifo((scratch / "fifo.txt").c_str(), 0600);
    const std::string long_name = std::string(300, 'n') + ".txt";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {(scratch / "folder.txt").string(), "Is a directory"},
        {(scratch / "fifo.txt").string(), "a FIFO, not a file"},
        {long_name, "File name too long"},
        {(scratch / "none.txt").string(), ""},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        const Rendered r = render({path});
        EXPECT_EQ(r.err, reason.empty() ? "" : "plom-render: " + path + ": " + reason + "\n");
        EXPECT_NE(r.out.find("TEXT File not found."), std::string::npos) << r.out;
    }
}

TEST_F(TextFileTest, HangulFileNamesShowAsHangul) {
    // A file named in UTF-8 shows as one named in Johab: the DOS layer maps
    // the Johab name back to the host's.
    const std::string utf8_name = "\xEB\xB4\x84.txt"; // "bom": its Johab trail byte is no letter
    const std::string johab_name = "\xA5\xB1.txt";
    fs::create_directories(dir / "u");
    fs::create_directories(dir / "j");
    fs::copy_file(SAMPLE, dir / "u" / utf8_name);
    fs::copy_file(SAMPLE, dir / "j" / johab_name);
    const auto johab = pages(dir / "j" / johab_name, "j");
    ASSERT_FALSE(johab.empty());
    EXPECT_EQ(pages(dir / "u" / utf8_name, "u"), johab);
    // Converted as well as renamed.
    iconv_sample("UTF-8", dir / "u2" / utf8_name);
    EXPECT_EQ(pages(dir / "u2" / utf8_name, "u2"), johab);
}

} // namespace
} // namespace host::plom
