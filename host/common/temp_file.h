// A private file in the temporary folder ($TMPDIR, else /tmp), readable by
// its owner alone, removed when the object goes: a converted copy that a
// program reads in place of the original.
#pragma once

#include <filesystem>
#include <string_view>

#include "host/common/result.h"

namespace host {

class TempFile {
  public:
    TempFile() = default;
    ~TempFile() { remove(); }
    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // A new file named prefix-XXXXXX holding bytes.
    static Result<TempFile> create(std::string_view prefix, std::string_view bytes);

    const std::filesystem::path& path() const { return path_; }
    void remove();

  private:
    std::filesystem::path path_;
};

} // namespace host
