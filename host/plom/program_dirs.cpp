#include "host/plom/program_dirs.h"

#include <cstdlib>
#include <system_error>

#include "viewer/settings.h"

namespace host::plom {

namespace fs = std::filesystem;

namespace {

// An absolute base-directory variable, else HOME with the fallback below it.
fs::path user_dir(const char* xdg_dir, const char* home, const fs::path& fallback) {
    if (xdg_dir && *xdg_dir && fs::path(xdg_dir).is_absolute())
        return fs::path(xdg_dir) / USER_FOLDER_NAME;
    if (home && *home) return fs::path(home) / fallback / USER_FOLDER_NAME;
    return {};
}

} // namespace

InstallLayout install_layout() {
    return {PLOM_INSTALL_BINDIR, PLOM_INSTALL_DATADIR, PLOM_BIN_TO_DATA};
}

fs::path user_config_dir(const char* xdg_config_home, const char* home) {
    return user_dir(xdg_config_home, home, ".config");
}

fs::path user_data_dir(const char* xdg_data_home, const char* home) {
    return user_dir(xdg_data_home, home, fs::path(".local") / "share");
}

ProgramDirs program_dirs_for(const fs::path& exe, const InstallLayout& layout) {
    std::error_code ec;
    const fs::path exe_dir = exe.parent_path();
    // An install moved as a whole keeps its data beside its bin folder.
    const fs::path relocated = (exe_dir / layout.bin_to_data).lexically_normal();
    if (!layout.bin_to_data.empty() && fs::is_directory(relocated, ec))
        return single_program_dir(relocated);
    if (fs::equivalent(exe_dir, layout.bindir, ec)) return single_program_dir(layout.datadir);
    return single_program_dir(exe_dir);
}

ProgramDirs default_program_dirs() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::current_path(ec) / "plom";
    return program_dirs_for(exe, install_layout());
}

ProgramDirs single_program_dir(const fs::path& dir) { return {{dir}, dir, std::nullopt}; }

fs::path user_settings_file() {
    const fs::path dir = user_config_dir(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    return dir.empty() ? dir : dir / viewer::SETTINGS_FILE_NAME;
}

std::string move_old_settings(const fs::path& old_dir, const fs::path& new_file) {
    std::error_code ec;
    const fs::path old_file = old_dir / viewer::SETTINGS_FILE_NAME;
    if (old_dir.empty() || new_file.empty() || fs::exists(new_file, ec) ||
        !fs::is_regular_file(old_file, ec))
        return {};
    const std::string what = old_file.string() + " to " + new_file.string();
    fs::create_directories(new_file.parent_path(), ec);
    if (!ec) fs::rename(old_file, new_file, ec);
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        if (fs::copy_file(old_file, new_file, ec)) fs::remove(old_file, ec);
    }
    if (ec) return "cannot move the settings from " + what + ": " + ec.message();
    fs::remove(old_dir, ec); // only when nothing else is left in it
    return "settings moved from " + what;
}

} // namespace host::plom
