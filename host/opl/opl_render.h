// opl-render: a VGM file's OPL music (YM3526, YM3812, Y8950, two of one of
// those, or YMF262) through our synthesis engine to a WAV or FLAC file, with
// the loop played a set number of times and a fade-out; or a collection of
// them into a folder, several at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/common/result.h"
#include "host/opl/vgm_reader.h"

namespace host::opl {

inline constexpr int DEFAULT_LOOPS = 2;
inline constexpr double DEFAULT_FADE_SECONDS = 5.0;
// A render longer than this is refused before it starts, unless --max-seconds lifts it.
inline constexpr double DEFAULT_MAX_SECONDS = 3600.0;

struct RenderOptions {
    std::vector<std::string> inputs; // one VGM file, or with out_dir files and playlists
    std::string out_path;            // without out_dir
    std::optional<std::string> out_dir;
    std::optional<unsigned> jobs; // with out_dir; none: one per core
    bool flac = false;            // the format: by out_path's name, or --format
    std::optional<std::uint32_t> rate_hz; // none: the chip's own rate
    int loops = DEFAULT_LOOPS;            // times the loop is played
    double fade_seconds = DEFAULT_FADE_SECONDS; // after the last loop (songs with a loop only)
    double gain_db = 0;
    double max_seconds = DEFAULT_MAX_SECONDS;
    bool help = false;
    bool version = false;
};

// The command line after the program name; a refusal names what is wrong.
Result<RenderOptions> parse_render_arguments(const std::vector<std::string>& args);

// The chip sample before which a write at VGM position s is applied:
// floor(s * clock / (divider * 44100)).
std::uint64_t chip_sample_of(std::uint64_t vgm_position, std::uint32_t clock_hz,
                             std::uint32_t divider);

// The chip samples a render of the song makes: the song, loops - 1 more
// passes of its loop, and the fade.
std::uint64_t planned_chip_samples(const VgmSong& song, int loops, double fade_seconds);

// Plays the song at the chip's own rate and hands out its stereo samples in
// blocks, in order. Two chips: the first on the left, the second on the
// right. The fade applies only where it changes something; the gain is the
// output's (host::Gain, after resampling).
void render_song(const VgmSong& song, int loops, double fade_seconds,
                 const std::function<void(const std::int16_t* stereo, std::size_t frames)>& sink);

// What a render of one song to one file tells: its warnings, and why it
// failed. progress gets the seconds of sound made and planned, block by block.
struct SongRender {
    bool written = false;
    std::vector<std::string> notes; // lines for standard error
    std::string failure;
    std::string title; // "TITLE - GAME" from the GD3 tag, if any
    double seconds = 0; // of sound written
    std::uint32_t rate_hz = 0;
    std::string chip; // "YMF262", "two YM3812"
};
SongRender render_file(const RenderOptions& options, const std::string& in_path,
                       const std::string& out_path, bool flac,
                       const std::function<void(double done, double total)>& progress);

// The command line. Returns 0, 1 when the input cannot be played or the
// output cannot be written (nothing is left behind), 2 for a command line it refuses.
int render_main(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace host::opl
