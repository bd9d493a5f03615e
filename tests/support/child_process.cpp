/*
 * Forks a child that runs a program or a function, and feeds and reads it through pipes or a
 * pseudo-terminal without ever blocking on them. The constructor opens the descriptors and forks;
 * the child's side goes on in become_child, the test's side keeps non-blocking ends. From then on
 * pump polls those ends, drain moves output into out_ and err_, and flush_input sends what is
 * queued in pending_input_. read_until and wait alternate such pumps with a check by reap until
 * their deadline. Once reap has set ended_, the process id is no longer signalled.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// What the child runs when it cannot start.
constexpr int CANNOT_START = 127;

// Resets the variable to -1, which the other methods take as "not open", so a second call does
// nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there now into text; false once the other side has closed.
bool read_available(int fd, std::string& text) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // End of file gives n == 0 and so false; an empty but open stream gives EAGAIN and so
        // true.
        if (n < 0 && errno == EINTR) continue;
        // EIO: a terminal's master once its last user has gone.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

std::string name_of(const ChildSetup& setup) {
    if (!setup.argv.empty()) return setup.argv[0];
    return setup.body ? "the forked test" : "the child";
}

// In the child, after the fork: the streams, environment and folder, then
// the program or the body. Never returns.
[[noreturn]] void become_child(const ChildSetup& setup, int in, int out, int err, int terminal) {
    ::signal(SIGPIPE, SIG_DFL);
    // Either branch makes the child leader of its own process group, which is what lets
    // kill(-pid_) reach its descendants too. Only a session leader without a terminal can take
    // one, so setsid comes before TIOCSCTTY.
    if (terminal >= 0) {
        ::setsid();
        ::ioctl(terminal, TIOCSCTTY, 0);
        in = out = err = terminal;
    } else {
        ::setpgid(0, 0);
    }
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0)
        ::_exit(CANNOT_START);
    // Numbers 0 to 2 are the streams just set up and must stay open.
    for (const int fd : {in, out, err})
        if (fd > STDERR_FILENO) ::close(fd);
    for (const auto& [name, value] : setup.env) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(CANNOT_START);
    // A body that throws ends with 127, the same status as a program that could not start.
    if (setup.body) {
        int code = CANNOT_START;
        try {
            code = setup.body();
        } catch (...) {
        }
        // _exit skips the test program's exit handlers in this copy, and with them the flushing of
        // stdio, so that is done by hand.
        std::fflush(nullptr);
        ::_exit(code);
    }
    std::vector<char*> argv;
    for (const std::string& a : setup.argv) argv.push_back(const_cast<char*>(a.c_str()));
    // The exec calls find the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    if (setup.program.empty())
        ::execvp(argv[0], argv.data());
    else
        ::execv(setup.program.c_str(), argv.data());
    ::_exit(CANNOT_START);
}

} // namespace

// On each failure here the test is marked failed and ended_ is set with pid_ still -1, so later
// calls return without waiting for or signalling anything.
Child::Child(ChildSetup setup) : spec_(std::move(setup)) {
    if (spec_.argv.empty() && !spec_.body) {
        ADD_FAILURE() << "a child needs argv or a body";
        ended_ = true;
        return;
    }
    // A child that ends before reading its input must not take the test with it.
    ::signal(SIGPIPE, SIG_IGN);

    int child_in = -1, child_out = -1, child_err = -1;
    if (spec_.on_terminal) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal for " << name_of(spec_);
            ended_ = true;
            return;
        }
    } else {
        int fds[2];
        if (spec_.input) {
            // Close-on-exec keeps the test's ends out of an executed program. If it held the write
            // end of its own input, it would never see end of file.
            if (::pipe2(fds, O_CLOEXEC) == 0) {
                child_in = fds[0];
                in_ = fds[1];
            }
        } else {
            child_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        if (spec_.capture) {
            if (::pipe2(fds, O_CLOEXEC) == 0) {
                out_fd_ = fds[0];
                child_out = fds[1];
            }
            if (::pipe2(fds, O_CLOEXEC) == 0) {
                err_fd_ = fds[0];
                child_err = fds[1];
            }
        } else {
            child_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            child_err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        }
        if (child_in < 0 || child_out < 0 || child_err < 0) {
            ADD_FAILURE() << "no pipes for " << name_of(spec_);
            for (int* fd : {&child_in, &child_out, &child_err, &in_, &out_fd_, &err_fd_}) close_fd(*fd);
            ended_ = true;
            return;
        }
    }

    // Nothing buffered in the test is written twice by the fork's copy.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (master_ >= 0) ::close(master_);
        become_child(spec_, child_in, child_out, child_err, slave_);
    }
    // While the test held a write end too, reading the child's output would never reach end of
    // file. slave_ is not in this list, as terminal() hands it out.
    for (int* fd : {&child_in, &child_out, &child_err}) close_fd(*fd);
    if (pid_ < 0) {
        ADD_FAILURE() << "cannot fork for " << name_of(spec_);
        ended_ = true;
        return;
    }
    if (!spec_.on_terminal) ::setpgid(pid_, pid_); // as the child does, whichever runs first
    for (const int fd : {in_, out_fd_, err_fd_, master_})
        if (fd >= 0) set_nonblocking(fd);
    // Input larger than the pipe's buffer goes only in part here; the rest waits for pump.
    if (spec_.input) write(*spec_.input);
}

Child::~Child() {
    if (pid_ > 0 && !ended_) {
        ::kill(-pid_, SIGKILL);
        // The blocking wait collects the killed child, so no zombie is left.
        reap(true);
    }
    for (int* fd : {&in_, &out_fd_, &err_fd_, &master_, &slave_}) close_fd(*fd);
}

// Collects the exit status once. After that the system may give the process id to another process,
// so ended_ has to stop further waits and kills.
bool Child::reap(bool block) {
    if (ended_) return true;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status_, block ? 0 : WNOHANG);
        if (r == pid_) return ended_ = true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

bool Child::running() { return !reap(false); }

// Reaches the child alone, not its group.
bool Child::signal(int number) { return pid_ > 0 && !ended_ && ::kill(pid_, number) == 0; }

// False means bytes are still queued, in order, ahead of those of a later call.
bool Child::write(std::string_view bytes) {
    pending_input_.append(bytes);
    flush_input();
    return pending_input_.empty();
}

void Child::close_input() {
    input_closing_ = true;
    flush_input();
}

void Child::flush_input() {
    const int fd = master_ >= 0 ? master_ : in_;
    while (fd >= 0 && !pending_input_.empty()) {
        const ssize_t n = ::write(fd, pending_input_.data(), pending_input_.size());
        if (n > 0) {
            pending_input_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full pipe keeps the queue for the next pump. On other errors the queue is dropped,
            // since the deferred close below waits for it to be empty.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) pending_input_.clear(); // it has gone
            break;
        }
    }
    // Closing is put off until the queued bytes are out. On a terminal in_ is already -1 and
    // master_ stays open for output.
    if (input_closing_ && pending_input_.empty()) close_fd(in_);
}

// Waits up to poll_ms for output (or room for input), and takes what came.
void Child::pump(int poll_ms) {
    std::vector<pollfd> fds;
    for (const int fd : {out_fd_, err_fd_, master_})
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    const int in = master_ >= 0 ? master_ : in_;
    // Asked for only with bytes queued: an idle pipe is nearly always writable, and poll would
    // return at once each time.
    if (in >= 0 && !pending_input_.empty()) fds.push_back({in, POLLOUT, 0});
    // With nothing to poll, as when output goes to /dev/null, the sleep keeps the callers' loops
    // from spinning.
    if (fds.empty()) {
        ::usleep(static_cast<useconds_t>(poll_ms) * 1000);
        return;
    }
    if (::poll(fds.data(), fds.size(), poll_ms) <= 0) return;
    drain();
    flush_input();
}

void Child::drain() {
    // A stream at its end is closed, or poll would keep reporting it at once.
    if (out_fd_ >= 0 && !read_available(out_fd_, out_)) close_fd(out_fd_);
    if (err_fd_ >= 0 && !read_available(err_fd_, err_)) close_fd(err_fd_);
    // The terminal stays open: the test may still read what was left on it.
    if (master_ >= 0) read_available(master_, out_);
}

// Searches everything printed since the start, so text that already appeared matches immediately.
bool Child::read_until(std::string_view text, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        drain();
        if (out_.find(text) != std::string::npos) return true;
        if (!running()) {
            // The child may have written between the first drain and its end.
            drain();
            return out_.find(text) != std::string::npos;
        }
        if (Clock::now() >= deadline) return false;
        pump(10);
    }
}

ChildExit Child::wait(std::optional<std::chrono::milliseconds> within) {
    const auto bound = within.value_or(spec_.timeout);
    const auto deadline = Clock::now() + bound;
    // A child that reads to the end of its input would otherwise not finish.
    close_input();
    ChildExit result;
    while (pid_ > 0 && !reap(false)) {
        if (Clock::now() >= deadline) {
            ::kill(-pid_, SIGKILL);
            reap(true);
            result.timed_out = true;
            ADD_FAILURE() << name_of(spec_) << " did not end within " << bound.count()
                          << " ms; killed";
            break;
        }
        // Output has to be read while waiting: a child blocked on a full pipe never ends.
        pump(10);
    }
    // It has ended: all it wrote is in the pipes or on the terminal now.
    drain();
    if (pid_ > 0 && ended_ && WIFEXITED(status_)) result.code = WEXITSTATUS(status_);
    if (pid_ > 0 && ended_ && WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    result.out = out_;
    result.err = err_;
    return result;
}

ChildExit run_child(ChildSetup setup) { return Child(std::move(setup)).wait(); }

} // namespace testsupport
