/*
 * Turns the program's image and the chip's envelopes into the text of the voice view. voice_lines
 * reads the driver's state into one VoiceLine per voice, and voice_view_text fits those lines to
 * the terminal without going back to the image. Between the two, HeardVoices can hold the lines by
 * machine time, so that a caller draws those belonging to the sound now leaving the device. Its
 * queue stays in time order, which the search in at() depends on.
 */
#include "host/talvo/voice_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace host::talvo {

namespace {

constexpr std::array<const char*, 12> NOTE_NAMES{"C",  "C#", "D",  "D#", "E",  "F",
                                                 "F#", "G",  "G#", "A",  "A#", "B"};
constexpr std::array<const char*, 5> DRUM_LABELS{"BD", "SD", "TOM", "TC", "HH"};
constexpr std::uint32_t FIRST_DRUM_VOICE = 6;
// The three column widths include the blank that ends the column, so a label shows at most 3
// characters, a note 4 and a name 9.
constexpr std::size_t LABEL_WIDTH = 4;
constexpr std::size_t NOTE_WIDTH = 5;
constexpr std::size_t NAME_WIDTH = 10;
constexpr std::size_t LONGEST_BAR = 40;
constexpr int SILENT_ENVELOPE = 511;
// Longer than the sound card's queue ever is.
constexpr machine::Units KEPT_UNITS = machine::PIT_INPUT_HZ;

// Chip channel (0..17) and operator (0 modulator, 1 carrier) whose envelope
// a voice is heard through. Percussive voices 6..10: the bass drum's
// carrier, the snare on channel 7's carrier, tom-tom and top cymbal on
// channel 8's modulator and carrier, the hi-hat on channel 7's modulator.
struct Heard {
    int channel;
    int op;
};
Heard heard_through(std::uint32_t voice, bool percussive) {
    if (percussive && voice >= FIRST_DRUM_VOICE && voice < FIRST_DRUM_VOICE + 5) {
        constexpr std::array<Heard, 5> DRUMS{{{6, 1}, {7, 1}, {8, 0}, {8, 1}, {7, 0}}};
        return DRUMS[voice - FIRST_DRUM_VOICE];
    }
    // Percussive mode's second-bank voices start at 11, melodic mode's at 9.
    const std::uint32_t first_second_bank = percussive ? 11 : 9;
    // In percussive mode voice 12 is heard on channel 9 + 12 - 11 = 10; in melodic mode the sum
    // gives back the voice's own number.
    if (voice >= first_second_bank) return {static_cast<int>(9 + voice - first_second_bank), 1};
    return {static_cast<int>(voice), 1};
}

// The song's instrument whose timbre the voice's slots hold now.
std::string instrument_of(const player::TalvoImage& image, std::uint32_t voice, bool percussive) {
    const auto& pair = percussive ? fmdriver::PERCUSSIVE_VOICE_SLOTS[voice]
                                  : fmdriver::MELODIC_VOICE_SLOTS[voice];
    const auto& params = image.driver.instruments.slot_params;
    const auto& song = image.player.song;
    // A song without its tables has no names to offer, so the voice shows "-" as it does when no
    // timbre matches.
    if (song.timbres == nullptr || song.instruments == nullptr) return "-";
    // The first match wins: of two instruments with the same timbre bytes, the earlier one's name
    // is shown for both.
    for (std::int32_t i = 0; i < song.instrument_count; ++i) {
        if (song.instruments[i].found != 1) continue;
        const std::uint8_t* timbre = song.timbres[i].data() + player::RECORD_TIMBRE_OFFSET;
        const bool modulator_same =
            std::memcmp(params[pair.modulator].data(), timbre, fmdriver::TIMBRE_FIELDS) == 0;
        // A voice with a single slot is matched by its modulator alone; the test comes first so
        // that NO_CARRIER is never used as an index.
        const bool carrier_same =
            pair.carrier == fmdriver::NO_CARRIER ||
            std::memcmp(params[pair.carrier].data(), timbre + fmdriver::TIMBRE_CARRIER,
                        fmdriver::TIMBRE_FIELDS) == 0;
        // The name may fill its field with no terminating zero, hence strnlen.
        if (modulator_same && carrier_same)
            return std::string(song.instruments[i].name,
                               strnlen(song.instruments[i].name, player::IMS_NAME_BYTES));
    }
    return "-";
}

// Cuts to width - 1 before filling up, so columns never touch: a 12-letter name in a width of 10
// becomes 9 letters and a blank. The width must be at least 1.
std::string padded(std::string text, std::size_t width) {
    if (text.size() > width - 1) text.resize(width - 1);
    text.resize(width, ' ');
    return text;
}

} // namespace

std::vector<VoiceLine> voice_lines(const player::TalvoImage& image,
                                   const machine::OplStream* stream) {
    std::vector<VoiceLine> lines;
    const auto& driver = image.driver.driver;
    const bool percussive = driver.percussive_mode != 0;
    // The count is capped because v indexes the driver's per-voice tables.
    const std::uint32_t count = std::min<std::uint32_t>(driver.voice_count, fmdriver::VOICE_SLOTS);
    for (std::uint32_t v = 0; v < count; ++v) {
        VoiceLine line;
        const bool drum = percussive && v >= FIRST_DRUM_VOICE && v < FIRST_DRUM_VOICE + 5;
        line.label = drum ? DRUM_LABELS[v - FIRST_DRUM_VOICE] : std::to_string(v + 1);
        if (image.driver.pitch.voice_key_on[v]) {
            // Octaves count from note 0 with no offset: note 49 is 49 % 12 = 1 and 49 / 12 = 4, so
            // "C#4".
            const int note = image.driver.pitch.voice_note[v];
            line.note = std::string(NOTE_NAMES[note % 12]) + std::to_string(note / 12);
        }
        line.instrument = instrument_of(image, v, percussive);
        if (stream) {
            const Heard h = heard_through(v, percussive);
            const int envelope = stream->synth().envelope_level(h.channel, h.op);
            // The envelope is an attenuation, so the scale is turned round: 0 gives 100, 255 gives
            // 256 * 100 / 511 = 50, and 511 gives 0.
            line.level = std::clamp((SILENT_ENVELOPE - envelope) * 100 / SILENT_ENVELOPE, 0, 100);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> voice_view_text(const std::vector<VoiceLine>& voices,
                                         std::size_t columns, std::size_t rows) {
    std::vector<std::string> text;
    if (rows < 2 || columns < 2) return text;
    const std::size_t width = columns - 1;
    const std::size_t fixed = LABEL_WIDTH + NOTE_WIDTH + NAME_WIDTH;
    // At 80 columns the width is 79 and the text takes 19, which would leave 60, so the bar gets
    // its full 40; at 50 columns it gets 30, and from 20 down none.
    const std::size_t bar = width > fixed ? std::min(width - fixed, LONGEST_BAR) : 0;
    for (const VoiceLine& v : voices) {
        // One row stays free for the status line: 24 rows hold at most 23 voices.
        if (text.size() + 1 >= rows) break;
        std::string line = padded(v.label, LABEL_WIDTH) + padded(v.note, NOTE_WIDTH) +
                           padded(v.instrument, NAME_WIDTH);
        line += std::string(bar * static_cast<std::size_t>(v.level) / 100, '#');
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.size() > width) line.resize(width);
        text.push_back(line);
    }
    return text;
}

void HeardVoices::take(machine::Units t, std::vector<VoiceLine> voices) {
    // Times in the queue must not fall, so a step back drops all that was taken before it. An
    // equal time is kept, and at() then finds the later entry.
    if (!taken_.empty() && t < taken_.back().first) taken_.clear();
    taken_.emplace_back(t, std::move(voices));
    // The oldest kept is the one at or before the newest less the span.
    while (taken_.size() > 1 && taken_[1].first + KEPT_UNITS <= t) taken_.pop_front();
}

// The pointer leads into the queue: use it before the next take() or clear(), which may remove the
// entry.
const std::vector<VoiceLine>* HeardVoices::at(machine::Units t) const {
    if (taken_.empty()) return nullptr;
    // Finds the first entry later than t and steps back one: with entries at 100, 200 and 300, t =
    // 250 gives the one at 200, and t = 50 gives the one at 100.
    const auto after = std::upper_bound(taken_.begin(), taken_.end(), t,
                                        [](machine::Units u, const auto& e) { return u < e.first; });
    return after == taken_.begin() ? &taken_.front().second : &std::prev(after)->second;
}

} // namespace host::talvo
