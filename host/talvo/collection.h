// talvo-render --out-dir: a whole collection of songs, each its own run in a
// worker process of its own (the program's image is one per process), so
// that every file is the same as a render of that song alone. A bar on a
// terminal shows how far the collection has got; a line at the end sums
// it up; a song that fails is named with the program's message and leaves
// no file.
#pragma once

#include <cstdio>

#include "host/talvo/render.h"

namespace host::talvo {

// Renders options.run.files with options.bank into options.out_dir,
// options.jobs at a time (default: one per core). Messages and the progress
// go to err. 0 when every song was written, 1 otherwise.
int render_collection(const RenderOptions& options, std::FILE* err);

} // namespace host::talvo
