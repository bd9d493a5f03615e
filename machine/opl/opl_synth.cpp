#include "machine/opl/opl_synth.h"

#include <algorithm>
#include <initializer_list>

#include "machine/opl/opl_tables.h"

namespace machine {

namespace {

// Attenuation (1/256 octave) from which the exponent stage gives 0; silent
// parts of the waveforms carry it, and neither a waveform entry nor an
// envelope needs to go past it.
constexpr std::uint32_t SILENT_ATTENUATION = 0xC00;
// Marks the negative half-cycle in a waveform entry, above any sum of
// attenuations; the output is then the bit inversion of the magnitude, so a
// silent operator there gives -1.
constexpr std::uint16_t NEGATIVE = 0x2000;
constexpr int NEGATIVE_SHIFT = 13;
static_assert(NEGATIVE == 1 << NEGATIVE_SHIFT && NEGATIVE > 2 * SILENT_ATTENUATION);
constexpr std::uint16_t MAX_LEVEL = 0x1FF;
// Operator slots in the order the chip works through them in a sample:
// register offsets 00-05, 08-0D, 10-15 of the first bank, then the second's.
constexpr int operator_slot(int channel, int op) {
    const int i = channel % OplSynth::CHANNELS_PER_BANK;
    return channel / OplSynth::CHANNELS_PER_BANK * 18 + i / 3 * 6 + i % 3 + op * 3;
}
// The noise register has stepped this many times in the sample when the
// hi-hat (offset 11) and the snare (offset 14) read its bit 0.
constexpr int HI_HAT_SLOT = operator_slot(OplSynth::HI_HAT_SNARE_CHANNEL, 0);
constexpr int SNARE_SLOT = operator_slot(OplSynth::HI_HAT_SNARE_CHANNEL, 1);
static_assert(HI_HAT_SLOT == 13 && SNARE_SLOT == 16);
// The envelope's rate counter: the sample count less this.
constexpr std::uint64_t EG_CLOCK_LAG_SAMPLES = 3;

// Half a sine wave from the quarter-wave ROM, by the low nine phase bits.
constexpr std::uint16_t half_sine(std::uint32_t phase) {
    std::uint32_t i = phase & 0xFF;
    if (phase & 0x100) i = 0xFF - i;
    return opl::LOG_SINE_ROM[i];
}

// The same at twice the speed, by the low eight phase bits: both quarters
// read the ROM's even entries, the falling one counting down from 254.
constexpr std::uint16_t double_half_sine(std::uint32_t phase) {
    std::uint32_t i = (phase & 0x7F) << 1;
    if (phase & 0x80) i = 0xFE - i;
    return opl::LOG_SINE_ROM[i];
}

constexpr std::uint16_t wave_entry(int wave, std::uint32_t p) {
    const bool second_half = (p & 0x200) != 0;
    switch (wave) {
    case 0: // sine
        return static_cast<std::uint16_t>(half_sine(p) | (second_half ? NEGATIVE : 0));
    case 1: // half sine
        return second_half ? SILENT_ATTENUATION : half_sine(p);
    case 2: // absolute sine
        return half_sine(p);
    case 3: // rising quarters
        return (p & 0x100) ? SILENT_ATTENUATION : half_sine(p);
    case 4: // double-speed sine, first half only
        if (second_half) return SILENT_ATTENUATION;
        return static_cast<std::uint16_t>(double_half_sine(p) | ((p & 0x100) ? NEGATIVE : 0));
    case 5: // double-speed absolute sine, first half only
        return second_half ? SILENT_ATTENUATION : double_half_sine(p);
    case 6: // square
        return second_half ? NEGATIVE : 0;
    default: { // falling exponential, mirrored in the negative half; silent from 0xC00 on
        std::uint32_t x = second_half ? (~p & 0x1FF) : (p & 0x1FF);
        return static_cast<std::uint16_t>(std::min(x << 3, SILENT_ATTENUATION) |
                                          (second_half ? NEGATIVE : 0));
    }
    }
}

// The eight waveforms over the 10-bit phase: attenuation and the NEGATIVE bit.
constexpr auto WAVES = [] {
    std::array<std::array<std::uint16_t, 1024>, 8> t{};
    for (int w = 0; w < 8; ++w)
        for (std::uint32_t p = 0; p < 1024; ++p) t[w][p] = wave_entry(w, p);
    return t;
}();

// Whether a waveform has entries in its negative half, where a silent
// operator gives -1; a silent operator in any other one gives only 0.
constexpr auto WAVE_HAS_NEGATIVE = [] {
    std::array<bool, 8> t{};
    for (int w = 0; w < 8; ++w)
        for (std::uint16_t e : WAVES[w]) t[w] = t[w] || (e & NEGATIVE) != 0;
    return t;
}();
static_assert(WAVE_HAS_NEGATIVE[0] && !WAVE_HAS_NEGATIVE[1] && !WAVE_HAS_NEGATIVE[2] &&
              !WAVE_HAS_NEGATIVE[3] && WAVE_HAS_NEGATIVE[4] && !WAVE_HAS_NEGATIVE[5]);

// The operator's output for a waveform entry plus an envelope attenuation:
// the exponent ROM read backwards with its implied top bit, shifted down by
// the whole octaves (0..4084), bit-inverted in the negative half.
constexpr std::uint32_t OUTPUT_SIZE = NEGATIVE + 2 * SILENT_ATTENUATION + 1;
constexpr auto OUTPUT = [] {
    std::array<std::int16_t, OUTPUT_SIZE> t{};
    for (std::uint32_t a = 0; a <= 2 * SILENT_ATTENUATION; ++a) {
        std::int32_t m = 0;
        if (a < SILENT_ATTENUATION) m = ((opl::EXP_ROM[~a & 0xFF] | 0x400) << 1) >> (a >> 8);
        t[a] = static_cast<std::int16_t>(m);
        t[NEGATIVE + a] = static_cast<std::int16_t>(~m);
    }
    return t;
}();
static_assert(OUTPUT[0] == 4084 && OUTPUT[SILENT_ATTENUATION] == 0 && OUTPUT[NEGATIVE] == -4085 &&
              OUTPUT[NEGATIVE + SILENT_ATTENUATION] == -1);

// Phases run as the chip's 19-bit accumulator in the top bits of 32, so they
// wrap without a mask and the waveform index is the top ten.
constexpr int PHASE_SHIFT = 13;
constexpr int INDEX_SHIFT = 22;
constexpr std::uint32_t INDEX_MASK = 0x3FF;

// Phase step per sample, in those units.
constexpr std::uint32_t phase_step(std::uint32_t fnum, int block, int mult) {
    return ((((fnum << block) >> 1) * opl::MULT_X2[mult]) >> 1) << PHASE_SHIFT;
}

constexpr std::uint32_t phase_index(std::uint32_t phase) { return phase >> INDEX_SHIFT; }

// The operator kernel: the waveform's entry at a phase index (the top ten
// phase bits plus any modulation, wrapped to ten) through the exponent stage
// at attenuation att. Silent: att is past the exponent table's end, so only
// the sign is left, -1 in the negative half and 0 elsewhere, as the full sum
// would give.
template <bool Silent>
inline std::int32_t operator_output(const std::uint16_t* wave, std::uint32_t index,
                                    std::uint32_t att) {
    const std::uint16_t w = wave[index & INDEX_MASK];
    if constexpr (Silent) return -static_cast<std::int32_t>(w >> NEGATIVE_SHIFT);
    else return OUTPUT[w + att];
}

// Samples are made in chunks of at most this many, never across a multiple
// of it, so the LFOs hold still in one.
constexpr std::size_t CHUNK = 64;

enum class PhaseInput { none, feedback, buffer };

constexpr std::int32_t clamp16(std::int32_t v) {
    return std::clamp<std::int32_t>(v, -32768, 32767);
}

// The OPL2's DAC takes 10 bits of mantissa and a 3-bit exponent: the larger
// the sample, the more low bits it loses.
constexpr std::int32_t dac_10_3(std::int32_t v) {
    int shift = 0;
    while (shift < 6 && ((v >> shift) < -512 || (v >> shift) > 511)) ++shift;
    return (v >> shift) << shift;
}

} // namespace

// Scratch buffers of one chunk, made afresh for each call of generate().
struct OplSynth::Scratch {
    // The noise bit the hi-hat and the snare read, at their slots of each sample.
    std::array<std::uint8_t, CHUNK> hh_noise;
    std::array<std::uint8_t, CHUNK> sd_noise;
    // Each operator's attenuation for every sample of the chunk, and whether
    // all of it is past the point where the exponent stage gives 0.
    // attenuation[i][n] is the first one of the next chunk.
    std::array<std::array<std::uint16_t, CHUNK + 1>, OPERATORS> attenuation;
    std::array<bool, OPERATORS> silent;
    // Each operator's outputs: the two samples before the chunk, then its
    // own. The mix takes an operator's output of the sample before where
    // its slot comes after the point an output is taken.
    std::array<std::array<std::int32_t, CHUNK + 2>, OPERATORS> out;
    std::array<bool, OPERATORS> zero; // out is 0 from the sample before the chunk on
    std::array<std::int32_t, CHUNK> left;
    std::array<std::int32_t, CHUNK> right;
};

OplSynth::OplSynth(OplKind kind) : kind_(kind), traits_(opl_kind_traits(kind)) { reset(); }

void OplSynth::reset() {
    ops_ = {};
    channels_ = {};
    wave_select_enable_ = false;
    note_select_ = false;
    tremolo_deep_ = false;
    tremolo_deep_used_ = false;
    vibrato_deep_ = false;
    rhythm_ = false;
    rhythm_keys_ = 0;
    four_op_ = 0;
    new_ = false;
    keys_changed_ = false;
    phase_restarts_ = false;
    sample_count_ = 0;
    noise_ = 1;
    cymbal_phase_before_ = 0;
    for (auto& o : ops_) update_wave(o);
    for (int i = 0; i < OPERATORS; ++i) update_operator_frequency(i);
    update_layout();
    for (auto& o : ops_) o.eg_out = o.level;
}

int OplSynth::envelope_level(int channel, int which) const {
    if (channel < 0 || channel >= CHANNELS || which < 0 || which > 1) return MAX_LEVEL;
    return op(channel, which).level;
}

// --- register writes -------------------------------------------------------

void OplSynth::write(int bank, std::uint8_t reg, std::uint8_t value) {
    if (bank != 0 && bank != 1) return;
    if (bank == 1 && traits_.bank_count < 2) return;
    const int group = reg & 0xE0;
    if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
        int index = opl::OPERATOR_AT_OFFSET[reg & 0x1F];
        if (index < 0) return;
        Operator& o = ops_[bank * CHANNELS_PER_BANK * 2 + index];
        if (group == 0x20) write_20(o, value);
        else if (group == 0x40) write_40(o, value);
        else if (group == 0x60) write_60(o, value);
        else if (group == 0x80) write_80(o, value);
        else write_e0(o, value);
        return;
    }
    const int channel = reg & 0x0F;
    switch (reg & 0xF0) {
    case 0x00:
        if (bank == 0 && reg == 0x01) write_01(value);
        else if (bank == 0 && reg == 0x08) write_08(value);
        else if (bank == 1 && reg == 0x04) write_104(value);
        else if (bank == 1 && reg == 0x05) write_105(value);
        break;
    case 0xA0:
        if (channel < CHANNELS_PER_BANK) write_a0(bank * CHANNELS_PER_BANK + channel, value);
        break;
    case 0xB0:
        if (reg == 0xBD) {
            if (bank == 0) write_bd(value);
        } else if (channel < CHANNELS_PER_BANK) {
            write_b0(bank * CHANNELS_PER_BANK + channel, value);
        }
        break;
    case 0xC0:
        if (channel < CHANNELS_PER_BANK) write_c0(bank * CHANNELS_PER_BANK + channel, value);
        break;
    default:
        break;
    }
}

void OplSynth::write_01(std::uint8_t value) {
    if (!traits_.wave_select_gated) return;
    wave_select_enable_ = (value & 0x20) != 0;
    for (auto& o : ops_) update_wave(o);
}

// Taken by the next A0/B0 writes only.
void OplSynth::write_08(std::uint8_t value) { note_select_ = (value & 0x40) != 0; }

void OplSynth::write_20(Operator& o, std::uint8_t value) {
    o.tremolo = (value & 0x80) != 0;
    o.vibrato = (value & 0x40) != 0;
    o.sustained = (value & 0x20) != 0;
    o.key_scale_rate = (value & 0x10) != 0;
    o.mult = value & 0x0F;
    update_operator_frequency(static_cast<int>(&o - ops_.data()));
}

void OplSynth::write_40(Operator& o, std::uint8_t value) {
    o.ksl = value >> 6;
    o.total_level = value & 0x3F;
    update_level_offset(o, channels_[static_cast<int>(&o - ops_.data()) / 2]);
}

void OplSynth::write_60(Operator& o, std::uint8_t value) {
    o.attack_rate = value >> 4;
    o.decay_rate = value & 0x0F;
    update_eg_rate(o);
}

void OplSynth::write_80(Operator& o, std::uint8_t value) {
    o.sustain_level = value >> 4;
    o.release_rate = value & 0x0F;
    // A decay now at the new sustain level ends at the next sample.
    o.transition_due = o.transition_due || eg_at_end(o);
    update_eg_rate(o);
}

void OplSynth::write_e0(Operator& o, std::uint8_t value) {
    // An OPL3 keeps waveforms 4-7 only when they are written under NEW.
    o.wave_select = value & (traits_.wave_select_gated || new_ ? 0x07 : 0x03);
    update_wave(o);
}

bool OplSynth::pair_first(int channel) const {
    const int i = channel % CHANNELS_PER_BANK;
    const int pair = channel / CHANNELS_PER_BANK * FOUR_OP_PAIRS_PER_BANK + i;
    return i < FOUR_OP_PAIRS_PER_BANK && ((four_op_ >> pair) & 1) != 0;
}

bool OplSynth::pair_second(int channel) const {
    const int i = channel % CHANNELS_PER_BANK - FOUR_OP_PAIRS_PER_BANK;
    const int pair = channel / CHANNELS_PER_BANK * FOUR_OP_PAIRS_PER_BANK + i;
    return i >= 0 && i < FOUR_OP_PAIRS_PER_BANK && ((four_op_ >> pair) & 1) != 0;
}

void OplSynth::write_a0(int channel, std::uint8_t value) {
    if (new_ && pair_second(channel)) return;
    const Channel& c = channels_[channel];
    const auto fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | value);
    set_frequency(channel, fnum, c.block);
    if (new_ && pair_first(channel)) set_frequency(channel + FOUR_OP_PAIRS_PER_BANK, fnum, c.block);
}

void OplSynth::write_b0(int channel, std::uint8_t value) {
    if (new_ && pair_second(channel)) return;
    const Channel& c = channels_[channel];
    const auto fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | (value & 0x03) << 8);
    const auto block = static_cast<std::uint8_t>((value >> 2) & 0x07);
    const bool key = (value & 0x20) != 0;
    set_frequency(channel, fnum, block);
    set_channel_key(channel, key);
    if (new_ && pair_first(channel)) {
        set_frequency(channel + FOUR_OP_PAIRS_PER_BANK, fnum, block);
        set_channel_key(channel + FOUR_OP_PAIRS_PER_BANK, key);
    }
}

void OplSynth::set_frequency(int channel, std::uint16_t fnum, std::uint8_t block) {
    Channel& c = channels_[channel];
    c.fnum = fnum;
    c.block = block;
    c.key_scale = static_cast<std::uint8_t>(block * 2 + ((fnum >> (note_select_ ? 8 : 9)) & 1));
    update_operator_frequency(channel * 2);
    update_operator_frequency(channel * 2 + 1);
}

void OplSynth::set_channel_key(int channel, bool on) {
    for (int which = 0; which < 2; ++which) {
        Operator& o = op(channel, which);
        o.key_input = static_cast<std::uint8_t>((o.key_input & ~1) | (on ? 1 : 0));
    }
    keys_changed_ = true;
}

void OplSynth::write_bd(std::uint8_t value) {
    tremolo_deep_ = (value & 0x80) != 0;
    vibrato_deep_ = (value & 0x40) != 0;
    const bool rhythm = (value & 0x20) != 0;
    rhythm_keys_ = value & 0x1F;
    if (rhythm != rhythm_) {
        rhythm_ = rhythm;
        update_layout();
    }
    update_rhythm_keys();
}

void OplSynth::write_c0(int channel, std::uint8_t value) {
    Channel& c = channels_[channel];
    c.feedback = (value >> 1) & 0x07;
    c.additive = (value & 0x01) != 0;
    if (traits_.stereo) {
        c.to_left = !new_ || (value & 0x10) != 0;
        c.to_right = !new_ || (value & 0x20) != 0;
    }
}

void OplSynth::write_104(std::uint8_t value) {
    four_op_ = value & 0x3F;
    update_layout();
}

void OplSynth::write_105(std::uint8_t value) { new_ = (value & 0x01) != 0; }

// --- derived state ---------------------------------------------------------

void OplSynth::update_layout() {
    voices_.clear();
    for (int bank = 0; bank < traits_.bank_count; ++bank) {
        for (int i = 0; i < CHANNELS_PER_BANK; ++i) {
            const int c = bank * CHANNELS_PER_BANK + i;
            if (pair_first(c)) voices_.push_back({VoiceKind::four_op, c});
            else if (pair_second(c)) continue;
            else if (bank == 0 && rhythm_ && i >= BASS_DRUM_CHANNEL) {
                if (i == BASS_DRUM_CHANNEL) voices_.push_back({VoiceKind::bass_drum, c});
                else if (i == HI_HAT_SNARE_CHANNEL) voices_.push_back({VoiceKind::rhythm, c});
            } else {
                voices_.push_back({VoiceKind::two_op, c});
            }
        }
    }
}

void OplSynth::update_operator_frequency(int index) {
    Operator& o = ops_[index];
    const Channel& source = channels_[index / 2];
    o.step = phase_step(source.fnum, source.block, o.mult);
    o.key_scale = static_cast<std::uint8_t>(o.key_scale_rate ? source.key_scale
                                                             : source.key_scale >> 2);
    update_level_offset(o, source);
    update_eg_rate(o);
}

void OplSynth::update_level_offset(Operator& o, const Channel& source) {
    int ksl = (opl::KSL_ROM[source.fnum >> 6] << 2) - ((8 - source.block) << 5);
    ksl = std::max(ksl, 0) >> opl::KSL_SHIFT[o.ksl];
    o.level_offset = static_cast<std::uint16_t>((o.total_level << 2) + ksl);
}

void OplSynth::update_wave(Operator& o) {
    int wave = o.wave_select & 7;
    if (traits_.wave_select_gated) wave = wave_select_enable_ ? wave & 3 : 0;
    o.wave = WAVES[wave].data();
    o.wave_negative = WAVE_HAS_NEGATIVE[wave];
}

void OplSynth::update_rhythm_keys() {
    // Bass drum keys both operators of its channel; then hi-hat, snare,
    // tom-tom, top cymbal.
    static constexpr std::array<std::uint8_t, 6> RHYTHM_KEY_BIT = {0x10, 0x10, 0x01,
                                                                   0x08, 0x04, 0x02};
    constexpr int first_rhythm_op = BASS_DRUM_CHANNEL * 2;
    for (int i = 0; i < 6; ++i) {
        Operator& o = ops_[first_rhythm_op + i];
        const bool on = rhythm_ && (rhythm_keys_ & RHYTHM_KEY_BIT[i]) != 0;
        o.key_input = static_cast<std::uint8_t>((o.key_input & ~2) | (on ? 2 : 0));
    }
    keys_changed_ = true;
}

// The chip looks at the keys once a sample: a key-off and key-on between two
// samples is no change.
void OplSynth::latch_keys() {
    if (!keys_changed_) return;
    keys_changed_ = false;
    for (auto& o : ops_) set_key(o, o.key_input);
}

void OplSynth::set_key(Operator& o, std::uint8_t key) {
    if (o.key == 0 && key != 0) {
        o.key = key;
        o.state = EgState::attack;
        o.key_on_edge = true;
        o.key_off_edge = false;
        o.transition_due = false;
        // The phase starts again from 0 after this sample, which still has the old one.
        o.phase_restart = true;
        phase_restarts_ = true;
        // The fastest attack is there at once.
        int rate = o.attack_rate == 0 ? 0 : std::min(63, o.attack_rate * 4 + o.key_scale);
        if ((rate >> 2) == 15) o.level = 0;
        update_eg_rate(o);
    } else if (o.key != 0 && key == 0) {
        // The state stays for this sample (envelope()).
        o.key = 0;
        o.key_off_edge = true;
    } else {
        o.key = key;
    }
}

void OplSynth::update_eg_rate(Operator& o) {
    int r = 0;
    switch (o.state) {
    case EgState::attack: r = o.attack_rate; break;
    case EgState::decay: r = o.decay_rate; break;
    case EgState::sustain: r = o.sustained ? 0 : o.release_rate; break;
    case EgState::release: r = o.release_rate; break;
    }
    const int rate = r == 0 ? 0 : std::min(63, r * 4 + o.key_scale);
    const int hi = rate >> 2;
    o.rate = static_cast<std::uint8_t>(rate);
    // Rates 60-63 attack only at key-on; a full level cannot fall further.
    o.moving = rate != 0 && !(o.state == EgState::attack && hi == 15) &&
               !(o.state != EgState::attack && o.level == MAX_LEVEL);
    o.tick_mask = hi >= 12 ? 0 : (1u << (12 - hi)) - 1;
}

// Whether the level stands where the state ends: an attack at 0, a decay at
// the sustain level.
bool OplSynth::eg_at_end(const Operator& o) {
    const int sustain = o.sustain_level == 15 ? 31 : o.sustain_level;
    return (o.state == EgState::attack && o.level == 0) ||
           (o.state == EgState::decay && (o.level >> 4) == sustain);
}

// The sample after the level reached a state's end: the state moves on, the
// level holds.
void OplSynth::eg_transition(Operator& o) {
    o.transition_due = false;
    if (o.state == EgState::attack && o.level == 0) o.state = EgState::decay;
    else if (eg_at_end(o)) o.state = EgState::sustain;
    o.transition_due = eg_at_end(o);
    update_eg_rate(o);
}

bool OplSynth::eg_tick(Operator& o, std::uint64_t count) {
    const int hi = o.rate >> 2, lo = o.rate & 3;
    int steps;
    if (hi < 12) steps = opl::EG_SLOW_STEPS[lo][(count >> (12 - hi)) & 7];
    // Rates 48-51 may move every sample; their pattern runs three samples
    // behind the slower rates' (the attacks of retriggered notes show it).
    else if (hi == 12) steps = opl::EG_RATE12_STEPS[lo][(count - 3) & 7];
    // The fast rates move every sample, but their pattern position steps
    // every second one.
    else if (hi <= 14) steps = opl::EG_FAST_STEPS[lo][((count + 7) >> 1) & 7] << (hi - 13);
    else steps = 4;
    if (steps == 0) return false;
    int level = o.level;
    if (o.state == EgState::attack) level += (~level * steps) >> 3;
    else level = std::min<int>(level + steps, MAX_LEVEL);
    o.level = static_cast<std::uint16_t>(level);
    o.transition_due = eg_at_end(o);
    if (o.level == MAX_LEVEL) update_eg_rate(o);
    return true;
}

std::uint32_t OplSynth::step_with_vibrato(const Operator& o, int channel) const {
    if (!o.vibrato) return o.step;
    const Channel& source = channels_[channel];
    // Eight positions of 1024 samples: 0, +1/2, +1, +1/2, 0, -1/2, -1, -1/2 of
    // the top three F-number bits, halved again at the shallow depth.
    int delta = (source.fnum >> 7) & 7;
    if (vibrato_position_ & 1) delta >>= 1;
    else if ((vibrato_position_ & 2) == 0) delta = 0;
    if (!vibrato_deep_) delta >>= 1;
    int fnum = source.fnum + ((vibrato_position_ & 4) ? -delta : delta);
    return phase_step(static_cast<std::uint32_t>(fnum), source.block, o.mult);
}

// Past SILENT_ATTENUATION every output is the same, so it stops there.
std::uint32_t OplSynth::envelope_attenuation(const Operator& o) const {
    std::uint32_t level = o.level + o.level_offset + (o.tremolo ? tremolo_ : 0);
    return std::min(level << 3, SILENT_ATTENUATION);
}

// --- rendering -------------------------------------------------------------

// The passes over one chunk: envelopes first, then the voices, then the mix.
struct OplSynth::Render {
    OplSynth& s;
    Scratch& k;

    // What one channel sends to the outputs: up to four operators, each
    // once or twice (the rhythm section), through the output bits of gate.
    struct MixEntry {
        int gate;
        int count;
        std::array<int, 4> ops;
        std::array<int, 4> weight;
    };
    std::array<MixEntry, CHANNELS> mixes;
    std::size_t mix_count = 0;

    void add_mix(int gate, std::initializer_list<int> ops, int weight) {
        MixEntry& e = mixes[mix_count++];
        e.gate = gate;
        e.count = 0;
        for (int o : ops) {
            e.ops[e.count] = o;
            e.weight[e.count++] = weight;
        }
    }

    void chunk(std::size_t n);
    bool envelope(Operator& o, std::uint16_t* att, std::size_t n);
    std::int32_t* out(int index) { return k.out[index].data() + 2; }
    // A silent operator in a waveform without a negative half gives nothing
    // but 0 while its phase runs on.
    void run_silent(int index, std::uint32_t step, std::size_t n) {
        Operator& o = s.ops_[index];
        k.zero[index] = o.out == 0;
        std::fill_n(out(index), n, 0);
        o.phase += step * static_cast<std::uint32_t>(n);
        o.prev_out = n > 1 ? 0 : o.out;
        o.out = 0;
    }
    template <PhaseInput In, bool Silent>
    void run_operator(Operator& o, std::uint32_t step, int feedback, const std::uint16_t* att,
                      const std::int32_t* mod, std::int32_t* out, std::size_t n);
    template <PhaseInput In>
    void operator_pass(int index, std::uint32_t step, int feedback, const std::int32_t* mod,
                       std::size_t n);
    template <int Lanes, bool Silent, bool Feedback>
    void run_modulators(const int* lanes, std::size_t n);
    template <int Lanes, bool Silent, bool Feedback>
    void run_modulator_groups(const int* lanes, std::size_t count, std::size_t n);
    template <bool Silent, bool Modulated>
    void run_carrier(Operator& c, std::uint32_t step, const std::uint16_t* att,
                     const std::int32_t* input, std::int32_t* out, std::size_t n);
    template <bool Silent>
    void run_carrier(bool modulated, Operator& c, std::uint32_t step, const std::uint16_t* att,
                     const std::int32_t* input, std::int32_t* out, std::size_t n);
    void pairs(const int* channels, const bool* modulated, std::size_t count, std::size_t n);
    void four_op(int channel, std::size_t n);
    void rhythm(std::size_t n);
    template <int Weight>
    static void add(std::int32_t* to, const std::int32_t* from, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) to[i] += Weight * from[i];
    }
    void mix(const MixEntry& e, std::size_t n);
};

void OplSynth::generate(std::int16_t* stereo_interleaved, std::size_t frames) {
    Scratch scratch;
    Render render{*this, scratch, {}, 0};
    const std::int32_t* left = scratch.left.data();
    const std::int32_t* right = scratch.right.data();
    while (frames > 0) {
        std::size_t n = std::min<std::size_t>(frames, CHUNK - (sample_count_ & (CHUNK - 1)));
        latch_keys();
        // A new tremolo depth is taken after one more sample at the old one.
        if (tremolo_deep_used_ != tremolo_deep_) n = 1;
        if (phase_restarts_) {
            // A key-on sample alone, then its operators' phases from 0 plus one step.
            std::array<std::uint32_t, OPERATORS> before;
            for (int i = 0; i < OPERATORS; ++i) before[i] = ops_[i].phase;
            n = 1;
            render.chunk(n);
            for (int i = 0; i < OPERATORS; ++i) {
                Operator& o = ops_[i];
                if (!o.phase_restart) continue;
                o.phase -= before[i];
                o.phase_restart = false;
            }
            phase_restarts_ = false;
        } else {
            render.chunk(n);
        }
        tremolo_deep_used_ = tremolo_deep_;
        for (std::size_t i = 0; i < n; ++i) {
            std::int32_t l, r;
            if (traits_.floating_point_dac) {
                l = r = dac_10_3(clamp16(left[i]));
            } else {
                l = clamp16(left[i]);
                r = clamp16(right[i]);
            }
            stereo_interleaved[2 * i] = static_cast<std::int16_t>(l);
            stereo_interleaved[2 * i + 1] = static_cast<std::int16_t>(r);
        }
        stereo_interleaved += 2 * n;
        frames -= n;
        sample_count_ += n;
    }
}

void OplSynth::Render::chunk(std::size_t n) {
    // Tremolo: a triangle of 210 steps of 64 samples, 0..104..0, scaled to
    // 0..26 (4.875 dB) or 0..6 envelope steps.
    const unsigned position = static_cast<unsigned>((s.sample_count_ >> 6) % 210);
    const unsigned triangle = position < 105 ? position : 210 - position;
    s.tremolo_ = static_cast<std::uint8_t>(s.tremolo_deep_used_ ? triangle >> 2 : triangle >> 4);
    s.vibrato_position_ = static_cast<int>((s.sample_count_ >> 10) & 7);

    // The noise generator steps once an operator slot, 36 times a sample:
    // the register's next nine bits at once are bits 0..8 xor 14..22.
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t window = s.noise_;
        std::uint32_t r = s.noise_;
        for (int part = 0; part < 4; ++part) {
            const std::uint32_t next = (r ^ (r >> 14)) & 0x1FF;
            window |= static_cast<std::uint64_t>(next) << (23 + 9 * part);
            r = (r >> 9) | (next << 14);
        }
        s.noise_ = r;
        k.hh_noise[i] = static_cast<std::uint8_t>((window >> HI_HAT_SLOT) & 1);
        k.sd_noise[i] = static_cast<std::uint8_t>((window >> SNARE_SLOT) & 1);
    }

    // Envelopes do not depend on the waves, so each one runs through the
    // chunk on its own first.
    const int used = s.traits_.bank_count * CHANNELS_PER_BANK * 2;
    for (int i = 0; i < used; ++i) {
        Operator& o = s.ops_[i];
        k.silent[i] = envelope(o, k.attenuation[i].data(), n);
        k.zero[i] = false;
        k.out[i][0] = o.prev_out;
        k.out[i][1] = o.out;
    }

    std::fill_n(k.left.begin(), n, 0);
    std::fill_n(k.right.begin(), n, 0);
    std::array<int, CHANNELS> pair_channels;
    std::array<bool, CHANNELS> modulated;
    std::size_t pair_count = 0;
    mix_count = 0;
    for (const Voice& v : s.voices_) {
        const int c = v.channel;
        switch (v.kind) {
        case VoiceKind::two_op:
        case VoiceKind::bass_drum: {
            const bool additive = s.channels_[c].additive;
            pair_channels[pair_count] = c;
            modulated[pair_count++] = !additive;
            // The rhythm section's bass drum is mixed in twice, without its modulator.
            if (v.kind == VoiceKind::bass_drum) add_mix(c, {c * 2 + 1}, 2);
            else if (additive) add_mix(c, {c * 2, c * 2 + 1}, 1);
            else add_mix(c, {c * 2 + 1}, 1);
            break;
        }
        case VoiceKind::four_op: {
            four_op(c, n);
            // The pair sounds through the second channel's output bits.
            const int second = c + FOUR_OP_PAIRS_PER_BANK;
            const int o1 = c * 2, o2 = o1 + 1, o3 = second * 2, o4 = o3 + 1;
            switch ((s.channels_[c].additive ? 1 : 0) | (s.channels_[second].additive ? 2 : 0)) {
            case 0: add_mix(second, {o4}, 1); break;
            case 1: add_mix(second, {o1, o4}, 1); break;
            case 2: add_mix(second, {o2, o4}, 1); break;
            default: add_mix(second, {o1, o3, o4}, 1); break;
            }
            break;
        }
        case VoiceKind::rhythm:
            rhythm(n);
            add_mix(HI_HAT_SNARE_CHANNEL, {HI_HAT_SNARE_CHANNEL * 2, HI_HAT_SNARE_CHANNEL * 2 + 1},
                    2);
            add_mix(TOM_CYMBAL_CHANNEL, {TOM_CYMBAL_CHANNEL * 2, TOM_CYMBAL_CHANNEL * 2 + 1}, 2);
            break;
        }
    }
    pairs(pair_channels.data(), modulated.data(), pair_count, n);
    for (std::size_t e = 0; e < mix_count; ++e) mix(mixes[e], n);
}

// The envelope ticks where the rate's counter allows, as the chip steps it;
// att gets the attenuation of every sample, which is the envelope as it
// stood after the sample before. Returns whether every sample is at or past
// SILENT_ATTENUATION, where the operator's output is 0 or -1 by the
// waveform's sign alone; att may then be left unwritten.
bool OplSynth::Render::envelope(Operator& o, std::uint16_t* att, std::size_t n) {
    std::uint32_t a = s.envelope_attenuation(o);
    const auto first = static_cast<std::uint16_t>(
        std::min<std::uint32_t>((o.eg_out + o.level_offset + (o.tremolo ? s.tremolo_ : 0u)) << 3,
                                SILENT_ATTENUATION));
    att[0] = first;
    std::uint16_t* after = att + 1;
    const bool event = o.key_on_edge || o.key_off_edge || o.transition_due;
    if (!o.moving && !event) {
        o.eg_out = o.level;
        if (a >= SILENT_ATTENUATION && first >= SILENT_ATTENUATION) return true;
        std::fill_n(after, n, static_cast<std::uint16_t>(a));
        return false;
    }
    const std::uint64_t count = s.sample_count_ - EG_CLOCK_LAG_SAMPLES;
    std::uint32_t lowest = std::min<std::uint32_t>(a, first);
    std::size_t i = 0;
    if (o.key_on_edge) {
        // The key-on sample takes no step; the level was set at the key-on.
        o.key_on_edge = false;
        o.transition_due = s.eg_at_end(o);
        after[0] = static_cast<std::uint16_t>(a);
        i = 1;
    } else if (o.key_off_edge) {
        // The key-off sample still steps by the state it ends (an attack
        // needs the key to step), then the release begins.
        o.key_off_edge = false;
        if (!o.transition_due && o.moving && o.state != EgState::attack &&
            (count & o.tick_mask) == 0 && s.eg_tick(o, count)) {
            a = s.envelope_attenuation(o);
            lowest = std::min(lowest, a);
        }
        o.transition_due = false;
        o.state = EgState::release;
        s.update_eg_rate(o);
        after[0] = static_cast<std::uint16_t>(a);
        i = 1;
    }
    while (i < n) {
        if (o.transition_due) {
            s.eg_transition(o);
            after[i++] = static_cast<std::uint16_t>(a);
            continue;
        }
        if (!o.moving) {
            std::fill(after + i, after + n, static_cast<std::uint16_t>(a));
            break;
        }
        const std::uint64_t mask = o.tick_mask;
        const auto tick = static_cast<std::size_t>(
            std::min<std::uint64_t>(n, ((count + i + mask) & ~mask) - count));
        std::fill(after + i, after + tick, static_cast<std::uint16_t>(a));
        if (tick == n) break;
        if (s.eg_tick(o, count + tick)) {
            a = s.envelope_attenuation(o);
            lowest = std::min(lowest, a);
        }
        after[tick] = static_cast<std::uint16_t>(a);
        i = tick + 1;
    }
    o.eg_out = o.level;
    return lowest >= SILENT_ATTENUATION;
}

// One operator through the chunk, its phase moved by its own feedback or by
// a buffer of modulation.
template <PhaseInput In, bool Silent>
void OplSynth::Render::run_operator(Operator& o, std::uint32_t step, int feedback,
                                    const std::uint16_t* att, const std::int32_t* mod,
                                    std::int32_t* out, std::size_t n) {
    std::uint32_t phase = o.phase;
    const std::uint16_t* wave = o.wave;
    std::int32_t last = o.out, before = o.prev_out;
    const int feedback_shift = 9 - feedback;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t input = 0;
        if constexpr (In == PhaseInput::feedback)
            input = static_cast<std::uint32_t>((last + before) >> feedback_shift);
        else if constexpr (In == PhaseInput::buffer)
            input = static_cast<std::uint32_t>(mod[i]);
        const std::int32_t v = operator_output<Silent>(wave, phase_index(phase) + input, att[i]);
        phase += step;
        out[i] = v;
        before = last;
        last = v;
    }
    o.phase = phase;
    o.out = last;
    o.prev_out = before;
}

template <PhaseInput In>
void OplSynth::Render::operator_pass(int index, std::uint32_t step, int feedback,
                                     const std::int32_t* mod, std::size_t n) {
    Operator& o = s.ops_[index];
    const std::uint16_t* att = k.attenuation[index].data();
    if (!k.silent[index]) run_operator<In, false>(o, step, feedback, att, mod, out(index), n);
    else if (o.wave_negative) run_operator<In, true>(o, step, feedback, att, mod, out(index), n);
    else run_silent(index, step, n);
}

// The modulators of Lanes two-operator voices in one pass: each one's
// feedback waits on its own last outputs, and the other lanes' work fills
// that time. Each one's outputs follow the two before the chunk in its
// output buffer.
template <int Lanes, bool Silent, bool Feedback>
void OplSynth::Render::run_modulators(const int* lanes, std::size_t n) {
    std::array<Operator*, Lanes> o;
    std::array<std::int32_t*, Lanes> history;
    std::array<const std::uint16_t*, Lanes> wave, att;
    std::array<std::uint32_t, Lanes> phase, step;
    std::array<int, Lanes> feedback_shift;
    std::array<std::int32_t, Lanes> last;
    for (int j = 0; j < Lanes; ++j) {
        const int channel = lanes[j];
        o[j] = &s.op(channel, 0);
        history[j] = k.out[channel * 2].data();
        wave[j] = o[j]->wave;
        att[j] = k.attenuation[channel * 2].data();
        phase[j] = o[j]->phase;
        step[j] = s.step_with_vibrato(*o[j], channel);
        feedback_shift[j] = 9 - s.channels_[channel].feedback;
        last[j] = history[j][1];
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (int j = 0; j < Lanes; ++j) {
            std::uint32_t input = 0;
            if constexpr (Feedback)
                input = static_cast<std::uint32_t>((last[j] + history[j][i]) >> feedback_shift[j]);
            const std::int32_t v =
                operator_output<Silent>(wave[j], phase_index(phase[j]) + input, att[j][i]);
            phase[j] += step[j];
            history[j][i + 2] = v;
            last[j] = v;
        }
    }
    for (int j = 0; j < Lanes; ++j) {
        o[j]->phase = phase[j];
        o[j]->prev_out = history[j][n];
        o[j]->out = history[j][n + 1];
    }
}

template <int Lanes, bool Silent, bool Feedback>
void OplSynth::Render::run_modulator_groups(const int* lanes, std::size_t count, std::size_t n) {
    std::size_t j = 0;
    for (; j + Lanes <= count; j += Lanes) run_modulators<Lanes, Silent, Feedback>(lanes + j, n);
    switch (count - j) {
    case 3: run_modulators<3, Silent, Feedback>(lanes + j, n); break;
    case 2: run_modulators<2, Silent, Feedback>(lanes + j, n); break;
    case 1: run_modulators<1, Silent, Feedback>(lanes + j, n); break;
    default: break;
    }
}

// A voice's carrier, its phase moved by input where it is modulated.
template <bool Silent, bool Modulated>
void OplSynth::Render::run_carrier(Operator& c, std::uint32_t step, const std::uint16_t* att,
                                   const std::int32_t* input, std::int32_t* out, std::size_t n) {
    std::uint32_t phase = c.phase;
    const std::uint16_t* wave = c.wave;
    std::int32_t last = c.out, before = c.prev_out;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t index = phase_index(phase);
        if constexpr (Modulated) index += static_cast<std::uint32_t>(input[i]);
        const std::int32_t v = operator_output<Silent>(wave, index, att[i]);
        phase += step;
        out[i] = v;
        before = last;
        last = v;
    }
    c.phase = phase;
    c.out = last;
    c.prev_out = before;
}

template <bool Silent>
void OplSynth::Render::run_carrier(bool modulated, Operator& c, std::uint32_t step,
                                   const std::uint16_t* att, const std::int32_t* input,
                                   std::int32_t* out, std::size_t n) {
    if (modulated) run_carrier<Silent, true>(c, step, att, input, out, n);
    else run_carrier<Silent, false>(c, step, att, input, out, n);
}

void OplSynth::Render::pairs(const int* channels, const bool* modulated, std::size_t count,
                             std::size_t n) {
    constexpr int LANES = 4;
    // Loud or silent, with feedback or without.
    std::array<std::array<int, CHANNELS>, 4> lists;
    std::array<std::size_t, 4> sizes{};
    for (std::size_t j = 0; j < count; ++j) {
        const int channel = channels[j];
        Operator& m = s.op(channel, 0);
        const bool silent = k.silent[channel * 2];
        if (!silent || m.wave_negative) {
            const int list = (silent ? 2 : 0) + (s.channels_[channel].feedback ? 1 : 0);
            lists[list][sizes[list]++] = channel;
        } else {
            run_silent(channel * 2, s.step_with_vibrato(m, channel), n);
        }
    }
    run_modulator_groups<LANES, false, false>(lists[0].data(), sizes[0], n);
    run_modulator_groups<LANES, false, true>(lists[1].data(), sizes[1], n);
    run_modulator_groups<LANES, true, false>(lists[2].data(), sizes[2], n);
    run_modulator_groups<LANES, true, true>(lists[3].data(), sizes[3], n);

    for (std::size_t j = 0; j < count; ++j) {
        const int channel = channels[j];
        Channel& ch = s.channels_[channel];
        Operator& c = s.op(channel, 1);
        std::int32_t* history = k.out[channel * 2].data();
        const std::int32_t* input = history + 2;
        // The OPL2's carrier takes the modulator's output of the sample
        // before; the buffer's own entry there is the mix's and comes back.
        const std::int32_t mod_before = history[1];
        if (s.traits_.delayed_modulation) {
            history[1] = ch.delayed_mod;
            ch.delayed_mod = history[n + 1];
            input = history + 1;
        }
        const int index = channel * 2 + 1;
        const std::uint32_t step = s.step_with_vibrato(c, channel);
        const std::uint16_t* att = k.attenuation[index].data();
        if (!k.silent[index]) run_carrier<false>(modulated[j], c, step, att, input, out(index), n);
        else if (c.wave_negative) run_carrier<true>(modulated[j], c, step, att, input, out(index), n);
        else run_silent(index, step, n);
        history[1] = mod_before;
    }
}

void OplSynth::Render::four_op(int channel, std::size_t n) {
    const int second_channel = channel + FOUR_OP_PAIRS_PER_BANK;
    const Channel& first = s.channels_[channel];
    const Channel& second = s.channels_[second_channel];
    const int i1 = channel * 2, i2 = i1 + 1, i3 = second_channel * 2, i4 = i3 + 1;
    const std::uint32_t s1 = s.step_with_vibrato(s.ops_[i1], channel);
    const std::uint32_t s2 = s.step_with_vibrato(s.ops_[i2], channel);
    const std::uint32_t s3 = s.step_with_vibrato(s.ops_[i3], second_channel);
    const std::uint32_t s4 = s.step_with_vibrato(s.ops_[i4], second_channel);
    if (first.feedback) operator_pass<PhaseInput::feedback>(i1, s1, first.feedback, nullptr, n);
    else operator_pass<PhaseInput::none>(i1, s1, 0, nullptr, n);
    switch ((first.additive ? 1 : 0) | (second.additive ? 2 : 0)) {
    case 0: // 1 > 2 > 3 > 4
        operator_pass<PhaseInput::buffer>(i2, s2, 0, out(i1), n);
        operator_pass<PhaseInput::buffer>(i3, s3, 0, out(i2), n);
        operator_pass<PhaseInput::buffer>(i4, s4, 0, out(i3), n);
        break;
    case 1: // 1 + (2 > 3 > 4)
        operator_pass<PhaseInput::none>(i2, s2, 0, nullptr, n);
        operator_pass<PhaseInput::buffer>(i3, s3, 0, out(i2), n);
        operator_pass<PhaseInput::buffer>(i4, s4, 0, out(i3), n);
        break;
    case 2: // (1 > 2) + (3 > 4)
        operator_pass<PhaseInput::buffer>(i2, s2, 0, out(i1), n);
        operator_pass<PhaseInput::none>(i3, s3, 0, nullptr, n);
        operator_pass<PhaseInput::buffer>(i4, s4, 0, out(i3), n);
        break;
    default: // 1 + (2 > 3) + 4
        operator_pass<PhaseInput::none>(i2, s2, 0, nullptr, n);
        operator_pass<PhaseInput::buffer>(i3, s3, 0, out(i2), n);
        operator_pass<PhaseInput::none>(i4, s4, 0, nullptr, n);
        break;
    }
}

void OplSynth::Render::rhythm(std::size_t n) {
    constexpr int HH = HI_HAT_SNARE_CHANNEL * 2, SD = HH + 1;
    constexpr int TOM = TOM_CYMBAL_CHANNEL * 2, TC = TOM + 1;
    Operator& hh = s.ops_[HH];
    Operator& sd = s.ops_[SD];
    Operator& tom = s.ops_[TOM];
    Operator& tc = s.ops_[TC];
    // A silent operator's attenuation was left unwritten.
    for (int index : {HH, SD, TOM, TC})
        if (k.silent[index]) k.attenuation[index].fill(SILENT_ATTENUATION);
    const std::uint16_t* hh_att = k.attenuation[HH].data();
    const std::uint16_t* sd_att = k.attenuation[SD].data();
    const std::uint16_t* tom_att = k.attenuation[TOM].data();
    const std::uint16_t* tc_att = k.attenuation[TC].data();
    const std::uint32_t hh_step = s.step_with_vibrato(hh, HI_HAT_SNARE_CHANNEL);
    const std::uint32_t sd_step = s.step_with_vibrato(sd, HI_HAT_SNARE_CHANNEL);
    const std::uint32_t tom_step = s.step_with_vibrato(tom, TOM_CYMBAL_CHANNEL);
    const std::uint32_t tc_step = s.step_with_vibrato(tc, TOM_CYMBAL_CHANNEL);
    std::int32_t* hh_out = out(HH);
    std::int32_t* sd_out = out(SD);
    std::int32_t* tom_out = out(TOM);
    std::int32_t* tc_out = out(TC);
    std::uint32_t tc_prev_phase = s.cymbal_phase_before_;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t p_hh = phase_index(hh.phase), p_tc = phase_index(tc.phase);
        // Hi-hat and top cymbal share a phase bit made from both phases; the
        // hi-hat's slot comes before the cymbal's, so it sees the cymbal's
        // phase of the sample before.
        auto mixed_bit = [](std::uint32_t h, std::uint32_t c) {
            return (((h >> 2) ^ (h >> 7)) | ((h >> 3) ^ (c >> 5)) | ((c >> 3) ^ (c >> 5))) & 1;
        };
        const std::uint32_t hh_mixed = mixed_bit(p_hh, tc_prev_phase);
        const std::uint32_t tc_mixed = mixed_bit(p_hh, p_tc);
        tc_prev_phase = p_tc;
        const std::uint32_t hh_bit8 = (p_hh >> 8) & 1;
        const std::uint32_t hh_noise = k.hh_noise[i], sd_noise = k.sd_noise[i];
        // None of the four takes feedback or modulation: the phases are made whole.
        const std::uint32_t hh_phase = (hh_mixed << 9) | ((hh_mixed ^ hh_noise) ? 0xD0 : 0x34);
        const std::uint32_t sd_phase = (hh_bit8 << 9) | ((hh_bit8 ^ sd_noise) << 8);
        const std::uint32_t tc_phase = (tc_mixed << 9) | 0x80;
        const std::uint32_t tom_phase = phase_index(tom.phase);
        hh_out[i] = operator_output<false>(hh.wave, hh_phase, hh_att[i]);
        sd_out[i] = operator_output<false>(sd.wave, sd_phase, sd_att[i]);
        tom_out[i] = operator_output<false>(tom.wave, tom_phase, tom_att[i]);
        tc_out[i] = operator_output<false>(tc.wave, tc_phase, tc_att[i]);
        hh.phase += hh_step;
        sd.phase += sd_step;
        tom.phase += tom_step;
        tc.phase += tc_step;
    }
    s.cymbal_phase_before_ = tc_prev_phase;
    for (int index : {HH, SD, TOM, TC}) {
        Operator& o = s.ops_[index];
        o.prev_out = k.out[index][n];
        o.out = k.out[index][n + 1];
    }
}

// A channel's operators into the outputs. The chip takes the left output
// part-way through its slots and the right later: an operator whose slot
// comes after that reaches the output a sample late, so the mix takes its
// output of the sample before, under the routing of this one.
void OplSynth::Render::mix(const MixEntry& e, std::size_t n) {
    const Channel& gate = s.channels_[e.gate];
    const bool stereo = s.traits_.stereo;
    const bool to_left = !stereo || gate.to_left;
    const bool to_right = stereo && gate.to_right;
    for (int j = 0; j < e.count; ++j) {
        const int index = e.ops[j];
        if (k.zero[index]) continue;
        const int slot = operator_slot(index / 2, index % 2);
        const std::int32_t* before = k.out[index].data() + 1;
        if (to_left) {
            const std::int32_t* from = before + (slot >= s.traits_.left_late_from_slot ? 0 : 1);
            if (e.weight[j] == 2) add<2>(k.left.data(), from, n);
            else add<1>(k.left.data(), from, n);
        }
        if (to_right) {
            const std::int32_t* from = before + (slot >= s.traits_.right_late_from_slot ? 0 : 1);
            if (e.weight[j] == 2) add<2>(k.right.data(), from, n);
            else add<1>(k.right.data(), from, n);
        }
    }
}

} // namespace machine
