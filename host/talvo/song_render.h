// talvo-render's run of one song, on the session: the sound file (WAV, or
// whatever the caller's opener makes of the format), its gain or the one
// that normalises it, the VGM file, the console and the progress. No
// libFLAC here: the executables hand in an opener that makes FLAC files,
// the page renders WAV.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/common/sample_writer.h"
#include "host/talvo/session.h"

namespace host::talvo {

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
    // that puts the run's peak at -1 dBFS (found by the measure).
    std::optional<double> gain_db;
    bool normalize = false;
    // A collection: every song (run.files) with this bank into out_dir,
    // jobs at a time (none: one per core).
    std::optional<std::string> bank;
    std::optional<std::string> out_dir;
    std::optional<unsigned> jobs;
    SoundFormat format = SoundFormat::wav;
    // Play files that are plainly not a song or a bank, as the program would.
    bool force = false;
    // The sound file's and the VGM file's title; none: the song's file name.
    std::optional<std::string> title;
    // A collection's titles by song (a playlist's #EXTINF), where they are given.
    std::vector<std::optional<std::string>> song_titles;
    // How often at most the progress line on a terminal is redrawn.
    std::chrono::milliseconds progress_interval{250};
};

// The key of a render with these options.
KeyRule key_rule(const RenderOptions& options);

struct RenderResult {
    // The program's, or 1 when an output file cannot be written.
    int exit_code;
    // Machine time at the end of the run.
    machine::Units end_units;
};

// Opens a render's sound file; null with the reason in error.
using SoundFileOpener = std::function<std::unique_ptr<SampleWriter>(
    SoundFormat format, const std::filesystem::path& path, std::uint32_t rate_hz,
    const std::string& title, std::string& error)>;

// Where a render's words go: the program's console output, talvo-render's
// own messages (one line each, without the program's name), and how far
// the run has got (with the run's planned end when wanted, from the
// measure). Without an opener only WAV files are made.
struct RenderHooks {
    std::function<void(const char* bytes, std::size_t size)> console;
    std::function<void(const std::string& line)> message;
    std::function<void(machine::Units now, std::optional<machine::Units> end)> progress;
    bool wants_planned_end = false;
    SoundFileOpener open_sound_file;
};

// One run with the outputs the options name (the files a run that fails
// leaves none of).
RenderResult render_song(const RenderOptions& options, const RenderHooks& hooks);

// The sound file's name and title for a song in a collection: DIR/NAME.wav
// or .flac, NAME the song's file name without its extension.
std::filesystem::path collection_output(const RenderOptions& options, const std::string& song);

} // namespace host::talvo
