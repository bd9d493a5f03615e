// talvo-render: TALVO offline, as fast as the machine runs, with the key
// pressed at a set machine time, the card's writes saved as VGM and its
// sound as WAV.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/common/result.h"
#include "host/talvo/runner.h"

namespace host::talvo {

inline constexpr double DEFAULT_TAIL_SECONDS = 2.0;

enum class SoundFormat { wav, flac };

struct RenderOptions {
    RunOptions run;
    std::optional<std::string> vgm_path;
    std::optional<std::string> wav_path;
    std::optional<std::string> flac_path;
    // The sound file's rate (WAV, FLAC, a collection's); none: the chip's own samples.
    std::optional<std::uint32_t> wav_rate_hz;
    // The key is there from this many seconds on; none: the song's end plus the tail.
    std::optional<double> seconds;
    double tail_seconds = DEFAULT_TAIL_SECONDS;
    // Loudness of the sound file, after resampling: a gain, or the gain
    // that puts the run's peak at -1 dBFS (found by a first run).
    std::optional<double> gain_db;
    bool normalize = false;
    // A collection: every song (run.files) with this bank into out_dir,
    // jobs at a time (none: one per core).
    std::optional<std::string> bank;
    std::optional<std::string> out_dir;
    std::optional<unsigned> jobs;
    SoundFormat format = SoundFormat::wav;
    bool help = false;
    bool version = false;
    // How often at most the progress line on a terminal is redrawn.
    std::chrono::milliseconds progress_interval{250};
};

// The options, or a message saying what is wrong with the command line.
Result<RenderOptions> parse_render_arguments(const std::vector<std::string>& args);

// A number of seconds, 0 or more, as an option gives it.
std::optional<double> parse_seconds(const std::string& text);

// floor(seconds x 1193182), no later than an hour.
machine::Units units_of_seconds(double seconds);

// The machine time from which the key is there: --seconds, else the song's
// end plus the tail; at most an hour, and an hour while the song plays on.
machine::Units render_key_units(const RenderOptions& options,
                                std::optional<machine::Units> song_end);

// The run ends as talvo-render's does, without outputs: the key from
// render_key_units on, no console. options must outlive the run.
void press_key_when_due(TalvoPc& pc, const RenderOptions& options);

struct RenderResult {
    // The program's, or 1 when an output file cannot be written.
    int exit_code;
    // Machine time at the end of the run.
    machine::Units end_units;
};

// Where a render's words go: the program's console output, talvo-render's
// own messages (one line each, without the program's name), and how far
// the run has got (with the run's planned end when wanted).
struct RenderHooks {
    std::function<void(const char* bytes, std::size_t size)> console;
    std::function<void(const std::string& line)> message;
    std::function<void(machine::Units now, std::optional<machine::Units> end)> progress;
    bool wants_planned_end = false;
};

// One run with the outputs the options name (the files a run that fails
// leaves none of).
RenderResult render_song(const RenderOptions& options, const RenderHooks& hooks);

// The sound file's name and title for a song in a collection: DIR/NAME.wav
// or .flac, NAME the song's file name without its extension.
std::filesystem::path collection_output(const RenderOptions& options, const std::string& song);

// One run with the outputs the options name; the program's console output
// goes to out, talvo-render's own messages and progress to err (the
// progress only when err is a terminal).
RenderResult render_run(const RenderOptions& options, std::FILE* out, std::FILE* err);

// The command line of talvo-render. Returns the program's exit code, 2 for
// a command line it refuses, 1 when an output file cannot be written.
int render_main(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace host::talvo
