#include "tools/bnktool/timbre_text.h"

#include <cstdio>
#include <optional>

namespace banktools {

namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Words split at blanks; "..." holds blanks and '#', with \" \\ and \xNN
// escapes; '#' outside quotes starts a comment.
std::optional<std::vector<Token>> split_words(std::string_view line) {
    std::vector<Token> words;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size() || line[i] == '#') break;
        Token t;
        if (line[i] == '"') {
            t.quoted = true;
            ++i;
            for (;;) {
                if (i == line.size()) return std::nullopt;
                char c = line[i++];
                if (c == '"') break;
                if (c != '\\') {
                    t.text.push_back(c);
                    continue;
                }
                if (i == line.size()) return std::nullopt;
                char e = line[i++];
                if (e == 'x') {
                    if (i + 2 > line.size() || hex_digit(line[i]) < 0 || hex_digit(line[i + 1]) < 0)
                        return std::nullopt;
                    t.text.push_back(static_cast<char>(hex_digit(line[i]) * 16 + hex_digit(line[i + 1])));
                    i += 2;
                } else if (e == '"' || e == '\\') {
                    t.text.push_back(e);
                } else {
                    return std::nullopt;
                }
            }
        } else {
            while (i < line.size() && !blank(line[i]) && line[i] != '#') t.text.push_back(line[i++]);
        }
        words.push_back(std::move(t));
    }
    return words;
}

// Bare when it reads back as one word, else quoted with escapes.
std::string quote_name(const std::string& name) {
    bool bare = !name.empty() && name[0] != '"';
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == '#' || c == '\\') bare = false;
    if (bare) return name;
    std::string s = "\"";
    for (unsigned char c : name) {
        if (c == '"' || c == '\\') {
            s.push_back('\\');
            s.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        } else {
            s.push_back(static_cast<char>(c));
        }
    }
    return s + "\"";
}

std::optional<std::uint8_t> parse_byte(std::string_view word) {
    unsigned value = 0;
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    if (word.empty() || word.size() > 4) return std::nullopt;
    for (char c : word) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * base + digit;
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

struct Pending {
    BankInstrument instrument;
    std::size_t line = 0;
    bool have_modulator = false;
    bool have_carrier = false;
};

} // namespace

Result<std::vector<BankInstrument>> parse_timbre_text(std::string_view text,
                                                      const std::string& source) {
    using R = Result<std::vector<BankInstrument>>;
    std::vector<BankInstrument> out;
    std::optional<Pending> pending;
    std::size_t line_number = 0;

    auto where = [&](std::size_t line) { return source + ":" + std::to_string(line) + ": "; };
    auto finish = [&]() -> std::string {
        if (!pending) return {};
        const std::string& name = pending->instrument.name;
        if (!pending->have_modulator)
            return where(pending->line) + "instrument " + name + " has no modulator line";
        if (!pending->have_carrier)
            return where(pending->line) + "instrument " + name + " has no carrier line";
        out.push_back(std::move(pending->instrument));
        pending.reset();
        return {};
    };

    while (!text.empty()) {
        ++line_number;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto tokens = split_words(line);
        if (!tokens) return R::failure(where(line_number) + "unterminated or bad quoted name");
        std::vector<std::string_view> words;
        for (const Token& t : *tokens) words.push_back(t.text);
        if (words.empty()) continue;

        if (words[0] == "instrument" && !(*tokens)[0].quoted) {
            if (std::string err = finish(); !err.empty()) return R::failure(err);
            if (words.size() != 2)
                return R::failure(where(line_number) + "expected: instrument NAME");
            std::string name(words[1]);
            if (std::string why = check_instrument_name(name); !why.empty())
                return R::failure(where(line_number) + why);
            pending = Pending{};
            pending->instrument.name = name;
            pending->line = line_number;
            continue;
        }
        if (!pending)
            return R::failure(where(line_number) + "\"" + std::string(words[0]) +
                              "\" before the first instrument line");

        if (words[0] == "head") {
            if (words.size() != 3) return R::failure(where(line_number) + "expected: head BYTE BYTE");
            for (int i = 0; i < 2; ++i) {
                auto v = parse_byte(words[1 + i]);
                if (!v) return R::failure(where(line_number) + "not a byte: " + std::string(words[1 + i]));
                pending->instrument.record.head[i] = *v;
            }
            continue;
        }
        bool modulator = words[0] == "modulator";
        if (!modulator && words[0] != "carrier")
            return R::failure(where(line_number) + "unknown line \"" + std::string(words[0]) +
                              "\" (expected instrument, modulator, carrier or head)");
        bool& have = modulator ? pending->have_modulator : pending->have_carrier;
        if (have) return R::failure(where(line_number) + "second " + std::string(words[0]) + " line");
        if (words.size() % 2 != 1)
            return R::failure(where(line_number) + "fields come in pairs: NAME VALUE");

        Timbre& t = pending->instrument.record.timbre;
        OperatorFields& op = modulator ? t.modulator : t.carrier;
        std::uint8_t& wave = modulator ? t.modulator_wave : t.carrier_wave;
        std::uint32_t seen = 0;
        for (std::size_t w = 1; w < words.size(); w += 2) {
            auto value = parse_byte(words[w + 1]);
            if (!value)
                return R::failure(where(line_number) + std::string(words[w]) + ": not a byte (0..255): " +
                                  std::string(words[w + 1]));
            std::size_t index = OPERATOR_FIELDS.size();
            if (words[w] != "wave") {
                for (index = 0; index < OPERATOR_FIELDS.size(); ++index)
                    if (OPERATOR_FIELDS[index].name == words[w]) break;
                if (index == OPERATOR_FIELDS.size())
                    return R::failure(where(line_number) + "unknown field \"" + std::string(words[w]) + "\"");
            }
            const bool is_wave = index == OPERATOR_FIELDS.size();
            const std::uint8_t max = is_wave ? WAVE_MAX : OPERATOR_FIELDS[index].max;
            if (*value > max)
                return R::failure(where(line_number) + std::string(words[0]) + " " +
                                  std::string(words[w]) + " " + std::to_string(*value) +
                                  " does not fit its register field (" +
                                  std::string(is_wave ? WAVE_REGISTER_BITS
                                                      : OPERATOR_FIELDS[index].register_bits) +
                                  "): 0 to " + std::to_string(max));
            if (is_wave)
                wave = *value;
            else
                op.*OPERATOR_FIELDS[index].member = *value;
            if (seen & (1u << index))
                return R::failure(where(line_number) + "field " + std::string(words[w]) + " given twice");
            seen |= 1u << index;
        }
        for (std::size_t index = 0; index <= OPERATOR_FIELDS.size(); ++index) {
            if (!(seen & (1u << index))) {
                std::string field = index < OPERATOR_FIELDS.size() ? std::string(OPERATOR_FIELDS[index].name) : "wave";
                return R::failure(where(line_number) + std::string(words[0]) + " lacks field " + field);
            }
        }
        have = true;
    }
    if (std::string err = finish(); !err.empty()) return R::failure(err);
    if (out.empty()) return R::failure(source + ": no instrument in the file");
    return out;
}

std::string format_operator_line(const char* label, const OperatorFields& op, std::uint8_t wave) {
    std::string line = "  ";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-9s", label);
    line += buf;
    for (const OperatorField& f : OPERATOR_FIELDS) {
        std::snprintf(buf, sizeof buf, " %s %-2u", std::string(f.name).c_str(), unsigned{op.*f.member});
        line += buf;
    }
    std::snprintf(buf, sizeof buf, " wave %u", unsigned{wave});
    line += buf;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

std::string format_instrument(const BankInstrument& instrument, const std::string& comment,
                              bool registers) {
    const Timbre& t = instrument.record.timbre;
    std::string s = "instrument " + quote_name(instrument.name);
    if (!comment.empty()) s += "    # " + comment;
    s += "\n";
    s += format_operator_line("modulator", t.modulator, t.modulator_wave);
    s += format_operator_line("carrier", t.carrier, t.carrier_wave);
    const auto& head = instrument.record.head;
    if (head[0] || head[1])
        s += "  head " + std::to_string(head[0]) + " " + std::to_string(head[1]) + "\n";
    if (registers) {
        OperatorRegisters m = operator_to_registers(t.modulator, t.modulator_wave);
        OperatorRegisters c = operator_to_registers(t.carrier, t.carrier_wave);
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "  # registers: mod 20=%02X 40=%02X 60=%02X 80=%02X E0=%02X  "
                      "car 20=%02X 40=%02X 60=%02X 80=%02X E0=%02X  C0=%02X\n",
                      m.r20, m.r40, m.r60, m.r80, m.re0, c.r20, c.r40, c.r60, c.r80, c.re0,
                      feedback_connection_register(t.modulator));
        s += buf;
    }
    return s;
}

} // namespace banktools
