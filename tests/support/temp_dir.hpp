#pragma once
// A fresh folder per test, removed afterwards, so tests run in parallel and in any order.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::string const& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Reads a whole file; empty when it cannot be read.
std::string read_text(std::filesystem::path const& path);
void write_text(std::filesystem::path const& path, std::string const& text);
// The names of what a folder holds, sorted; empty when it cannot be read.
std::vector<std::string> names_in(std::filesystem::path const& folder);
// The permission bits of what lies at `path` (a link's own, not its target's); 0 when nothing does.
unsigned mode_of(std::filesystem::path const& path);

} // namespace velmora::testing
