/*
 * Picks the writer class for a sound format, opens it for two channels and hands it over as the
 * common SampleWriter, which the caller then owns.
 */
#include "host/common/sound_file.h"

#include "host/common/flac_writer.h"
#include "host/common/wav_writer.h"

namespace host {

std::unique_ptr<SampleWriter> open_sound_file(SoundFormat format,
                                              const std::filesystem::path& path,
                                              std::uint32_t rate_hz, const std::string& title,
                                              std::string& error) {
    if (format == SoundFormat::flac) {
        auto flac = std::make_unique<FlacWriter>();
        if (flac->open(path, rate_hz, 2, title)) return flac;
        // Taken out now, because the writer is destroyed on return.
        error = flac->error();
        return nullptr;
    }
    auto wav = std::make_unique<WavWriter>();
    if (wav->open(path, rate_hz, 2)) return wav;
    error = wav->error();
    return nullptr;
}

} // namespace host
