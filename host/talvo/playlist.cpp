#include "host/talvo/playlist.h"

#include <algorithm>
#include <numeric>

namespace host::talvo {

PlaylistOrder::PlaylistOrder(std::size_t count, bool loop, bool shuffle, std::uint32_t seed)
    : order_(count), loop_(loop), shuffle_(shuffle), done_(count == 0), random_(seed) {
    new_pass();
}

void PlaylistOrder::new_pass() {
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    if (shuffle_) std::shuffle(order_.begin(), order_.end(), random_);
    place_ = 0;
}

void PlaylistOrder::next() {
    if (done_) return;
    if (place_ + 1 < order_.size()) {
        ++place_;
    } else if (loop_) {
        new_pass();
    } else {
        done_ = true;
    }
}

void PlaylistOrder::previous() {
    if (done_) return;
    if (place_ > 0)
        --place_;
    else if (loop_)
        place_ = order_.size() - 1;
}

} // namespace host::talvo
