#include "host/talvo/song_render.h"

#include <cmath>
#include <cstdio>

#include "host/common/atomic_file.h"
#include "host/common/data_files.h"
#include "host/common/gain.h"
#include "host/common/utf8.h"
#include "host/common/wav_writer.h"
#include "host/talvo/bank_check.h"
#include "host/talvo/vgm_writer.h"

namespace host::talvo {

namespace {

namespace fs = std::filesystem;

// The peak that --normalize aims at: -1 dBFS of full scale.
constexpr double NORMALIZED_PEAK = 32767.0 * 0.89125093813374556; // 10^(-1/20)

std::unique_ptr<SampleWriter> open_wav(SoundFormat format, const fs::path& path,
                                       std::uint32_t rate_hz, const std::string&,
                                       std::string& error) {
    if (format != SoundFormat::wav) {
        error = "this build writes WAV files only";
        return nullptr;
    }
    auto wav = std::make_unique<WavWriter>();
    if (wav->open(path, rate_hz, 2)) return wav;
    error = wav->error();
    return nullptr;
}

std::string gain_text(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", db);
    return text;
}

VgmChip vgm_chip_of(ChipChoice chip) {
    if (chip == ChipChoice::opl3) return VgmChip::ymf262;
    if (chip == ChipChoice::opl2) return VgmChip::ym3812;
    return VgmChip::none;
}

} // namespace

KeyRule key_rule(const RenderOptions& options) { return {options.seconds, options.tail_seconds}; }

fs::path collection_output(const RenderOptions& options, const std::string& song) {
    const char* extension = options.format == SoundFormat::flac ? ".flac" : ".wav";
    return fs::path(options.out_dir.value_or(".")) /
           (fs::path(song).stem().string() + extension);
}

RenderResult render_song(const RenderOptions& options, const RenderHooks& hooks) {
    const auto say = [&hooks](const std::string& line) {
        if (hooks.message) hooks.message(line);
    };
    const std::string title = options.title.value_or(
        options.run.files.empty() ? "" : fs::path(options.run.files[0]).filename().string());
    // The files are opened before the run, so that a bad path costs no
    // rendering; the sound file first, as it leaves nothing behind when the
    // VGM file then cannot be created.
    std::optional<fs::path> sound_path;
    SoundFormat format = SoundFormat::wav;
    if (options.wav_path) sound_path = *options.wav_path;
    if (options.flac_path) {
        sound_path = *options.flac_path;
        format = SoundFormat::flac;
    }
    if (options.out_dir && !options.run.files.empty()) {
        sound_path = collection_output(options, options.run.files[0]);
        format = options.format;
    }
    const std::uint32_t rate_hz = options.wav_rate_hz.value_or(0);
    std::unique_ptr<SampleWriter> file;
    if (sound_path) {
        std::string why;
        const SoundFileOpener& open = hooks.open_sound_file ? hooks.open_sound_file : open_wav;
        file = open(format, *sound_path, rate_hz != 0 ? rate_hz : CHIP_WAV_RATE_HZ,
                    clean_utf8(title), why);
        if (!file) {
            say("cannot write '" + sound_path->string() + "': " + why);
            return {1, 0};
        }
    }
    // The VGM file replaces the target only once it is whole, so a failed
    // run leaves what was there before.
    AtomicFile vgm_file;
    if (options.vgm_path) {
        if (Status opened = vgm_file.open(*options.vgm_path); !opened.ok()) {
            if (file) file->abandon();
            say("cannot write '" + *options.vgm_path + "': " + opened.error);
            return {1, 0};
        }
    }

    // The instruments the bank lacks, named as talvo names them, once the
    // files are open.
    if (options.run.files.size() == 2) {
        const auto found = find_in_installed_samples(options.run.files);
        std::string names;
        for (const std::string& name : missing_instruments(found[0], found[1]))
            names += (names.empty() ? "" : ", ") + name;
        if (!names.empty()) say(title + ": not in the bank: " + names);
    }

    // One silent run first, when the gain or a bar needs it (a run without
    // sound is over too soon to need a bar): the run is the same each time,
    // so its peak and its end then are those of the run that follows.
    const KeyRule key = key_rule(options);
    const bool wants_end = hooks.wants_planned_end && sound_path;
    const bool wants_peak = sound_path && options.normalize;
    std::optional<SongMeasure> measure;
    if (wants_end || wants_peak) {
        MeasureOptions what;
        if (wants_peak) what.peak_rate_hz = rate_hz;
        measure = measure_song(options.run, key, what);
    }
    double factor = 1.0;
    if (options.gain_db) factor = std::pow(10.0, *options.gain_db / 20.0);
    if (wants_peak && measure->peak > 0) factor = NORMALIZED_PEAK / measure->peak;
    Gain gain = Gain::of_factor(factor);
    std::optional<machine::Units> planned_end;
    if (wants_end) planned_end = measure->run_end_units;

    TalvoSession session(options.run, key);
    VgmWriter vgm(vgm_chip_of(options.run.chip));
    vgm.set_title(title);
    RunHooks run;
    if (vgm_file.is_open())
        run.writes.push_back([&vgm](const machine::OplRegisterWrite& w) { vgm.add(w); });
    // Without a card the file holds silence as long as the run. A file that
    // can no longer be written ends the run as a key would.
    if (file)
        session.feed_sound(rate_hz, [&](const std::int16_t* stereo, std::size_t frames) {
            return file->write(gain.apply(stereo, 2 * frames), frames);
        });
    run.console = hooks.console;
    // Idle time is no wait: the progress follows the sound made so far.
    if (hooks.progress)
        run.idle = [&hooks, &planned_end](machine::Units t) { hooks.progress(t, planned_end); };

    int code = session.run(run);
    const machine::Units end = session.end_units();

    // A run that failed (the program's message says why) leaves no files.
    if (code != 0) {
        if (file) file->abandon();
        vgm_file.discard();
        return {code, end};
    }
    if (file) {
        // Up to the end: the program's last writes (the chip's reset) included.
        const bool written = session.finish_sound() && file->finish();
        if (!written) {
            say("cannot write '" + sound_path->string() + "': " + file->error());
            code = 1;
        }
        if (options.normalize)
            say(title + ": gain " + gain_text(gain.db()) + " puts the peak at -1 dBFS");
        if (gain.clipped() > 0) say(title + ": " + gain.clip_report());
    }
    if (vgm_file.is_open()) {
        vgm_file.write(vgm.bytes());
        if (Status done = vgm_file.commit(); !done.ok()) {
            say("cannot write '" + *options.vgm_path + "': " + done.error);
            code = 1;
        }
    }
    return {code, end};
}

} // namespace host::talvo
