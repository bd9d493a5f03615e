// A private file holding given bytes, gone when the object goes: a
// converted copy that a program reads in place of the original. On Linux
// it has no name at all (O_TMPFILE in $TMPDIR, else a memfd) and is
// reached as /proc/self/fd/N, so that even SIGKILL leaves nothing;
// elsewhere it is a file in $TMPDIR (else /tmp), readable by its owner
// alone, removed on INT, TERM and HUP too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "host/common/result.h"

namespace host {

class TempFile {
  public:
    TempFile() = default;
    ~TempFile() { remove(); }
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // A new file holding bytes (named prefix-XXXXXX where it has a name).
    static Result<TempFile> create(std::string_view prefix, std::string_view bytes);

    const std::filesystem::path& path() const { return path_; }
    void remove();

  private:
    std::filesystem::path path_;
    int fd_ = -1;          // the nameless file's descriptor
    std::size_t slot_ = 0; // a named one's place among the temporaries
};

} // namespace host
