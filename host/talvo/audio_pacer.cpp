#include "host/talvo/audio_pacer.h"

#include "host/talvo/controls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace host::talvo {

namespace {

constexpr int WANTED_RATE_HZ = 48000;
// About 10 ms; the device may pick its own size, which the latency allows for.
constexpr Uint16 WANTED_BUFFER_FRAMES = 512;
constexpr std::uint32_t BYTES_PER_FRAME = 4; // 16-bit stereo
// A queue that stops shrinking for this long belongs to a device that is gone.
constexpr auto STALL_LIMIT = std::chrono::seconds(1);
constexpr auto LONGEST_NAP = std::chrono::milliseconds(20);
constexpr auto SHORTEST_NAP = std::chrono::milliseconds(1);
// What the device may still hold of its last pull once the queue is empty.
constexpr auto LAST_PULL = std::chrono::milliseconds(50);
// A new volume reaches queued sound up to this long (more than the queue
// ever holds but for a machine that runs long between its waits).
constexpr std::uint32_t RECENT_MS = 2 * AUDIO_LATENCY_MS + 600;

// Sound libraries below SDL print their own complaints while probing for a
// device; talvo says what matters in one line, so they go to /dev/null.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

std::chrono::steady_clock::duration duration_of(machine::Units t) {
    const std::chrono::steady_clock::time_point zero{};
    return real_time_of(zero, t) - zero;
}

} // namespace

std::unique_ptr<AudioPacer> AudioPacer::open(machine::OplKind kind, std::FILE* err,
                                             std::string& why) {
    // talvo's own handlers turn Ctrl+C into a key; SDL must not take them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = WANTED_RATE_HZ;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = WANTED_BUFFER_FRAMES;
    SDL_AudioSpec have{};
    // The device's own rate if it has one (our resampler converts to it);
    // SDL converts only from a rate the resampler does not offer.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(
        nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device != 0 &&
        (have.freq <= 0 || !Resampler::rate_supported(static_cast<std::uint32_t>(have.freq)))) {
        SDL_CloseAudioDevice(device);
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    }
    if (device == 0) {
        why = SDL_GetError();
        if (why.empty()) why = "no device opened";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::unique_ptr<AudioPacer>(new AudioPacer(
        device, static_cast<std::uint32_t>(have.freq), have.samples, kind, err));
}

AudioPacer::AudioPacer(SDL_AudioDeviceID device, std::uint32_t rate_hz,
                       std::uint32_t buffer_frames, machine::OplKind kind, std::FILE* err)
    : device_(device), rate_hz_(rate_hz), kind_(kind), sound_(kind, rate_hz), err_(err) {
    // What the device holds itself counts towards the latency; the queue
    // never goes below two of its buffers, so that each pull finds one.
    const std::uint32_t latency_frames = rate_hz * AUDIO_LATENCY_MS / 1000;
    low_water_frames_ = std::max(latency_frames > buffer_frames ? latency_frames - buffer_frames : 0,
                                 2 * buffer_frames);
}

AudioPacer::~AudioPacer() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioPacer::queue(const std::int16_t* stereo, std::size_t frames) {
    // The queue is always the tail of recent_; it is cut back now and then,
    // not at every block.
    const std::size_t keep = std::size_t{2} * rate_hz_ * RECENT_MS / 1000;
    recent_.insert(recent_.end(), stereo, stereo + 2 * frames);
    if (recent_.size() > keep + keep / 2)
        recent_.erase(recent_.begin(), recent_.end() - static_cast<std::ptrdiff_t>(keep));
    return queue_scaled(stereo, frames);
}

bool AudioPacer::queue_scaled(const std::int16_t* stereo, std::size_t frames) {
    if (gain_ != 1.0) {
        scaled_.resize(2 * frames);
        for (std::size_t i = 0; i < 2 * frames; ++i) scaled_[i] = scaled_sample(stereo[i], gain_);
        stereo = scaled_.data();
    }
    return SDL_QueueAudio(device_, stereo, static_cast<Uint32>(frames * BYTES_PER_FRAME)) == 0;
}

std::uint32_t AudioPacer::queued_frames() const {
    return SDL_GetQueuedAudioSize(device_) / BYTES_PER_FRAME;
}

machine::Units AudioPacer::queued_units() const {
    return static_cast<machine::Units>(queued_frames()) * machine::PIT_INPUT_HZ / rate_hz_;
}

void AudioPacer::set_gain(double factor) {
    if (factor == gain_) return;
    gain_ = factor;
    if (lost_) return;
    // Held still while the queue is swapped for the same samples at the new
    // gain, so that no sample is played twice or skipped.
    SDL_LockAudioDevice(device_);
    const std::size_t queued = std::size_t{2} * queued_frames();
    if (queued > 0 && queued <= recent_.size()) {
        SDL_ClearQueuedAudio(device_);
        // A refusal here is the device's failure, found by the next queue.
        queue_scaled(recent_.data() + (recent_.size() - queued), queued / 2);
    }
    SDL_UnlockAudioDevice(device_);
}

void AudioPacer::lose_device(machine::Units t) {
    lost_ = true;
    lost_origin_ = std::chrono::steady_clock::now() - duration_of(t);
    SDL_PauseAudioDevice(device_, 1);
    SDL_ClearQueuedAudio(device_);
    if (err_) std::fputs("talvo: the sound device stopped; going on silently\n", err_);
}

void AudioPacer::start() {
    // The device starts once the first latency's worth is queued; until
    // then the machine runs ahead freely, and its time 0 is when sound begins.
    playing_ = false;
    sound_ = ChipSound(kind_, rate_hz_);
    if (lost_) lost_origin_ = std::chrono::steady_clock::now();
}

// Waits until the queue is down to low_water frames; false when the device
// is gone.
bool AudioPacer::drain_to(std::uint32_t low_water) {
    std::uint32_t last = queued_frames();
    auto last_change = std::chrono::steady_clock::now();
    for (;;) {
        const std::uint32_t queued = queued_frames();
        if (queued <= low_water) return true;
        const auto now = std::chrono::steady_clock::now();
        if (queued < last) {
            last = queued;
            last_change = now;
        } else if (now - last_change > STALL_LIMIT ||
                   SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) {
            return false;
        }
        // About as long as the excess takes to play; the device takes a
        // buffer at a time, so a short nap may see no change.
        const auto excess = std::chrono::microseconds(
            static_cast<std::uint64_t>(queued - low_water) * 1'000'000 / rate_hz_);
        std::this_thread::sleep_for(std::clamp<std::chrono::steady_clock::duration>(
            excess, SHORTEST_NAP, LONGEST_NAP));
    }
}

void AudioPacer::wait_until(machine::Units t) {
    if (lost_) {
        std::this_thread::sleep_until(real_time_of(lost_origin_, t));
        return;
    }
    if (playing_ && !paused_ && queued_frames() == 0) ++underruns_;
    const ChipSound::Sink to_device = [this](const std::int16_t* s, std::size_t n) {
        return queue(s, n);
    };
    const bool queued =
        seeker_ ? seeker_->render_settled(t, to_device) : sound_.render_settled(t, to_device);
    if (!queued) return lose_device(t);
    // Moving to a seek's time: the sound up to it is made, not waited for.
    if (seeker_ && seeker_->silent_until()) return;
    if (!playing_) {
        if (paused_ || queued_frames() < low_water_frames_) return;
        SDL_PauseAudioDevice(device_, 0);
        playing_ = true;
    }
    if (!drain_to(low_water_frames_)) lose_device(t);
}

void AudioPacer::moved(machine::Units from, machine::Units to) {
    if (lost_) lost_origin_ += duration_of(from) - duration_of(to);
}

void AudioPacer::drop_queued() {
    if (lost_) return;
    // Played again once a latency's worth of the new sound is queued.
    SDL_PauseAudioDevice(device_, 1);
    SDL_ClearQueuedAudio(device_);
    playing_ = false;
}

void AudioPacer::pause() {
    paused_ = true;
    paused_at_ = std::chrono::steady_clock::now();
    if (!lost_ && playing_) SDL_PauseAudioDevice(device_, 1);
}

void AudioPacer::resume() {
    paused_ = false;
    if (lost_) lost_origin_ += std::chrono::steady_clock::now() - paused_at_;
    else if (playing_) SDL_PauseAudioDevice(device_, 0);
}

void AudioPacer::finish(machine::Units end) {
    if (lost_) return;
    const bool queued =
        sound_.render_end(end, [this](const std::int16_t* s, std::size_t n) { return queue(s, n); });
    if (!queued) return;
    SDL_PauseAudioDevice(device_, 0);
    playing_ = true;
    if (!drain_to(0)) return;
    // The last pull is still in the device's buffer.
    std::this_thread::sleep_for(LAST_PULL);
}

} // namespace host::talvo
