/*
 * Exercises write_file_atomically, which writes the bytes into a temporary sibling of the target
 * and then renames it into place. The tests check the final content and mode, that no temporary
 * file survives success or failure, that the caller's texts head each error, and that a link at
 * the temporary path is not written through.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/atomic_write.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::mode_of;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporaryBehind)
{
    TempDir dir;
    auto target = dir / "state.json";
    write_text(target, "old");
    // The empty braces take default AtomicWriteTexts; the replaced file must still end up with the
    // requested mode 0600.
    ASSERT_TRUE(write_file_atomically(target, "new content", {}, 0600));
    EXPECT_EQ(read_text(target), "new content");
    EXPECT_EQ(mode_of(target), 0600u);
    // Exactly one directory entry remains, so the temporary sibling was renamed away rather than
    // left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicWrite, TemporaryFileHasItsFinalModeEvenUnderAWideUmaskAndAStaleLeftover)
{
    TempDir dir;
    auto target = dir / "auth-session.json";
    auto temporary = temporary_sibling(target);
    ASSERT_TRUE(temporary);
    // The temporary name is the target's name plus .tmp- and the process id, so a leftover from an
    // earlier process with the same pid sits on this exact path.
    EXPECT_EQ(temporary->filename().string(), "auth-session.json.tmp-" + std::to_string(::getpid()));
    // A stale file of an earlier process with our pid, readable by everyone, must not keep its mode.
    write_text(*temporary, "stale");
    ::chmod(temporary->c_str(), 0666);
    // With umask 0 nothing masks the mode bits, so a 0600 result shows the writer set the mode
    // itself rather than keeping the stale file's 0666.
    auto old_mask = ::umask(0);
    auto written = write_file_atomically(target, "secret", {}, 0600);
    ::umask(old_mask);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(std::filesystem::exists(*temporary));
}

TEST(AtomicWrite, FailedRenameKeepsThePreviousContentAndRemovesTheTemporaryFile)
{
    TempDir dir;
    // A folder in the target's place makes the final rename fail after the bytes were written.
    auto target = dir / "import-sources.json";
    std::filesystem::create_directory(target);
    write_text(target / "keep", "previous");
    AtomicWriteTexts texts { .replace_failed = "Failed to replace persistence file: " };
    // Only replace_failed is set and the error must start with it, which shows the failure came at
    // the rename and not at an earlier step.
    auto written = write_file_atomically(target, "[]", texts);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Failed to replace persistence file: ")) << written.error();
    EXPECT_EQ(read_text(target / "keep"), "previous");
    EXPECT_FALSE(std::filesystem::exists(*temporary_sibling(target)));
}

TEST(AtomicWrite, ReportsEachFailureWithTheCallersText)
{
    TempDir dir;
    AtomicWriteTexts texts { .missing_file_name = "no name", .write_failed = "cannot write: " };
    // A path ending in .. has no file name, so the call fails with the missing_file_name text
    // exactly, with nothing appended.
    auto no_name = write_file_atomically(dir.path() / "..", "x", texts);
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error(), "no name");
    // A missing parent folder fails at the write step; the write_failed text is only checked as a
    // prefix of the error.
    auto missing_folder = write_file_atomically(dir / "absent/state.json", "x", texts);
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().starts_with("cannot write: ")) << missing_folder.error();
}

TEST(AtomicWrite, DoesNotFollowALinkPlantedAtTheTemporaryPath)
{
    TempDir dir;
    auto target = dir / "state.json";
    auto victim = dir / "victim";
    write_text(victim, "untouched");
    // The symlink stands exactly where the temporary file would be created; the write must not
    // open through it, so the linked file keeps its text.
    std::filesystem::create_symlink(victim, *temporary_sibling(target));
    ASSERT_TRUE(write_file_atomically(target, "data", {}));
    EXPECT_EQ(read_text(victim), "untouched");
    EXPECT_EQ(read_text(target), "data");
}

} // namespace
} // namespace velmora
