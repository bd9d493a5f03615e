/*
 * Turns the bytes of a VGM file, plain or gzip-compressed, into a VgmSong: register writes for one
 * kind of OPL chip, stamped with their time in VGM samples, plus the loop, the length, the title
 * and the warnings. read_vgm_file opens and checks a file on disk and passes its bytes to
 * read_vgm, which inflates gzip data where needed and calls parse_vgm. parse_vgm settles the
 * header first, since the chip, the data start and the loop offset decide how the commands after
 * it are read, then walks those commands once. A refusal comes back as a VgmResult without a song
 * but with a message; damage that still leaves something to play becomes a warning in the song.
 */
#include "host/opl/vgm_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/common/utf8.h"

namespace host::opl {

namespace {

// Header fields (offsets from the file's start). Offsets stored in the
// header count from their own field.
constexpr std::size_t HDR_EOF_OFFSET = 0x04;
constexpr std::size_t HDR_VERSION = 0x08;
constexpr std::size_t HDR_GD3_OFFSET = 0x14;
constexpr std::size_t HDR_LOOP_OFFSET = 0x1C;
constexpr std::size_t HDR_DATA_OFFSET = 0x34; // from version 1.50; before it the data is at 0x40
constexpr std::size_t HDR_YM3812_CLOCK = 0x50;
constexpr std::size_t HDR_YM3526_CLOCK = 0x54;
constexpr std::size_t HDR_Y8950_CLOCK = 0x58;
constexpr std::size_t HDR_YMF262_CLOCK = 0x5C;
constexpr std::size_t OLD_DATA_START = 0x40;
constexpr std::uint32_t VERSION_1_50 = 0x150;
constexpr std::uint32_t VERSION_1_51 = 0x151; // the first with the OPL chips' clocks
// Every version of the format there has been, in BCD.
constexpr std::array<std::uint32_t, 10> KNOWN_VERSIONS = {0x100, 0x101, 0x110, 0x150, 0x151,
                                                          0x160, 0x161, 0x170, 0x171, 0x172};

// A clock field's low 30 bits are the clock; bit 30 asks for two chips.
constexpr std::uint32_t CLOCK_MASK = 0x3FFFFFFF;
constexpr std::uint32_t DUAL_CHIP = 0x40000000;

// Clocks of the chips this reader does not play, by header field.
struct OtherChip {
    std::size_t offset;
    const char* name;
};
// parse_vgm looks these fields up before it reads a command, so a file that pairs an OPL chip with
// one of these is refused by name. The command loop refuses foreign commands as well, whatever the
// header says.
constexpr std::array<OtherChip, 35> OTHER_CHIPS = {{
    {0x0C, "SN76489"},   {0x10, "YM2413"},   {0x2C, "YM2612"},   {0x30, "YM2151"},
    {0x38, "Sega PCM"},  {0x40, "RF5C68"},   {0x44, "YM2203"},   {0x48, "YM2608"},
    {0x4C, "YM2610"},    {0x60, "YMF278B"},  {0x64, "YMF271"},
    {0x68, "YMZ280B"},   {0x6C, "RF5C164"},  {0x70, "PWM"},      {0x74, "AY8910"},
    {0x80, "GB DMG"},    {0x84, "NES APU"},  {0x88, "MultiPCM"}, {0x8C, "uPD7759"},
    {0x90, "OKIM6258"},  {0x98, "OKIM6295"}, {0x9C, "K051649"},  {0xA0, "K054539"},
    {0xA4, "HuC6280"},   {0xA8, "C140"},     {0xAC, "K053260"},  {0xB0, "Pokey"},
    {0xB4, "QSound"},    {0xB8, "SCSP"},     {0xC0, "WonderSwan"}, {0xC4, "VSU"},
    {0xC8, "SAA1099"},   {0xCC, "ES5503"},   {0xD0, "ES5506"},   {0xDC, "C352"},
}};

// Commands.
constexpr std::uint8_t CMD_YM3812 = 0x5A;
constexpr std::uint8_t CMD_YM3526 = 0x5B;
constexpr std::uint8_t CMD_Y8950 = 0x5C;
constexpr std::uint8_t CMD_YMF262_PORT0 = 0x5E;
constexpr std::uint8_t CMD_YMF262_PORT1 = 0x5F;
constexpr std::uint8_t CMD_SECOND_CHIP = 0x50; // 0xA1..0xAF: the second chip of 0x51..0x5F
constexpr std::uint8_t CMD_WAIT = 0x61;        // 16-bit sample count
constexpr std::uint8_t CMD_WAIT_NTSC = 0x62;   // 735 samples
constexpr std::uint8_t CMD_WAIT_PAL = 0x63;    // 882 samples
constexpr std::uint8_t CMD_END = 0x66;
constexpr std::uint8_t CMD_DATA_BLOCK = 0x67;  // 0x66, type, 32-bit size, data
constexpr std::uint8_t CMD_PCM_RAM_WRITE = 0x68;
constexpr std::uint16_t WAIT_NTSC_SAMPLES = 735;
constexpr std::uint16_t WAIT_PAL_SAMPLES = 882;
constexpr std::uint8_t DATA_Y8950_ADPCM = 0x81; // a data block's type: the ADPCM part's ROM

// The Y8950's registers beyond the YM3526's: 05-06 the keyboard, 07 and
// 09-17 the ADPCM part, 18-19 the I/O port; of 08 only CSM and NOTE-SEL
// (bits 7, 6) are the FM part's. Bit 7 of 07 starts the ADPCM part.
constexpr std::uint8_t Y8950_REG_ADPCM_CONTROL = 0x07;
constexpr std::uint8_t Y8950_REG_MODE = 0x08;
constexpr std::uint8_t Y8950_FM_MODE_BITS = 0xC0;
constexpr std::uint8_t Y8950_ADPCM_START = 0x80;
// True for 00-04, 08 and 1A upwards. Writes to the other registers (05-07 and 09-19) are dropped
// by parse_vgm, so they do not reach the song.
bool y8950_fm_register(std::uint8_t reg) { return reg < 0x05 || reg == 0x08 || reg >= 0x1A; }

// The chip a command byte writes to, for the message that refuses it.
const char* command_chip(std::uint8_t c) {
    // Both ends of a range belong to it, and the first match wins. The table serves messages only:
    // the length of a command comes from operand_bytes, and whether it is played is decided in
    // parse_vgm.
    struct Range {
        std::uint8_t first, last;
        const char* name;
    };
    static constexpr std::array<Range, 44> RANGES = {{
        {0x30, 0x30, "second SN76489"}, {0x3F, 0x3F, "second Game Gear PSG"},
        {0x4F, 0x4F, "Game Gear PSG"}, {0x50, 0x50, "SN76489"},  {0x51, 0x51, "YM2413"},
        {0x52, 0x53, "YM2612"},    {0x54, 0x54, "YM2151"},    {0x55, 0x55, "YM2203"},
        {0x56, 0x57, "YM2608"},    {0x58, 0x59, "YM2610"},    {0x5A, 0x5A, "YM3812"},
        {0x5B, 0x5B, "YM3526"},    {0x5C, 0x5C, "Y8950"},     {0x5D, 0x5D, "YMZ280B"},
        {0x5E, 0x5F, "YMF262"},    {0x80, 0x8F, "YM2612"},    {0x90, 0x95, "DAC stream"},
        {0xA0, 0xA0, "AY8910"},    {0xA1, 0xA9, "second chip"}, {0xAA, 0xAA, "second YM3812"},
        {0xAB, 0xAB, "second YM3526"}, {0xAC, 0xAC, "second Y8950"},
        {0xAD, 0xAD, "second YMZ280B"}, {0xAE, 0xAF, "second YMF262"},
        {0xB0, 0xB0, "RF5C68"},    {0xB1, 0xB1, "RF5C164"},   {0xB2, 0xB2, "PWM"},
        {0xB3, 0xB3, "GB DMG"},    {0xB4, 0xB4, "NES APU"},   {0xB5, 0xB5, "MultiPCM"},
        {0xB6, 0xB6, "uPD7759"},   {0xB7, 0xB7, "OKIM6258"},  {0xB8, 0xB8, "OKIM6295"},
        {0xB9, 0xB9, "HuC6280"},   {0xBA, 0xBA, "K053260"},   {0xBB, 0xBB, "Pokey"},
        {0xBC, 0xBC, "WonderSwan"}, {0xBD, 0xBD, "SAA1099"},  {0xBE, 0xBE, "ES5506"},
        {0xBF, 0xBF, "GA20"},      {0xC0, 0xC0, "Sega PCM"},  {0xC4, 0xC4, "QSound"},
        {0xD0, 0xD0, "YMF278B"},   {0xE1, 0xE1, "C352"},
    }};
    for (const Range& r : RANGES)
        if (c >= r.first && c <= r.last) return r.name;
    // The caller must test for null: it then leaves out the bracketed name.
    return nullptr;
}

// Bytes after a command byte, or -1 for one with no fixed length (the data
// block) or none known.
int operand_bytes(std::uint8_t c) {
    // The lengths cover commands of chips that are not played too, so that parse_vgm can tell a
    // command cut off by the end of the file from an unsupported one. The waits (0x61 to 0x63 and
    // 0x70 to 0x7F) fall through to -1 here; parse_vgm sets their lengths itself.
    if (c >= 0x30 && c <= 0x3F) return 1;
    if (c >= 0x40 && c <= 0x4E) return 2;
    if (c == 0x4F || c == 0x50) return 1;
    if (c >= 0x51 && c <= 0x5F) return 2;
    if (c == CMD_PCM_RAM_WRITE) return 11;
    if (c >= 0x80 && c <= 0x8F) return 0;
    if (c == 0x90 || c == 0x91 || c == 0x95) return 4;
    if (c == 0x92) return 5;
    if (c == 0x93) return 10;
    if (c == 0x94) return 1;
    if (c >= 0xA0 && c <= 0xBF) return 2;
    if (c >= 0xC0 && c <= 0xDF) return 3;
    if (c >= 0xE0) return 4;
    return -1;
}

// digits is a minimum, padded with zeros: 0x5A with 2 gives "0x5A", 0x34 with 4 gives "0x0034",
// and a longer value is printed whole.
std::string hex(std::uint64_t v, int digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buffer;
}

// "1.51" from 0x151.
std::string version_text(std::uint32_t v) {
    char buffer[24];
    // The version is BCD, so printing its hex digits gives the decimal text without any
    // conversion.
    std::snprintf(buffer, sizeof buffer, "%X.%02X", v >> 8, v & 0xFF);
    return buffer;
}

std::string seconds_text(std::uint64_t vgm_samples) {
    char buffer[32];
    // The cast comes before the division, so fractions survive: one NTSC wait of 735 samples at
    // 44100 Hz is 0.0167 s and prints as "0.02 s".
    std::snprintf(buffer, sizeof buffer, "%.2f s", static_cast<double>(vgm_samples) / VGM_SAMPLE_HZ);
    return buffer;
}

VgmResult fail(const std::string& message) { return {std::nullopt, message}; }
VgmResult damaged(std::size_t offset, const std::string& what) {
    return fail("damaged VGM at offset " + hex(offset, 4) + ": " + what);
}

// Little-endian reads from a view that does not own its bytes, so they must outlive it. No
// accessor checks its range: the caller has to show first that at, and the one or three bytes
// after it, lie below size().
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
    std::size_t size() const { return b_.size(); }
    std::uint8_t u8(std::size_t at) const { return b_[at]; }
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(b_[at] | b_[at + 1] << 8);
    }
    std::uint32_t u32(std::size_t at) const {
        // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return static_cast<std::uint32_t>(b_[at]) | static_cast<std::uint32_t>(b_[at + 1]) << 8 |
               static_cast<std::uint32_t>(b_[at + 2]) << 16 |
               static_cast<std::uint32_t>(b_[at + 3]) << 24;
    }

private:
    std::span<const std::uint8_t> b_;
};

// The GD3 tag: "Gd3 ", version, byte length, then zero-terminated UTF-16LE
// strings (track, track in Japanese, game, game in Japanese, ...).
std::optional<std::string> read_gd3(const Bytes& b, std::size_t at, VgmSong& song) {
    if (at + 12 > b.size() || b.u8(at) != 'G' || b.u8(at + 1) != 'd' || b.u8(at + 2) != '3' ||
        b.u8(at + 3) != ' ')
        return "no GD3 tag where the header points";
    const std::size_t length = b.u32(at + 8);
    const std::size_t start = at + 12;
    // The subtraction cannot wrap, because the check above has shown that the 12 header bytes fit.
    // Adding start to length is then within the file too, which the string loop relies on.
    if (length > b.size() - start) return "GD3 tag runs past the end of the file";
    std::array<std::string, 4> fields;
    std::size_t p = start;
    for (std::string& field : fields) {
        while (true) {
            // Each string must have its terminator inside the tag, so a tag with fewer than four
            // strings is an error, while strings after the fourth are not looked at.
            if (p + 2 > start + length) return "GD3 string without its end";
            std::uint32_t unit = b.u16(p);
            p += 2;
            if (unit == 0) break;
            // A high surrogate followed by a low one makes a single code point: D83C DFB5 gives
            // 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5. If the next unit is not a low surrogate it
            // is not consumed, and the next turn reads it as a character of its own.
            if (unit >= 0xD800 && unit < 0xDC00 && p + 2 <= start + length) {
                const std::uint32_t low = b.u16(p);
                if (low >= 0xDC00 && low < 0xE000) {
                    p += 2;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
            }
            if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD; // a lone surrogate
            append_utf8(field, unit);
        }
    }
    // The first string of each pair is preferred; the Japanese one stands in when it is empty.
    song.title = fields[0].empty() ? fields[1] : fields[0];
    song.game = fields[2].empty() ? fields[3] : fields[2];
    return std::nullopt;
}

} // namespace

// Chip clocks per output sample. A YM3812 at 3579545 Hz and a YMF262 at 14318180 Hz both come to
// about 49716 samples a second (3579545 / 72 and 14318180 / 288).
std::uint32_t vgm_clock_divider(VgmChip chip) { return chip == VgmChip::ymf262 ? 288 : 72; }

const char* vgm_chip_name(VgmChip chip) {
    switch (chip) {
    case VgmChip::ym3526: return "YM3526";
    case VgmChip::ym3812: return "YM3812";
    case VgmChip::ymf262: return "YMF262";
    case VgmChip::y8950: return "Y8950";
    }
    // Reached only by a value outside the four enumerators. There is no default label, so a
    // compiler that checks switches can point out a new chip that has no name here.
    return "";
}

VgmResult parse_vgm(std::span<const std::uint8_t> bytes) {
    const Bytes b(bytes);
    // The size test comes first: it is what allows the fixed header fields below 0x40 to be read
    // without further checks. The constant is "Vgm " read as a little-endian number, bytes 56 67
    // 6D 20.
    if (b.size() < OLD_DATA_START || b.u32(0) != 0x206D6756) // "Vgm "
        return fail("not a VGM file (no \"Vgm \" header)");
    VgmSong song;
    const std::uint32_t version = b.u32(HDR_VERSION);
    song.version = version;
    if (std::find(KNOWN_VERSIONS.begin(), KNOWN_VERSIONS.end(), version) == KNOWN_VERSIONS.end())
        song.warnings.push_back("VGM version " + version_text(version) +
                                " is none that has been released (1.00 to 1.72): read as 1.72");
    // A stored offset counts from its own field, so 0x4C at 0x34 puts the data at 0x34 + 0x4C =
    // 0x80. Zero keeps the old start at 0x40.
    std::size_t data = OLD_DATA_START;
    if (version >= VERSION_1_50 && b.u32(HDR_DATA_OFFSET) != 0)
        data = HDR_DATA_OFFSET + b.u32(HDR_DATA_OFFSET);
    if (data < OLD_DATA_START || data > b.size())
        return damaged(HDR_DATA_OFFSET, "data offset " + hex(data, 4) + " outside the file");
    // The end-of-file field may claim less than the file holds. More means
    // that the file was cut short: what is there plays.
    std::size_t end = b.size();
    // Widened before the addition, so that a field near the 32-bit limit does not wrap round to a
    // small offset. A claim that falls before the data, as a field of zero does, is ignored and
    // the whole file is used.
    const std::size_t claimed_end = HDR_EOF_OFFSET + std::size_t{b.u32(HDR_EOF_OFFSET)};
    if (claimed_end >= data && claimed_end < end) end = claimed_end;
    const bool short_file = claimed_end > b.size();
    // Header fields at or past the data are not there.
    auto field = [&](std::size_t at) -> std::uint32_t {
        // With the data at 0x40, the bytes at 0x50 are already commands, and reading them as a
        // YM3812 clock would invent a chip. Since data is at most the file's size, this test also
        // keeps the read inside the file.
        return at + 4 <= data ? b.u32(at) : 0;
    };

    const std::uint32_t ym3812 = field(HDR_YM3812_CLOCK), ym3526 = field(HDR_YM3526_CLOCK);
    const std::uint32_t ymf262 = field(HDR_YMF262_CLOCK), y8950 = field(HDR_Y8950_CLOCK);
    for (const OtherChip& other : OTHER_CHIPS)
        if ((field(other.offset) & CLOCK_MASK) != 0)
            return fail(std::string("the file uses the ") + other.name +
                        ", which opl-render does not play (it plays YM3526, YM3812, Y8950 and YMF262)");
    // The raw fields are counted, flags included. A field holding nothing but the two-chip bit
    // thus counts as a chip, and is then refused by the clock range check with a clock of 0 Hz.
    const int kinds = (ym3812 ? 1 : 0) + (ym3526 ? 1 : 0) + (ymf262 ? 1 : 0) + (y8950 ? 1 : 0);
    if (kinds == 0 && version < VERSION_1_51)
        return fail("the file is VGM " + version_text(version) +
                    ", older than 1.51, the first version with clocks for the YM3526, YM3812, "
                    "Y8950 and YMF262: it holds no music opl-render can play");
    if (kinds == 0) return fail("the file names no YM3526, YM3812, Y8950 or YMF262 in its header");
    if (kinds > 1) return fail("the file uses more than one kind of OPL chip; opl-render plays one");
    // Exactly one of the four clocks is nonzero here. The YM3812 case assigns no chip, so it rests
    // on the value that a new VgmSong starts with.
    std::uint32_t clock = ym3812;
    if (ym3526) song.chip = VgmChip::ym3526, clock = ym3526;
    if (ymf262) song.chip = VgmChip::ymf262, clock = ymf262;
    if (y8950) song.chip = VgmChip::y8950, clock = y8950;
    song.dual = (clock & DUAL_CHIP) != 0;
    song.clock_hz = clock & CLOCK_MASK;
    if (song.dual && song.chip == VgmChip::ymf262)
        return fail("the file uses two YMF262s; opl-render plays one (or two of the others)");
    // The clock later sets the chip's sample rate, so zero and absurd values are stopped here.
    if (song.clock_hz < 1000000 || song.clock_hz > 50000000)
        return fail(std::string("the ") + vgm_chip_name(song.chip) + " clock of " +
                    std::to_string(song.clock_hz) + " Hz is not one opl-render can play");

    // Zero stands for no loop. It cannot be mistaken for a real offset, because the commands start
    // at 0x40 or later; for the same reason p does not match it in the command loop.
    std::size_t loop_offset = 0;
    if (const std::uint32_t loop = field(HDR_LOOP_OFFSET); loop != 0) {
        loop_offset = HDR_LOOP_OFFSET + std::size_t{loop};
        // Only a file shorter than its header claims can have lost its loop point, and it still
        // plays once. In a complete file the same offset is an error.
        if (loop_offset >= end && loop_offset < claimed_end && short_file) {
            song.warnings.push_back("the loop point " + hex(loop_offset, 4) +
                                    " lies in the part cut off: the song plays once");
            loop_offset = 0;
        } else if (loop_offset < data || loop_offset >= end) {
            return damaged(HDR_LOOP_OFFSET, "loop offset " + hex(loop_offset, 4) +
                                                " outside the commands");
        }
    }
    if (const std::uint32_t gd3 = field(HDR_GD3_OFFSET); gd3 != 0) {
        // The music does not need its title: a bad tag costs only the tag.
        const std::size_t at = HDR_GD3_OFFSET + std::size_t{gd3};
        if (auto error = read_gd3(b, at, song)) {
            // Title and game are cleared together, so a bad tag leaves neither of them half set.
            song.title.clear();
            song.game.clear();
            song.warnings.push_back("no title: the GD3 tag at offset " + hex(at, 4) + ": " + *error);
        }
    }

    const std::uint8_t own_first = song.chip == VgmChip::ymf262 ? CMD_YMF262_PORT0
                                 : song.chip == VgmChip::ym3526 ? CMD_YM3526
                                 : song.chip == VgmChip::y8950  ? CMD_Y8950
                                                                : CMD_YM3812;
    // The YMF262 has one command for each of its two register banks; the others have a single
    // command, so first and last are the same.
    const std::uint8_t own_last = song.chip == VgmChip::ymf262 ? CMD_YMF262_PORT1 : own_first;
    std::uint64_t position = 0;
    std::size_t p = data;
    bool ended = false;
    // Where a command began that the file does not finish. It stays empty when the loop stops at
    // an end command or exactly at the end of the data.
    std::optional<std::size_t> cut_at;
    bool adpcm = false;
    while (p < end) {
        // Looked at before the command is carried out, so the loop begins with the command at this
        // offset: loop_write is the index of the first write it repeats. It matches only when the
        // offset is the start of a command. loop_write counts only while loop_position is set,
        // which may be undone at the end.
        if (p == loop_offset) {
            song.loop_position = position;
            song.loop_write = song.writes.size();
        }
        const std::uint8_t c = b.u8(p);
        if (c == CMD_END) {
            ended = true;
            break;
        }
        // operand_bytes gives -1 for the waits and the data block, so their lengths are filled in
        // before the test for unknown commands. The 6 of a data block covers its marker, type and
        // size; the data itself is measured further down.
        int operands = operand_bytes(c);
        if (c == CMD_WAIT || c == CMD_WAIT_NTSC || c == CMD_WAIT_PAL || c == CMD_DATA_BLOCK ||
            (c >= 0x70 && c <= 0x7F))
            operands = c == CMD_WAIT ? 2 : c == CMD_DATA_BLOCK ? 6 : 0;
        if (operands < 0) return damaged(p, "unknown command " + hex(c, 2));
        // A command takes 1 + operands bytes. With 2 bytes left, a 16-bit wait (2 operands) does
        // not fit, and 2 >= 2 catches it. Past this point the operand bytes can be read without
        // another check.
        if (static_cast<std::size_t>(operands) >= end - p) {
            cut_at = p;
            break;
        }
        if (c == CMD_WAIT) {
            position += b.u16(p + 1);
        } else if (c == CMD_WAIT_NTSC) {
            position += WAIT_NTSC_SAMPLES;
        } else if (c == CMD_WAIT_PAL) {
            position += WAIT_PAL_SAMPLES;
        } else if (c >= 0x70 && c <= 0x7F) {
            // One more than the low four bits: 0x70 waits 1 sample and 0x7F waits 16.
            position += (c & 0x0F) + 1u;
        } else if (c == CMD_DATA_BLOCK) {
            // No OPL chip's FM part reads data blocks: they are stepped over.
            if (b.u8(p + 1) != CMD_END) return damaged(p, "data block without its 0x66 marker");
            // Only the low 31 bits are the size; the top bit is left out of it.
            const std::size_t size = b.u32(p + 3) & 0x7FFFFFFF;
            // At least 7 bytes remain after the operand check, so end - p - 7 does not go below
            // zero.
            if (size > end - p - 7) {
                cut_at = p;
                break;
            }
            if (song.chip == VgmChip::y8950 && b.u8(p + 2) == DATA_Y8950_ADPCM) adpcm = true;
            // The block's length includes its data, so it steps on by itself and skips the common
            // step at the bottom of the loop.
            p += 7 + size;
            continue;
        } else if ((c >= own_first && c <= own_last) ||
                   (song.dual && c == own_first + CMD_SECOND_CHIP)) {
            // A second chip's command lies 0x50 above the first's: in a dual YM3812 file 0x5A
            // gives chip 0 and 0xAA gives chip 1. The bank is 1 only for the YMF262's 0x5F.
            const auto chip = static_cast<std::uint8_t>(c >= own_first + CMD_SECOND_CHIP ? 1 : 0);
            const auto bank = static_cast<std::uint8_t>(chip ? 0 : c - own_first);
            const std::uint8_t reg = b.u8(p + 1);
            std::uint8_t value = b.u8(p + 2);
            bool fm = true;
            if (song.chip == VgmChip::y8950) {
                // Tested before the register filter below, which drops register 07: the start bit
                // is seen here only to give the warning that this part is not heard.
                if (reg == Y8950_REG_ADPCM_CONTROL && (value & Y8950_ADPCM_START)) adpcm = true;
                // A write of 0xC1 to register 08 goes on as 0xC0, so bits of the ADPCM part do not
                // reach the FM part.
                if (reg == Y8950_REG_MODE) value &= Y8950_FM_MODE_BITS;
                fm = y8950_fm_register(reg);
            }
            // Writes are added in file order and position does not go back, so the list is sorted
            // by time, and writes at the same position keep their order.
            if (fm) song.writes.push_back({position, chip, bank, reg, value});
        } else {
            // A known command for another chip ends the parse instead of being skipped, as the
            // song would otherwise play with parts missing. This includes a second chip's command,
            // such as 0xAA, in a file whose clock field does not ask for two chips.
            const char* chip = command_chip(c);
            return fail("unsupported command " + hex(c, 2) + " at offset " + hex(p, 4) +
                        (chip ? std::string(" (") + chip + ")" : std::string()) + " in a " +
                        (song.dual ? "dual " : "") + vgm_chip_name(song.chip) + " file");
        }
        p += 1 + static_cast<std::size_t>(operands);
    }
    if (cut_at) {
        song.warnings.push_back("the file ends in the middle of command " + hex(b.u8(*cut_at), 2) +
                                " at offset " + hex(*cut_at, 4) + ": the " + seconds_text(position) +
                                " before it play");
    } else if (short_file && !ended) {
        // Said only when no end command was met: a file that reached its end command and lost what
        // came after it still has all its commands.
        song.warnings.push_back("the file ends at offset " + hex(b.size(), 4) + ", before the " +
                                hex(claimed_end, 4) + " its header gives: the " +
                                seconds_text(position) + " there play");
    }
    if (loop_offset != 0 && !song.loop_position) {
        // With no cut, or with the loop point before it, the walk passed the offset without a
        // command starting there, or met an end command first. Past the cut nothing can be said
        // about the offset, so the song is kept without its loop.
        if (!cut_at || loop_offset < *cut_at)
            return damaged(HDR_LOOP_OFFSET, "loop offset " + hex(loop_offset, 4) +
                                                " is not at the start of a command");
        song.warnings.push_back("the loop point " + hex(loop_offset, 4) +
                                " lies in the part cut off: the song plays once");
    }
    if (adpcm)
        song.warnings.push_back(std::string("the Y8950's ADPCM part is left out: only its FM part plays"));
    // Waits after the last write count as part of the length. A loop point on the end command gets
    // this same position, and the next step removes that loop.
    song.end_position = position;
    // A loop with no time in it would never end.
    if (song.loop_position && *song.loop_position >= song.end_position) song.loop_position.reset();
    return {std::move(song), {}};
}

namespace {

// A gzip stream cut short gives what it held up to the cut, with a warning.
std::optional<std::string> gunzip(std::span<const std::uint8_t> in,
                                  std::vector<std::uint8_t>& out, std::string& warning) {
    // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own
    // allocator.
    z_stream z{};
    // 15 is the largest window and the 16 added to it makes zlib expect a gzip header and trailer,
    // not a zlib one.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return "zlib would not start";
    // The cast is needed because next_in is not declared const by default; inflate only reads
    // through it.
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    std::array<std::uint8_t, 65536> buffer;
    int rc = Z_OK;
    // Each turn offers an empty buffer, so a call that gets nowhere has run out of input, not of
    // room. The loop ends with the first gzip member; bytes after it are not read.
    while (rc != Z_STREAM_END) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR is let through here: it means that no progress was possible, and is taken
        // below as a stream cut short. Other codes, a request for a preset dictionary among them,
        // are damage.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            std::string message = "damaged gzip data at compressed offset " +
                                  hex(z.total_in, 4) + (z.msg ? std::string(": ") + z.msg : "");
            inflateEnd(&z);
            return message;
        }
        // Checked before the buffer grows, so that a bomb costs no more than the cap.
        const auto made = static_cast<std::size_t>(z.next_out - buffer.data());
        // out does not grow past MAX_VGM_BYTES, so the subtraction does not wrap.
        if (made > MAX_VGM_BYTES - out.size()) {
            inflateEnd(&z);
            return "gzip data inflates to more than " + std::to_string(MAX_VGM_BYTES >> 20) + " MiB";
        }
        out.insert(out.end(), buffer.data(), z.next_out);
        // Comes after the insert, so that the output of the last call is kept. Z_OK with the input
        // used up but some output made gets one more turn, since zlib may still hold data that did
        // not fit in the buffer.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && made == 0)) {
            warning = "the gzip data is cut off at compressed offset " + hex(z.total_in, 4) +
                      ": what it held is read";
            break;
        }
    }
    inflateEnd(&z);
    return std::nullopt;
}

// Serves the refusal in read_vgm_file, which deals with directories and regular files before
// calling it.
std::string kind_of_file(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string size_text(std::uint64_t bytes) {
    char buffer[32];
    if (bytes >= (std::uint64_t{1} << 30))
        std::snprintf(buffer, sizeof buffer, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
    else
        std::snprintf(buffer, sizeof buffer, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return buffer;
}

// Each length is tested before its bytes are read, so an empty or one-byte file simply gives
// false. Two bytes are enough for gzip.
bool vgm_or_gzip_magic(std::span<const std::uint8_t> b) {
    return (b.size() >= 4 && std::memcmp(b.data(), "Vgm ", 4) == 0) ||
           (b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B);
}

} // namespace

VgmResult read_vgm(std::span<const std::uint8_t> bytes) {
    // The content decides, not the file's name. Data is inflated once: gzip inside gzip reaches
    // parse_vgm and is refused as not VGM.
    if (bytes.size() < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B) return parse_vgm(bytes);
    std::vector<std::uint8_t> inflated;
    std::string warning;
    if (auto error = gunzip(bytes, inflated, warning)) return fail(*error);
    VgmResult r = parse_vgm(inflated);
    // Put first because the cut in the gzip data usually explains the parser's warnings that
    // follow it. On failure it goes in front of the error for the same reason.
    if (r.song && !warning.empty()) r.song->warnings.insert(r.song->warnings.begin(), warning);
    if (!r.song && !warning.empty()) r.error = warning + "; " + r.error;
    return r;
}

VgmResult read_vgm_file(const std::filesystem::path& path) {
    const std::string name = path.string();
    // Not blocking: a FIFO is opened at once, and then refused.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("cannot open " + name + ": " + std::strerror(errno));
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the name is given to another one in between.
    if (::fstat(fd, &st) != 0) return fail("cannot read " + name + ": " + std::strerror(errno));
    // Opening a directory for reading succeeds, so the usual system message is made here from
    // EISDIR.
    if (S_ISDIR(st.st_mode)) return fail("cannot read " + name + ": " + std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode))
        return fail("cannot read " + name + ": it is " + kind_of_file(st.st_mode) +
                    ", not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > MAX_VGM_BYTES)
        return fail(name + " is " + size_text(size) + ", more than opl-render reads (" +
                    size_text(MAX_VGM_BYTES) + ")");
    std::vector<std::uint8_t> bytes;
    // The first bytes say whether the rest is worth reading.
    auto read_up_to = [&](std::size_t want) -> bool {
        while (bytes.size() < want) {
            std::uint8_t buffer[65536];
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, want - bytes.size()));
            // A signal interrupted the read before it gave anything: it is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return true;
    };
    if (!read_up_to(4)) return fail("cannot read " + name + ": " + std::strerror(errno));
    if (!vgm_or_gzip_magic(bytes))
        return fail(name + ": not a VGM file (no \"Vgm \" header, nor gzip data)");
    // A file that grew since its size was taken is still held to the cap.
    bytes.reserve(static_cast<std::size_t>(size));
    // One byte over the cap is asked for, which tells a file of exactly MAX_VGM_BYTES, still
    // accepted, from a longer one.
    if (!read_up_to(MAX_VGM_BYTES + 1)) return fail("cannot read " + name + ": " + std::strerror(errno));
    if (bytes.size() > MAX_VGM_BYTES)
        return fail(name + " is more than opl-render reads (" + size_text(MAX_VGM_BYTES) + ")");
    VgmResult r = read_vgm(bytes);
    // read_vgm knows no file name, so it is added here, to errors only; the song's warnings go out
    // without it.
    if (!r.song) r.error = name + ": " + r.error;
    return r;
}

} // namespace host::opl
