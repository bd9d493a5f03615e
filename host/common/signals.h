// INT, TERM and HUP for the hosts and tools: whatever stops a program, the
// temporary files it was writing go (AtomicFile and TempFile keep them
// here), and it dies by the signal, so that a shell sees 128 + N and a
// loop over files stops. A program with a shut-down of its own (a window,
// a collection of workers) asks for the signal to be noted instead, does
// its shut-down and then dies by it.
#pragma once

#include <cstddef>
#include <filesystem>

namespace host::signals {

// Kept until forgotten: removed if a signal stops the process. A slot
// number for forget(); 0 when every slot is taken (the file is then only
// removed by its owner).
std::size_t remember_temporary(const std::filesystem::path& path);
void forget_temporary(std::size_t slot);

// From now on INT, TERM and HUP remove the temporaries and end the process
// by the signal. Workers made by fork() call it again to drop a noting
// parent's handling.
void die_cleanly_on_signals();
// From now on they remove the temporaries and are noted; the caller ends
// its own way, then calls end_as_signalled().
void note_signals();
// The signal noted, 0 for none.
int noted_signal();
// Dies by the noted signal (default action, unblocked); returns code when
// none was noted.
int end_as_signalled(int code);

} // namespace host::signals
