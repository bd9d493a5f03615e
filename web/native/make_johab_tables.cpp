// make-johab-tables: writes the C++ source of the page's text conversion
// tables, taken from this machine's iconv, so that the page converts UTF-8
// and EUC-KR/CP949 to Johab, and Johab and CP949 to UTF-8, as the native
// front end does, without an iconv of its own:
//   JOHAB_VALID       a bit for every double-byte Johab code iconv decodes
//   JOHAB_EXCEPTIONS  (code point, Johab code), in Johab code order, for each
//                     code that iconv reads otherwise than johab_rule.h's
//                     rule (code point 0: iconv does not read it)
//   UNICODE_TO_JOHAB  (code point, Johab code) for every BMP character past
//                     ASCII that Johab holds, in code point order
//   CP949_TO_UNICODE  the code point of every double-byte CP949 code (lead
//                     81h-FEh, trail 41h-FEh), 0 where there is none
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "web/johab_rule.h"

namespace {

// Converts in as a whole; false when iconv refuses any of it.
bool convert(iconv_t cd, const std::string& in, std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string input = in;
    char buffer[16];
    char* in_ptr = input.data();
    std::size_t in_left = input.size();
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
        return false;
    if (iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
        return false;
    out.assign(buffer, out_ptr);
    return in_left == 0;
}

std::string utf8_of(std::uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The one code point of a UTF-32LE string of one character, else 0.
std::uint32_t single_code_point(const std::string& utf32) {
    if (utf32.size() != 4) return 0;
    std::uint32_t cp = 0;
    for (int i = 3; i >= 0; --i) cp = cp << 8 | static_cast<std::uint8_t>(utf32[i]);
    return cp <= 0xFFFF ? cp : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-johab-tables OUT.cpp\n", stderr);
        return 2;
    }
    iconv_t to_johab = iconv_open("JOHAB", "UTF-8");
    iconv_t from_johab = iconv_open("UTF-32LE", "JOHAB");
    iconv_t from_cp949 = iconv_open("UTF-32LE", "CP949");
    if (to_johab == reinterpret_cast<iconv_t>(-1) || from_johab == reinterpret_cast<iconv_t>(-1) ||
        from_cp949 == reinterpret_cast<iconv_t>(-1)) {
        std::fputs("make-johab-tables: this iconv has no JOHAB or CP949 converter\n", stderr);
        return 1;
    }

    std::vector<std::uint8_t> valid(256 * 256 / 8, 0);
    std::size_t valid_count = 0;
    std::string out;
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0x00; trail <= 0xFF; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            if (!convert(from_johab, code, out) || single_code_point(out) == 0) continue;
            const int index = lead << 8 | trail;
            valid[index >> 3] |= static_cast<std::uint8_t>(1 << (index & 7));
            ++valid_count;
        }

    std::vector<std::pair<std::uint16_t, std::uint16_t>> to_johab_pairs;
    for (std::uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (!convert(to_johab, utf8_of(cp), out)) continue;
        std::uint32_t code = 0;
        for (char c : out) code = code << 8 | static_cast<std::uint8_t>(c);
        if (out.empty() || out.size() > 2) continue;
        to_johab_pairs.emplace_back(static_cast<std::uint16_t>(cp),
                                    static_cast<std::uint16_t>(code));
    }

    std::vector<std::uint16_t> cp949;
    std::size_t cp949_count = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x41; trail <= 0xFE; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            std::uint32_t cp = 0;
            if (convert(from_cp949, code, out)) cp = single_code_point(out);
            cp949.push_back(static_cast<std::uint16_t>(cp));
            cp949_count += cp != 0;
        }
    // Every code iconv reads otherwise than the rule, in code order.
    const auto cp949_of = [&cp949](unsigned lead, unsigned trail) -> std::uint32_t {
        if (lead < 0x81 || lead > 0xFE || trail < 0x41 || trail > 0xFE) return 0;
        return cp949[(lead - 0x81) * (0xFE - 0x41 + 1) + (trail - 0x41)];
    };
    std::vector<std::pair<std::uint16_t, std::uint16_t>> exceptions;
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        if (code >= 0x80 && code < 0x8000) continue;
        std::string bytes;
        if (code >= 0x80) bytes += static_cast<char>(code >> 8);
        bytes += static_cast<char>(code & 0xFF);
        const std::uint32_t read = convert(from_johab, bytes, out) ? single_code_point(out) : 0;
        if (read != web::johab_rule(static_cast<std::uint16_t>(code), cp949_of))
            exceptions.emplace_back(static_cast<std::uint16_t>(read),
                                    static_cast<std::uint16_t>(code));
    }
    iconv_close(to_johab);
    iconv_close(from_johab);
    iconv_close(from_cp949);
    if (valid_count == 0 || to_johab_pairs.empty() || cp949_count == 0) {
        std::fputs("make-johab-tables: iconv converted nothing\n", stderr);
        return 1;
    }

    const std::string temporary = std::string(argv[1]) + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "make-johab-tables: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fputs("// Made by make-johab-tables from the build machine's iconv; not edited.\n"
               "#include \"web/johab_tables.h\"\n\nnamespace web {\n\n",
               f);
    std::fprintf(f, "// %zu double-byte Johab codes, a bit each (code >> 3, bit code & 7).\n",
                 valid_count);
    std::fputs("const std::array<std::uint8_t, JOHAB_VALID_BYTES> JOHAB_VALID = {\n", f);
    for (std::size_t i = 0; i < valid.size(); ++i)
        std::fprintf(f, "%u,%s", valid[i], i % 24 == 23 ? "\n" : "");
    std::fputs("};\n\n", f);
    std::fprintf(f, "namespace {\n// %zu codes iconv reads otherwise than the rule.\n",
                 exceptions.size());
    std::fputs("const CodePair JOHAB_EXCEPTIONS[] = {\n", f);
    for (std::size_t i = 0; i < exceptions.size(); ++i)
        std::fprintf(f, "{0x%04X,0x%04X},%s", exceptions[i].first, exceptions[i].second,
                     i % 6 == 5 ? "\n" : "");
    std::fputs("};\n\n", f);
    std::fputs("const CodePair UNICODE_TO_JOHAB[] = {\n", f);
    for (std::size_t i = 0; i < to_johab_pairs.size(); ++i)
        std::fprintf(f, "{0x%04X,0x%04X},%s", to_johab_pairs[i].first, to_johab_pairs[i].second,
                     i % 6 == 5 ? "\n" : "");
    std::fputs("};\n} // namespace\n\n"
               "std::span<const CodePair> unicode_to_johab() { return UNICODE_TO_JOHAB; }\n"
               "std::span<const CodePair> johab_exceptions() { return JOHAB_EXCEPTIONS; }\n\n",
               f);
    std::fprintf(f, "// %zu codes mapped; row (lead - 81h), column (trail - 41h).\n", cp949_count);
    std::fputs("const std::array<std::uint16_t, CP949_LEADS * CP949_TRAILS> CP949_TO_UNICODE = {\n",
               f);
    for (std::size_t i = 0; i < cp949.size(); ++i)
        std::fprintf(f, "0x%04X,%s", cp949[i], i % 12 == 11 ? "\n" : "");
    std::fputs("};\n\n} // namespace web\n", f);
    const bool written = std::fclose(f) == 0;
    if (!written || std::rename(temporary.c_str(), argv[1]) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "make-johab-tables: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
