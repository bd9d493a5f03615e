/*
 * Renders many songs to one folder, several at a time. The inputs are first expanded into a fixed
 * list of slots, and clashing output names are refused before any thread starts. Workers then take
 * slots in order under a mutex, render without it and store the result under it again. The calling
 * thread wakes on their news or every 100 ms, prints what has finished and redraws the bar. At the
 * end the workers are joined, or detached after a signal, and a summary gives the counts.
 */
#include "host/opl/collection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/common/atomic_file.h"
#include "host/common/signals.h"

namespace host::opl {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_PLAYLIST_BYTES = 1 << 20;
constexpr int BAR_WIDTH = 30;
constexpr auto BAR_INTERVAL = std::chrono::milliseconds(100);

// Fractions of a second are cut off: 3725.9 gives "1:02:05".
std::string clock_text(double seconds) {
    const auto s = static_cast<unsigned long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// One song of the collection as its workers see it.
struct Slot {
    std::string in, out;
    std::string failure; // before any render: a playlist that could not be read
    // Atomic because the progress callback stores it without the mutex while the reporting loop
    // reads it.
    std::atomic<std::uint32_t> permille{0};
    // These flags and result are guarded by the mutex in render_collection; result may be read by
    // the reporting loop once finished is set.
    bool started = false, finished = false;
    SongRender result;
};

} // namespace

Result<std::vector<std::string>> read_playlist(const std::string& path) {
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; the file
    // type test below then refuses it. Testing the open descriptor, not the path, means the file
    // examined is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Error{"cannot open " + path + ": " + std::strerror(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Error{"cannot read " + path + ": " + std::strerror(errno)};
    if (S_ISDIR(st.st_mode)) return Error{"cannot read " + path + ": " + std::strerror(EISDIR)};
    if (!S_ISREG(st.st_mode)) return Error{"cannot read " + path + ": not a regular file"};
    if (static_cast<std::uint64_t>(st.st_size) > MAX_PLAYLIST_BYTES)
        return Error{path + " is larger than a playlist can be (1 MiB)"};
    std::string text;
    char buffer[65536];
    // The size from fstat is not relied on alone, since a file can grow while it is read. The loop
    // stops once the text passes the limit, so at most one 64 KiB buffer is held beyond it.
    while (text.size() <= MAX_PLAYLIST_BYTES) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no error: read again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{"cannot read " + path + ": " + std::strerror(errno)};
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.size() > MAX_PLAYLIST_BYTES) return Error{path + " is larger than a playlist can be (1 MiB)"};
    std::vector<std::string> songs;
    for (ListEntry& entry : parse_m3u(text, fs::path(path).parent_path().string()))
        songs.push_back(std::move(entry.path));
    return songs;
}

int render_collection(const RenderOptions& options, std::FILE* out, std::FILE* err) {
    const auto started = std::chrono::steady_clock::now();
    const char* extension = options.flac ? ".flac" : ".wav";
    std::vector<std::unique_ptr<Slot>> slots;
    auto add = [&](const std::string& in, const std::string& failure) {
        auto slot = std::make_unique<Slot>();
        slot->in = in;
        // Folder and last extension of the input are dropped: "music/a.vgm" with the folder "out"
        // becomes "out/a.wav".
        slot->out = (fs::path(*options.out_dir) / (fs::path(in).stem().string() + extension)).string();
        slot->failure = failure;
        slots.push_back(std::move(slot));
    };
    for (const std::string& input : options.inputs) {
        if (!is_playlist(input)) {
            add(input, {});
            continue;
        }
        const auto songs = read_playlist(input);
        if (!songs.ok()) {
            // An unreadable playlist named on the command line ends the run before anything is
            // rendered.
            std::fprintf(err, "opl-render: %s\n", songs.error().c_str());
            return 1;
        }
        // A playlist inside a playlist still gets a slot, with its failure already set, so it
        // counts as one failed song and the others are rendered.
        for (const std::string& song : songs.value()) add(song, is_playlist(song) ? song + ": a playlist in a playlist is not read" : "");
    }
    if (slots.empty()) {
        std::fprintf(err, "opl-render: the playlists list no songs\n");
        return 1;
    }
    // Two songs must not end up in one file.
    std::map<std::string, std::string> outputs;
    for (const auto& slot : slots) {
        // emplace leaves the first entry in place when the name is taken, so the message can name
        // both songs. "x/a.vgm" and "y/a.vgz" clash here, and so does one song listed twice.
        const auto [it, fresh] = outputs.emplace(slot->out, slot->in);
        if (!fresh) {
            std::fprintf(err, "opl-render: '%s' and '%s' would both be written to '%s'\n",
                         it->second.c_str(), slot->in.c_str(), slot->out.c_str());
            return 1;
        }
    }
    std::vector<fs::path> inputs;
    for (const auto& slot : slots) inputs.emplace_back(slot->in);
    // Playlists have no slot of their own, so the command line's names are added to the inputs
    // that an output is checked against.
    for (const std::string& input : options.inputs) inputs.emplace_back(input);
    for (const auto& slot : slots)
        if (Status apart = check_not_an_input(slot->out, inputs); !apart.ok()) {
            std::fprintf(err, "opl-render: %s\n", apart.error.c_str());
            return 1;
        }
    std::error_code ec;
    fs::create_directories(*options.out_dir, ec);
    if (ec) {
        std::fprintf(err, "opl-render: cannot make the folder '%s': %s\n", options.out_dir->c_str(),
                     ec.message().c_str());
        return 1;
    }

    // The songs are independent (each render has its own chips), so threads
    // share them out; every file is the same as a render of that song alone.
    std::mutex mutex;
    std::condition_variable news;
    std::size_t next = 0;
    auto work = [&] {
        while (true) {
            Slot* slot = nullptr;
            {
                std::lock_guard lock(mutex);
                // The signal is looked at between songs; a song already begun is not interrupted
                // here.
                if (next == slots.size() || signals::noted_signal() != 0) return;
                slot = slots[next++].get();
                slot->started = true;
            }
            SongRender r;
            if (!slot->failure.empty()) {
                r.failure = slot->failure;
            } else {
                r = render_file(options, slot->in, slot->out, options.flac,
                                [slot](double done, double total) {
                                    // Held to 0 to 1000, so that one song adds at most 1 to the
                                    // bar's sum.
                                    slot->permille = static_cast<std::uint32_t>(
                                        std::min(done / total, 1.0) * 1000);
                                });
            }
            std::lock_guard lock(mutex);
            slot->result = std::move(r);
            slot->finished = true;
            news.notify_one();
        }
    };
    // A signal stops the collection: the files being written are removed
    // (by the handler), the summary says how far it got, and it dies by it.
    signals::note_signals();
    // hardware_concurrency() may return 0 when the number is unknown; one worker is then used.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // No more threads than songs: 3 songs on 8 cores start 3 workers.
    const std::size_t jobs = std::min<std::size_t>(options.jobs.value_or(cores), slots.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < jobs; ++i) workers.emplace_back(work);

    const bool bar = ::isatty(::fileno(err)) == 1;
    bool drawn = false;
    // Returns to the start of the line and erases it, so that a song's line does not run into the
    // bar.
    auto clear_bar = [&] {
        if (!drawn) return;
        std::fputs("\r\x1b[K", err);
        drawn = false;
    };
    std::size_t reported = 0, done = 0, failed = 0;
    double audio_seconds = 0;
    // The loop below scans all slots at each wake; this keeps a song from being reported twice.
    std::vector<bool> told(slots.size(), false);
    std::unique_lock lock(mutex);
    while (reported < slots.size() && signals::noted_signal() == 0) {
        // The wait gives up the mutex so workers can store results. It needs no condition: a
        // missed or spurious wake costs at most one interval, as the scan looks at the slots
        // themselves. The timeout also lets the loop notice a signal while no song finishes.
        news.wait_for(lock, BAR_INTERVAL);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Slot& s = *slots[i];
            if (!s.finished || told[i]) continue;
            told[i] = true;
            ++reported;
            clear_bar();
            for (const std::string& note : s.result.notes) std::fprintf(err, "opl-render: %s\n", note.c_str());
            if (s.result.written) {
                ++done;
                audio_seconds += s.result.seconds;
                std::fprintf(out, "%s  %s%s%s\n", s.out.c_str(), clock_text(s.result.seconds).c_str(),
                             s.result.title.empty() ? "" : "  ", s.result.title.c_str());
                std::fflush(out);
            } else {
                ++failed;
                std::fprintf(err, "opl-render: %s\n", s.result.failure.c_str());
            }
        }
        if (bar && reported < slots.size()) {
            double finished = static_cast<double>(reported);
            std::size_t at_work = 0;
            for (std::size_t i = 0; i < slots.size(); ++i)
                if (slots[i]->started && !slots[i]->finished) {
                    ++at_work;
                    // Songs at work count by their share done. With 10 songs, 3 reported and two
                    // at 500 and 250 permille, the sum is 3.75: 37%, and 11 of 30 cells filled.
                    finished += slots[i]->permille / 1000.0;
                }
            const double fraction = finished / static_cast<double>(slots.size());
            const int filled = static_cast<int>(fraction * BAR_WIDTH);
            std::fprintf(err, "\ropl-render: [%s%s] %3d%%  %zu of %zu songs, %zu at work\x1b[K",
                         std::string(static_cast<std::size_t>(filled), '#').c_str(),
                         std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '-').c_str(),
                         static_cast<int>(fraction * 100), reported, slots.size(), at_work);
            drawn = true;
        }
        std::fflush(err);
    }
    // Workers need the mutex to store their results, so joining them with it held would never end.
    lock.unlock();
    const bool stopped = signals::noted_signal() != 0;
    // Songs half rendered are not waited for when stopped.
    for (std::thread& w : workers) stopped ? w.detach() : w.join();
    clear_bar();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Not 0 only after a signal: 10 songs with 6 done and 1 failed leave 3 stopped. A song that
    // finished but was not yet reported counts among them.
    const std::size_t left = slots.size() - done - failed;
    std::fprintf(err, "opl-render: %zu done, %zu failed, %s%s of sound in %.1f s\n", done, failed,
                 left == 0 ? "" : (std::to_string(left) + " stopped, ").c_str(),
                 clock_text(audio_seconds).c_str(), wall);
    std::fflush(err);
    return signals::end_as_signalled(failed == 0 ? 0 : 1);
}

} // namespace host::opl
