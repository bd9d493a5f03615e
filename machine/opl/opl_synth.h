// Sound of the OPL2 (YM3812) and OPL3 (YMF262): the operators, channels,
// rhythm section and output stage, one stereo sample at a time at the chip's
// own rate (one sample every 24 machine units, about 49716 Hz). It works as
// the chip does, in integers: a 19-bit phase accumulator per operator, the
// log-sine and exponent ROMs, a 9-bit envelope in 0.1875 dB steps.
//
// Registers (bank 0; an OPL3 has the same set again in bank 1 for channels
// 9..17, ops = operator offset 00-05, 08-0D, 10-15; ch = channel 0-8):
//   01       --w- ----  w: waveform select enable (OPL2)
//   08       -n-- ----  n: note select, the F-number bit of the key-scale number (9 or 8)
//   20+ops   atek mmmm  a: tremolo, t: vibrato, e: sustained envelope, k: key-scale
//                       rate, m: frequency multiple
//   40+ops   kktt tttt  k: key-scale level, t: total level (0.75 dB steps)
//   60+ops   aaaa dddd  attack rate, decay rate
//   80+ops   ssss rrrr  sustain level (3 dB steps, 15 = 93 dB), release rate
//   A0+ch    ffff ffff  F-number, low 8 bits
//   B0+ch    --kb bbff  k: key on, b: block, f: F-number bits 9..8
//   BD       atrb stch  a: tremolo depth 4.8 dB (else 1 dB), t: vibrato depth 14 cents
//                       (else 7), r: rhythm mode, b s t c h: bass drum, snare, tom-tom,
//                       top cymbal, hi-hat keys
//   C0+ch    dcba fffc  d c b a: outputs (b right, a left; OPL3 with NEW), f: feedback,
//                       c: connection (0 modulator into carrier, 1 both to the output)
//   E0+ops   ---- -www  waveform: 0-3 (OPL2 with the enable bit, OPL3), 0-7 (OPL3, NEW)
//   104      --dd dddd  (OPL3) four-operator pairs: channels 0+3, 1+4, 2+5, 9+12, 10+13, 11+14
//   105      ---- ---n  (OPL3) NEW: OPL3 mode
// The OPL3 latches what NEW allows when a register is written, and derives
// nothing again when NEW changes: C0 takes its output bits only under NEW
// (else both sides; a channel whose C0 was never written plays on both), E0
// keeps waveforms 4-7 only under NEW, 104 pairs channels whatever NEW is.
// Under NEW an A0/B0 write to a pair's first channel goes to the second as
// well (F-number, block, key) and one to the second is dropped; a pair plays
// through the second channel's output bits. The key-scale number is taken
// from 08's note select at the A0/B0 write. Second-bank writes reach the
// second bank with NEW 0 too.
// Timers and status are the chip front's (opl_chip.h); they make no sound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/core/clock.h"
#include "machine/opl/opl_chip.h"

namespace machine {

inline constexpr Units OPL_SAMPLE_UNITS = 24;

class OplSynth {
public:
    static constexpr int CHANNELS_PER_BANK = 9;
    static constexpr int CHANNELS = 2 * CHANNELS_PER_BANK;
    static constexpr int OPERATORS = 2 * CHANNELS;
    // In rhythm mode: bass drum on channel 6, hi-hat and snare on 7, tom-tom
    // and top cymbal on 8 (first bank).
    static constexpr int BASS_DRUM_CHANNEL = 6;
    static constexpr int HI_HAT_SNARE_CHANNEL = 7;
    static constexpr int TOM_CYMBAL_CHANNEL = 8;
    // Four-operator pairs: channels 0..2 of a bank with 3..5.
    static constexpr int FOUR_OP_PAIRS_PER_BANK = 3;

    // A plain value (its pointers lead only into constant tables): a copy is
    // an independent snapshot of the whole chip.
    explicit OplSynth(OplKind kind);
    OplKind kind() const { return kind_; }

    // Power-on state: every register 0, every envelope silent, counters at 0.
    void reset();
    // One register write; it shapes the next sample generated. bank 1 exists
    // on an OPL3 only (writes there are dropped by an OPL2).
    void write(int bank, std::uint8_t reg, std::uint8_t value);
    // The next frames samples as left, right pairs.
    void generate(std::int16_t* stereo_interleaved, std::size_t frames);
    // Samples generated since reset.
    std::uint64_t sample_count() const { return sample_count_; }

    // Envelope attenuation (0 loudest .. 511 silent) of channel 0..17's
    // modulator (op 0) or carrier (op 1), without TL, KSL and tremolo.
    int envelope_level(int channel, int op) const;

private:
    enum class EgState : std::uint8_t { attack, decay, sustain, release };

    struct Operator {
        // 0x20
        bool tremolo = false;
        bool vibrato = false;
        bool sustained = false;
        bool key_scale_rate = false;
        std::uint8_t mult = 0;
        // 0x40
        std::uint8_t ksl = 0;
        std::uint8_t total_level = 0;
        // 0x60, 0x80
        std::uint8_t attack_rate = 0;
        std::uint8_t decay_rate = 0;
        std::uint8_t sustain_level = 0;
        std::uint8_t release_rate = 0;
        // 0xE0
        std::uint8_t wave_select = 0;

        // Phase generator: the chip's 19-bit accumulator in the top bits of
        // 32 (so it wraps by itself), its top 10 bits the phase.
        std::uint32_t phase = 0;
        std::uint32_t step = 0; // per sample, without vibrato, in the same units
        // Envelope generator.
        EgState state = EgState::release;
        std::uint16_t level = 0x1FF;
        std::uint8_t rate = 0;       // effective rate of the current state
        bool moving = false;         // whether a tick can change the level
        std::uint32_t tick_mask = 0; // the level may move where count & mask == 0
        std::uint8_t key_scale = 0;  // rate offset from block and F-number
        std::uint16_t level_offset = 0; // TL and KSL, in envelope steps
        std::uint8_t key = 0;        // bit 0 channel key, bit 1 rhythm key, as last sampled
        std::uint8_t key_input = 0;  // the same as the writes left it
        // The envelope level as it stood after the sample before: the output
        // stage takes it, with the TL, KSL and tremolo of its own sample.
        std::uint16_t eg_out = 0;
        bool key_on_edge = false;   // key-on at this sample: no step, attack from the next
        bool key_off_edge = false;  // key-off at this sample: one more step by the old state
        bool transition_due = false; // the level reached the state's end: the next
                                     // sample changes state and takes no step
        bool phase_restart = false; // key-on: the phase restarts after this sample
        // Output stage.
        const std::uint16_t* wave = nullptr;
        bool wave_negative = true; // whether the waveform has a negative half
        std::int32_t out = 0;      // last output
        std::int32_t prev_out = 0; // the one before (feedback uses both)
    };

    struct Channel {
        std::uint16_t fnum = 0;
        std::uint8_t block = 0;
        std::uint8_t key_scale = 0; // block and note-select bit, as of the last A0/B0 write
        std::uint8_t feedback = 0;
        bool additive = false;
        bool to_left = true;  // output bits as C0 latched them
        bool to_right = true;
        std::int32_t delayed_mod = 0; // OPL2: modulator output of the previous sample
    };

    enum class VoiceKind : std::uint8_t { two_op, four_op, bass_drum, rhythm };
    struct Voice {
        VoiceKind kind;
        int channel; // the first channel (four_op: the pair's first; rhythm: 7)
    };

    // The rendering passes and their scratch buffers (opl_synth.cpp).
    struct Render;
    struct Scratch;

    Operator& op(int channel, int which) { return ops_[channel * 2 + which]; }
    const Operator& op(int channel, int which) const { return ops_[channel * 2 + which]; }

    void write_01(std::uint8_t value);
    void write_08(std::uint8_t value);
    void write_20(Operator& o, std::uint8_t value);
    void write_40(Operator& o, std::uint8_t value);
    void write_60(Operator& o, std::uint8_t value);
    void write_80(Operator& o, std::uint8_t value);
    void write_e0(Operator& o, std::uint8_t value);
    void write_a0(int channel, std::uint8_t value);
    void write_b0(int channel, std::uint8_t value);
    void set_frequency(int channel, std::uint16_t fnum, std::uint8_t block);
    void set_channel_key(int channel, bool on);
    void write_bd(std::uint8_t value);
    void write_c0(int channel, std::uint8_t value);
    void write_104(std::uint8_t value);
    void write_105(std::uint8_t value);

    // Derived state.
    bool pair_first(int channel) const;
    bool pair_second(int channel) const;
    void update_layout();
    void update_operator_frequency(int index);
    void update_level_offset(Operator& o, const Channel& source);
    void update_wave(Operator& o);
    void update_rhythm_keys();
    void latch_keys();
    void set_key(Operator& o, std::uint8_t key);
    void update_eg_rate(Operator& o);
    static bool eg_at_end(const Operator& o);
    void eg_transition(Operator& o);
    bool eg_tick(Operator& o, std::uint64_t count);
    std::uint32_t step_with_vibrato(const Operator& o, int channel) const;
    std::uint32_t envelope_attenuation(const Operator& o) const;

    OplKind kind_;
    OplKindTraits traits_;
    std::array<Operator, OPERATORS> ops_{};
    std::array<Channel, CHANNELS> channels_{};
    std::vector<Voice> voices_;

    bool wave_select_enable_ = false; // 0x01 bit 5 (OPL2)
    bool note_select_ = false;        // 0x08 bit 6
    bool tremolo_deep_ = false;       // 0xBD bit 7
    bool tremolo_deep_used_ = false;  // the same as the sample before took it
    bool vibrato_deep_ = false;       // 0xBD bit 6
    bool rhythm_ = false;             // 0xBD bit 5
    std::uint8_t rhythm_keys_ = 0;    // 0xBD bits 4..0
    std::uint8_t four_op_ = 0;        // 0x104 bits 5..0
    bool new_ = false;                // 0x105 bit 0

    bool keys_changed_ = false;
    bool phase_restarts_ = false;
    std::uint64_t sample_count_ = 0;
    std::uint32_t noise_ = 1; // 23-bit shift register
    std::uint32_t cymbal_phase_before_ = 0; // top cymbal's phase index of the sample before

    // Per chunk of samples, where the LFOs hold still.
    std::uint8_t tremolo_ = 0;
    int vibrato_position_ = 0;
};

} // namespace machine
