// opl-render --out-dir: a collection of VGM files (and the files that m3u
// playlists list), each rendered to a file of its own in one folder, several
// at a time. A bar on a terminal shows how far the collection has got; each
// song written is listed with its GD3 title; a line at the end sums it up; a
// song that fails is named with the reason and leaves no file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/common/m3u.h"
#include "host/opl/opl_render.h"

namespace host::opl {

// A name ending in .m3u or .m3u8, in any case: the lists talvo reads too.
using host::is_playlist;

// The songs of a playlist, in order, read as host/common's m3u reader reads
// them (names relative to the playlist's folder). A refusal (not a regular
// file, too large, unreadable) ends with the reason; a FIFO is never waited on.
Result<std::vector<std::string>> read_playlist(const std::string& path);

// Renders options.inputs into options.out_dir, options.jobs at a time
// (default: one per core). 0 when every song was written, 1 otherwise.
int render_collection(const RenderOptions& options, std::FILE* out, std::FILE* err);

} // namespace host::opl
