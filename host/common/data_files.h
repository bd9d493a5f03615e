// The data files an install ships (demo songs, bank, Korean text) for
// file names given on the command line: `talvo ode.ims demo.bnk` plays the
// installed samples from any folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// share/plomtalvo/samples of the install the running executable belongs to
// (found from its own path, so a moved install still works); empty when it
// runs from a build tree or the folder is missing.
std::filesystem::path installed_samples_dir();

// The files as given, except that a bare name (no '/') that names nothing
// in the current directory but a file in samples_dir becomes that file's
// path. A name found nowhere stays as it was, for the program's own message.
std::vector<std::string> find_in_samples(const std::vector<std::string>& files,
                                         const std::filesystem::path& samples_dir);

// find_in_samples with installed_samples_dir().
std::vector<std::string> find_in_installed_samples(const std::vector<std::string>& files);

} // namespace host
