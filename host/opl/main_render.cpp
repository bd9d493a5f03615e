// opl-render: VGM files of OPL music to WAV or FLAC.
#include <cstdio>

#include "host/opl/opl_render.h"

int main(int argc, char** argv) { return host::opl::render_main(argc, argv, stdout, stderr); }
