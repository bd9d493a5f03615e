// Where PLOM's program directory (C:\PLOM: ENG.FNT, HAN.FNT and, as the
// starting current directory, SPECIAL.FNT and HANJA.FNT) and its settings
// file (C:\PLOM\PLOM.CFG) lie on this computer.
//
// The fonts: from the build tree (or any folder that is not an install) the
// executable's own folder; installed, the install's data folder, which may
// be read-only. The settings: the user's config folder for the window,
// wherever the program runs from; none for plom-render unless it is told.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host::plom {

struct ProgramDirs {
    std::vector<std::filesystem::path> read_dirs; // tried in order
    std::filesystem::path write_dir;
    // Where C:\PLOM\PLOM.CFG is read and written: none, in the folders
    // above like any other file; an empty path, nowhere (never found, never
    // saved).
    std::optional<std::filesystem::path> settings_file;
};

// Compiled-in facts of the install.
struct InstallLayout {
    std::filesystem::path bindir;      // absolute: where plom is installed
    std::filesystem::path datadir;     // absolute: the fonts
    std::filesystem::path bin_to_data; // datadir relative to bindir
};
InstallLayout install_layout();

inline constexpr char USER_FOLDER_NAME[] = "plomtalvo";

// $XDG_CONFIG_HOME/plomtalvo, else $HOME/.config/plomtalvo; empty when
// neither is set (or XDG_CONFIG_HOME is relative, as the base-directory
// rules say to ignore it then).
std::filesystem::path user_config_dir(const char* xdg_config_home, const char* home);
// $XDG_DATA_HOME/plomtalvo, else $HOME/.local/share/plomtalvo: where the
// settings were kept before.
std::filesystem::path user_data_dir(const char* xdg_data_home, const char* home);

// The font folder for an executable at exe, with no settings file set.
ProgramDirs program_dirs_for(const std::filesystem::path& exe, const InstallLayout& layout);
// The same for the running executable (/proc/self/exe).
ProgramDirs default_program_dirs();
// One host folder for reading and writing alike, PLOM.CFG in it too
// (--program-dir).
ProgramDirs single_program_dir(const std::filesystem::path& dir);

// PLOM.CFG in this user's config folder (empty when there is none).
std::filesystem::path user_settings_file();

// Moves old_dir's PLOM.CFG to new_file when new_file is not there yet, the
// folders on the way made; what happened, in one line for the user, or
// empty when there was nothing to move.
std::string move_old_settings(const std::filesystem::path& old_dir,
                              const std::filesystem::path& new_file);

} // namespace host::plom
