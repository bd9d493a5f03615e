// The order in which a playlist's songs come: as given or shuffled, once or
// over and over, with the listener's next and previous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace host::talvo {

class PlaylistOrder {
public:
    // count songs; each pass of a shuffled list is shuffled anew from seed on.
    PlaylistOrder(std::size_t count, bool loop, bool shuffle, std::uint32_t seed);

    bool done() const { return done_; }
    // The song to play (an index into the list), while not done.
    std::size_t current() const { return order_[place_]; }
    // Its place in the pass, from 0.
    std::size_t place() const { return place_; }
    std::size_t count() const { return order_.size(); }

    // The next song; after the last, a new pass when looping, else done.
    void next();
    // The one before; at the first, the first again (the last when looping).
    void previous();
    void stop() { done_ = true; }

private:
    void new_pass();

    std::vector<std::size_t> order_;
    std::size_t place_ = 0;
    bool loop_;
    bool shuffle_;
    bool done_ = false;
    std::mt19937 random_;
};

} // namespace host::talvo
