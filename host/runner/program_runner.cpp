#include "host/runner/program_runner.h"

#include "platform/platform.h"

namespace host {

ProgramRunner::ProgramRunner(const ProgramDescriptor& program) : program_(program) {
    machine_.dos().program_path = program_.dos_path;
    machine_.dos().set_current_directory(program_.dos_dir);
}

ProgramRunner::~ProgramRunner() { platform::attach(nullptr); }

void ProgramRunner::mount(const std::string& dos_prefix,
                          std::vector<std::filesystem::path> read_dirs,
                          std::filesystem::path write_dir) {
    machine_.dos().mount(dos_prefix, std::move(read_dirs), std::move(write_dir));
}

void ProgramRunner::mount_host_root() { mount(HOST_ROOT_DOS_DRIVE, {"/"}); }

void ProgramRunner::set_current_directory(const std::string& dos_dir) {
    machine_.dos().set_current_directory(dos_dir);
}

void ProgramRunner::set_arguments(std::vector<std::string> dos_arguments) {
    arguments_ = std::move(dos_arguments);
}

void ProgramRunner::set_host_files(const std::vector<std::string>& host_paths) {
    arguments_.clear();
    for (const auto& path : host_paths) arguments_.push_back(machine::Dos::dos_path_for_host(path));
}

std::vector<std::string> ProgramRunner::arguments() const {
    std::vector<std::string> args{program_.dos_path};
    args.insert(args.end(), arguments_.begin(), arguments_.end());
    return args;
}

int ProgramRunner::run() {
    platform::attach(&machine_);
    program_.reset_image();
    if (on_start) on_start();

    // The program may write into its arguments, as into a DOS command tail.
    std::vector<std::string> args = arguments();
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return program_.main(static_cast<int>(args.size()), argv.data());
}

} // namespace host
