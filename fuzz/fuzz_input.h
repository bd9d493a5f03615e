// Splitting one fuzz input into the several files a run reads. Each part but
// the last is preceded by its length, two bytes little-endian; a length past
// the end of the input takes what is left, so every input splits somehow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace fuzz {

using Bytes = std::span<const std::uint8_t>;

class InputParts {
public:
    InputParts(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

    // The next length-prefixed part. A lone length byte at the end counts as
    // its low byte.
    Bytes next() {
        std::size_t length = 0;
        if (!rest_.empty()) length = rest_[0];
        if (rest_.size() >= 2) length |= std::size_t{rest_[1]} << 8;
        rest_ = rest_.subspan(rest_.size() < 2 ? rest_.size() : 2);
        return take(length);
    }
    // The length that next() would read, without taking it.
    std::uint16_t peek_length() const {
        if (rest_.size() < 2) return rest_.empty() ? 0 : rest_[0];
        return static_cast<std::uint16_t>(rest_[0] | rest_[1] << 8);
    }
    // Everything not taken yet.
    Bytes rest() { return take(rest_.size()); }
    bool empty() const { return rest_.empty(); }

private:
    Bytes take(std::size_t length) {
        if (length > rest_.size()) length = rest_.size();
        Bytes part = rest_.first(length);
        rest_ = rest_.subspan(length);
        return part;
    }

    Bytes rest_;
};

inline std::string_view as_text(Bytes bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Appends a part with its length prefix, as InputParts::next reads it (the
// seed writers and the regression tests build inputs with it).
inline void append_part(std::vector<std::uint8_t>& out, Bytes part) {
    out.push_back(static_cast<std::uint8_t>(part.size()));
    out.push_back(static_cast<std::uint8_t>(part.size() >> 8));
    out.insert(out.end(), part.begin(), part.end());
}

} // namespace fuzz
