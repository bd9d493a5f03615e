#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "machine/core/machine.h"
#include "tests/support/scratch_dir.h"

namespace {

using machine::Machine;
using machine::Units;

// Records when the program's handler ran.
std::vector<Units> handler_times;
Machine* current = nullptr;

void recording_handler() {
    handler_times.push_back(current->now());
    current->out8(0x20, 0x20);
}

TEST(Pit, FirstInterruptComesAfter65536UnitsOfPortAccesses) {
    Machine m;
    current = &m;
    handler_times.clear();
    m.set_vector(8, m.far_pointer_to(recording_handler));
    // Given 65535 accesses the clock reads 65535 and nothing is due.
    for (int i = 0; i < 65535; ++i) m.in8(0x300);
    EXPECT_TRUE(handler_times.empty());
    // When one more access brings the clock to 65536, the interrupt follows it.
    m.in8(0x300);
    ASSERT_EQ(handler_times.size(), 1u);
    EXPECT_EQ(handler_times[0], 65536u);
}

TEST(Pit, HighByteWriteRestartsTheGrid) {
    Machine m;
    current = &m;
    handler_times.clear();
    m.set_vector(8, m.far_pointer_to(recording_handler));
    m.out8(0x43, 0x36);         // t = 0
    m.out8(0x40, 100);          // t = 1
    m.out8(0x40, 0);            // t = 2: grid at 2, 102, 202 ...
    while (m.now() < 300) m.in8(0x300);
    // Each handler's own EOI write costs one unit, so the next access lands on time.
    ASSERT_GE(handler_times.size(), 2u);
    EXPECT_EQ(handler_times[0], 102u);
    EXPECT_EQ(handler_times[1], 202u);
    EXPECT_EQ(m.pit().divisor(), 100u);
}

TEST(Pit, CommandByteAloneKeepsTheOldCountUntilTheHighByte) {
    Machine m;
    current = &m;
    handler_times.clear();
    m.set_vector(8, m.far_pointer_to(recording_handler));
    m.out8(0x43, 0x36);
    m.out8(0x40, 100);
    m.out8(0x40, 0); // t = 2: grid at 102, 202, 302 ...
    while (m.now() < 150) m.in8(0x300);
    // Given a new command and the low byte of a new divisor at 150 and 151,
    m.out8(0x43, 0x36);
    m.out8(0x40, 50);
    // the old grid goes on: 202 still comes.
    while (m.now() < 250) m.in8(0x300);
    // When the high byte comes at 250, the grid restarts there: 300, 350, not 302.
    m.out8(0x40, 0);
    while (m.now() < 360) m.in8(0x300);
    EXPECT_EQ(handler_times, (std::vector<Units>{102, 202, 300, 350}));
    EXPECT_EQ(m.pit().divisor(), 50u);
}

// A handler that takes 25 units the first time, two and a half periods.
int long_handler_calls = 0;
void long_then_short_handler() {
    handler_times.push_back(current->now());
    if (long_handler_calls++ == 0)
        for (int i = 0; i < 24; ++i) current->in8(0x300);
    current->out8(0x20, 0x20);
}

TEST(Interrupts, PointPassedInsideAHandlerIsDeliveredRightAfterItReturns) {
    Machine m;
    current = &m;
    handler_times.clear();
    long_handler_calls = 0;
    m.set_vector(8, m.far_pointer_to(long_then_short_handler));
    m.out8(0x43, 0x36);
    m.out8(0x40, 10);
    m.out8(0x40, 0); // grid at 2 + 10k
    while (m.now() < 60) m.in8(0x300);
    // The first runs from 12 to 37 over the points 22 and 32, which merge
    // into one delivered at its return; then the grid again, no catch-up.
    EXPECT_EQ(handler_times, (std::vector<Units>{12, 37, 42, 52}));
}

TEST(Interrupts, DisabledInterruptsMergePendingPointsIntoOne) {
    Machine m;
    current = &m;
    handler_times.clear();
    m.set_vector(8, m.far_pointer_to(recording_handler));
    m.out8(0x43, 0x36);
    m.out8(0x40, 10);
    m.out8(0x40, 0); // grid at 2 + 10k
    m.disable_interrupts();
    while (m.now() < 100) m.in8(0x300);
    EXPECT_TRUE(handler_times.empty());
    m.enable_interrupts();
    ASSERT_EQ(handler_times.size(), 1u);
    EXPECT_EQ(handler_times[0], 100u);
    // No catch-up: the next one is the next grid point after the merge.
    while (m.now() < 105) m.in8(0x300);
    ASSERT_EQ(handler_times.size(), 2u);
    EXPECT_EQ(handler_times[1], 102u);
}

TEST(Interrupts, BiosClockHandlerCountsAndAcknowledges) {
    Machine m;
    EXPECT_EQ(m.get_vector(8), machine::BIOS_CLOCK_HANDLER);
    while (m.now() < 65536 * 3) m.in8(0x300);
    EXPECT_EQ(m.bios_ticks(), 3u);
    EXPECT_EQ(m.eoi_count(), 3u);
}

TEST(Interrupts, ChainedCallRunsTheOldHandlerWithInterruptsOff) {
    Machine m;
    current = &m;
    static bool enabled_inside = true;
    static machine::FarPointer old;
    old = m.get_vector(8);
    m.set_vector(8, m.far_pointer_to([] {
        enabled_inside = current->interrupts_enabled();
        current->call_far_handler(old);
    }));
    while (m.now() < 65537) m.in8(0x300);
    EXPECT_FALSE(enabled_inside);
    EXPECT_EQ(m.bios_ticks(), 1u);
    EXPECT_TRUE(m.interrupts_enabled());
}

TEST(Console, StatusRunsTheClockToTheNextInterrupt) {
    Machine m;
    Units key_at = 65536 * 2 + 5;
    std::vector<std::pair<machine::HostTurn, Units>> turns;
    m.hooks().turn = [&](machine::HostTurn turn, Units t) {
        turns.emplace_back(turn, t);
        if (turn == machine::HostTurn::key_check) m.set_console_key_waiting(t >= key_at);
    };
    EXPECT_FALSE(m.console_input_status());
    EXPECT_EQ(m.bios_ticks(), 1u);
    EXPECT_EQ(m.now(), 65536u + 1); // the handler's EOI cost one unit
    // The host was asked for a key, then told the clock would idle to the interrupt.
    EXPECT_EQ(turns, (std::vector<std::pair<machine::HostTurn, Units>>{
                         {machine::HostTurn::key_check, 0}, {machine::HostTurn::idle, 65536}}));
    EXPECT_FALSE(m.console_input_status());
    EXPECT_EQ(m.bios_ticks(), 2u);
    EXPECT_FALSE(m.console_input_status()); // t = 131073 < key_at
    turns.clear();
    EXPECT_TRUE(m.console_input_status());
    EXPECT_EQ(m.bios_ticks(), 3u);
    // A key: no idle time.
    EXPECT_EQ(turns, (std::vector<std::pair<machine::HostTurn, Units>>{
                         {machine::HostTurn::key_check, 3 * 65536 + 1}}));
}

TEST(HostTurns, BusyTurnsComeEveryIntervalOfPortAccessesAndNotWithout) {
    Machine m;
    std::vector<Units> busy;
    m.hooks().turn = [&](machine::HostTurn turn, Units t) {
        if (turn == machine::HostTurn::busy) busy.push_back(t);
    };
    for (int i = 0; i < 1000; ++i) m.in8(0x300);
    EXPECT_TRUE(busy.empty());
    m.set_busy_turn_interval(256); // from t = 1000
    while (m.now() < 1800) m.out8(0x300, 0);
    EXPECT_EQ(busy, (std::vector<Units>{1256, 1512, 1768}));
    m.set_busy_turn_interval(0);
    for (int i = 0; i < 1000; ++i) m.in8(0x300);
    EXPECT_EQ(busy.size(), 3u);
}

TEST(Ports, UnmappedPortsReadFFAndEveryAccessCostsOneUnit) {
    Machine m;
    EXPECT_EQ(m.in8(0x3F0), 0xFF);
    EXPECT_EQ(m.in16(0x3F0), 0xFFFF);
    m.out8(0x3F0, 1);
    m.out16(0x3F0, 1);
    EXPECT_EQ(m.now(), 4u);
}

class DosFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root / "prog");
        std::filesystem::create_directories(root / "install");
        std::ofstream(root / "install" / "eng.fnt") << "font";
        std::ofstream(root / "prog" / "Song.ims") << "song";
    }
    testsupport::ScratchDir scratch;
    const std::filesystem::path& root = scratch.path();
};

TEST_F(DosFiles, PathsResolveAgainstTheCurrentDirectoryIgnoringCase) {
    Machine m;
    auto& dos = m.dos();
    dos.mount("C:\\PLOM", {root / "prog", root / "install"}, root / "prog");
    dos.set_current_directory("C:\\PLOM");
    EXPECT_EQ(dos.absolute("ENG.FNT"), "C:\\PLOM\\ENG.FNT");
    EXPECT_EQ(dos.absolute("..\\X\\.\\Y"), "C:\\X\\Y");
    EXPECT_EQ(dos.absolute("D:A"), "D:\\A");
    auto p = dos.host_path_for_read("c:\\plom\\song.IMS");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->filename(), "Song.ims");
    // Falls back to the second read folder.
    ASSERT_TRUE(dos.host_path_for_read("ENG.FNT"));
    EXPECT_FALSE(dos.host_path_for_read("NONE.FNT"));
    EXPECT_EQ(dos.open("C:\\OTHER\\ENG.FNT", machine::DosOpenMode::read), -1);
}

TEST_F(DosFiles, WritesLandOnlyWhenClosed) {
    Machine m;
    auto& dos = m.dos();
    dos.mount("C:\\PLOM", {root / "prog"}, root / "user");
    int h = dos.open("C:\\PLOM\\PLOM.CFG", machine::DosOpenMode::write);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos.write(h, "abc", 3), 3);
    EXPECT_FALSE(std::filesystem::exists(root / "user" / "PLOM.CFG"));
    dos.close(h);
    EXPECT_EQ(std::filesystem::file_size(root / "user" / "PLOM.CFG"), 3u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "user"),
                            std::filesystem::directory_iterator()),
              1);
}

// The settings file in a folder others can write: whatever its name is,
// the save lands on what it names, and a link planted for a temporary
// name is never followed.
TEST_F(DosFiles, SavesReplaceWhatTheNameNamesAndNothingElse) {
    namespace fs = std::filesystem;
    const fs::path shared = root / "shared", cfg = shared / "PLOM.CFG";
    struct Case {
        const char* what;
        std::function<void()> plant; // what the name is before the save
        fs::path lands;              // where the bytes end up
        fs::perms mode;
    };
    const fs::perms fresh = static_cast<fs::perms>(0666 & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }());
    const std::vector<Case> cases = {
        {"a new name", [] {}, cfg, fresh},
        {"a private file", [&] {
             std::ofstream(cfg) << "old";
             fs::permissions(cfg, static_cast<fs::perms>(0600));
         }, cfg, static_cast<fs::perms>(0600)},
        {"a link", [&] {
             std::ofstream(root / "real.cfg") << "old";
             fs::create_symlink(root / "real.cfg", cfg);
         }, root / "real.cfg", fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(shared);
        fs::remove(root / "real.cfg");
        fs::create_directories(shared);
        c.plant();
        // Links planted under the names the old writer used (NAME.~PID).
        std::ofstream(root / "victim") << "victim";
        for (int pid = ::getpid(); pid < ::getpid() + 4; ++pid)
            fs::create_symlink(root / "victim", shared / ("PLOM.CFG.~" + std::to_string(pid)));
        Machine m;
        m.dos().mount("C:\\PLOM", {root / "prog"}, shared);
        const int h = m.dos().open("C:\\PLOM\\PLOM.CFG", machine::DosOpenMode::write);
        ASSERT_GE(h, 0);
        EXPECT_EQ(m.dos().write(h, "settings", 8), 8);
        m.dos().close(h);
        EXPECT_EQ(m.dos().write_failure(), "");
        std::ifstream in(c.lands);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "settings");
        EXPECT_EQ(fs::status(c.lands).permissions(), c.mode);
        std::ifstream victim(root / "victim");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "victim");
        for (const auto& entry : fs::directory_iterator(shared))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }

    // A FIFO gets the bytes straight; /dev/full and a folder say why.
    fs::remove_all(shared);
    fs::create_directories(shared);
    ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
    std::string read_back;
    std::thread reader([&] {
        std::ifstream in(cfg);
        read_back.assign(std::istreambuf_iterator<char>(in), {});
    });
    Machine m;
    m.dos().mount("C:\\PLOM", {root / "prog"}, shared);
    std::vector<std::string> told;
    m.dos().on_write_failure = [&](const std::string& why) { told.push_back(why); };
    int h = m.dos().open("C:\\PLOM\\PLOM.CFG", machine::DosOpenMode::write);
    ASSERT_GE(h, 0);
    m.dos().write(h, "fifo", 4);
    m.dos().close(h);
    reader.join();
    EXPECT_EQ(read_back, "fifo");
    EXPECT_TRUE(fs::is_fifo(cfg));
    fs::remove(cfg);
    fs::create_symlink("/dev/full", cfg);
    h = m.dos().open("C:\\PLOM\\PLOM.CFG", machine::DosOpenMode::write);
    ASSERT_GE(h, 0);
    m.dos().write(h, "full", 4);
    m.dos().close(h);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    fs::remove(cfg);
    fs::create_directory(cfg);
    EXPECT_EQ(m.dos().open("C:\\PLOM\\PLOM.CFG", machine::DosOpenMode::write), -1);
    EXPECT_EQ(told, (std::vector<std::string>{"/dev/full: No space left on device",
                                              cfg.string() + ": Is a directory"}));
}

TEST_F(DosFiles, MappedFilesComeBeforeTheMounts) {
    namespace fs = std::filesystem;
    Machine m;
    auto& dos = m.dos();
    dos.mount("C:\\PLOM", {root / "prog"});
    dos.mount("Z:\\", {"/"});
    dos.set_current_directory("C:\\PLOM");
    std::ofstream(root / "prog" / "PLOM.CFG") << "beside the fonts";
    const fs::path config = root / "config" / "plomtalvo" / "PLOM.CFG";
    dos.map_file("C:\\PLOM\\PLOM.CFG", config);
    // Not there yet: no falling back to the mount's file.
    EXPECT_EQ(dos.open("c:\\plom\\plom.cfg", machine::DosOpenMode::read), -1);
    int h = dos.open("PLOM.CFG", machine::DosOpenMode::write);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos.write(h, "cfg", 3), 3);
    dos.close(h);
    EXPECT_EQ(fs::file_size(config), 3u);
    EXPECT_EQ(fs::file_size(root / "prog" / "PLOM.CFG"), 16u);
    EXPECT_EQ(dos.host_path_for_read("C:\\PLOM\\PLOM.CFG"), config);
    EXPECT_EQ(dos.host_path_for_read("C:\\PLOM\\SONG.IMS"), root / "prog" / "Song.ims");

    // No file at all: neither read nor written.
    dos.map_file("C:\\PLOM\\PLOM.CFG", {});
    EXPECT_EQ(dos.open("C:\\PLOM\\PLOM.CFG", machine::DosOpenMode::read), -1);
    EXPECT_EQ(dos.open("C:\\PLOM\\PLOM.CFG", machine::DosOpenMode::write), -1);
    dos.unmap_file("C:\\PLOM\\PLOM.CFG");
    EXPECT_EQ(dos.host_path_for_read("C:\\PLOM\\PLOM.CFG"), root / "prog" / "PLOM.CFG");

    // A name the host spells otherwise (Johab for UTF-8) reaches the host file.
    const fs::path utf8 = root / "prog" / "\xED\x95\x9C.txt";
    std::ofstream(utf8) << "text";
    const std::string johab = machine::Dos::dos_path_for_host(root / "prog") + "\\\xD0\x65.TXT";
    EXPECT_EQ(dos.open(johab.c_str(), machine::DosOpenMode::read), -1);
    dos.map_file(johab, utf8);
    h = dos.open(johab.c_str(), machine::DosOpenMode::read);
    ASSERT_GE(h, 0);
    char buf[8] = {};
    EXPECT_EQ(dos.read(h, buf, 8), 4);
    dos.close(h);
}

TEST_F(DosFiles, HostFilesAppearOnDriveZ) {
    Machine m;
    auto& dos = m.dos();
    dos.mount("Z:\\", {"/"});
    std::string path = machine::Dos::dos_path_for_host(root / "prog" / "Song.ims");
    EXPECT_EQ(path.substr(0, 3), "Z:\\");
    int h = dos.open(path.c_str(), machine::DosOpenMode::read);
    ASSERT_GE(h, 0);
    char buf[8] = {};
    EXPECT_EQ(dos.read(h, buf, 8), 4);
    EXPECT_EQ(std::string(buf), "song");
    EXPECT_EQ(dos.seek(h, 1, 0), 1);
    EXPECT_EQ(dos.read(h, buf, 1), 1);
    EXPECT_EQ(buf[0], 'o');
    dos.close(h);
    EXPECT_EQ(dos.open_file_count(), 0u);
}

// What is not a plain file cannot be opened for reading: a FIFO nobody writes
// to would block the open for ever.
TEST_F(DosFiles, OnlyPlainFilesOpenForReading) {
    Machine m;
    auto& dos = m.dos();
    dos.mount("Z:\\", {"/"});
    ASSERT_EQ(::mkfifo((root / "prog" / "pipe.ims").c_str(), 0600), 0);
    for (const std::filesystem::path& p : {root / "prog" / "pipe.ims", root / "prog"}) {
        SCOPED_TRACE(p.string());
        EXPECT_EQ(dos.open(machine::Dos::dos_path_for_host(p).c_str(), machine::DosOpenMode::read),
                  -1);
    }
    EXPECT_EQ(dos.open_file_count(), 0u);
}

TEST(DosMemory, TheMemoryCheckSeesTheConfiguredFigures) {
    Machine m;
    auto& dos = m.dos();
    dos.psp_segment = 0x1000;
    dos.program_block_paragraphs = 0x200;
    dos.largest_free_paragraphs = 0x300;
    EXPECT_EQ(dos.mcb_size(0x0FFF), 0x200);
    auto r = dos.allocate_paragraphs(0xFFFF);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.segment_or_error, 8);
    EXPECT_EQ(r.largest_free, 0x300);
    dos.heap_limit_bytes = 100;
    void* a = dos.heap_alloc(60);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(dos.heap_alloc(50), nullptr);
    dos.heap_free(a);
    EXPECT_NE(dos.heap_alloc(100), nullptr);
}

} // namespace
