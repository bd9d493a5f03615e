// bnktool: lists BNK banks and builds them from SBI files, instrument text
// files or the GENMIDI lump of a WAD.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/cli.h"
#include "host/common/signals.h"
#include "tools/bnktool/bnk_format.h"
#include "tools/bnktool/file_io.h"
#include "tools/bnktool/sbi_file.h"
#include "tools/bnktool/timbre_text.h"
#include "tools/bnktool/wad_genmidi.h"

namespace {

using namespace banktools;
namespace fs = std::filesystem;

constexpr int EXIT_BAD_INPUT = 1;

const char* const USAGE =
    "usage: bnktool list BANK.BNK\n"
    "       bnktool create OUT.BNK INPUT...\n"
    "       bnktool import-wad OUT.BNK FILE.WAD\n"
    "\n"
    "list        prints the header, the name list, whether every name is found by\n"
    "            the player's search, and each instrument in the text form that\n"
    "            create reads back\n"
    "create      builds a bank from SBI files and instrument text files; an SBI\n"
    "            instrument is named after its file (first 8 characters) unless\n"
    "            given as NAME=FILE.sbi\n"
    "import-wad  builds a bank from the OPL2 instruments of a WAD's GENMIDI lump,\n"
    "            named after the General MIDI programs and percussion keys\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "bnktool: %s\n", message.c_str());
    return EXIT_BAD_INPUT;
}

int refuse(const std::string& why) { return host::cli::refuse(stderr, "bnktool", why); }

std::string hex_bytes(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", p[i]);
        s += buf;
    }
    return s;
}

std::string ascii(const std::uint8_t* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '.');
    return s;
}

int list(const fs::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes.ok()) return fail(bytes.error());
    auto read = read_bnk(bytes.value());
    if (!read.ok()) return fail(path.string() + ": " + read.error());
    const BnkFile& bank = read.value();

    std::printf("# BNK bank %s, %zu bytes\n", path.string().c_str(), bank.file_size);
    std::printf("# header bytes 0..7    %s  \"%s\"\n", hex_bytes(bank.header.data(), 8).c_str(),
                ascii(bank.header.data(), 8).c_str());
    std::printf("# entries searched (M) %u\n", unsigned{bank.entry_count});
    std::printf("# entries in all       %u\n", unsigned{bank.entries_total});
    std::printf("# name list offset     %u\n", unsigned{bank.name_list_offset});
    std::printf("# data list offset     %u\n", unsigned{bank.data_offset});
    std::printf("# header bytes 20..27  %s\n", hex_bytes(bank.header.data() + 20, 8).c_str());

    auto unsorted = unsorted_entries(bank);
    auto missed = names_missed_by_search(bank);
    if (unsorted.empty() && missed.empty()) {
        std::printf("# name list sorted for the search: yes, every name is found\n");
    } else {
        std::string s;
        for (std::size_t k : unsorted) {
            s.push_back(' ');
            s.append(std::to_string(k));
        }
        std::printf("# name list sorted for the search: NO, entries out of order:%s\n", s.c_str());
        s.clear();
        for (const std::string& n : missed) {
            s.push_back(' ');
            s.append(n);
        }
        std::printf("# names the search does not find (%zu):%s\n", missed.size(), s.c_str());
    }
    std::printf("#\n#  entry  record  flag  name\n");
    for (std::size_t k = 0; k < bank.entries.size(); ++k) {
        const BnkNameEntry& e = bank.entries[k];
        std::printf("# %6zu  %6u  %4u  %s\n", k, unsigned{e.record_index}, unsigned{e.flag}, e.name.c_str());
    }

    // Instruments in record order, so that create rebuilds the same data list.
    std::vector<std::size_t> order(bank.entries.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return bank.entries[a].record_index < bank.entries[b].record_index;
    });
    for (std::size_t k : order) {
        const BnkNameEntry& e = bank.entries[k];
        BankInstrument in{e.name, bank.record_of(e)};
        std::printf("\n%s", format_instrument(in, "entry " + std::to_string(k) + ", record " +
                                                      std::to_string(e.record_index), true)
                                .c_str());
    }
    return 0;
}

int write_bank(const fs::path& out, const std::vector<BankInstrument>& instruments) {
    auto bytes = write_bnk(instruments);
    if (!bytes.ok()) return fail(out.string() + ": " + bytes.error());
    const bool bank_on_stdout = host::is_standard_output(out);
    Status written = host::write_file_atomically(out, bytes.value());
    if (!written.ok()) return fail(written.error);
    // With the bank on standard output, the word goes beside it.
    std::fprintf(bank_on_stdout ? stderr : stdout, "bnktool: wrote %s: %zu instrument%s\n",
                 out.string().c_str(), instruments.size(), instruments.size() == 1 ? "" : "s");
    return 0;
}

// Refuses an output that is one of the files read (NAME=FILE as FILE too).
Status apart_from_inputs(const fs::path& out, const std::vector<std::string>& args) {
    std::vector<fs::path> inputs;
    for (const std::string& arg : args) {
        inputs.emplace_back(arg);
        if (auto eq = arg.find('='); eq != std::string::npos) inputs.emplace_back(arg.substr(eq + 1));
    }
    return host::check_not_an_input(out, inputs);
}

int create(const fs::path& out, const std::vector<std::string>& inputs) {
    if (Status apart = apart_from_inputs(out, inputs); !apart.ok()) return fail(apart.error);
    std::vector<BankInstrument> instruments;
    for (const std::string& arg : inputs) {
        std::string name;
        fs::path path = arg;
        // NAME=FILE names an SBI instrument; a path with a slash before the '=' is a plain path.
        if (auto eq = arg.find('='); eq != std::string::npos && eq > 0 && arg.find('/') > eq) {
            name = arg.substr(0, eq);
            path = arg.substr(eq + 1);
        }
        auto bytes = read_whole_file(path);
        if (!bytes.ok()) return fail(bytes.error());
        std::string ext = path.extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (has_sbi_signature(bytes.value()) || ext == ".sbi") {
            auto sbi = parse_sbi(bytes.value());
            if (!sbi.ok()) return fail(path.string() + ": " + sbi.error());
            if (name.empty()) {
                name = path.stem().string();
                if (name.size() > MAX_NAME_LENGTH) {
                    name.resize(MAX_NAME_LENGTH);
                    std::printf("bnktool: %s: named %s (NAME=FILE gives another name)\n", path.string().c_str(),
                                name.c_str());
                }
            }
            if (std::string why = check_instrument_name(name); !why.empty())
                return fail(path.string() + ": " + why);
            BankInstrument in;
            in.name = name;
            in.record.timbre = sbi.value().timbre;
            instruments.push_back(in);
            continue;
        }
        if (!name.empty()) return fail(arg + ": NAME=FILE is only for SBI files");
        std::string text(bytes.value().begin(), bytes.value().end());
        auto parsed = parse_timbre_text(text, path.string());
        if (!parsed.ok()) return fail(parsed.error());
        for (BankInstrument& in : parsed.value()) instruments.push_back(std::move(in));
    }
    return write_bank(out, instruments);
}

int import_wad(const fs::path& out, const fs::path& wad_path) {
    if (Status apart = apart_from_inputs(out, {wad_path.string()}); !apart.ok()) return fail(apart.error);
    auto wad = read_whole_file(wad_path);
    if (!wad.ok()) return fail(wad.error());
    auto lump = find_wad_lump(wad.value(), "GENMIDI");
    if (!lump.ok()) return fail(wad_path.string() + ": " + lump.error());
    auto genmidi = parse_genmidi(lump.value());
    if (!genmidi.ok()) return fail(wad_path.string() + ": " + genmidi.error());
    GenmidiImport imported = import_genmidi(genmidi.value());
    for (const std::string& note : imported.notes) std::printf("bnktool: %s\n", note.c_str());
    return write_bank(out, imported.instruments);
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse({}, argc, argv);
    if (auto code = host::cli::answer_early(parsed, "bnktool", USAGE, stdout, stderr)) return *code;
    host::signals::die_cleanly_on_signals();
    const std::vector<std::string>& args = parsed.value().positionals;
    if (args.empty()) return refuse("a command is needed: list, create or import-wad");
    const std::string& command = args[0];
    if (command == "list") {
        if (args.size() == 2) return list(args[1]);
        return refuse("list takes one bank: list BANK.BNK");
    }
    if (command == "create") {
        if (args.size() >= 3)
            return create(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        return refuse("create takes a bank and its instruments: create OUT.BNK INPUT...");
    }
    if (command == "import-wad") {
        if (args.size() == 3) return import_wad(args[1], args[2]);
        return refuse("import-wad takes a bank and a WAD: import-wad OUT.BNK FILE.WAD");
    }
    return refuse("unknown command '" + command + "'");
}
