/*
 * Makes a uniquely named folder for one test, with helpers to fill, list and read files, and
 * removes the whole tree in the destructor. The folder's path is settled in the constructor, and
 * the methods build on it. Both write overloads end in the one for bytes, which reports problems
 * as test failures.
 */
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// The running test as a file name: "Suite-Name", parameterised tests' '/' and all
// else that is not a letter or digit made '-'.
std::string test_name() {
    // There is no current test outside a running one, hence the fallback name.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
    std::replace_if(name.begin(), name.end(),
                    [](unsigned char c) { return !std::isalnum(c) && c != '_'; }, '-');
    return name;
}

} // namespace

ScratchDir::ScratchDir(std::string_view prefix) {
    std::string tmpl = (fs::temp_directory_path() /
                        ((prefix.empty() ? test_name() : std::string(prefix)) + "-XXXXXX"))
                           .string();
    // A fixture member cannot ASSERT; gtest reports the exception as the test's failure.
    if (::mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder like " + tmpl);
    // mkdtemp has replaced the X's in place, so tmpl now holds the real name.
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // The error_code form does not throw on a failed removal, which in a destructor would end the
    // program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path ScratchDir::write(const fs::path& name, std::span<const std::uint8_t> bytes) const {
    const fs::path path = path_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that cannot be opened also fails here; the path is returned either way.
    EXPECT_TRUE(out.good()) << "cannot write " << path;
    return path;
}

fs::path ScratchDir::write(const fs::path& name, std::string_view text) const {
    return write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::string> ScratchDir::files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // On a file that did not open, the first iterator already equals the end.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace testsupport
