#include "tools/midi2ims/midi_to_ims.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "tools/bnktool/gm_names.h"

namespace midi2ims {

namespace {

// "s" after a count other than one: "1 note", "2 notes".
const char* plural(long long count) { return count == 1 ? "" : "s"; }

using banktools::BnkFile;
using banktools::compare_names;

constexpr std::uint32_t PIT_CLOCK_HZ = 1193180;
constexpr std::uint32_t LARGEST_DIVISOR = 65536;
constexpr std::uint32_t DEFAULT_US_PER_QUARTER = 500000;
constexpr int DRUM_CHANNEL = 9;
constexpr int BEND_CENTRE = 0x2000;
constexpr int BEND_MAX = 0x3FFF;
constexpr int PLAYER_BEND_STEPS = 25; // per semitone, the player's bend range being 1

constexpr int BASS_DRUM = 6, SNARE = 7, TOM = 8, CYMBAL = 9, HI_HAT = 10;

// GM drum keys 35..81 to a percussion voice; -1: no drum sounds like it.
constexpr std::array<std::int8_t, 47> DRUM_VOICES = {
    BASS_DRUM, BASS_DRUM, SNARE,  SNARE,  SNARE,  // 35 acoustic bass drum .. 39 hand clap
    SNARE,     TOM,       HI_HAT, TOM,    HI_HAT, // 40 electric snare .. 44 pedal hi-hat
    TOM,       HI_HAT,    TOM,    TOM,    CYMBAL, // 45 low tom .. 49 crash cymbal 1
    TOM,       CYMBAL,    CYMBAL, CYMBAL, HI_HAT, // 50 high tom .. 54 tambourine
    CYMBAL,    CYMBAL,    CYMBAL, -1,     CYMBAL, // 55 splash .. 59 ride cymbal 2
    TOM,       TOM,       TOM,    TOM,    TOM,    // 60 high bongo .. 64 low conga
    TOM,       TOM,       CYMBAL, CYMBAL, HI_HAT, // 65 high timbale .. 69 cabasa
    HI_HAT,    -1,        -1,     -1,     -1,     // 70 maracas .. 74 long guiro
    -1,        -1,        -1,     -1,     -1,     // 75 claves .. 79 open cuica
    CYMBAL,    CYMBAL,                            // 80 mute triangle, 81 open triangle
};
static_assert(DRUM_VOICES.size() == banktools::GM_PERCUSSION_KEYS);

// Controllers that only steer other controllers or are handled below.
constexpr int CC_BANK_SELECT = 0, CC_DATA_ENTRY = 6, CC_VOLUME = 7, CC_EXPRESSION = 11,
              CC_BANK_SELECT_LSB = 32, CC_DATA_ENTRY_LSB = 38, CC_SUSTAIN = 64, CC_NRPN_LSB = 98,
              CC_NRPN_MSB = 99, CC_RPN_LSB = 100, CC_RPN_MSB = 101, CC_ALL_SOUND_OFF = 120,
              CC_RESET_CONTROLLERS = 121, CC_ALL_NOTES_OFF = 123;

std::string controller_label(int cc) {
    switch (cc) {
    case 0: return "bank select";
    case 1: return "modulation";
    case 10: return "pan";
    case 91: return "reverb";
    case 93: return "chorus";
    default: return "controller " + std::to_string(cc);
    }
}

int player_bend_steps(int bend) { return (bend - BEND_CENTRE) * PLAYER_BEND_STEPS / 8192; }

struct TimelineEvent {
    std::uint64_t tick;
    int order; // 0 meta and note-offs, 1 other channel messages, 2 note-ons
    std::size_t track;
    std::size_t index;
    const MidiEvent* event;
};

bool is_note_off(const MidiEvent& e) {
    return e.kind() == 0x80 || (e.kind() == 0x90 && e.data2 == 0);
}

struct ChannelState {
    int program = 0;
    int volume = 100;
    int expression = 127;
    int bend = BEND_CENTRE;
    int bend_range_cents = 200;
    int rpn = 0x3FFF; // selected registered parameter (0x3FFF: none)
    bool nrpn = false;
    bool sustain = false;
    std::vector<int> voices;
};

struct VoiceState {
    int instrument = -1; // song instrument index; -1: the one the mode change loaded
    int bend = BEND_CENTRE;
    bool on = false;
    bool sustained = false;
    int key = -1; // MIDI key that owns the voice
    int velocity = 0;
    int volume = -1; // last volume sent
    std::uint64_t started = 0;
    std::uint64_t released = 0;
};

struct OutEvent {
    std::uint64_t tick;
    std::vector<std::uint8_t> bytes;
};

class Converter {
public:
    Converter(const MidiFile& midi, const ConvertOptions& options, const BnkFile* bank)
        : midi_(midi), options_(options), bank_(bank) {}

    Result<Conversion> run();

private:
    void build_timeline();
    void analyse();
    void assign_voices();
    void handle(const MidiEvent& e, std::uint64_t tick);
    void note_on(int channel, int key, int velocity, std::uint64_t tick);
    void note_off(int channel, int key, std::uint64_t tick);
    void drum_on(int key, int velocity, std::uint64_t tick);
    void drum_off(int key, std::uint64_t tick);
    void controller(int channel, int number, int value, std::uint64_t tick);
    void release_voice(int voice, std::uint64_t tick);
    void release_channel(int channel, bool sustained_only, std::uint64_t tick);
    void send_volumes(int channel, std::uint64_t tick);
    void send_bend(int channel, std::uint64_t tick);
    void tempo(std::uint32_t us_per_quarter, std::uint64_t tick);
    int instrument_for(int program);
    int scaled_velocity(int channel, int velocity) const;
    long long unclamped_bend(int channel) const;
    int ims_bend(int channel) const;
    std::uint64_t ims_tick(std::uint64_t midi_tick) const;
    void emit(std::uint64_t tick, std::vector<std::uint8_t> bytes) { out_.push_back({tick, std::move(bytes)}); }
    void encode();
    void write_report();

    const MidiFile& midi_;
    const ConvertOptions& options_;
    const BnkFile* bank_;

    std::vector<TimelineEvent> timeline_;
    std::uint64_t end_tick_ = 0;
    std::uint32_t ticks_per_quarter_ = 0;
    bool smpte_ = false;
    bool percussive_ = false;
    std::array<int, 16> note_counts_{};
    std::array<int, 16> peak_notes_{};
    std::uint32_t first_tempo_ = DEFAULT_US_PER_QUARTER;

    std::array<ChannelState, 16> channels_{};
    std::array<VoiceState, 16> voices_{};
    std::array<VoiceState, 16> drum_voices_{}; // indexed by voice number
    std::uint64_t note_serial_ = 0;

    std::map<int, int> program_instrument_; // program -> song instrument or -1
    std::vector<std::string> instruments_;
    std::optional<TempoChoice> last_tempo_;
    std::map<std::uint32_t, TempoChoice> tempo_choices_;

    std::vector<OutEvent> out_;
    ImsSong song_;
    std::vector<std::string> report_;

    // Counts for the report.
    std::map<int, int> dropped_channel_notes_;
    std::map<int, int> stolen_notes_;
    std::map<int, int> unused_controllers_;
    std::map<int, int> unused_drum_keys_;
    std::vector<std::string> instrument_notes_;
    int melodic_mode_drum_notes_ = 0;
    int aftertouch_events_ = 0;
    int sysex_events_ = 0;
    int other_parameters_ = 0;
    int clamped_bends_ = 0;
    int out_of_range_notes_ = 0;
    int notes_left_on_ = 0;
    int smpte_tempo_events_ = 0;
    double worst_tempo_error_ = 0;
    std::uint32_t worst_tempo_ = 0;
    bool no_room_for_instruments_ = false;
};

std::uint64_t Converter::ims_tick(std::uint64_t midi_tick) const {
    const std::uint64_t p = static_cast<std::uint64_t>(options_.ticks_per_beat);
    return (midi_tick * p + ticks_per_quarter_ / 2) / ticks_per_quarter_;
}

void Converter::build_timeline() {
    for (std::size_t t = 0; t < midi_.tracks.size(); ++t) {
        const MidiTrack& track = midi_.tracks[t];
        end_tick_ = std::max(end_tick_, track.end_tick);
        for (std::size_t i = 0; i < track.events.size(); ++i) {
            const MidiEvent& e = track.events[i];
            int order = 1;
            if (e.status == 0xFF || is_note_off(e)) order = 0;
            else if (e.kind() == 0x90) order = 2;
            timeline_.push_back({e.tick, order, t, i, &e});
            end_tick_ = std::max(end_tick_, e.tick);
        }
    }
    std::stable_sort(timeline_.begin(), timeline_.end(), [](const TimelineEvent& a, const TimelineEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.order != b.order) return a.order < b.order;
        if (a.track != b.track) return a.track < b.track;
        return a.index < b.index;
    });
}

void Converter::analyse() {
    std::array<int, 16> held{};
    std::array<std::set<int>, 16> keys;
    bool drums = false;
    for (const TimelineEvent& te : timeline_) {
        const MidiEvent& e = *te.event;
        // The tempo in force when the song starts.
        if (e.status == 0xFF && e.meta_type == 0x51 && e.payload.size() == 3 && te.tick == 0)
            first_tempo_ = (std::uint32_t{e.payload[0]} << 16) | (std::uint32_t{e.payload[1]} << 8) | e.payload[2];
        if (e.status >= 0xF0) continue;
        int ch = e.channel();
        if (e.kind() == 0x90 && e.data2 > 0) {
            ++note_counts_[ch];
            if (ch == DRUM_CHANNEL) drums = true;
            if (keys[ch].insert(e.data1).second) peak_notes_[ch] = std::max(peak_notes_[ch], ++held[ch]);
        } else if (is_note_off(e)) {
            if (keys[ch].erase(e.data1)) --held[ch];
        }
    }
    if (first_tempo_ == 0) first_tempo_ = DEFAULT_US_PER_QUARTER;
    switch (options_.mode) {
    case SoundMode::melodic: percussive_ = false; break;
    case SoundMode::percussive: percussive_ = true; break;
    case SoundMode::automatic: percussive_ = drums; break;
    }
}

void Converter::assign_voices() {
    std::vector<int> pool;
    if (percussive_) {
        for (int v = 0; v <= 5; ++v) pool.push_back(v);
        if (options_.opl3)
            for (int v = 11; v <= 15; ++v) pool.push_back(v);
    } else {
        for (int v = 0; v < (options_.opl3 ? 16 : 9); ++v) pool.push_back(v);
    }

    std::vector<int> wanting;
    for (int ch = 0; ch < 16; ++ch)
        if (note_counts_[ch] > 0 && ch != DRUM_CHANNEL) wanting.push_back(ch);
    std::stable_sort(wanting.begin(), wanting.end(),
                     [&](int a, int b) { return note_counts_[a] > note_counts_[b]; });
    std::array<int, 16> counts{};
    std::vector<int> chosen;
    for (int ch : wanting) {
        if (chosen.size() < pool.size()) {
            chosen.push_back(ch);
            counts[ch] = 1;
        } else {
            dropped_channel_notes_[ch] = note_counts_[ch];
        }
    }
    std::size_t spare = pool.size() - chosen.size();
    while (spare > 0) {
        int best = -1;
        for (int ch : chosen) {
            int want = peak_notes_[ch] - counts[ch];
            if (want > 0 && (best < 0 || want > peak_notes_[best] - counts[best])) best = ch;
        }
        if (best < 0) break;
        ++counts[best];
        --spare;
    }
    std::sort(chosen.begin(), chosen.end());
    std::size_t next = 0;
    for (int ch : chosen)
        for (int i = 0; i < counts[ch]; ++i) channels_[ch].voices.push_back(pool[next++]);
}

int Converter::instrument_for(int program) {
    if (auto it = program_instrument_.find(program); it != program_instrument_.end()) return it->second;

    std::string wanted;
    if (auto it = options_.program_names.find(program); it != options_.program_names.end()) wanted = it->second;
    else wanted = std::string(banktools::gm_program_name(program));

    std::string name = wanted;
    if (bank_) {
        name.clear();
        // The program itself, then its neighbours within its family of eight.
        std::vector<std::string> candidates = {wanted};
        int family = program & ~7;
        for (int distance = 1; distance < 8; ++distance)
            for (int p : {program - distance, program + distance})
                if (p >= family && p < family + 8) candidates.emplace_back(banktools::gm_program_name(p));
        for (const std::string& c : candidates) {
            if (banktools::search_bank(*bank_, c)) {
                name = c;
                break;
            }
        }
        char buf[160];
        if (name.empty()) {
            std::snprintf(buf, sizeof buf, "program %d (%s) is not in the bank; its voices keep the default instrument",
                          program, wanted.c_str());
            instrument_notes_.push_back(buf);
        } else if (compare_names(name, wanted) != 0) {
            std::snprintf(buf, sizeof buf, "program %d (%s) is not in the bank; %s plays it", program,
                          wanted.c_str(), name.c_str());
            instrument_notes_.push_back(buf);
        }
    }

    int index = -1;
    if (!name.empty()) {
        for (std::size_t i = 0; i < instruments_.size(); ++i)
            if (compare_names(instruments_[i], name) == 0) index = static_cast<int>(i);
        if (index < 0) {
            if (instruments_.size() < IMS_MAX_INSTRUMENTS) {
                index = static_cast<int>(instruments_.size());
                instruments_.push_back(name);
            } else {
                no_room_for_instruments_ = true;
            }
        }
    }
    program_instrument_[program] = index;
    return index;
}

int Converter::scaled_velocity(int channel, int velocity) const {
    const ChannelState& c = channels_[channel];
    return loudness_to_volume(velocity, c.volume, c.expression);
}

long long Converter::unclamped_bend(int channel) const {
    const ChannelState& c = channels_[channel];
    return BEND_CENTRE + static_cast<long long>(c.bend - BEND_CENTRE) * c.bend_range_cents / 100;
}

int Converter::ims_bend(int channel) const {
    return static_cast<int>(std::clamp<long long>(unclamped_bend(channel), 0, BEND_MAX));
}

void Converter::tempo(std::uint32_t us_per_quarter, std::uint64_t tick) {
    if (us_per_quarter == 0) return;
    auto cached = tempo_choices_.find(us_per_quarter);
    if (cached == tempo_choices_.end())
        cached = tempo_choices_.emplace(us_per_quarter, choose_tempo(song_.basic_tempo, song_.ticks_per_beat, us_per_quarter)).first;
    TempoChoice choice = cached->second;
    // How far the timer rate lands from the rate the tempo asks for.
    double wanted = 1e6 * song_.ticks_per_beat / us_per_quarter;
    double got = double(PIT_CLOCK_HZ) / choice.divisor;
    double error = got > wanted ? got / wanted - 1 : wanted / got - 1;
    if (error > worst_tempo_error_) {
        worst_tempo_error_ = error;
        worst_tempo_ = us_per_quarter;
    }
    if (last_tempo_ && last_tempo_->integer == choice.integer && last_tempo_->fraction == choice.fraction) return;
    last_tempo_ = choice;
    emit(tick, {0xF0, 0x7F, 0x00, choice.integer, choice.fraction, 0xF7});
}

void Converter::release_voice(int voice, std::uint64_t tick) {
    VoiceState& v = voices_[voice];
    if (!v.on) return;
    emit(tick, {static_cast<std::uint8_t>(0x90 | voice), static_cast<std::uint8_t>(std::clamp(v.key + options_.transpose, 0, 127)), 0});
    v.on = false;
    v.sustained = false;
    v.released = ++note_serial_;
}

void Converter::release_channel(int channel, bool sustained_only, std::uint64_t tick) {
    for (int voice : channels_[channel].voices)
        if (voices_[voice].on && (!sustained_only || voices_[voice].sustained)) release_voice(voice, tick);
}

void Converter::note_on(int channel, int key, int velocity, std::uint64_t tick) {
    ChannelState& c = channels_[channel];
    if (c.voices.empty()) return; // counted when the voices were assigned
    int note = key + options_.transpose;
    if (note < 0 || note > 127) {
        ++out_of_range_notes_;
        return;
    }
    int chosen = -1;
    int instrument = instrument_for(c.program);
    for (int voice : c.voices)
        if (voices_[voice].on && voices_[voice].key == key) chosen = voice;
    if (chosen < 0) {
        // A free voice: one that already has the instrument, else the one
        // released longest ago, so that release tails ring out.
        for (int voice : c.voices) {
            const VoiceState& v = voices_[voice];
            if (v.on) continue;
            if (chosen < 0) {
                chosen = voice;
                continue;
            }
            const VoiceState& best = voices_[chosen];
            bool v_match = v.instrument == instrument, best_match = best.instrument == instrument;
            if ((v_match && !best_match) || (v_match == best_match && v.released < best.released)) chosen = voice;
        }
    }
    if (chosen < 0) {
        for (int voice : c.voices)
            if (chosen < 0 || voices_[voice].started < voices_[chosen].started) chosen = voice;
        ++stolen_notes_[channel];
    }
    VoiceState& v = voices_[chosen];
    auto n = static_cast<std::uint8_t>(chosen);
    if (instrument >= 0 && v.instrument != instrument) {
        emit(tick, {static_cast<std::uint8_t>(0xC0 | n), static_cast<std::uint8_t>(instrument)});
        v.instrument = instrument;
    }
    int bend = ims_bend(channel);
    if (player_bend_steps(bend) != player_bend_steps(v.bend)) {
        emit(tick, {static_cast<std::uint8_t>(0xE0 | n), static_cast<std::uint8_t>(bend & 0x7F),
                    static_cast<std::uint8_t>(bend >> 7)});
    }
    v.bend = bend;
    int volume = std::max(1, scaled_velocity(channel, velocity)); // 0 would be a note-off
    // 8n with a velocity stops the sounding note and strikes the new one.
    std::uint8_t status = static_cast<std::uint8_t>((v.on ? 0x80 : 0x90) | n);
    emit(tick, {status, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(volume)});
    v.on = true;
    v.sustained = false;
    v.key = key;
    v.velocity = velocity;
    v.volume = volume;
    v.started = ++note_serial_;
}

void Converter::note_off(int channel, int key, std::uint64_t tick) {
    ChannelState& c = channels_[channel];
    for (int voice : c.voices) {
        VoiceState& v = voices_[voice];
        if (!v.on || v.key != key || v.sustained) continue;
        if (c.sustain) v.sustained = true;
        else release_voice(voice, tick);
        return;
    }
}

void Converter::drum_on(int key, int velocity, std::uint64_t tick) {
    if (!percussive_) {
        ++melodic_mode_drum_notes_;
        return;
    }
    int voice = (key >= banktools::GM_FIRST_PERCUSSION_KEY &&
                 key < banktools::GM_FIRST_PERCUSSION_KEY + banktools::GM_PERCUSSION_KEYS)
                    ? DRUM_VOICES[static_cast<std::size_t>(key - banktools::GM_FIRST_PERCUSSION_KEY)]
                    : -1;
    if (voice < 0) {
        ++unused_drum_keys_[key];
        return;
    }
    VoiceState& v = drum_voices_[voice];
    int volume = std::max(1, scaled_velocity(DRUM_CHANNEL, velocity));
    // A drum sounds when its key bit goes from 0 to 1: 8n strikes it again.
    std::uint8_t status = static_cast<std::uint8_t>((v.on ? 0x80 : 0x90) | voice);
    emit(tick, {status, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(volume)});
    v.on = true;
    v.key = key;
}

void Converter::drum_off(int key, std::uint64_t tick) {
    if (!percussive_) return;
    for (int voice = BASS_DRUM; voice <= HI_HAT; ++voice) {
        VoiceState& v = drum_voices_[voice];
        if (v.on && v.key == key) {
            emit(tick, {static_cast<std::uint8_t>(0x90 | voice), static_cast<std::uint8_t>(key), 0});
            v.on = false;
        }
    }
}

void Converter::send_volumes(int channel, std::uint64_t tick) {
    for (int voice : channels_[channel].voices) {
        VoiceState& v = voices_[voice];
        if (!v.on) continue;
        int volume = scaled_velocity(channel, v.velocity);
        if (volume == v.volume) continue;
        emit(tick, {static_cast<std::uint8_t>(0xA0 | voice), static_cast<std::uint8_t>(volume)});
        v.volume = volume;
    }
}

void Converter::send_bend(int channel, std::uint64_t tick) {
    if (channel == DRUM_CHANNEL || channels_[channel].voices.empty()) return;
    int bend = ims_bend(channel);
    for (int voice : channels_[channel].voices) {
        VoiceState& v = voices_[voice];
        if (!v.on) continue; // a free voice gets the bend with its next note
        if (player_bend_steps(bend) == player_bend_steps(v.bend)) continue;
        emit(tick, {static_cast<std::uint8_t>(0xE0 | voice), static_cast<std::uint8_t>(bend & 0x7F),
                    static_cast<std::uint8_t>(bend >> 7)});
        v.bend = bend;
    }
}

void Converter::controller(int channel, int number, int value, std::uint64_t tick) {
    ChannelState& c = channels_[channel];
    switch (number) {
    case CC_VOLUME:
        c.volume = value;
        send_volumes(channel, tick);
        return;
    case CC_EXPRESSION:
        c.expression = value;
        send_volumes(channel, tick);
        return;
    case CC_SUSTAIN:
        c.sustain = value >= 64;
        if (!c.sustain) release_channel(channel, true, tick);
        return;
    case CC_RPN_MSB: c.rpn = (c.rpn & 0x7F) | (value << 7); c.nrpn = false; return;
    case CC_RPN_LSB: c.rpn = (c.rpn & 0x3F80) | value; c.nrpn = false; return;
    case CC_NRPN_MSB:
    case CC_NRPN_LSB: c.nrpn = true; return;
    case CC_DATA_ENTRY:
    case CC_DATA_ENTRY_LSB:
        if (!c.nrpn && c.rpn == 0) {
            // Pitch-bend sensitivity: semitones in the MSB, cents in the LSB.
            if (number == CC_DATA_ENTRY) c.bend_range_cents = value * 100;
            else c.bend_range_cents = (c.bend_range_cents / 100) * 100 + std::min(value, 99);
        } else if (c.rpn != 0x3FFF || c.nrpn) {
            ++other_parameters_;
        }
        return;
    case CC_ALL_SOUND_OFF:
    case CC_ALL_NOTES_OFF:
        c.sustain = false;
        release_channel(channel, false, tick);
        if (channel == DRUM_CHANNEL)
            for (int voice = BASS_DRUM; voice <= HI_HAT; ++voice)
                if (drum_voices_[voice].on) drum_off(drum_voices_[voice].key, tick);
        return;
    case CC_RESET_CONTROLLERS:
        c.expression = 127;
        c.sustain = false;
        c.bend = BEND_CENTRE;
        c.rpn = 0x3FFF;
        c.nrpn = false;
        release_channel(channel, true, tick);
        send_volumes(channel, tick);
        send_bend(channel, tick);
        return;
    case CC_BANK_SELECT:
    case CC_BANK_SELECT_LSB:
        if (value == 0) return; // the GM bank is the only one there is
        [[fallthrough]];
    default: ++unused_controllers_[number]; return;
    }
}

void Converter::handle(const MidiEvent& e, std::uint64_t tick) {
    if (e.status == 0xFF) {
        if (e.meta_type == 0x51 && e.payload.size() == 3) {
            if (smpte_) ++smpte_tempo_events_;
            else tempo((std::uint32_t{e.payload[0]} << 16) | (std::uint32_t{e.payload[1]} << 8) | e.payload[2], tick);
        }
        return;
    }
    if (e.status == 0xF0 || e.status == 0xF7) {
        ++sysex_events_;
        return;
    }
    int ch = e.channel();
    switch (e.kind()) {
    case 0x80:
    case 0x90:
        if (is_note_off(e)) {
            if (ch == DRUM_CHANNEL) drum_off(e.data1, tick);
            else note_off(ch, e.data1, tick);
        } else {
            if (ch == DRUM_CHANNEL) drum_on(e.data1, e.data2, tick);
            else note_on(ch, e.data1, e.data2, tick);
        }
        return;
    case 0xA0:
    case 0xD0: ++aftertouch_events_; return;
    case 0xB0: controller(ch, e.data1, e.data2, tick); return;
    case 0xC0:
        if (ch != DRUM_CHANNEL) channels_[ch].program = e.data1;
        return;
    case 0xE0:
        channels_[ch].bend = e.data1 | (e.data2 << 7);
        if (unclamped_bend(ch) != ims_bend(ch) && !channels_[ch].voices.empty()) ++clamped_bends_;
        send_bend(ch, tick);
        return;
    }
}

void Converter::encode() {
    std::vector<std::uint8_t>& music = song_.music;
    std::uint8_t running = 0;
    std::uint64_t now = 0;
    for (std::size_t k = 0; k < out_.size(); ++k) {
        const OutEvent& e = out_[k];
        if (k > 0) {
            // The next event comes delay + 1 ticks after this one.
            std::uint64_t delay = e.tick > now + 1 ? e.tick - now - 1 : 0;
            append_delay(music, static_cast<std::uint32_t>(std::min<std::uint64_t>(delay, 0xFFFFFFF)));
            now += delay + 1;
        } else {
            now = e.tick;
        }
        std::uint8_t status = e.bytes[0];
        bool channel_event = status < 0xF0;
        std::size_t skip = (channel_event && status == running) ? 1 : 0;
        music.insert(music.end(), e.bytes.begin() + static_cast<std::ptrdiff_t>(skip), e.bytes.end());
        if (channel_event) running = status;
    }
    song_.total_ticks = static_cast<std::uint32_t>(std::min<std::uint64_t>(now, 0x7FFFFFFF));
    song_.event_count = static_cast<std::uint32_t>(out_.size());
}

Result<Conversion> Converter::run() {
    using R = Result<Conversion>;
    if (options_.ticks_per_beat < 1 || options_.ticks_per_beat > 255)
        return R::failure("ticks per beat must be 1..255");
    smpte_ = midi_.smpte_fps != 0;
    if (smpte_) {
        // Frames of 29 mean 29.97 drop-frame; 30 is near enough.
        int fps = midi_.smpte_fps == 29 ? 30 : midi_.smpte_fps;
        ticks_per_quarter_ = static_cast<std::uint32_t>(fps) * midi_.ticks_per_quarter;
    } else {
        ticks_per_quarter_ = midi_.ticks_per_quarter;
    }

    build_timeline();
    analyse();
    assign_voices();

    // SMPTE time has no tempo: a "beat" is then one second.
    std::uint32_t first_tempo = smpte_ ? 1000000 : first_tempo_;
    int basic = options_.basic_tempo > 0 ? options_.basic_tempo
                                         : static_cast<int>((60000000ull + first_tempo / 2) / first_tempo);
    song_.basic_tempo = static_cast<std::uint16_t>(std::clamp(basic, 1, 65535));
    song_.ticks_per_beat = static_cast<std::uint8_t>(options_.ticks_per_beat);
    song_.mode = percussive_ ? 1 : 0;

    for (const TimelineEvent& te : timeline_) {
        const MidiEvent& e = *te.event;
        if (e.status == 0xFF && e.meta_type == 0x58 && !e.payload.empty() && te.tick == 0)
            song_.beats_per_measure = e.payload[0];
    }
    song_.title = options_.title;
    if (song_.title.empty() && !midi_.tracks.empty())
        for (const MidiEvent& e : midi_.tracks[0].events)
            if (e.status == 0xFF && e.meta_type == 0x03) {
                song_.title.assign(e.payload.begin(), e.payload.end());
                break;
            }
    if (song_.title.empty()) song_.title = options_.fallback_title;

    // The player keeps its standard rate until the first tempo event.
    tempo(first_tempo, 0);
    for (const TimelineEvent& te : timeline_) handle(*te.event, ims_tick(te.tick));

    std::uint64_t end = ims_tick(end_tick_);
    for (int voice = 0; voice < 16; ++voice)
        if (voices_[voice].on) {
            ++notes_left_on_;
            release_voice(voice, end);
        }
    for (int voice = BASS_DRUM; voice <= HI_HAT; ++voice)
        if (drum_voices_[voice].on) drum_off(drum_voices_[voice].key, end);
    emit(end, {IMS_END_OF_SONG});
    encode();
    song_.instruments = instruments_;
    write_report();
    return Conversion{song_, report_};
}

void Converter::write_report() {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s mode, %u ticks per beat, basic tempo %u, %u events, %zu bytes of music",
                  percussive_ ? "percussive" : "melodic", unsigned{song_.ticks_per_beat},
                  unsigned{song_.basic_tempo}, song_.event_count, song_.music.size());
    report_.push_back(buf);
    for (int ch = 0; ch < 16; ++ch) {
        const ChannelState& c = channels_[ch];
        if (c.voices.empty()) continue;
        std::string voices;
        for (int v : c.voices) {
            voices += ' ';
            voices += std::to_string(v);
        }
        std::snprintf(buf, sizeof buf, "channel %d: %d note%s on voice%s%s", ch + 1, note_counts_[ch],
                      plural(note_counts_[ch]), c.voices.size() > 1 ? "s" : "", voices.c_str());
        report_.push_back(buf);
    }
    if (note_counts_[DRUM_CHANNEL] > 0 && percussive_) {
        std::snprintf(buf, sizeof buf, "channel 10: %d drum note%s on percussion voices 6..10",
                      note_counts_[DRUM_CHANNEL], plural(note_counts_[DRUM_CHANNEL]));
        report_.push_back(buf);
    }
    if (!instruments_.empty()) {
        std::string names;
        for (const std::string& n : instruments_) names += " " + n;
        report_.push_back("instruments:" + names);
    }
    if (!bank_ && !instruments_.empty()) report_.push_back("no bank given: instrument names not checked");
    for (const std::string& n : instrument_notes_) report_.push_back(n);

    auto left_out = [&](const std::string& what) { report_.push_back("left out: " + what); };
    for (auto [ch, notes] : dropped_channel_notes_) {
        std::snprintf(buf, sizeof buf, "channel %d (%d note%s): no voice left", ch + 1, notes, plural(notes));
        left_out(buf);
    }
    for (auto [ch, notes] : stolen_notes_) {
        std::snprintf(buf, sizeof buf, "channel %d: %d note%s cut short, more notes at once than its %zu voice%s",
                      ch + 1, notes, plural(notes), channels_[ch].voices.size(),
                      channels_[ch].voices.size() == 1 ? "" : "s");
        left_out(buf);
    }
    if (melodic_mode_drum_notes_ > 0) {
        std::snprintf(buf, sizeof buf, "%d drum note%s (channel 10): melodic mode has no drums",
                      melodic_mode_drum_notes_, plural(melodic_mode_drum_notes_));
        left_out(buf);
    }
    if (!unused_drum_keys_.empty()) {
        std::string keys;
        int total = 0;
        for (auto [key, count] : unused_drum_keys_) {
            keys += " " + std::to_string(key);
            total += count;
        }
        std::snprintf(buf, sizeof buf, "%d drum note%s of keys with no fitting drum:%s", total, plural(total),
                      keys.c_str());
        left_out(buf);
    }
    for (auto [cc, count] : unused_controllers_) {
        std::snprintf(buf, sizeof buf, "%s (%d change%s)", controller_label(cc).c_str(), count, plural(count));
        left_out(buf);
    }
    if (aftertouch_events_ > 0)
        left_out("aftertouch (" + std::to_string(aftertouch_events_) + " event" + plural(aftertouch_events_) + ")");
    if (sysex_events_ > 0)
        left_out("system exclusive (" + std::to_string(sysex_events_) + " event" + plural(sysex_events_) + ")");
    if (other_parameters_ > 0)
        left_out("parameter changes other than the bend range (" + std::to_string(other_parameters_) + ")");
    if (out_of_range_notes_ > 0)
        left_out(std::to_string(out_of_range_notes_) + " notes transposed out of range");
    if (smpte_tempo_events_ > 0)
        left_out(std::to_string(smpte_tempo_events_) + " tempo events (the file counts time in SMPTE frames)");
    if (no_room_for_instruments_) left_out("programs beyond the 128 instruments a song can select");
    if (clamped_bends_ > 0)
        report_.push_back("clamped: " + std::to_string(clamped_bends_) +
                          " pitch bends beyond the player's range of one semitone");
    if (notes_left_on_ > 0)
        report_.push_back(std::to_string(notes_left_on_) + " notes had no note-off; stopped at the end");
    if (worst_tempo_error_ > 0.02) {
        std::snprintf(buf, sizeof buf,
                      "tempo %.1f beats per minute plays %.0f%% off: use more ticks per beat or another basic tempo",
                      60e6 / worst_tempo_, worst_tempo_error_ * 100);
        report_.push_back(buf);
    }
}

} // namespace

std::uint32_t player_tick_rate(std::uint16_t basic_tempo, std::uint8_t ticks_per_beat, std::uint8_t integer,
                               std::uint8_t fraction) {
    std::uint32_t t = basic_tempo;
    return ((t * integer + ((t * fraction) >> 7)) * ticks_per_beat) / 60;
}

TempoChoice choose_tempo(std::uint16_t basic_tempo, std::uint8_t ticks_per_beat, std::uint32_t us_per_quarter) {
    // Error of a divisor d against the wanted rate 1e6 P / us, kept in
    // integers: |PIT_CLOCK_HZ us - 1e6 P d| / (d us).
    auto error_numerator = [&](std::uint32_t d) {
        unsigned __int128 a = static_cast<unsigned __int128>(PIT_CLOCK_HZ) * us_per_quarter;
        unsigned __int128 b = static_cast<unsigned __int128>(1000000u) * ticks_per_beat * d;
        return a > b ? a - b : b - a;
    };
    TempoChoice best;
    bool have = false;
    // Data bytes of the event stay below 0x80.
    for (int i = 0; i < 128; ++i) {
        for (int f = 0; f < 128; ++f) {
            std::uint32_t rate = player_tick_rate(basic_tempo, ticks_per_beat, static_cast<std::uint8_t>(i),
                                                  static_cast<std::uint8_t>(f));
            if (rate == 0) continue;
            std::uint32_t divisor = PIT_CLOCK_HZ / rate;
            if (divisor == 0 || divisor > LARGEST_DIVISOR) divisor = LARGEST_DIVISOR;
            if (have) {
                // e/d < e_best/d_best
                if (error_numerator(divisor) * best.divisor >= error_numerator(best.divisor) * divisor) continue;
            }
            best = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(f), rate, divisor};
            have = true;
        }
    }
    return best;
}

// MIDI loudness falls by 40 log10 of velocity, volume and expression (each
// over 127); the player takes a voice volume x off the attenuation in steps
// of 0.75 dB, 63 x / 128 of them for a full-level operator. The volume that
// gives the same fall in decibels, 0..127.
int loudness_to_volume(int velocity, int volume, int expression) {
    double ratio = (velocity / 127.0) * (volume / 127.0) * (expression / 127.0);
    if (ratio <= 0) return 0;
    double db = 40 * std::log10(ratio);
    long x = std::lround(128 * (1 + db / (63 * 0.75)));
    return static_cast<int>(std::clamp<long>(x, 0, 127));
}

int percussion_voice(int key) {
    int index = key - banktools::GM_FIRST_PERCUSSION_KEY;
    if (index < 0 || index >= banktools::GM_PERCUSSION_KEYS) return -1;
    return DRUM_VOICES[static_cast<std::size_t>(index)];
}

Result<Conversion> convert_midi(const MidiFile& midi, const ConvertOptions& options, const BnkFile* bank) {
    Converter converter(midi, options, bank);
    return converter.run();
}

} // namespace midi2ims
