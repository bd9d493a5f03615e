// talvo: the player in real time on the terminal.
#include <cstdio>

#include "host/talvo/play.h"
#include "host/talvo/terminal.h"

int main(int argc, char** argv) {
    const int code = host::talvo::play_main(argc, argv, stdout, stderr);
    return host::talvo::end_as_stopped(code);
}
