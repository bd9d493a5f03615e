// TALVO's PC with an FM card and a DOS drive C: on a scratch folder, on
// which the player runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fmdriver/fmdriver.h"
#include "host/talvo/talvo_pc.h"
#include "machine/core/machine.h"
#include "machine/opl/opl_chip.h"
#include "platform/platform.h"
#include "player/bank.h"
#include "player/player.h"
#include "player/player_image.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/timer.h"
#include "tests/player/song_files.h"
#include "tests/support/opl_trace.h"
#include "tests/support/scratch_dir.h"

namespace playertest {

using testsupport::Reg;

// Scratch folder mounted as C:\, a card at 0x388 (or wherever the test
// puts it), and every module of the program as at start-up.
class PlayerTest : public ::testing::Test {
protected:
    // The card comes with install_card.
    host::talvo::TalvoPc pc{host::talvo::RunOptions{host::talvo::ChipChoice::none, 0, {}}};
    machine::Machine& m = pc.machine();
    std::unique_ptr<machine::OplChip>& chip = pc.chip;
    testsupport::ScratchDir scratch;
    const std::filesystem::path& dir = scratch.path();
    // The key is there from this machine time on; none: never.
    std::optional<machine::Units> key_at;

    void SetUp() override {
        use_scratch_drive(pc);
        player::reset_program_image();
        platform::attach(&m);
        pc.set_turns([this](machine::Units t) { return key_at && t >= *key_at; });
    }

    void TearDown() override {
        platform::attach(nullptr);
        player::reset_program_image();
    }

    // C:\ on the scratch folder, and the current directory.
    void use_scratch_drive(host::talvo::TalvoPc& on) {
        on.runner.mount("C:\\", {dir});
        on.runner.set_current_directory("C:\\");
    }

    // A card of the test's own, its write log on.
    void install_card(machine::OplKind kind = machine::OplKind::opl3, std::uint16_t base = 0x388) {
        chip = std::make_unique<machine::OplChip>(kind);
        chip->attach(m, base);
    }

    // Writes a file into C:\ and returns its DOS path.
    std::string put_file(const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return "C:\\" + name;
    }

    // The program from a fresh image with these arguments after argument 0.
    static int run_on(host::talvo::TalvoPc& on, std::vector<std::string> args) {
        on.runner.set_arguments(std::move(args));
        return on.run();
    }
    int run(std::vector<std::string> args) { return run_on(pc, std::move(args)); }

    // The card found and reset as the program leaves it before playing;
    // the write log starts empty.
    void start_driver(std::uint8_t mode = 0) {
        if (!chip) install_card();
        fmdriver::fm_detect_card();
        fmdriver::fm_init();
        fmdriver::fm_set_mode(mode);
        chip->clear_writes();
    }

    // A song loaded (and its bank looked up) and marked playing.
    void load(const ImsFile& ims, const BnkFile& bnk = {}) {
        ASSERT_EQ(player::load_song(put_file("SONG.IMS", ims.bytes()).c_str()),
                  player::SONG_LOADED);
        ASSERT_EQ(player::load_bank(put_file("BANK.BNK", bnk.bytes()).c_str(),
                                    player::song.instrument_count, &player::song.found_count,
                                    player::song.instruments, player::song.timbres),
                  player::BANK_LOADED);
        player::song.playing = 1;
    }

    std::vector<Reg> regs() const { return testsupport::reg_trace(chip.get()); }

    const std::string& console() { return m.dos().console_text(); }
};

inline const std::string BANNER = "\nAdLib Kestrune IMS Player\n\n";

} // namespace playertest
