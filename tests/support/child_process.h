// A child process for a test: a real executable or a function run in a
// forked copy of the test, on plain pipes or on a pseudo-terminal, every
// wait bounded (past it the child is killed and the test fails).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct ChildSetup {
    // argv[0] is the name the child sees; the executable is program, or
    // argv[0] looked up in PATH when program is empty.
    std::vector<std::string> argv{};
    std::filesystem::path program{};
    // Instead of argv: runs in a forked copy of the test; its result is the
    // exit status (gtest checks inside it are not seen: report through it).
    std::function<int()> body{};
    // Set, or unset when nullopt, in the child's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> env{};
    std::filesystem::path cwd{}; // empty: the test's own
    // Pipes: standard input gets these bytes (more through write()) and ends
    // at close_input() or wait(); nullopt: /dev/null.
    std::optional<std::string> input{};
    bool capture = true; // pipes: standard output and error kept; false: /dev/null
    // All three streams on a new pseudo-terminal, the child's controlling
    // terminal in a session of its own (typed Ctrl+C signals it); its output
    // is kept as out.
    bool on_terminal = false;
    std::chrono::milliseconds timeout{60000}; // for wait() without a bound of its own
};

struct ChildExit {
    int code = -1;          // exit status; -1 when a signal ended it
    int signal = 0;         // the signal that ended it, or 0
    bool timed_out = false; // killed at the end of the wait (the test has failed)
    std::string out, err;
};

// The child runs in a process group of its own; if it is still running when
// the object goes, the whole group is killed.
class Child {
public:
    explicit Child(ChildSetup setup);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The child's side of the pseudo-terminal (for its settings, or what it
    // left unread), or -1 on pipes.
    int terminal() const { return slave_; }
    // False once it has ended.
    bool running();

    // To its standard input (pipes) or typed on its terminal; says whether
    // all of it went (the rest goes while the test reads or waits).
    bool write(std::string_view bytes);
    void close_input();
    // Says whether the signal was sent.
    bool signal(int number);

    // Reads its output until text shows in what it has printed so far, it
    // ends, or within passes; says whether the text showed.
    bool read_until(std::string_view text, std::chrono::milliseconds within);
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

    // Ends its input and waits for it to end, reading its output; past the
    // bound (the setup's timeout by default) it is killed and the test fails.
    ChildExit wait(std::optional<std::chrono::milliseconds> within = std::nullopt);

private:
    void pump(int poll_ms);
    void drain();
    bool reap(bool block);
    void flush_input();

    ChildSetup spec_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int in_ = -1, out_fd_ = -1, err_fd_ = -1, master_ = -1, slave_ = -1;
    std::string pending_input_;
    bool input_closing_ = false;
    std::string out_, err_;
};

// Starts the child, and waits for it as Child::wait does.
ChildExit run_child(ChildSetup setup);

} // namespace testsupport
