// opl-render's VGM reader and its render. The input is read as opl-render
// reads a file (inflated first when it starts as gzip does); a plain input
// is also gzip-compressed here and read again, and must give the same song
// or the same refusal, so that the inflating path sees whole, valid streams
// and not only the broken ones that mutation makes. The song is then played
// through the synthesis engine into memory as opl-render plays it (the file
// once, the loop once more, a short fade) for at most a second of chip time.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/opl/opl_render.h"
#include "host/opl/vgm_reader.h"

using namespace host::opl;

namespace {

constexpr int LOOPS = 2;
constexpr double FADE_SECONDS = 0.05;

// Thrown by the render's sink when the budget is spent: render_song has no
// limit of its own (a file may ask for hours).
struct BudgetSpent {};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "vgm: %s\n", what);
    std::abort();
}

std::vector<std::uint8_t> gzip(fuzz::Bytes bytes) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("zlib would not start");
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("deflate did not finish");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool same_song(const VgmSong& a, const VgmSong& b) {
    if (a.chip != b.chip || a.dual != b.dual || a.clock_hz != b.clock_hz ||
        a.end_position != b.end_position || a.loop_position != b.loop_position ||
        a.loop_write != b.loop_write || a.title != b.title || a.game != b.game ||
        a.writes.size() != b.writes.size())
        return false;
    for (std::size_t i = 0; i < a.writes.size(); ++i) {
        const VgmWrite &x = a.writes[i], &y = b.writes[i];
        if (x.position != y.position || x.chip != y.chip || x.bank != y.bank || x.reg != y.reg ||
            x.value != y.value)
            return false;
    }
    return true;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                            : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// What render_song takes for granted of a song, and what the FLAC comment
// takes of the title.
void check_song(const VgmSong& song) {
    std::uint64_t last = 0;
    for (const VgmWrite& w : song.writes) {
        if (w.position < last || w.position > song.end_position) fail("a write out of order");
        last = w.position;
        if (w.chip > (song.dual ? 1 : 0)) fail("a write to a chip the song does not have");
        if (w.bank > (song.chip == VgmChip::ymf262 ? 1 : 0)) fail("a write to a bank not there");
    }
    if (song.loop_position) {
        const std::uint64_t loop = *song.loop_position;
        if (loop >= song.end_position || song.loop_write > song.writes.size())
            fail("a loop outside the song");
        if ((song.loop_write > 0 && song.writes[song.loop_write - 1].position > loop) ||
            (song.loop_write < song.writes.size() && song.writes[song.loop_write].position < loop))
            fail("the loop's first write is not at the loop");
    }
    if (!valid_utf8(song.title) || !valid_utf8(song.game)) fail("a GD3 string not UTF-8");
    for (const std::string& w : song.warnings)
        if (w.empty() || w.find('\n') != std::string::npos) fail("a warning that is not one line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Bytes input(data, size);
    const VgmResult read = read_vgm(input);
    if (size < 2 || data[0] != 0x1F || data[1] != 0x8B) {
        const VgmResult again = read_vgm(gzip(input));
        if (read.song.has_value() != again.song.has_value() || read.error != again.error ||
            (read.song && !same_song(*read.song, *again.song)))
            fail("the gzip-compressed input reads otherwise than the plain one");
    }
    if (!read.song) return 0;
    const VgmSong& song = *read.song;
    check_song(song);

    const std::uint64_t budget_frames = song.clock_hz / vgm_clock_divider(song.chip);
    std::uint64_t frames = 0;
    try {
        render_song(song, LOOPS, FADE_SECONDS, [&](const std::int16_t*, std::size_t n) {
            frames += n;
            if (frames >= budget_frames) throw BudgetSpent{};
        });
    } catch (const BudgetSpent&) {
    }
    return 0;
}
