#include "host/talvo/bank_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include "host/common/bnk_layout.h"
#include "host/common/le_bytes.h"

namespace host::talvo {

namespace {

// The song's layout: a 71-byte header (42: i32 music size D), D bytes of
// music, one skipped byte, a u16 count N, then N names of 9 bytes.
constexpr std::int64_t IMS_HEADER_BYTES = 71;
constexpr std::int64_t IMS_DATA_SIZE_OFFSET = 42;
constexpr std::int64_t NAME_BYTES = 9;
using le::get_u16;
using le::get_u32;

class Reader {
public:
    // Plain files only: opening a FIFO would wait for a writer for ever.
    explicit Reader(const std::filesystem::path& path) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return;
        in_.open(path, std::ios::binary);
        if (!in_) return;
        in_.seekg(0, std::ios::end);
        size_ = static_cast<std::int64_t>(in_.tellg());
    }
    bool ok() const { return size_ >= 0; }
    std::int64_t size() const { return size_; }
    // count bytes at offset, all of them or none (as DOS seeks, offsets
    // past 2 GiB are out of reach).
    bool read_at(std::int64_t offset, void* buffer, std::int64_t count) {
        if (offset < 0 || offset > std::numeric_limits<std::int32_t>::max() ||
            offset + count > size_)
            return false;
        in_.clear();
        in_.seekg(offset);
        in_.read(static_cast<char*>(buffer), count);
        return in_.gcount() == count;
    }

private:
    std::ifstream in_;
    std::int64_t size_ = -1;
};

std::string name_of(const std::uint8_t* bytes) {
    std::array<char, NAME_BYTES> name{};
    std::copy(bytes, bytes + NAME_BYTES, name.begin());
    name[NAME_BYTES - 1] = '\0'; // at most eight characters count
    return name.data();
}

std::optional<std::vector<std::string>> song_names(Reader& song) {
    std::uint8_t header[IMS_HEADER_BYTES];
    if (!song.read_at(0, header, IMS_HEADER_BYTES)) return std::nullopt;
    const auto data_size = static_cast<std::int32_t>(get_u32(header + IMS_DATA_SIZE_OFFSET));
    if (data_size < 0) return std::nullopt;
    std::vector<std::string> names;
    // Names follow only music data that is there whole.
    const std::int64_t count_at = IMS_HEADER_BYTES + data_size + 1;
    std::uint8_t count_bytes[2];
    if (!song.read_at(count_at, count_bytes, 2)) return names;
    const std::int64_t names_at = count_at + 2;
    const std::int64_t count =
        std::min<std::int64_t>(count_bytes[0] | count_bytes[1] << 8,
                               std::max<std::int64_t>(song.size() - names_at, 0) / NAME_BYTES);
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint8_t bytes[NAME_BYTES];
        if (!song.read_at(names_at + i * NAME_BYTES, bytes, NAME_BYTES)) break;
        names.push_back(name_of(bytes));
    }
    return names;
}

// The player's binary search, then its record read.
bool bank_has(Reader& bank, const std::uint8_t* header, const std::string& name) {
    const std::int64_t name_list = get_u32(header + bnk::NAME_LIST_OFFSET);
    const std::int64_t record_list = get_u32(header + bnk::RECORD_LIST_OFFSET);
    std::uint8_t entry[bnk::ENTRY_BYTES];
    std::string entry_name;
    const auto found = bnk::search(
        get_u16(header + bnk::SEARCHED_OFFSET), name,
        [&](std::size_t i) -> std::optional<std::string_view> {
            if (!bank.read_at(name_list + static_cast<std::int64_t>(bnk::ENTRY_BYTES * i), entry,
                              bnk::ENTRY_BYTES))
                return std::nullopt;
            entry_name = name_of(entry + bnk::ENTRY_NAME_OFFSET);
            return entry_name;
        });
    if (!found) return false;
    std::uint8_t record[bnk::RECORD_BYTES];
    return bank.read_at(
        record_list + static_cast<std::int64_t>(bnk::RECORD_BYTES) *
                          get_u16(entry + bnk::ENTRY_RECORD_OFFSET),
        record, bnk::RECORD_BYTES);
}

} // namespace

std::vector<std::string> missing_instruments(const std::filesystem::path& song_path,
                                             const std::filesystem::path& bank_path) {
    Reader song(song_path);
    Reader bank(bank_path);
    if (!song.ok() || !bank.ok()) return {};
    const auto names = song_names(song);
    if (!names) return {};
    // A short header reads as zeros: nothing to search.
    std::array<std::uint8_t, bnk::HEADER_BYTES> header{};
    bank.read_at(0, header.data(), std::min<std::int64_t>(bank.size(), bnk::HEADER_BYTES));
    std::vector<std::string> missing;
    for (const std::string& name : *names) {
        if (bank_has(bank, header.data(), name)) continue;
        if (std::find(missing.begin(), missing.end(), name) == missing.end())
            missing.push_back(name);
    }
    return missing;
}

} // namespace host::talvo
