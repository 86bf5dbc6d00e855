/*
 * Builds the hostile state-file cases, each a description, the expected start of the log reason, a
 * maker that puts the thing at a path and a checker that the set-aside copy is still that same
 * kind of thing; also keeps one shared million-deep JSON text.
 */
#include "support/hostile_state_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;

std::vector<HostileStateFile> hostile_state_files(std::uintmax_t max_bytes)
{
    return {
        { "a FIFO that no one writes to", "It is not a regular file",
            [](fs::path const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
            [](fs::path const& aside) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(aside))); } },
        { "a link to an endless device", "It is a symbolic link, not a file",
            [](fs::path const& path) { fs::create_symlink("/dev/zero", path); },
            [](fs::path const& aside) {
                // An ASSERT, so read_symlink, which throws on a path that is not a link, is never
                // reached when the check has already failed.
                ASSERT_TRUE(fs::is_symlink(fs::symlink_status(aside)));
                EXPECT_EQ(fs::read_symlink(aside), "/dev/zero");
            } },
        { "a folder", "It is not a regular file",
            [](fs::path const& path) { fs::create_directory(path); },
            [](fs::path const& aside) { EXPECT_TRUE(fs::is_directory(fs::symlink_status(aside))); } },
        { "a file one byte over the cap", "It is larger than " + std::to_string(max_bytes) + " bytes",
            [max_bytes](fs::path const& path) {
                // The file is created empty first, since truncate needs an existing path to
                // extend.
                write_text(path, "");
                // Sparse: the size is there without the disk space.
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(max_bytes + 1)), 0);
            },
            [max_bytes](fs::path const& aside) { EXPECT_EQ(fs::file_size(aside), max_bytes + 1); } },
    };
}

std::string const& nested_million_deep()
{
    // Built once on first use and kept for the program's life: two million bytes.
    static std::string const nested = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    return nested;
}

} // namespace velmora::testing
