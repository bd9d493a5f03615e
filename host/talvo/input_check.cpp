#include "host/talvo/input_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "fmdriver/opl_access.h"
#include "host/common/file_kind.h"
#include "host/common/le_bytes.h"
#include "tools/bnktool/bnk_format.h"
#include "tools/midi2ims/ims_file.h"

namespace host::talvo {

namespace {

// Banks and the music of songs are small; past these the checks that need
// the whole of it are left to the program.
constexpr std::uint64_t MAX_CHECKED_BYTES = 16u << 20;

// The song's layout (tools/midi2ims/ims_file.h): a 71-byte header with the
// music size D at 42, D bytes of music, a skipped byte, a u16 name count N
// and N names of 9 bytes.
constexpr std::uint64_t IMS_HEADER = 71;
constexpr std::uint64_t IMS_DATA_SIZE_AT = 42;
constexpr std::uint64_t IMS_NAME_BYTES = 9;

std::optional<std::vector<std::uint8_t>> read_range(const std::string& path, std::uint64_t at,
                                                    std::uint64_t count) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(count);
    std::uint64_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(at + got));
        if (n <= 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    if (got != count) return std::nullopt;
    return bytes;
}

std::string bytes_of(std::uint64_t have, std::uint64_t need) {
    return " (" + std::to_string(have) + " of " + std::to_string(need) + " bytes)";
}

// Faults of a song that the program plays on through.
std::vector<std::string> song_faults(const std::string& path, const FileLook& look) {
    if (look.size_bytes < IMS_HEADER) return {}; // the program says it is damaged
    const auto size = static_cast<std::int32_t>(le::get_u32(look.head.data() + IMS_DATA_SIZE_AT));
    if (size < 0) return {};
    const std::uint64_t data = static_cast<std::uint64_t>(size);
    const std::uint64_t whole_music = IMS_HEADER + data + 3;
    if (IMS_HEADER + data > look.size_bytes)
        return {"the song's data runs past the end of the file" + bytes_of(look.size_bytes, whole_music)};
    std::vector<std::string> faults;
    if (whole_music > look.size_bytes) {
        faults.push_back("the file ends before the song's instrument count" +
                         bytes_of(look.size_bytes, whole_music));
    } else if (const auto count = read_range(path, IMS_HEADER + data + 1, 2)) {
        const std::uint64_t names = le::get_u16(count->data());
        const std::uint64_t whole = whole_music + IMS_NAME_BYTES * names;
        if (whole > look.size_bytes)
            faults.push_back("the file ends inside its " + std::to_string(names) +
                             " instrument names" + bytes_of(look.size_bytes, whole));
    }
    if (data <= MAX_CHECKED_BYTES)
        if (const auto music = read_range(path, IMS_HEADER, data)) {
            const auto events = midi2ims::decode_music(*music);
            if (!events.ok())
                faults.push_back("the song's data: " + events.error());
            else if (events.value().empty() || events.value().back().status != midi2ims::IMS_END_OF_SONG)
                faults.push_back("the song's data has no end-of-song mark");
        }
    return faults;
}

// Faults of a bank, as bnktool list finds them.
std::vector<std::string> bank_faults(const std::string& path, const FileLook& look) {
    if (look.size_bytes > MAX_CHECKED_BYTES)
        return {"too large for a bank (" + std::to_string(look.size_bytes) + " bytes)"};
    const auto bytes = read_range(path, 0, look.size_bytes);
    if (!bytes) return {};
    const auto bank = banktools::read_bnk(*bytes);
    if (!bank.ok()) return {bank.error()};
    const auto missed = banktools::names_missed_by_search(bank.value());
    if (missed.empty()) return {};
    std::string names;
    for (const std::string& name : missed) names += (names.empty() ? "" : ", ") + name;
    return {"the name list is out of order: the program's search misses " + names};
}

// A bank without its signature is still a bank when its name list and
// records are where its header says (no song's header reads so).
bool reads_as_bank(const std::string& path, const FileLook& look) {
    if (look.size_bytes > MAX_CHECKED_BYTES) return false;
    const auto bytes = read_range(path, 0, look.size_bytes);
    if (!bytes) return false;
    const auto bank = banktools::read_bnk(*bytes);
    return bank.ok() && !bank.value().entries.empty();
}

void check_one(const std::string& path, bool is_song, bool force, InputReport& report) {
    FileLook look = look_at_file(path);
    if (is_song && look.kind == FileKind::other && reads_as_bank(path, look)) look.kind = FileKind::bnk;
    if (look.kind == FileKind::unreadable) {
        // The program's "not found" follows; this says why.
        if (!look.reason.empty()) report.notes.push_back(path + ": " + look.reason);
        return;
    }
    const char* wanted = is_song ? "an IMS song" : "a BNK bank";
    const bool other_kind = look.kind != FileKind::other && look.kind != FileKind::empty &&
                            !(look.kind == FileKind::bnk && !is_song);
    if (other_kind) {
        if (!force) report.refusals.push_back(path + " is " + kind_phrase(look.kind) + ", not " + wanted);
        return;
    }
    for (const std::string& fault : is_song ? song_faults(path, look) : bank_faults(path, look))
        report.notes.push_back(path + ": " + fault);
}

} // namespace

InputReport check_inputs(const std::string& song, const std::string& bank, bool force) {
    InputReport report;
    check_one(song, true, force, report);
    check_one(bank, false, force, report);
    // Refused, the run does not happen: what else the files hold is moot.
    if (!report.refusals.empty()) report.notes.clear();
    return report;
}

std::string port_warning(unsigned port) {
    for (std::int32_t candidate : fmdriver::CANDIDATE_PORTS)
        if (static_cast<unsigned>(candidate) == port) return "";
    std::string tried;
    char text[8];
    for (std::int32_t candidate : fmdriver::CANDIDATE_PORTS) {
        std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(candidate));
        tried += (tried.empty() ? "" : ", ") + std::string(text);
    }
    std::snprintf(text, sizeof text, "%X", port);
    return std::string("no card answers the program at ") + text + "h: it looks only at " + tried;
}

} // namespace host::talvo
