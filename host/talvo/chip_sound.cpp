#include "host/talvo/chip_sound.h"

#include <algorithm>

namespace host::talvo {

namespace {

// Chip frames per block: a fraction of a second, so that no stretch of
// machine time, however long, needs more memory than this.
constexpr std::uint64_t BLOCK_FRAMES = 4096;

} // namespace

ChipSound::ChipSound(std::optional<machine::OplKind> kind, std::uint32_t out_rate_hz) {
    if (kind) stream_.emplace(*kind);
    if (out_rate_hz != 0) resampler_.emplace(Resampler::from_chip(out_rate_hz));
}

void ChipSound::write(const machine::OplRegisterWrite& w) {
    if (stream_) stream_->write(w);
}

void ChipSound::load_state(const State& state) {
    stream_ = state.stream;
    chip_frames_ = state.chip_frames;
    if (resampler_)
        resampler_->restart_at(chip_frames_, state.lead_in.data(), state.lead_in.size() / 2);
}

bool ChipSound::render_to(std::uint64_t end_sample, const Sink& sink) {
    while (chip_frames_ < end_sample) {
        const auto frames = static_cast<std::size_t>(std::min(end_sample - chip_frames_,
                                                              BLOCK_FRAMES));
        chip_block_.clear();
        if (stream_)
            stream_->render_frames(frames, chip_block_);
        else
            chip_block_.assign(2 * frames, 0);
        chip_frames_ += frames;
        if (!resampler_) {
            if (!sink(chip_block_.data(), frames)) return false;
            continue;
        }
        out_block_.clear();
        resampler_->process(chip_block_.data(), frames, out_block_);
        if (!out_block_.empty() && !sink(out_block_.data(), out_block_.size() / 2)) return false;
    }
    return true;
}

bool ChipSound::render_settled(machine::Units t, const Sink& sink) {
    // Sample n covers units [24n, 24n + 24).
    return render_to(t / machine::OPL_SAMPLE_UNITS, sink);
}

bool ChipSound::render_end(machine::Units end, const Sink& sink) {
    const std::uint64_t end_sample =
        (end + machine::OPL_SAMPLE_UNITS - 1) / machine::OPL_SAMPLE_UNITS;
    if (!render_to(end_sample, sink)) return false;
    if (!resampler_) return true;
    out_block_.clear();
    resampler_->flush(out_block_);
    return out_block_.empty() || sink(out_block_.data(), out_block_.size() / 2);
}

} // namespace host::talvo
