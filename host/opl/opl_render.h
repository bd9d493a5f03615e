// opl-render: a VGM file's OPL music (YM3526, YM3812, two YM3812s, YMF262)
// through our synthesis engine to a WAV or FLAC file, with the loop played a
// set number of times and a fade-out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/opl/vgm_reader.h"

namespace host::opl {

inline constexpr int DEFAULT_LOOPS = 2;
inline constexpr double DEFAULT_FADE_SECONDS = 5.0;

struct RenderOptions {
    std::string in_path;
    std::string out_path;
    std::optional<std::uint32_t> rate_hz; // none: the chip's own rate
    int loops = DEFAULT_LOOPS;            // times the loop is played
    double fade_seconds = DEFAULT_FADE_SECONDS; // after the last loop (songs with a loop only)
    double gain_db = 0;
    bool help = false;
};

struct RenderArguments {
    std::optional<RenderOptions> options;
    std::string error;
};
RenderArguments parse_render_arguments(const std::vector<std::string>& args);

// The chip sample before which a write at VGM position s is applied:
// floor(s * clock / (divider * 44100)).
std::uint64_t chip_sample_of(std::uint64_t vgm_position, std::uint32_t clock_hz,
                             std::uint32_t divider);

// Plays the song at the chip's own rate and hands out its stereo samples in
// blocks, in order. Two YM3812s or YM3526s: the first on the left, the second
// on the right. The gain and fade apply only where they change something.
void render_song(const VgmSong& song, int loops, double fade_seconds, double gain_db,
                 const std::function<void(const std::int16_t* stereo, std::size_t frames)>& sink);

// The command line. Returns 0, 1 when the input cannot be played or the
// output cannot be written (nothing is left behind), 2 for a command line it refuses.
int render_main(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace host::opl
