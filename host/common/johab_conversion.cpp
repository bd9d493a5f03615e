#include "host/common/johab_conversion.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace host {

namespace {

constexpr char WIDE[] = "UTF-32LE";
constexpr char JOHAB[] = "JOHAB";
constexpr std::uint32_t BYTE_ORDER_MARK = 0xFEFF;
// The C library's Johab has byte 5Ch as the won sign and no backslash; our
// ENG.FNT draws 5Ch as a backslash, so both become that byte.
constexpr std::uint32_t BACKSLASH = 0x5C;
constexpr std::uint32_t WON_SIGN = 0x20A9;
constexpr std::size_t WIDE_BYTES = 4;

const char* iconv_name(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::utf8:
        return "UTF-8";
    case TextEncoding::euc_kr:
        return "CP949";
    case TextEncoding::johab:
        break;
    }
    return JOHAB;
}

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in, writing '?' in place of whatever cannot be
    // converted and stepping over skip bytes of the input for it; returns
    // how many times it did.
    std::size_t convert(std::string_view in, std::string& out, std::string_view replacement,
                        std::size_t skip) {
        std::size_t replaced = 0;
        char* in_at = const_cast<char*>(in.data());
        std::size_t in_left = in.size();
        char buffer[4096];
        while (in_left > 0) {
            char* out_at = buffer;
            std::size_t out_left = sizeof buffer;
            const std::size_t r = ::iconv(cd_, &in_at, &in_left, &out_at, &out_left);
            const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
            out.append(buffer, static_cast<std::size_t>(out_at - buffer));
            if (error == E2BIG || error == 0) continue;
            // EILSEQ, or EINVAL for a sequence cut at the end.
            out += replacement;
            ++replaced;
            const std::size_t step = error == EINVAL ? in_left : std::min(skip, in_left);
            in_at += step;
            in_left -= step;
        }
        return replaced;
    }

  private:
    iconv_t cd_;
};

// '?' as one UTF-32LE character.
constexpr std::string_view WIDE_QUESTION_MARK{"?\0\0\0", WIDE_BYTES};

} // namespace

Result<JohabText> convert_to_johab(std::string_view bytes, TextEncoding from) {
    JohabText text;
    if (from == TextEncoding::johab) {
        text.bytes.assign(bytes);
        return text;
    }
    // Through UTF-32 in two steps, so that a byte that is no text and a
    // character Johab lacks are told apart and each becomes one '?'.
    Converter decode(WIDE, iconv_name(from));
    Converter encode(JOHAB, WIDE);
    if (!decode.ok() || !encode.ok())
        return Error{std::string("this system cannot convert ") + encoding_name(from) +
                     " to Johab: " + std::strerror(errno)};
    std::string wide;
    wide.reserve(bytes.size() * WIDE_BYTES);
    text.invalid = decode.convert(bytes, wide, WIDE_QUESTION_MARK, 1);
    for (std::size_t at = 0; at + WIDE_BYTES <= wide.size(); at += WIDE_BYTES)
        if (wide.compare(at, WIDE_BYTES, std::string_view("\\\0\0\0", WIDE_BYTES)) == 0) {
            static_assert(BACKSLASH == '\\');
            wide[at] = static_cast<char>(WON_SIGN & 0xFF);
            wide[at + 1] = static_cast<char>(WON_SIGN >> 8);
        }
    std::string_view source = wide;
    if (source.size() >= WIDE_BYTES) {
        std::uint32_t first = 0;
        for (std::size_t k = 0; k < WIDE_BYTES; ++k)
            first |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(source[k])) << (8 * k);
        if (first == BYTE_ORDER_MARK) source.remove_prefix(WIDE_BYTES);
    }
    text.bytes.reserve(source.size() / 2);
    text.unmappable = encode.convert(source, text.bytes, "?", WIDE_BYTES);
    return text;
}

Result<std::string> convert_to_utf8(std::string_view bytes, TextEncoding from) {
    if (from == TextEncoding::utf8) return std::string(bytes);
    Converter decode("UTF-8", iconv_name(from));
    if (!decode.ok())
        return Error{std::string("this system cannot convert ") + encoding_name(from) +
                     " to UTF-8: " + std::strerror(errno)};
    std::string out;
    decode.convert(bytes, out, "\xEF\xBF\xBD", 1);
    return out;
}

} // namespace host
