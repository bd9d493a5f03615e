// PLOM.CFG: the record read and written beside the program.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/viewer/viewer_fixture.h"
#include "viewer/settings.h"

namespace viewer_test {
namespace {

class SettingsTest : public ViewerFixture {
protected:
    SettingsTest() {
        std::strcpy(viewer::viewer_state.program_path, "C:\\PLOM\\PLOM.EXE");
        viewer::viewer_state.settings_record = record.data();
    }

    std::filesystem::path cfg() const { return program_dir / "PLOM.CFG"; }
    static std::string read_all(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A 256-byte file: the given first bytes, then 0x55 ...
    static std::string cfg_bytes(const std::string& head, std::uint8_t colour) {
        std::string bytes(256, '\x55');
        bytes.replace(0, head.size(), head);
        bytes[26] = static_cast<char>(colour);
        for (int i = 27; i < 256; ++i) bytes[i] = static_cast<char>(i);
        return bytes;
    }
    static std::string signature() { return std::string("PLOM Config File Ver 1.0\x1A", 25) + '\0'; }

    std::array<std::uint8_t, 256> record{};
};

TEST_F(SettingsTest, PathIsBesideTheProgram) {
    char path[viewer::SETTINGS_PATH_BYTES];
    viewer::build_settings_path(path);
    EXPECT_STREQ(path, "C:\\PLOM\\PLOM.CFG");
    std::strcpy(viewer::viewer_state.program_path, "D:\\A\\B\\VIEW.EXE");
    viewer::build_settings_path(path);
    EXPECT_STREQ(path, "D:\\A\\B\\PLOM.CFG");
    std::strcpy(viewer::viewer_state.program_path, "PLOM.EXE");
    viewer::build_settings_path(path);
    EXPECT_STREQ(path, "PLOM.CFG");
}

TEST_F(SettingsTest, WithoutAFileTheColourIsWhiteOnBlue) {
    viewer::viewer_state.colour_attr = 0x42;
    viewer::load_settings();
    EXPECT_EQ(viewer::viewer_state.colour_attr, 0x1F);
}

TEST_F(SettingsTest, Byte26IsTheColourWhateverTheSignature) {
    for (const std::string& head : {signature(), std::string("not a settings file at all")}) {
        write_bytes(cfg(), cfg_bytes(head, 0x4E));
        viewer::load_settings();
        EXPECT_EQ(viewer::viewer_state.colour_attr, 0x4E);
        EXPECT_EQ(record[200], 200);
    }
    // Foreground equal to background is taken too.
    write_bytes(cfg(), cfg_bytes(signature(), 0x33));
    viewer::load_settings();
    EXPECT_EQ(viewer::viewer_state.colour_attr, 0x33);
}

TEST_F(SettingsTest, AFileTooShortForByte26KeepsTheStartColour) {
    write_bytes(cfg(), std::string(26, '\x77'));
    viewer::load_settings();
    EXPECT_EQ(viewer::viewer_state.colour_attr, 0x1F);
    EXPECT_EQ(machine.dos().open_file_count(), 0u);
}

TEST_F(SettingsTest, SaveRewritesOffsets0To26AndKeepsTheRest) {
    write_bytes(cfg(), cfg_bytes("junk", 0x21));
    viewer::load_settings();
    viewer::viewer_state.colour_attr = 0x5A;
    viewer::save_settings();
    std::string expected = cfg_bytes(signature(), 0x5A);
    EXPECT_EQ(read_all(cfg()), expected);

    viewer::viewer_state.colour_attr = 0x07;
    viewer::save_settings();
    expected[26] = 0x07;
    EXPECT_EQ(read_all(cfg()), expected);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(program_dir))
        entries += e.path().filename() == "PLOM.CFG" ? 0 : 1;
    EXPECT_EQ(entries, 2); // ENG.FNT and HAN.FNT
}

TEST_F(SettingsTest, ASaveThatCannotBeWrittenChangesNothing) {
    const std::string before = cfg_bytes(signature(), 0x21);
    write_bytes(cfg(), before);
    // Reads from the program folder; writes to a folder that cannot exist
    // (its parent is a file).
    write_bytes(temp_dir / "file", "x");
    machine.dos().mount("C:\\RO", {program_dir}, temp_dir / "file" / "sub");
    std::strcpy(viewer::viewer_state.program_path, "C:\\RO\\PLOM.EXE");
    viewer::load_settings();
    viewer::viewer_state.colour_attr = 0x5A;
    viewer::save_settings();
    EXPECT_EQ(read_all(cfg()), before);
    EXPECT_EQ(console_text(), "");
    EXPECT_EQ(machine.dos().open_file_count(), 0u);
}

} // namespace
} // namespace viewer_test
