#include "host/talvo/collection.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/atomic_file.h"
#include "host/common/data_files.h"
#include "host/common/signals.h"
#include "host/common/sound_file.h"
#include "host/talvo/input_check.h"
#include "host/talvo/progress_line.h"
#include "host/talvo/song_title.h"
#include "host/talvo/terminal.h"

namespace host::talvo {

namespace {

namespace fs = std::filesystem;

constexpr auto WORKER_PROGRESS_INTERVAL = std::chrono::milliseconds(100);

// A worker tells its parent, one line each:
//   progress NOW END   machine times of the run so far and its planned end
//   note TEXT          a message of talvo-render's for the song
//   fail TEXT          why the song has no file
//   done END           the run ended at machine time END with its file written
void send(int fd, const std::string& kind, std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string line = kind + " " + text + "\n";
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The program's last line of output, for a run that failed.
std::string last_line(const std::string& console) {
    std::size_t end = console.find_last_not_of("\r\n");
    if (end == std::string::npos) return "the program failed";
    const std::size_t start = console.find_last_of('\n', end);
    return console.substr(start == std::string::npos ? 0 : start + 1,
                          end - (start == std::string::npos ? 0 : start + 1) + 1);
}

[[noreturn]] void run_worker(const RenderOptions& options, std::size_t song, int fd, bool progress) {
    RenderOptions one = options;
    one.run.files = {options.run.files[song], *options.bank};
    const bool listed = song < options.song_titles.size() && options.song_titles[song];
    one.title = listed ? *options.song_titles[song] : song_title(options.run.files[song]);
    std::string console;
    std::vector<std::string> messages;
    RenderHooks hooks;
    hooks.open_sound_file = open_sound_file;
    hooks.console = [&console](const char* bytes, std::size_t size) { console.append(bytes, size); };
    hooks.message = [&messages](const std::string& line) { messages.push_back(line); };
    auto last_sent = std::chrono::steady_clock::now() - WORKER_PROGRESS_INTERVAL;
    if (progress) {
        hooks.progress = [&](machine::Units now, std::optional<machine::Units> end) {
            const auto real_now = std::chrono::steady_clock::now();
            if (!end || real_now - last_sent < WORKER_PROGRESS_INTERVAL) return;
            last_sent = real_now;
            send(fd, "progress", std::to_string(now) + " " + std::to_string(*end));
        };
        hooks.wants_planned_end = true;
    }
    const RenderResult result = render_song(one, hooks);
    std::string failure;
    for (const std::string& line : messages) {
        if (result.exit_code != 0 && line.rfind("cannot write", 0) == 0)
            failure = line;
        else
            send(fd, "note", line);
    }
    if (result.exit_code != 0)
        send(fd, "fail", failure.empty() ? last_line(console) : failure);
    else
        send(fd, "done", std::to_string(result.end_units));
    ::close(fd);
    ::_exit(0);
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::size_t song = 0;
    std::string pending; // a line not yet whole
    bool reported = false;
    machine::Units now = 0;
    machine::Units end = 0;
};

class Collection {
public:
    Collection(const RenderOptions& options, std::FILE* err)
        : options_(options), err_(err),
          bar_(err, ::isatty(::fileno(err)) == 1, options.progress_interval) {}

    int run() {
        const std::size_t count = options_.run.files.size();
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        const std::size_t jobs = std::min<std::size_t>(
            options_.jobs.value_or(static_cast<unsigned>(std::max(cores, 1L))), count);
        const auto started = std::chrono::steady_clock::now();
        std::error_code ec;
        fs::create_directories(*options_.out_dir, ec);
        if (ec) {
            std::fprintf(err_, "talvo-render: cannot make the folder '%s': %s\n",
                         options_.out_dir->c_str(), ec.message().c_str());
            return 1;
        }
        std::size_t next = 0;
        // A signal (Ctrl+C reaches the workers too) stops the collection:
        // the workers discard their files, the summary says how far it got.
        signals::note_signals();
        while (next < count || !workers_.empty()) {
            if (const int number = signals::noted_signal(); number != 0) {
                for (const Worker& w : workers_) ::kill(w.pid, number);
                while (!workers_.empty()) {
                    workers_.back().reported = true; // its end is the signal's, not its own
                    finish(workers_.back());
                    workers_.pop_back();
                }
                break;
            }
            while (workers_.size() < jobs && next < count) {
                if (!start(next)) {
                    report_failure(next, "cannot start a worker process: " + system_reason());
                }
                ++next;
            }
            wait_for_news();
            draw_bar(count);
        }
        bar_.clear();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::size_t left = count - done_ - failed_;
        std::fprintf(err_, "talvo-render: %zu done, %zu failed, %s%s of audio in %.1f s\n", done_,
                     failed_, left == 0 ? "" : (std::to_string(left) + " stopped, ").c_str(),
                     hours_clock_text(audio_units_).c_str(), wall);
        return signals::end_as_signalled(failed_ == 0 ? 0 : 1);
    }

private:
    bool start(std::size_t song) {
        int fds[2];
        // A song that is plainly no song is refused without a worker.
        const auto found = find_in_installed_samples({options_.run.files[song], *options_.bank});
        const InputReport report = check_inputs(found[0], found[1], options_.force);
        for (const std::string& note : report.notes) say(note);
        if (!report.refusals.empty()) {
            say(report.refusals.front());
            ++failed_;
            return true;
        }
        if (::pipe(fds) != 0) return false;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        if (pid == 0) {
            signals::die_cleanly_on_signals();
            ::close(fds[0]);
            for (const Worker& w : workers_) ::close(w.fd);
            run_worker(options_, song, fds[1], bar_.shown());
        }
        ::close(fds[1]);
        Worker w;
        w.pid = pid;
        w.fd = fds[0];
        w.song = song;
        workers_.push_back(w);
        return true;
    }

    void wait_for_news() {
        std::vector<pollfd> polled;
        for (const Worker& w : workers_) polled.push_back({w.fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), 100) <= 0) return;
        for (std::size_t i = workers_.size(); i-- > 0;) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Worker& w = workers_[i];
            char buffer[4096];
            const ssize_t n = ::read(w.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                w.pending.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t nl; (nl = w.pending.find('\n')) != std::string::npos;) {
                    handle(w, w.pending.substr(0, nl));
                    w.pending.erase(0, nl + 1);
                }
                continue;
            }
            finish(w);
            workers_.erase(workers_.begin() + static_cast<long>(i));
        }
    }

    void handle(Worker& w, const std::string& line) {
        const std::size_t space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string text = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "progress") {
            char* rest = nullptr;
            w.now = std::strtoull(text.c_str(), &rest, 10);
            w.end = std::strtoull(rest, nullptr, 10);
        } else if (kind == "note") {
            say(text);
        } else if (kind == "fail") {
            report_failure(w.song, text);
            w.reported = true;
        } else if (kind == "done") {
            audio_units_ += std::strtoull(text.c_str(), nullptr, 10);
            ++done_;
            w.reported = true;
        }
    }

    void finish(Worker& w) {
        ::close(w.fd);
        int status = 0;
        while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A worker the collection's own signal stopped is not a failure of its song.
        if (w.reported || (signals::noted_signal() != 0 && WIFSIGNALED(status))) return;
        // A worker that ended without a word; its file was never renamed into place.
        report_failure(w.song, WIFSIGNALED(status)
                                   ? "the render ended by signal " + std::to_string(WTERMSIG(status))
                                   : "the render ended early");
    }

    void report_failure(std::size_t song, const std::string& why) {
        say(options_.run.files[song] + ": " + why);
        ++failed_;
    }

    void say(const std::string& line) {
        bar_.clear();
        std::fprintf(err_, "talvo-render: %s\n", line.c_str());
        std::fflush(err_);
    }

    void draw_bar(std::size_t count) {
        if (!bar_.due()) return;
        // A worker that has reported is counted among the songs done or
        // failed, though it may not have exited yet.
        double finished = static_cast<double>(done_ + failed_);
        std::size_t at_work = 0;
        for (const Worker& w : workers_) {
            if (w.reported) continue;
            ++at_work;
            if (w.end > 0) finished += static_cast<double>(std::min(w.now, w.end)) / w.end;
        }
        const double fraction = finished / static_cast<double>(count);
        char counts[96];
        std::snprintf(counts, sizeof counts, "%3d%%  %zu of %zu songs, %zu at work",
                      static_cast<int>(fraction * 100), done_ + failed_, count, at_work);
        bar_.draw(bar_line("talvo-render: ", fraction, counts, line_columns(::fileno(err_))));
    }

    const RenderOptions& options_;
    std::FILE* err_;
    ProgressLine bar_;
    std::vector<Worker> workers_;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    machine::Units audio_units_ = 0;
};

} // namespace

int render_collection(const RenderOptions& options, std::FILE* err) {
    return Collection(options, err).run();
}

} // namespace host::talvo
