// The one folder a fuzz target may write to: private to the process, made
// on first use and removed when the process ends.
#pragma once

#include <filesystem>
#include <string>

#include "fuzz/fuzz_input.h"

namespace fuzz {

const std::filesystem::path& scratch_dir();

// Writes bytes to name in the scratch folder (replacing it) and returns its path.
std::filesystem::path write_scratch_file(const std::string& name, Bytes bytes);

// Removes name from the scratch folder, if it is there.
void remove_scratch_file(const std::string& name);

} // namespace fuzz
