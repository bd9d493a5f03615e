#include "machine/opl/opl_stream.h"

#include <algorithm>

namespace machine {

OplStream::OplStream(OplKind kind) : synth_(kind) {}

void OplStream::write(Units t, int bank, std::uint8_t reg, std::uint8_t value) {
    PendingWrite w{t / OPL_SAMPLE_UNITS, static_cast<std::uint8_t>(bank), reg, value};
    // Writes come in time order from the machine; one that does not is put
    // after every write of its sample or earlier, so equal times keep their order.
    auto at = std::upper_bound(pending_.begin(), pending_.end(), w.sample,
                               [](std::uint64_t s, const PendingWrite& p) { return s < p.sample; });
    pending_.insert(at, w);
}

void OplStream::apply_due_writes() {
    const std::uint64_t now = synth_.sample_count();
    while (!pending_.empty() && pending_.front().sample <= now) {
        const PendingWrite& w = pending_.front();
        synth_.write(w.bank, w.reg, w.value);
        pending_.pop_front();
    }
}

std::size_t OplStream::render_until(Units t, std::vector<std::int16_t>& out) {
    // Sample n starts at 24n; those with 24n < t are due.
    const std::uint64_t end = (t + OPL_SAMPLE_UNITS - 1) / OPL_SAMPLE_UNITS;
    const std::uint64_t start = synth_.sample_count();
    if (end <= start) return 0;
    const std::size_t first = out.size();
    out.resize(first + 2 * static_cast<std::size_t>(end - start));
    std::int16_t* dest = out.data() + first;
    while (synth_.sample_count() < end) {
        apply_due_writes();
        std::uint64_t stop = end;
        if (!pending_.empty()) stop = std::min(stop, pending_.front().sample);
        const auto frames = static_cast<std::size_t>(stop - synth_.sample_count());
        synth_.generate(dest, frames);
        dest += 2 * frames;
    }
    return static_cast<std::size_t>(end - start);
}

void OplStream::render_frames(std::size_t frames, std::vector<std::int16_t>& out) {
    render_until((synth_.sample_count() + frames) * OPL_SAMPLE_UNITS, out);
}

void OplStream::reset() {
    pending_.clear();
    synth_.reset();
}

} // namespace machine
