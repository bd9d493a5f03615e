// Timed feeding of the synthesis engine: register writes carry the machine
// time of their data-port access and take effect from the sample that time
// falls in (sample n covers units [24n, 24n + 24)); samples are rendered up
// to a machine time on demand. Hosts hook write() to OplChip's write listener
// and pull samples as their audio device or file needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/core/clock.h"
#include "machine/opl/opl_chip.h"
#include "machine/opl/opl_synth.h"

namespace machine {

class OplStream {
public:
    explicit OplStream(OplKind kind);

    // Queues a write made at machine time t. A write for a sample already
    // rendered takes effect from the next sample rendered.
    void write(Units t, int bank, std::uint8_t reg, std::uint8_t value);
    void write(const OplRegisterWrite& w) { write(w.units, w.bank, w.reg, w.value); }

    // Appends every sample that starts before machine time t (left, right
    // pairs) and returns how many it appended.
    std::size_t render_until(Units t, std::vector<std::int16_t>& out);
    // Appends the next frames samples whatever their time.
    void render_frames(std::size_t frames, std::vector<std::int16_t>& out);

    // Index of the next sample to be rendered; it starts at next_sample() * 24.
    std::uint64_t next_sample() const { return synth_.sample_count(); }
    std::size_t pending_writes() const { return pending_.size(); }

    // Back to power-on, dropping the queued writes.
    void reset();

    OplSynth& synth() { return synth_; }
    const OplSynth& synth() const { return synth_; }

private:
    struct PendingWrite {
        std::uint64_t sample;
        std::uint8_t bank;
        std::uint8_t reg;
        std::uint8_t value;
    };

    void apply_due_writes();

    OplSynth synth_;
    std::deque<PendingWrite> pending_;
};

} // namespace machine
