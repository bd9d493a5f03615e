// The player program: messages, exit codes, the start-up order and the
// shut-down that leaves the machine as it found it.
#include <random>

#include "machine/opl/opl_stream.h"

#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

using host::talvo::ChipChoice;

// One note on voice 0, then the end.
ImsFile one_note_song() {
    ImsFile ims;
    ims.music = {0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x10, 0xFC};
    ims.names = {"piano", "missing"};
    return ims;
}

class Program : public PlayerTest {};

TEST_F(Program, WrongArgumentCountPrintsBannerAndUsageOnly) {
    install_card();
    const std::vector<std::vector<std::string>> arg_lists = {
        {}, {"C:\\A.IMS"}, {"C:\\A.IMS", "C:\\B.BNK", "C:\\C"}, {"a", "b", "c", "d"}};
    for (const auto& args : arg_lists) {
        SCOPED_TRACE(args.size());
        std::size_t before = console().size();
        EXPECT_EQ(run(args), 44);
        EXPECT_EQ(console().substr(before),
                  BANNER + "Usage : TALVO [IMS filename] [BNK filename]\n");
    }
    EXPECT_TRUE(chip->writes().empty());
    EXPECT_EQ(m.get_vector(8), machine::BIOS_CLOCK_HANDLER);
    EXPECT_EQ(m.dos().heap_blocks(), 0u);
}

TEST_F(Program, MissingSongPrintsItsErrorWithExitCode28) {
    install_card();
    put_file("BANK.BNK", BnkFile::sorted({"piano"}).bytes());
    EXPECT_EQ(run({"C:\\NONE.IMS", "C:\\BANK.BNK"}), 28);
    EXPECT_EQ(console(), BANNER + "Error : IMS file not found!\n");
    EXPECT_EQ(m.dos().heap_blocks(), 0u);
    EXPECT_TRUE(chip->writes().empty());
}

TEST_F(Program, MissingBankFreesTheSongAndPrintsItsErrorWithExitCode28) {
    install_card();
    put_file("SONG.IMS", one_note_song().bytes());
    EXPECT_EQ(run({"C:\\SONG.IMS", "C:\\NONE.BNK"}), 28);
    EXPECT_EQ(console(), BANNER + "Error : BNK file not found!\n");
    EXPECT_EQ(m.dos().heap_blocks(), 0u);
    EXPECT_EQ(m.dos().open_file_count(), 0u);
    EXPECT_EQ(player::song.found_count, 0);
}

TEST_F(Program, DamagedSongAndShortMemoryEndWithTheirMessage) {
    install_card();
    put_file("BANK.BNK", BnkFile::sorted({"piano"}).bytes());
    put_file("SHORT.IMS", Bytes(70, 0));
    EXPECT_EQ(run({"C:\\SHORT.IMS", "C:\\BANK.BNK"}), 29);
    EXPECT_EQ(console(), BANNER + "Error : IMS file is damaged!\n");

    put_file("SONG.IMS", one_note_song().bytes());
    m.dos().heap_limit_bytes = 4;
    std::size_t before = console().size();
    EXPECT_EQ(run({"C:\\SONG.IMS", "C:\\BANK.BNK"}), 27);
    EXPECT_EQ(console().substr(before), BANNER + "Error : Not enough memory!\n");
    EXPECT_EQ(m.dos().heap_blocks(), 0u);
    EXPECT_EQ(m.dos().open_file_count(), 0u);
    EXPECT_TRUE(chip->writes().empty());
}

TEST_F(Program, PlaysUntilTheKeyAndGivesEverythingBack) {
    install_card();
    put_file("SONG.IMS", one_note_song().bytes());
    put_file("BANK.BNK", BnkFile::sorted({"drum", "piano"}).bytes());
    key_at = 40 * 65536; // past the end: first event at the 11th interrupt, FC 17 later

    EXPECT_EQ(run({"C:\\SONG.IMS", "C:\\BANK.BNK"}), 0);

    EXPECT_EQ(console(), BANNER + "AdLib I/O Port : 388h  Bank Info : 1/2\n");
    EXPECT_GE(m.now(), *key_at);
    EXPECT_EQ(m.get_vector(8), machine::BIOS_CLOCK_HANDLER);
    EXPECT_EQ(m.pit().divisor(), 65536u);
    EXPECT_EQ(m.dos().heap_blocks(), 0u);
    EXPECT_EQ(m.dos().open_file_count(), 0u);
    // The note was struck on voice 0 and the run ends with fm_shutdown's
    // last write, OPL3 mode off.
    auto r = regs();
    EXPECT_NE(std::find(r.begin(), r.end(), Reg{0xB0, 0x31}), r.end());
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), (Reg{0x105, 0x00}));
    EXPECT_EQ(player::song.playing, 0u);
}

TEST_F(Program, PortAndBankInfoFollowTheCardAndTheBank) {
    struct Case {
        ChipChoice card;
        std::uint16_t base;
        std::vector<std::string> bank_names;
        std::string line;
    };
    const std::vector<Case> cases = {
        {ChipChoice::opl2, 0x220, {"piano", "missing"}, "AdLib I/O Port : 220h  Bank Info : 2/2\n"},
        {ChipChoice::opl3, 0x288, {"organ"}, "AdLib I/O Port : 288h  Bank Info : 0/2\n"},
        {ChipChoice::none, 0, {"PIANO"}, "AdLib I/O Port : 0h  Bank Info : 1/2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case on a PC of its own.
        host::talvo::TalvoPc fresh({c.card, c.base, {}});
        use_scratch_drive(fresh);
        put_file("SONG.IMS", one_note_song().bytes());
        put_file("BANK.BNK", BnkFile::sorted(c.bank_names).bytes());
        const machine::Units key = 40 * 65536;
        fresh.set_turns([&](machine::Units t) { return t >= key; });
        EXPECT_EQ(run_on(fresh, {"C:\\SONG.IMS", "C:\\BANK.BNK"}), 0);
        EXPECT_EQ(fresh.machine().dos().console_text(), BANNER + c.line);
        // Without a card the program still waits for the key.
        EXPECT_GE(fresh.machine().now(), key);
    }
}

TEST_F(Program, KeyWaitingAtTheStartEndsBeforeTheFirstEvent) {
    install_card();
    put_file("SONG.IMS", one_note_song().bytes());
    put_file("BANK.BNK", BnkFile::sorted({"piano"}).bytes());
    key_at = 0;
    EXPECT_EQ(run({"C:\\SONG.IMS", "C:\\BANK.BNK"}), 0);
    EXPECT_EQ(player::song.position, 0);
    EXPECT_EQ(m.get_vector(8), machine::BIOS_CLOCK_HANDLER);
    auto r = regs();
    EXPECT_EQ(std::find(r.begin(), r.end(), Reg{0xB0, 0x31}), r.end());
}

TEST_F(Program, SoundModeByteSelectsTheModeAndTheSongEndsWithoutAKey) {
    install_card();
    for (std::uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int(mode));
        player::reset_program_image();
        ImsFile ims = one_note_song();
        ims.sound_mode = mode;
        put_file("SONG.IMS", ims.bytes());
        put_file("BANK.BNK", BnkFile::sorted({"piano"}).bytes());
        // The hook sees the program while it waits: note the driver's mode,
        // and leave only long after the song has ended.
        std::uint8_t mode_seen = 0xFF;
        bool ended_before_key = false;
        const machine::Units key = m.now() + 60 * 65536;
        pc.set_turns([&](machine::Units t) {
            mode_seen = fmdriver::driver.percussive_mode;
            if (player::song.playing == 0 && player::song.position > 0) ended_before_key = true;
            return t >= key;
        });
        EXPECT_EQ(run({"C:\\SONG.IMS", "C:\\BANK.BNK"}), 0);
        EXPECT_EQ(mode_seen, mode);
        EXPECT_TRUE(ended_before_key);
    }
}


// Songs and banks of random bytes, whole or cut anywhere, with tempo events
// at random rates: every run ends at the key with everything given back.
TEST_F(Program, RandomFilesEndCleanly) {
    install_card();
    std::mt19937 gen(20240611);
    auto random_bytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& byte : b) byte = static_cast<std::uint8_t>(gen());
        return b;
    };
    for (int n = 0; n < 60; ++n) {
        SCOPED_TRACE(n);
        ImsFile ims;
        ims.ticks_per_beat = static_cast<std::uint8_t>(gen());
        ims.basic_tempo = static_cast<std::uint16_t>(gen());
        ims.total_length = static_cast<std::int32_t>(gen() % 5000);
        ims.sound_mode = static_cast<std::uint8_t>(gen() % 3);
        ims.music = random_bytes(gen() % 400);
        for (int t = 0; t < 3 && !ims.music.empty(); ++t) {
            Bytes tempo{0xF0, 0x7F, 0x00, static_cast<std::uint8_t>(gen()),
                        static_cast<std::uint8_t>(gen()), 0xF7, 0x00};
            ims.music.insert(ims.music.begin() + gen() % ims.music.size(), tempo.begin(),
                             tempo.end());
        }
        for (std::uint32_t i = gen() % 6; i > 0; --i) {
            Bytes name = random_bytes(9);
            ims.names.emplace_back(name.begin(), name.end());
        }
        Bytes song = ims.bytes();
        if (n % 3 == 1) put32(song, 42, static_cast<std::uint32_t>(gen()));
        if (n % 4 == 2) song.resize(gen() % (song.size() + 1));
        BnkFile bank = BnkFile::sorted({"a", "piano", "zz"});
        Bytes bank_bytes = n % 2 ? bank.bytes() : random_bytes(gen() % 200);
        if (n % 5 == 3 && bank_bytes.size() >= 20)
            put32(bank_bytes, 16, static_cast<std::uint32_t>(gen()));

        put_file("SONG.IMS", song);
        put_file("BANK.BNK", bank_bytes);
        player::reset_program_image();
        key_at = m.now() + 10 * machine::PIT_INPUT_HZ;
        const int code = run({"C:\\SONG.IMS", "C:\\BANK.BNK"});
        EXPECT_TRUE(code == 0 || code == 29) << code;
        EXPECT_EQ(m.get_vector(8), machine::BIOS_CLOCK_HANDLER);
        EXPECT_EQ(m.dos().heap_blocks(), 0u);
        EXPECT_EQ(m.dos().open_file_count(), 0u);
    }
}

// The card's sound of one run on a PC of its own, the key pressed at 8 s.
std::vector<std::int16_t> sound_of_run(const std::string& song) {
    const std::filesystem::path samples = PT_SAMPLES_DIR;
    host::talvo::TalvoPc pc{host::talvo::RunOptions{
        ChipChoice::opl3, host::talvo::DEFAULT_PORT,
        {(samples / song).string(), (samples / "demo.bnk").string()}}};
    machine::OplStream stream{machine::OplKind::opl3};
    pc.add_write_listener([&](const machine::OplRegisterWrite& w) { stream.write(w); });
    const machine::Units key = 8 * machine::PIT_INPUT_HZ;
    pc.set_turns([&](machine::Units t) { return t >= key; });
    EXPECT_EQ(pc.run(), 0);
    std::vector<std::int16_t> out;
    stream.render_until(pc.machine().now(), out);
    return out;
}

// Nothing of one run reaches the next: a melodic song, a percussive one,
// then each again, in one process, give the same samples.
TEST_F(Program, SecondRunInOneProcessGivesTheSameSamples) {
    const auto melodic = sound_of_run("frere.ims");
    const auto percussive = sound_of_run("ode.ims");
    ASSERT_GT(melodic.size(), 0u);
    EXPECT_NE(melodic, percussive);
    EXPECT_EQ(sound_of_run("frere.ims"), melodic);
    EXPECT_EQ(sound_of_run("ode.ims"), percussive);
}

} // namespace
} // namespace playertest
