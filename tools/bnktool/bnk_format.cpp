#include "tools/bnktool/bnk_format.h"

#include <algorithm>
#include <cstring>

#include "host/common/bnk_layout.h"
#include "host/common/le_bytes.h"

namespace banktools {

namespace {

constexpr std::array<std::uint8_t, 8> BNK_VERSION_AND_SIGNATURE = {1, 0, 'A', 'D', 'L', 'I', 'B', '-'};

using host::le::get_u16;
using host::le::get_u32;
using host::le::put_u16;
using host::le::put_u32;

std::string printable(const std::string& name) {
    std::string s;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            s.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s;
}

} // namespace

int compare_names(const char* a, const char* b) { return host::bnk::compare_names(a, b); }

int compare_names(const std::string& a, const std::string& b) {
    return host::bnk::compare_names(a, b);
}

std::string check_instrument_name(const std::string& name) {
    if (name.empty()) return "empty instrument name";
    if (name.size() > MAX_NAME_LENGTH)
        return "instrument name \"" + printable(name) + "\" is longer than 8 characters";
    if (name.find('\0') != std::string::npos) return "instrument name holds a zero byte";
    return {};
}

Result<BnkFile> read_bnk(std::span<const std::uint8_t> bytes) {
    using R = Result<BnkFile>;
    BnkFile bank;
    bank.file_size = bytes.size();
    if (bytes.size() < BNK_HEADER_SIZE)
        return R::failure("too short for a BNK header (" + std::to_string(bytes.size()) +
                          " bytes, need 28)");
    std::copy_n(bytes.begin(), BNK_HEADER_SIZE, bank.header.begin());
    const std::uint8_t* h = bytes.data();
    bank.entry_count = get_u16(h + 8);
    bank.entries_total = get_u16(h + 10);
    bank.name_list_offset = get_u32(h + 12);
    bank.data_offset = get_u32(h + 16);

    std::uint64_t list_end = std::uint64_t{bank.name_list_offset} +
                             std::uint64_t{BNK_NAME_ENTRY_SIZE} * bank.entry_count;
    if (list_end > bytes.size())
        return R::failure("name list of " + std::to_string(bank.entry_count) + " entries at offset " +
                          std::to_string(bank.name_list_offset) + " runs past the end of the file (" +
                          std::to_string(bytes.size()) + " bytes)");

    std::uint16_t highest = 0;
    for (std::uint16_t k = 0; k < bank.entry_count; ++k) {
        const std::uint8_t* e = bytes.data() + bank.name_list_offset + BNK_NAME_ENTRY_SIZE * k;
        BnkNameEntry entry;
        entry.record_index = get_u16(e + 0);
        entry.flag = e[2];
        const char* name = reinterpret_cast<const char*>(e + 3);
        std::size_t length = strnlen(name, 9);
        if (length == 9)
            return R::failure("name entry " + std::to_string(k) + " has no zero byte within its 9 bytes");
        entry.name.assign(name, length);
        highest = std::max(highest, entry.record_index);
        bank.entries.push_back(std::move(entry));
    }

    if (!bank.entries.empty()) bank.records.resize(std::size_t{highest} + 1);
    for (std::size_t k = 0; k < bank.entries.size(); ++k) {
        const BnkNameEntry& entry = bank.entries[k];
        std::uint64_t at = std::uint64_t{bank.data_offset} + std::uint64_t{BNK_RECORD_SIZE} * entry.record_index;
        if (at + BNK_RECORD_SIZE > bytes.size())
            return R::failure("entry " + std::to_string(k) + " (\"" + printable(entry.name) +
                              "\") names record " + std::to_string(entry.record_index) +
                              ", which lies past the end of the file");
        if (bank.records[entry.record_index]) continue;
        InstrumentRecord record;
        record.head = {bytes[at], bytes[at + 1]};
        record.timbre = timbre_from_bytes(bytes.data() + at + 2);
        bank.records[entry.record_index] = record;
    }
    return bank;
}

Result<std::vector<std::uint8_t>> write_bnk(const std::vector<BankInstrument>& instruments) {
    using R = Result<std::vector<std::uint8_t>>;
    if (instruments.size() > 0xFFFF) return R::failure("more than 65535 instruments");
    for (const BankInstrument& in : instruments) {
        std::string why = check_instrument_name(in.name);
        if (!why.empty()) return R::failure(why);
    }

    std::vector<std::uint16_t> order(instruments.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) {
        return compare_names(instruments[a].name, instruments[b].name) < 0;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::string& a = instruments[order[i - 1]].name;
        const std::string& b = instruments[order[i]].name;
        if (compare_names(a, b) == 0)
            return R::failure("instrument names \"" + printable(a) + "\" and \"" + printable(b) +
                              "\" are the same to the player's search (case is not told apart)");
    }

    const std::uint32_t count = static_cast<std::uint32_t>(instruments.size());
    const std::uint32_t name_list = BNK_HEADER_SIZE;
    const std::uint32_t data = name_list + BNK_NAME_ENTRY_SIZE * count;
    std::vector<std::uint8_t> out(data + BNK_RECORD_SIZE * count, 0);

    std::copy(BNK_VERSION_AND_SIGNATURE.begin(), BNK_VERSION_AND_SIGNATURE.end(), out.begin());
    put_u16(out, 8, static_cast<std::uint16_t>(count));
    put_u16(out, 10, static_cast<std::uint16_t>(count));
    put_u32(out, 12, name_list);
    put_u32(out, 16, data);

    for (std::uint32_t k = 0; k < count; ++k) {
        std::size_t at = name_list + BNK_NAME_ENTRY_SIZE * k;
        put_u16(out, at, static_cast<std::uint16_t>(order[k]));
        out[at + 2] = 1;
        const std::string& name = instruments[order[k]].name;
        std::copy(name.begin(), name.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 3));
    }
    for (std::uint32_t r = 0; r < count; ++r) {
        std::size_t at = data + BNK_RECORD_SIZE * r;
        const InstrumentRecord& rec = instruments[r].record;
        out[at] = rec.head[0];
        out[at + 1] = rec.head[1];
        auto timbre = timbre_to_bytes(rec.timbre);
        std::copy(timbre.begin(), timbre.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 2));
    }
    return out;
}

std::optional<std::uint16_t> search_bank(const BnkFile& bank, const std::string& name) {
    const auto found = host::bnk::search(bank.entries.size(), name, [&bank](std::size_t i) {
        return std::optional<std::string_view>(bank.entries[i].name);
    });
    if (!found) return std::nullopt;
    return bank.entries[*found].record_index;
}

std::vector<std::string> names_missed_by_search(const BnkFile& bank) {
    std::vector<std::string> missed;
    for (const BnkNameEntry& e : bank.entries) {
        auto found = search_bank(bank, e.name);
        if (!found) missed.push_back(e.name);
    }
    return missed;
}

std::vector<std::size_t> unsorted_entries(const BnkFile& bank) {
    std::vector<std::size_t> out;
    for (std::size_t k = 1; k < bank.entries.size(); ++k)
        if (compare_names(bank.entries[k - 1].name, bank.entries[k].name) >= 0) out.push_back(k);
    return out;
}

} // namespace banktools
