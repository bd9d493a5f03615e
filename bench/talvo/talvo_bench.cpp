// How many seconds of song talvo-render's machine gets through per second of
// CPU: a long synthetic song (nine voices changing notes sixteen times a
// beat, instrument changes, bends and volumes) on an OPL3 at 388h, ended the
// default way (two seconds after the song), with no output at all.
#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/common/cli.h"
#include "host/common/le_bytes.h"
#include "host/talvo/chip_sound.h"
#include "host/talvo/collection.h"
#include "host/talvo/render.h"
#include "host/talvo/talvo_pc.h"
#include "bench/talvo/synthetic_song.h"

namespace fs = std::filesystem;

namespace {

using benchtalvo::Bytes;
using benchtalvo::VOICES;
using benchtalvo::Song;
using benchtalvo::bank;
using benchtalvo::long_song;

constexpr char USAGE[] =
    "usage: talvo-bench\n"
    "Prints how many seconds of a long synthetic song talvo-render's machine gets\n"
    "through per second of CPU, without outputs and with --wav; then songs and\n"
    "seconds of audio a second for talvo-render --out-dir over the demo songs and\n"
    "32 generated ones, with --jobs 1 and one job per core.\n";

// One pass over the generated set covers 32 x 20 = 640 seconds of note steps.
constexpr int COLLECTION_SONGS = 32;
constexpr int COLLECTION_SONG_SECONDS = 20;

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file,
// so a run can open the path as soon as this returns.
void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Counts the CPU time of the whole process with its threads added together, so only the difference
// of two calls means anything. For parallel jobs it would hide the gain, and
// render_collection_once reads the wall clock instead.
double cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// machine_seconds is time inside the emulated machine and cpu_seconds is what the host spent on
// it; report_runs divides the first by the second, and only when exit_code is 0.
struct Run {
    double machine_seconds;
    double cpu_seconds;
    int exit_code;
};

// One talvo-render run as `talvo-render --chip opl3 SONG BANK` makes it.
Run render_once(const fs::path& song, const fs::path& bank_file) {
    const auto parsed =
        host::talvo::parse_render_arguments({"--chip", "opl3", song.string(), bank_file.string()});
    // A reference into parsed, which is declared first and so outlives both the reference and the
    // session.
    const host::talvo::RenderOptions& options = parsed.value();
    host::talvo::TalvoSession session(options.run, host::talvo::key_rule(options));
    // The clock starts after parsing and after the session is built, so only run() is measured.
    const double start = cpu_seconds();
    const int code = session.run({});
    const double cpu = cpu_seconds() - start;
    // end_units counts ticks of the PIT's input clock, so a session ending at 10 x PIT_INPUT_HZ
    // units reports 10 seconds.
    return {static_cast<double>(session.end_units()) / machine::PIT_INPUT_HZ, cpu, code};
}

// One talvo-render run with the card's sound written as WAV, the key at
// `seconds` into the song: `talvo-render --chip opl3 --wav FILE --seconds S
// [--rate HZ] SONG BANK`.
Run render_wav_once(const fs::path& song, const fs::path& bank_file, const fs::path& wav,
                    int seconds, const char* rate_hz) {
    std::vector<std::string> args{"--chip", "opl3", "--wav", wav.string(), "--seconds",
                                  std::to_string(seconds)};
    // A null rate_hz leaves the option out, and the WAV then gets the default rate.
    if (rate_hz != nullptr) args.insert(args.end(), {"--rate", rate_hz});
    args.insert(args.end(), {song.string(), bank_file.string()});
    const auto parsed = host::talvo::parse_render_arguments(args);
    // render_run's two output streams both go to /dev/null, which keeps its text out of the
    // benchmark's report.
    std::FILE* sink = std::fopen("/dev/null", "w");
    const double start = cpu_seconds();
    // Here the measured span is the whole render_run call, so unlike in render_once anything it
    // sets up or writes itself is counted.
    const host::talvo::RenderResult result = host::talvo::render_run(parsed.value(), sink, sink);
    const double cpu = cpu_seconds() - start;
    // fclose must not be given a null pointer, which is what a failed fopen leaves here.
    if (sink != nullptr) std::fclose(sink);
    // Removed after the clock has stopped, so the deletion costs the run nothing and the next run
    // starts without an old file.
    fs::remove(wav);
    return {static_cast<double>(result.end_units) / machine::PIT_INPUT_HZ, cpu, result.exit_code};
}

// Best and median of the runs' seconds of song per second of CPU; false
// when a run fails.
template <typename Render> bool report_runs(Render render) {
    // An odd count, so that the sorted rates have one middle element.
    constexpr int RUNS = 3;
    std::vector<double> rates;
    for (int r = 0; r < RUNS; ++r) {
        Run run = render();
        // The first failing run ends the report: the lines of earlier runs stay printed, but no
        // best or median follows.
        if (run.exit_code != 0) {
            std::fprintf(stderr, "talvo-bench: the program ended with %d\n", run.exit_code);
            return false;
        }
        // 600 seconds of machine time in 2 seconds of CPU give a rate of 300.
        rates.push_back(run.machine_seconds / run.cpu_seconds);
        std::printf("  run %d: %.1f s of machine time in %.3f s of CPU\n", r + 1,
                    run.machine_seconds, run.cpu_seconds);
    }
    // In ascending order the best rate is the last one and the median of three is at index 3 / 2 =
    // 1.
    std::sort(rates.begin(), rates.end());
    std::printf("  %.0f seconds of song per second of CPU (best; median %.0f)\n", rates.back(),
                rates[rates.size() / 2]);
    return true;
}

// Wall-clock seconds of one talvo-render --out-dir over songs with jobs at a time.
double render_collection_once(const std::vector<std::string>& songs, const fs::path& bank,
                              const fs::path& out_dir, unsigned jobs, bool& ok) {
    std::vector<std::string> args{"--bank", bank.string(), "--out-dir", out_dir.string(),
                                  "--jobs", std::to_string(jobs)};
    args.insert(args.end(), songs.begin(), songs.end());
    const auto parsed = host::talvo::parse_render_arguments(args);
    std::FILE* sink = std::fopen("/dev/null", "w");
    const auto start = std::chrono::steady_clock::now();
    // ok() is tested first, so value() is read only from arguments that parsed. The caller must
    // look at ok before using the returned time, which is also returned after a failure.
    ok = parsed.ok() && host::talvo::render_collection(parsed.value(), sink ? sink : stderr) == 0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sink != nullptr) std::fclose(sink);
    return wall;
}

// Seconds of audio in the WAV files of a folder (16-bit stereo at the chip's rate).
double audio_seconds_in(const fs::path& out_dir) {
    // Each file has 44 header bytes and then 4 bytes a frame (two channels of two bytes). At 49716
    // Hz a file of 44 + 198864 bytes is one second. Every entry is counted whatever its name, so
    // the folder must hold nothing but these WAV files.
    double seconds = 0;
    for (const auto& entry : fs::directory_iterator(out_dir))
        seconds += static_cast<double>(entry.file_size() - 44) / (4.0 * host::talvo::CHIP_WAV_RATE_HZ);
    return seconds;
}

// Renders the same songs twice, first with one job and then with a job per core, and prints the
// second rate as a multiple of the first.
bool report_collection(const std::string& what, const std::vector<std::string>& songs,
                       const fs::path& bank, const fs::path& dir) {
    // sysconf answers -1 when it can't tell the number of cores; max turns that into one job.
    const long cores = std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L);
    std::printf("talvo-render --out-dir, %s (%zu songs):\n", what.c_str(), songs.size());
    double one_job_rate = 0;
    // The single job has to come first because its rate is the divisor for the other line. On a
    // one-core machine both passes use one job and no ratio is printed.
    for (const unsigned jobs : {1u, static_cast<unsigned>(cores)}) {
        const fs::path out = dir / ("out-" + std::to_string(jobs));
        bool ok = false;
        const double wall = render_collection_once(songs, bank, out, jobs, ok);
        if (!ok) {
            std::fprintf(stderr, "talvo-bench: the collection render failed\n");
            return false;
        }
        const double audio = audio_seconds_in(out);
        // Done after the audio has been added up. With one core the second pass uses the same
        // folder name, and files left in it would be there when it is measured.
        fs::remove_all(out);
        const double rate = audio / wall;
        if (jobs == 1) one_job_rate = rate;
        std::printf("  --jobs %-3u %6.2f songs/s  %8.0f s of audio/s  (%.1f s of audio in %.2f s)",
                    jobs, static_cast<double>(songs.size()) / wall, rate, audio, wall);
        // With 400 s of audio a second for one job and 3000 for eight, this prints 7.5x.
        if (jobs != 1) std::printf("  %.1fx --jobs 1", rate / one_job_rate);
        std::printf("\n");
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = host::cli::parse({}, argc, argv);
    // A value here is the exit code of a command line that is already answered, so the program
    // leaves before it creates any files.
    if (auto code = host::cli::answer_early(parsed, "talvo-bench", USAGE, stdout, stderr))
        return *code;
    // The process id in the name keeps two benchmarks running at once out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("talvo-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Song song = long_song();
    write_file(dir / "long.ims", song.bytes);
    write_file(dir / "long.bnk", bank());

    std::printf("talvo-bench: %d events on %d voices at 96 ticks a second, OPL3 at 388h, "
                "no outputs\n",
                song.events, VOICES);
    const fs::path song_path = dir / "long.ims", bank_path = dir / "long.bnk";
    // From here ok chains the stages: each one runs only if those before it succeeded, and the
    // last lines of main clean up in either case.
    bool ok = report_runs([&] { return render_once(song_path, bank_path); });

    // The sound of a whole run is large (200 KB a second), so these runs stop
    // after the song's first minutes.
    constexpr int WAV_SECONDS = 120;
    if (ok) {
        std::printf("with --wav, 49716 Hz (the chip's rate), key at %d s:\n", WAV_SECONDS);
        ok = report_runs([&] {
            return render_wav_once(song_path, bank_path, dir / "out.wav", WAV_SECONDS, nullptr);
        });
    }
    if (ok) {
        std::printf("with --wav --rate 48000, key at %d s:\n", WAV_SECONDS);
        ok = report_runs([&] {
            return render_wav_once(song_path, bank_path, dir / "out.wav", WAV_SECONDS, "48000");
        });
    }
    if (ok) {
        // The demo songs and their bank are read where they lie; only the rendered output goes to
        // the temporary folder.
        const fs::path samples = PT_SAMPLES_DIR;
        ok = report_collection("the demo songs",
                               {(samples / "frere.ims").string(), (samples / "ode.ims").string()},
                               samples / "demo.bnk", dir);
    }
    if (ok) {
        std::vector<std::string> generated;
        for (int i = 0; i < COLLECTION_SONGS; ++i) {
            const fs::path path = dir / ("gen" + std::to_string(i) + ".ims");
            // The index is also the variant, which gives the songs different melodies.
            write_file(path, long_song(COLLECTION_SONG_SECONDS, i).bytes);
            generated.push_back(path.string());
        }
        // The generated songs use the bank already written for the long song.
        ok = report_collection(std::to_string(COLLECTION_SONG_SECONDS) + "-second generated songs",
                               generated, bank_path, dir);
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
