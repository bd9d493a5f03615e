// talvo-render: TALVO offline, as fast as the machine runs, with the key
// pressed at a set machine time, the card's writes saved as VGM and its
// sound as WAV or FLAC. The command line; the run is song_render's.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/common/result.h"
#include "host/talvo/song_render.h"

namespace host::talvo {

// The options, or a message saying what is wrong with the command line.
Result<RenderOptions> parse_render_arguments(const std::vector<std::string>& args);

// Refuses outputs that are one of the run's songs or its bank.
Status outputs_apart_from_inputs(const RenderOptions& options);

// The song and bank of one run looked at before it (input_check.h): its
// notes through say; false when the run is refused.
bool inputs_fit(const std::string& song, const std::string& bank, bool force,
                const std::function<void(const std::string&)>& say);

// One run with the outputs the options name; the program's console output
// goes to out, talvo-render's own messages and progress to err (the
// progress only when err is a terminal).
RenderResult render_run(const RenderOptions& options, std::FILE* out, std::FILE* err);

// The command line of talvo-render. Returns the program's exit code, 2 for
// a command line it refuses, 1 when an output file cannot be written.
int render_main(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace host::talvo
