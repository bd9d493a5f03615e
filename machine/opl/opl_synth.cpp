#include "machine/opl/opl_synth.h"

#include <algorithm>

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

// Half a sine wave from the quarter-wave ROM, by the low nine phase bits.
constexpr std::uint16_t half_sine(std::uint32_t phase) {
    std::uint32_t i = phase & 0xFF;
    if (phase & 0x100) i = 0xFF - i;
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
        return static_cast<std::uint16_t>(half_sine(p << 1) | ((p & 0x100) ? NEGATIVE : 0));
    case 5: // double-speed absolute sine, first half only
        return second_half ? SILENT_ATTENUATION : half_sine(p << 1);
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

constexpr std::uint32_t phase_step(std::uint32_t fnum, int block, int mult) {
    return (((fnum << block) >> 1) * opl::MULT_X2[mult]) >> 1;
}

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

OplSynth::OplSynth(OplKind kind) : kind_(kind), opl3_(kind == OplKind::opl3) { reset(); }

void OplSynth::reset() {
    ops_ = {};
    channels_ = {};
    for (int c = 0; c < CHANNELS; ++c) channels_[c].frequency_source = c;
    wave_select_enable_ = false;
    note_select_ = false;
    tremolo_deep_ = false;
    vibrato_deep_ = false;
    rhythm_ = false;
    rhythm_keys_ = 0;
    four_op_ = 0;
    new_ = false;
    sample_count_ = 0;
    noise_ = 1;
    for (auto& o : ops_) update_wave(o);
    update_layout();
}

int OplSynth::envelope_level(int channel, int which) const {
    if (channel < 0 || channel >= CHANNELS || which < 0 || which > 1) return MAX_LEVEL;
    return op(channel, which).level;
}

// --- register writes -------------------------------------------------------

void OplSynth::write(int bank, std::uint8_t reg, std::uint8_t value) {
    if (bank != 0 && bank != 1) return;
    if (bank == 1) {
        if (!opl3_) return;
        // Until NEW is set only register 05 of the second bank is decoded.
        if (!new_ && reg != 0x05) bank = 0;
    }
    const int group = reg & 0xE0;
    if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
        int index = opl::OPERATOR_AT_OFFSET[reg & 0x1F];
        if (index < 0) return;
        Operator& o = ops_[bank * 18 + index];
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
        if (channel <= 8) write_a0(bank * 9 + channel, value);
        break;
    case 0xB0:
        if (reg == 0xBD) {
            if (bank == 0) write_bd(value);
        } else if (channel <= 8) {
            write_b0(bank * 9 + channel, value);
        }
        break;
    case 0xC0:
        if (channel <= 8) write_c0(bank * 9 + channel, value);
        break;
    default:
        break;
    }
}

void OplSynth::write_01(std::uint8_t value) {
    if (opl3_) return; // the OPL3 always offers the waveforms
    wave_select_enable_ = (value & 0x20) != 0;
    for (auto& o : ops_) update_wave(o);
}

void OplSynth::write_08(std::uint8_t value) {
    note_select_ = (value & 0x40) != 0;
    for (int i = 0; i < CHANNELS * 2; ++i) update_operator_frequency(i);
}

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
    int channel = static_cast<int>(&o - ops_.data()) / 2;
    update_level_offset(o, channels_[channels_[channel].frequency_source]);
}

void OplSynth::write_60(Operator& o, std::uint8_t value) {
    o.attack_rate = value >> 4;
    o.decay_rate = value & 0x0F;
    update_eg_rate(o);
}

void OplSynth::write_80(Operator& o, std::uint8_t value) {
    o.sustain_level = value >> 4;
    o.release_rate = value & 0x0F;
    eg_transition(o);
}

void OplSynth::write_e0(Operator& o, std::uint8_t value) {
    o.wave_select = value & 0x07;
    update_wave(o);
}

void OplSynth::write_a0(int channel, std::uint8_t value) {
    Channel& c = channels_[channel];
    c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | value);
    update_frequency(channel);
}

void OplSynth::write_b0(int channel, std::uint8_t value) {
    Channel& c = channels_[channel];
    c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | (value & 0x03) << 8);
    c.block = (value >> 2) & 0x07;
    c.key = (value & 0x20) != 0;
    update_frequency(channel);
    update_keys();
}

void OplSynth::write_bd(std::uint8_t value) {
    tremolo_deep_ = (value & 0x80) != 0;
    vibrato_deep_ = (value & 0x40) != 0;
    bool rhythm = (value & 0x20) != 0;
    rhythm_keys_ = value & 0x1F;
    if (rhythm != rhythm_) {
        rhythm_ = rhythm;
        update_layout();
    } else {
        update_keys();
    }
}

void OplSynth::write_c0(int channel, std::uint8_t value) {
    Channel& c = channels_[channel];
    c.outputs = value >> 4;
    c.feedback = (value >> 1) & 0x07;
    c.additive = (value & 0x01) != 0;
}

void OplSynth::write_104(std::uint8_t value) {
    four_op_ = value & 0x3F;
    update_layout();
}

void OplSynth::write_105(std::uint8_t value) {
    new_ = (value & 0x01) != 0;
    for (auto& o : ops_) update_wave(o);
    update_layout();
}

// --- derived state ---------------------------------------------------------

void OplSynth::update_layout() {
    const bool pairs = opl3_ && new_;
    for (int c = 0; c < CHANNELS; ++c) channels_[c].frequency_source = c;
    voices_.clear();
    for (int bank = 0; bank < (opl3_ ? 2 : 1); ++bank) {
        for (int i = 0; i < 9; ++i) {
            const int c = bank * 9 + i;
            const int pair = bank * 3 + i % 3;
            const bool in_pair = pairs && i < 6 && ((four_op_ >> pair) & 1) != 0;
            if (in_pair) {
                if (i < 3) voices_.push_back({VoiceKind::four_op, c});
                else channels_[c].frequency_source = c - 3;
            } else if (bank == 0 && rhythm_ && i >= 6) {
                if (i == 6) voices_.push_back({VoiceKind::bass_drum, c});
                else if (i == 7) voices_.push_back({VoiceKind::rhythm, c});
            } else {
                voices_.push_back({VoiceKind::two_op, c});
            }
        }
    }
    for (int i = 0; i < CHANNELS * 2; ++i) update_operator_frequency(i);
    update_keys();
}

void OplSynth::update_frequency(int channel) {
    for (int i = 0; i < CHANNELS * 2; ++i)
        if (channels_[i / 2].frequency_source == channel) update_operator_frequency(i);
}

void OplSynth::update_operator_frequency(int index) {
    Operator& o = ops_[index];
    const Channel& source = channels_[channels_[index / 2].frequency_source];
    o.step = phase_step(source.fnum, source.block, o.mult);
    int key_scale = source.block * 2 + ((source.fnum >> (note_select_ ? 8 : 9)) & 1);
    o.key_scale = static_cast<std::uint8_t>(o.key_scale_rate ? key_scale : key_scale >> 2);
    update_level_offset(o, source);
    update_eg_rate(o);
}

void OplSynth::update_level_offset(Operator& o, const Channel& source) {
    int ksl = (opl::KSL_ROM[source.fnum >> 6] << 2) - ((8 - source.block) << 5);
    ksl = std::max(ksl, 0) >> opl::KSL_SHIFT[o.ksl];
    o.level_offset = static_cast<std::uint16_t>((o.total_level << 2) + ksl);
}

void OplSynth::update_wave(Operator& o) {
    int wave = 0;
    if (opl3_) wave = new_ ? o.wave_select & 7 : o.wave_select & 3;
    else if (wave_select_enable_) wave = o.wave_select & 3;
    o.wave = WAVES[wave].data();
    o.wave_negative = WAVE_HAS_NEGATIVE[wave];
}

void OplSynth::update_keys() {
    for (int i = 0; i < CHANNELS * 2; ++i) {
        const int channel = i / 2;
        std::uint8_t key = channels_[channels_[channel].frequency_source].key ? 1 : 0;
        if (rhythm_ && channel >= 6 && channel <= 8) {
            // Bass drum keys both operators of channel 6; channel 7 is hi-hat
            // and snare, channel 8 tom-tom and top cymbal.
            static constexpr std::array<std::uint8_t, 6> RHYTHM_KEY_BIT = {0x10, 0x10, 0x01,
                                                                           0x08, 0x04, 0x02};
            if (rhythm_keys_ & RHYTHM_KEY_BIT[i - 12]) key |= 2;
        }
        set_key(ops_[i], key);
    }
}

void OplSynth::set_key(Operator& o, std::uint8_t key) {
    if (o.key == 0 && key != 0) {
        o.key = key;
        o.state = EgState::attack;
        o.phase = 0;
        int rate = o.attack_rate == 0 ? 0 : std::min(63, o.attack_rate * 4 + o.key_scale);
        if ((rate >> 2) == 15) o.level = 0;
        eg_transition(o);
    } else if (o.key != 0 && key == 0) {
        o.key = 0;
        o.state = EgState::release;
        update_eg_rate(o);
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

void OplSynth::eg_transition(Operator& o) {
    if (o.state == EgState::attack && o.level == 0) o.state = EgState::decay;
    const int sustain = o.sustain_level == 15 ? 31 : o.sustain_level;
    if (o.state == EgState::decay && (o.level >> 4) == sustain) o.state = EgState::sustain;
    update_eg_rate(o);
}

bool OplSynth::eg_tick(Operator& o, std::uint64_t count) {
    const int hi = o.rate >> 2, lo = o.rate & 3;
    int steps;
    if (hi <= 12) steps = opl::EG_SLOW_STEPS[lo][(count >> (12 - hi)) & 7];
    else if (hi <= 14) steps = opl::EG_FAST_STEPS[lo][count & 7] << (hi - 13);
    else steps = 4;
    if (steps == 0) return false;
    int level = o.level;
    if (o.state == EgState::attack) level += (~level * steps) >> 3;
    else level = std::min<int>(level + steps, MAX_LEVEL);
    o.level = static_cast<std::uint16_t>(level);
    eg_transition(o);
    return true;
}

std::uint32_t OplSynth::step_with_vibrato(const Operator& o, int channel) const {
    if (!o.vibrato) return o.step;
    const Channel& source = channels_[channels_[channel].frequency_source];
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

void OplSynth::generate(std::int16_t* stereo_interleaved, std::size_t frames) {
    while (frames > 0) {
        // Chunks never cross a 64-sample boundary, so the LFOs hold still in one.
        std::size_t n = std::min<std::size_t>(frames, CHUNK - (sample_count_ & (CHUNK - 1)));
        render_chunk(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::int32_t l, r;
            if (opl3_) {
                l = clamp16(left_[i]);
                r = clamp16(right_[i]);
            } else {
                l = r = dac_10_3(clamp16(left_[i]));
            }
            stereo_interleaved[2 * i] = static_cast<std::int16_t>(l);
            stereo_interleaved[2 * i + 1] = static_cast<std::int16_t>(r);
        }
        stereo_interleaved += 2 * n;
        frames -= n;
        sample_count_ += n;
    }
}

void OplSynth::render_chunk(std::size_t n) {
    // Tremolo: a triangle of 210 steps of 64 samples, 0..104..0, scaled to
    // 0..26 (4.875 dB) or 0..6 envelope steps.
    const unsigned position = static_cast<unsigned>((sample_count_ >> 6) % 210);
    const unsigned triangle = position < 105 ? position : 209 - position;
    tremolo_ = static_cast<std::uint8_t>(tremolo_deep_ ? triangle >> 2 : triangle >> 4);
    vibrato_position_ = static_cast<int>((sample_count_ >> 10) & 7);

    // The noise generator: x^23 + x^9 + x^8 + x + 1, stepped every sample.
    for (std::size_t i = 0; i < n; ++i) {
        noise_bits_[i] = static_cast<std::uint8_t>(noise_ & 1);
        std::uint32_t bit = (noise_ ^ (noise_ >> 14) ^ (noise_ >> 15) ^ (noise_ >> 22)) & 1;
        noise_ = (noise_ >> 1) | (bit << 22);
    }

    // Envelopes do not depend on the waves, so each one runs through the
    // chunk on its own first.
    const int used = opl3_ ? CHANNELS * 2 : CHANNELS;
    for (int i = 0; i < used; ++i) silent_[i] = run_envelope(ops_[i], attenuation_[i].data(), n);

    std::fill_n(left_.begin(), n, 0);
    std::fill_n(right_.begin(), n, 0);
    std::array<PairJob, CHANNELS> jobs;
    std::size_t job_count = 0;
    for (const Voice& v : voices_) {
        switch (v.kind) {
        case VoiceKind::two_op:
        case VoiceKind::bass_drum: {
            const bool additive = channels_[v.channel].additive;
            PairOutput output = PairOutput::carrier;
            if (additive) output = v.kind == VoiceKind::two_op ? PairOutput::both
                                                                : PairOutput::lone_carrier;
            jobs[job_count] = {v.channel, output, pair_out_[job_count].data()};
            ++job_count;
            break;
        }
        case VoiceKind::four_op: render_four_op(v.channel, n); break;
        case VoiceKind::rhythm: render_rhythm(n); break;
        }
    }
    render_pairs(jobs.data(), job_count, n);
}

// The envelope ticks where the rate's counter allows, as the chip steps it;
// att gets the attenuation of every sample. Returns whether every sample is
// at or past SILENT_ATTENUATION, where the operator's output is 0 or -1 by the
// waveform's sign alone; att may then be left unwritten.
bool OplSynth::run_envelope(Operator& o, std::uint16_t* att, std::size_t n) {
    std::uint32_t a = envelope_attenuation(o);
    if (!o.moving) {
        if (a >= SILENT_ATTENUATION) return true;
        std::fill_n(att, n, static_cast<std::uint16_t>(a));
        return false;
    }
    const std::uint64_t count = sample_count_;
    std::uint32_t lowest = a;
    std::size_t i = 0;
    while (i < n) {
        std::size_t tick = n;
        if (o.moving) {
            const std::uint64_t mask = o.tick_mask;
            tick = static_cast<std::size_t>(
                std::min<std::uint64_t>(n, ((count + i + mask) & ~mask) - count));
        }
        std::fill(att + i, att + tick, static_cast<std::uint16_t>(a));
        if (tick == n) break;
        if (eg_tick(o, count + tick)) {
            a = envelope_attenuation(o);
            lowest = std::min(lowest, a);
        }
        att[tick] = static_cast<std::uint16_t>(a);
        i = tick + 1;
    }
    return lowest >= SILENT_ATTENUATION;
}

// One operator through the chunk. Silent: the attenuation is past the
// exponent table's end for every sample, so the output is the bit inversion
// of 0 in the negative half and 0 elsewhere, as the full sum would give.
template <OplSynth::PhaseInput In, bool Silent>
void OplSynth::run_operator(Operator& o, std::uint32_t step, int feedback,
                            const std::uint16_t* att, const std::int32_t* mod, std::int32_t* out,
                            std::size_t n) {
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
        const std::uint16_t w = wave[((phase >> 9) + input) & 0x3FF];
        phase = (phase + step) & 0x7FFFF;
        const std::int32_t v =
            Silent ? -static_cast<std::int32_t>(w >> NEGATIVE_SHIFT) : OUTPUT[w + att[i]];
        out[i] = v;
        before = last;
        last = v;
    }
    o.phase = phase;
    o.out = last;
    o.prev_out = before;
}

template <OplSynth::PhaseInput In>
void OplSynth::render_operator(int index, std::uint32_t step, int feedback,
                               const std::int32_t* mod, std::int32_t* out, std::size_t n) {
    Operator& o = ops_[index];
    const std::uint16_t* att = attenuation_[index].data();
    if (!silent_[index]) {
        run_operator<In, false>(o, step, feedback, att, mod, out, n);
    } else if (o.wave_negative) {
        run_operator<In, true>(o, step, feedback, att, mod, out, n);
    } else {
        // Silent in a waveform without a negative half: nothing but 0.
        std::fill_n(out, n, 0);
        o.phase = (o.phase + step * static_cast<std::uint32_t>(n)) & 0x7FFFF;
        o.prev_out = n > 1 ? 0 : o.out;
        o.out = 0;
    }
}

// Phases run as the top 19 bits of 32, so they wrap without a mask and the
// waveform index is the top ten.
constexpr std::uint32_t PHASE_SHIFT = 13;
constexpr std::uint32_t INDEX_SHIFT = 22;

// The modulators of Lanes two-operator voices in one pass: each one's
// feedback waits on its own last outputs, and the other lanes' work fills
// that time. Outputs go to the voice's modulation_ buffer after the two
// samples before the chunk.
template <int Lanes, bool Silent, bool Feedback>
void OplSynth::run_modulators(const int* lanes, const PairJob* jobs, std::size_t n) {
    std::array<Operator*, Lanes> o;
    std::array<std::int32_t*, Lanes> history;
    std::array<const std::uint16_t*, Lanes> wave, att;
    std::array<std::uint32_t, Lanes> phase, step;
    std::array<int, Lanes> feedback_shift;
    std::array<std::int32_t, Lanes> last;
    for (int k = 0; k < Lanes; ++k) {
        const int channel = jobs[lanes[k]].channel;
        o[k] = &op(channel, 0);
        history[k] = modulation_[lanes[k]].data();
        wave[k] = o[k]->wave;
        att[k] = attenuation_[channel * 2].data();
        phase[k] = o[k]->phase << PHASE_SHIFT;
        step[k] = step_with_vibrato(*o[k], channel) << PHASE_SHIFT;
        feedback_shift[k] = 9 - channels_[channel].feedback;
        last[k] = history[k][1];
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < Lanes; ++k) {
            std::uint32_t index = phase[k] >> INDEX_SHIFT;
            if constexpr (Feedback)
                index = (index + static_cast<std::uint32_t>((last[k] + history[k][i]) >>
                                                            feedback_shift[k])) &
                        0x3FF;
            const std::uint16_t w = wave[k][index];
            phase[k] += step[k];
            const std::int32_t v = Silent ? -static_cast<std::int32_t>(w >> NEGATIVE_SHIFT)
                                          : OUTPUT[w + att[k][i]];
            history[k][i + 2] = v;
            last[k] = v;
        }
    }
    for (int k = 0; k < Lanes; ++k) o[k]->phase = phase[k] >> PHASE_SHIFT;
}

template <int Lanes, bool Silent, bool Feedback>
void OplSynth::run_modulator_groups(const int* lanes, std::size_t count, const PairJob* jobs,
                                    std::size_t n) {
    std::size_t k = 0;
    for (; k + Lanes <= count; k += Lanes)
        run_modulators<Lanes, Silent, Feedback>(lanes + k, jobs, n);
    switch (count - k) {
    case 3: run_modulators<3, Silent, Feedback>(lanes + k, jobs, n); break;
    case 2: run_modulators<2, Silent, Feedback>(lanes + k, jobs, n); break;
    case 1: run_modulators<1, Silent, Feedback>(lanes + k, jobs, n); break;
    default: break;
    }
}

// A voice's carrier: its phase moved by input where it is modulated, and mod
// added where the modulator sounds too.
template <bool Silent, OplSynth::PairOutput Output>
void OplSynth::run_carrier(Operator& c, std::uint32_t step, const std::uint16_t* att,
                           const std::int32_t* input, const std::int32_t* mod, std::int32_t* out,
                           std::size_t n) {
    std::uint32_t phase = c.phase << PHASE_SHIFT;
    step <<= PHASE_SHIFT;
    const std::uint16_t* wave = c.wave;
    std::int32_t last = c.out, before = c.prev_out;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t index = phase >> INDEX_SHIFT;
        if constexpr (Output == PairOutput::carrier)
            index = (index + static_cast<std::uint32_t>(input[i])) & 0x3FF;
        const std::uint16_t w = wave[index];
        phase += step;
        const std::int32_t v =
            Silent ? -static_cast<std::int32_t>(w >> NEGATIVE_SHIFT) : OUTPUT[w + att[i]];
        if constexpr (Output == PairOutput::both) out[i] = v + mod[i];
        else out[i] = v;
        before = last;
        last = v;
    }
    c.phase = phase >> PHASE_SHIFT;
    c.out = last;
    c.prev_out = before;
}

template <bool Silent>
void OplSynth::run_carrier(PairOutput output, Operator& c, std::uint32_t step,
                           const std::uint16_t* att, const std::int32_t* input,
                           const std::int32_t* mod, std::int32_t* out, std::size_t n) {
    switch (output) {
    case PairOutput::carrier:
        run_carrier<Silent, PairOutput::carrier>(c, step, att, input, mod, out, n);
        break;
    case PairOutput::both:
        run_carrier<Silent, PairOutput::both>(c, step, att, input, mod, out, n);
        break;
    case PairOutput::lone_carrier:
        run_carrier<Silent, PairOutput::lone_carrier>(c, step, att, input, mod, out, n);
        break;
    }
}

void OplSynth::render_pairs(const PairJob* jobs, std::size_t count, std::size_t n) {
    constexpr int LANES = 4;
    // Loud or silent, with feedback or without.
    std::array<std::array<int, CHANNELS>, 4> lists;
    std::array<std::size_t, 4> sizes{};
    for (std::size_t j = 0; j < count; ++j) {
        const int channel = jobs[j].channel;
        Operator& m = op(channel, 0);
        std::int32_t* history = modulation_[j].data();
        history[0] = m.prev_out;
        history[1] = m.out;
        if (!silent_[channel * 2] || m.wave_negative) {
            const int list = (silent_[channel * 2] ? 2 : 0) + (channels_[channel].feedback ? 1 : 0);
            lists[list][sizes[list]++] = static_cast<int>(j);
        } else {
            // Silent in a waveform without a negative half: nothing but 0.
            std::fill_n(history + 2, n, 0);
            const std::uint32_t step = step_with_vibrato(m, channel);
            m.phase = (m.phase + step * static_cast<std::uint32_t>(n)) & 0x7FFFF;
        }
    }
    run_modulator_groups<LANES, false, false>(lists[0].data(), sizes[0], jobs, n);
    run_modulator_groups<LANES, false, true>(lists[1].data(), sizes[1], jobs, n);
    run_modulator_groups<LANES, true, false>(lists[2].data(), sizes[2], jobs, n);
    run_modulator_groups<LANES, true, true>(lists[3].data(), sizes[3], jobs, n);

    for (std::size_t j = 0; j < count; ++j) {
        const PairJob& job = jobs[j];
        Channel& ch = channels_[job.channel];
        Operator& m = op(job.channel, 0);
        Operator& c = op(job.channel, 1);
        std::int32_t* history = modulation_[j].data();
        m.prev_out = history[n];
        m.out = history[n + 1];
        const std::int32_t* mod = history + 2;
        const std::int32_t* input = mod;
        if (!opl3_) {
            // The OPL2's carrier sees its modulator's output of the sample before.
            history[1] = ch.delayed_mod;
            ch.delayed_mod = history[n + 1];
            input = history + 1;
        }
        const int index = job.channel * 2 + 1;
        const std::uint32_t step = step_with_vibrato(c, job.channel);
        const std::uint16_t* att = attenuation_[index].data();
        if (!silent_[index]) {
            run_carrier<false>(job.output, c, step, att, input, mod, job.out, n);
        } else if (c.wave_negative) {
            run_carrier<true>(job.output, c, step, att, input, mod, job.out, n);
        } else {
            const std::int32_t mod_mask = job.output == PairOutput::both ? ~0 : 0;
            for (std::size_t i = 0; i < n; ++i) job.out[i] = mod[i] & mod_mask;
            c.phase = (c.phase + step * static_cast<std::uint32_t>(n)) & 0x7FFFF;
            c.prev_out = n > 1 ? 0 : c.out;
            c.out = 0;
        }
        // The rhythm section's bass drum is mixed in twice.
        if (job.channel == 6 && rhythm_)
            for (std::size_t i = 0; i < n; ++i) job.out[i] *= 2;
        mix(job.channel, job.out, n);
    }
}

void OplSynth::render_four_op(int channel, std::size_t n) {
    const Channel& first = channels_[channel];
    const Channel& second = channels_[channel + 3];
    const int i1 = channel * 2, i2 = i1 + 1, i3 = i1 + 6, i4 = i1 + 7;
    std::int32_t* a = buf_a_.data();
    std::int32_t* b = buf_b_.data();
    std::int32_t* c = buf_c_.data();
    std::int32_t* d = buf_d_.data();
    const std::uint32_t s1 = step_with_vibrato(ops_[i1], channel);
    const std::uint32_t s2 = step_with_vibrato(ops_[i2], channel);
    const std::uint32_t s3 = step_with_vibrato(ops_[i3], channel + 3);
    const std::uint32_t s4 = step_with_vibrato(ops_[i4], channel + 3);
    if (first.feedback) render_operator<PhaseInput::feedback>(i1, s1, first.feedback, nullptr, a, n);
    else render_operator<PhaseInput::none>(i1, s1, 0, nullptr, a, n);
    switch ((first.additive ? 1 : 0) | (second.additive ? 2 : 0)) {
    case 0: // 1 > 2 > 3 > 4
        render_operator<PhaseInput::buffer>(i2, s2, 0, a, b, n);
        render_operator<PhaseInput::buffer>(i3, s3, 0, b, c, n);
        render_operator<PhaseInput::buffer>(i4, s4, 0, c, d, n);
        for (std::size_t i = 0; i < n; ++i) sum_[i] = d[i];
        break;
    case 1: // 1 + (2 > 3 > 4)
        render_operator<PhaseInput::none>(i2, s2, 0, nullptr, b, n);
        render_operator<PhaseInput::buffer>(i3, s3, 0, b, c, n);
        render_operator<PhaseInput::buffer>(i4, s4, 0, c, d, n);
        for (std::size_t i = 0; i < n; ++i) sum_[i] = a[i] + d[i];
        break;
    case 2: // (1 > 2) + (3 > 4)
        render_operator<PhaseInput::buffer>(i2, s2, 0, a, b, n);
        render_operator<PhaseInput::none>(i3, s3, 0, nullptr, c, n);
        render_operator<PhaseInput::buffer>(i4, s4, 0, c, d, n);
        for (std::size_t i = 0; i < n; ++i) sum_[i] = b[i] + d[i];
        break;
    default: // 1 + (2 > 3) + 4
        render_operator<PhaseInput::none>(i2, s2, 0, nullptr, b, n);
        render_operator<PhaseInput::buffer>(i3, s3, 0, b, c, n);
        render_operator<PhaseInput::none>(i4, s4, 0, nullptr, d, n);
        for (std::size_t i = 0; i < n; ++i) sum_[i] = a[i] + c[i] + d[i];
        break;
    }
    mix(channel, sum_.data(), n);
}

void OplSynth::render_rhythm(std::size_t n) {
    Operator& hh = op(7, 0);
    Operator& sd = op(7, 1);
    Operator& tom = op(8, 0);
    Operator& tc = op(8, 1);
    // A silent operator's attenuation was left unwritten.
    for (int index = 14; index < 18; ++index)
        if (silent_[index]) attenuation_[index].fill(SILENT_ATTENUATION);
    const std::uint16_t* hh_att = attenuation_[14].data();
    const std::uint16_t* sd_att = attenuation_[15].data();
    const std::uint16_t* tom_att = attenuation_[16].data();
    const std::uint16_t* tc_att = attenuation_[17].data();
    const std::uint32_t hh_step = step_with_vibrato(hh, 7), sd_step = step_with_vibrato(sd, 7);
    const std::uint32_t tom_step = step_with_vibrato(tom, 8), tc_step = step_with_vibrato(tc, 8);
    const int hh_feedback = channels_[7].feedback, tom_feedback = channels_[8].feedback;
    std::int32_t* ch7 = buf_a_.data();
    std::int32_t* ch8 = buf_b_.data();
    auto sample = [](Operator& o, std::uint32_t phase10, std::uint32_t att) {
        const std::uint16_t w = o.wave[phase10 & 0x3FF];
        const std::int32_t v = OUTPUT[w + att];
        o.prev_out = o.out;
        o.out = v;
        return v;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t p_hh = hh.phase >> 9, p_tc = tc.phase >> 9;
        const std::uint32_t noise = noise_bits_[i];
        // Hi-hat and top cymbal share a phase bit made from both phases.
        const std::uint32_t mixed = (((p_hh >> 2) ^ (p_hh >> 7)) | ((p_hh >> 3) ^ (p_tc >> 5)) |
                                     ((p_tc >> 3) ^ (p_tc >> 5))) & 1;
        const std::uint32_t hh_bit8 = (p_hh >> 8) & 1;
        std::uint32_t hh_phase = (mixed << 9) | ((mixed ^ noise) ? 0xD0 : 0x34);
        const std::uint32_t sd_phase = (hh_bit8 << 9) | ((hh_bit8 ^ noise) << 8);
        const std::uint32_t tc_phase = (mixed << 9) | 0x80;
        std::uint32_t tom_phase = tom.phase >> 9;
        // The hi-hat and tom-tom are their channels' first operators: they keep feedback.
        if (hh_feedback)
            hh_phase += static_cast<std::uint32_t>((hh.out + hh.prev_out) >> (9 - hh_feedback));
        if (tom_feedback)
            tom_phase += static_cast<std::uint32_t>((tom.out + tom.prev_out) >> (9 - tom_feedback));
        const std::int32_t v_hh = sample(hh, hh_phase, hh_att[i]);
        const std::int32_t v_sd = sample(sd, sd_phase, sd_att[i]);
        const std::int32_t v_tom = sample(tom, tom_phase, tom_att[i]);
        const std::int32_t v_tc = sample(tc, tc_phase, tc_att[i]);
        hh.phase = (hh.phase + hh_step) & 0x7FFFF;
        sd.phase = (sd.phase + sd_step) & 0x7FFFF;
        tom.phase = (tom.phase + tom_step) & 0x7FFFF;
        tc.phase = (tc.phase + tc_step) & 0x7FFFF;
        ch7[i] = 2 * (v_hh + v_sd);
        ch8[i] = 2 * (v_tom + v_tc);
    }
    mix(7, ch7, n);
    mix(8, ch8, n);
}

void OplSynth::mix(int channel, const std::int32_t* out, std::size_t n) {
    const std::uint8_t outputs = channels_[channel].outputs;
    const bool to_left = !opl3_ || !new_ || (outputs & 0x1) != 0;
    const bool to_right = opl3_ && (!new_ || (outputs & 0x2) != 0);
    if (to_left)
        for (std::size_t i = 0; i < n; ++i) left_[i] += out[i];
    if (to_right)
        for (std::size_t i = 0; i < n; ++i) right_[i] += out[i];
}

} // namespace machine
