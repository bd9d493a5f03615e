// A WAV or FLAC file of 16-bit stereo, opened by its format: for the
// executables, which link libFLAC (a page without it opens WavWriters).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/common/sample_writer.h"

namespace host {

// The file started, or null with the reason in error. A FLAC file is titled
// (valid UTF-8); a WAV file has no title.
std::unique_ptr<SampleWriter> open_sound_file(SoundFormat format,
                                              const std::filesystem::path& path,
                                              std::uint32_t rate_hz, const std::string& title,
                                              std::string& error);

} // namespace host
