/*
 * Tests the file-opening helpers that accept only a regular file. open_regular_file refuses links,
 * devices, FIFOs, folders and sockets with fixed texts. open_resolved_regular_file also refuses a
 * link at any folder along the path. read_contents reads no more than the size seen at open and
 * fails past the caller's cap. read_state_file sorts these outcomes into Nothing, Text or
 * Unusable, and the opened descriptors are checked to be close-on-exec.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/read_file.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::TempDir;
using testing::write_text;

// Every kind of thing a state file or a photo can have become, and what opening it says.
TEST(ReadRegularFile, RefusesAnythingButARegularFileWithoutWaitingOrFollowing)
{
    TempDir dir;
    write_text(dir / "plain.json", "{\"a\":1}");
    // One link points to a real file and one to a device, which shows the refusal depends on the
    // link itself and not on its target.
    std::filesystem::create_symlink(dir / "plain.json", dir / "link-to-file");
    std::filesystem::create_symlink("/dev/zero", dir / "link-to-zero");
    // A FIFO with no writer would block a plain open; the expected result is a prompt refusal
    // instead.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // Binding a Unix socket creates a socket file at that path; the listener stays open until
    // every case has run.
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto socket_path = (dir / "socket").native();
    // sun_path has a fixed size and the copy adds no terminator, so the path must be strictly
    // shorter and the zeroed address supplies the final byte.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        char const* name;
        std::filesystem::path path;
        std::string error;
    };
    Case const cases[] = {
        { "a link to a regular file is not followed", dir / "link-to-file", read_file_texts::link },
        { "a link to an endless device is not followed", dir / "link-to-zero", read_file_texts::link },
        { "an endless device named directly", "/dev/zero", read_file_texts::not_regular },
        { "a FIFO without a writer does not hang", dir / "fifo", read_file_texts::not_regular },
        { "a folder", dir / "folder", read_file_texts::not_regular },
        { "a socket", dir / "socket", read_file_texts::not_regular },
        { "a missing file", dir / "missing", "No such file or directory" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // Refusals use the read_file_texts constants, while the missing file shows that system
        // errors come through as the system's message text.
        auto opened = open_regular_file(test.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), test.error);
    }
    ::close(listener);

    auto opened = open_regular_file(dir / "plain.json");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->size(), 7u);
    // The descriptor carries close-on-exec, so a started child process does not inherit it.
    EXPECT_EQ(::fcntl(opened->descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // The cap of 7 equals the file's length, so a cap equal to the size is accepted.
    auto contents = opened->read_contents(7);
    ASSERT_TRUE(contents);
    EXPECT_EQ(*contents, "{\"a\":1}");
}

// A resolved path is followed through no link: a folder on it swapped for a link (to a folder
// holding a file of the same name) is refused and named, whatever lies beyond it.
TEST(ReadRegularFile, AResolvedPathIsFollowedThroughNoLinkAnywhere)
{
    TempDir dir;
    // canonical resolves any link in the temporary folder's own path, so the only links on these
    // paths are the ones made below.
    auto const root = std::filesystem::canonical(dir.path());
    std::filesystem::create_directories(root / "library" / "card" / "DCIM");
    std::filesystem::create_directories(root / "other" / "DCIM");
    write_text(root / "library" / "card" / "DCIM" / "one.jpg", "library");
    write_text(root / "other" / "DCIM" / "one.jpg", "other");
    write_text(root / "other" / "one.jpg", "other");
    // swapped points to a folder holding both DCIM/one.jpg and one.jpg, so a followed link would
    // find a file and the refusal must come from the link itself.
    std::filesystem::create_symlink(root / "other", root / "library" / "swapped");
    std::filesystem::create_symlink(root / "other" / "one.jpg", root / "library" / "card" / "linked.jpg");
    write_text(root / "library" / "file", "not a folder");

    struct Case {
        char const* what;
        std::filesystem::path path;
        std::string error;
    };
    // A folder link is reported as folder_link_prefix plus that component's name; a component that
    // is a file or is missing yields the system's message.
    Case const cases[] = {
        { "a folder that is a link", root / "library" / "swapped" / "DCIM" / "one.jpg", std::string(read_file_texts::folder_link_prefix) + "swapped" },
        { "the last folder a link", root / "library" / "swapped" / "one.jpg", std::string(read_file_texts::folder_link_prefix) + "swapped" },
        { "the file a link", root / "library" / "card" / "linked.jpg", read_file_texts::link },
        { "a file where a folder was", root / "library" / "file" / "one.jpg", "Not a directory" },
        { "a folder gone", root / "library" / "gone" / "one.jpg", "No such file or directory" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto opened = open_resolved_regular_file(c.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
    }
    auto opened = open_resolved_regular_file(root / "library" / "card" / "DCIM" / "one.jpg");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened->read_contents(100), "library");
    // open_resolved_folder walks a folder path the same way and returns a close-on-exec
    // descriptor.
    auto folder = open_resolved_folder(root / "library" / "card");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(::fcntl(folder->descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(ReadRegularFile, ReadsAtMostTheOpenedSizeAndRefusesMoreThanTheCap)
{
    TempDir dir;
    auto path = dir / "state.json";
    write_text(path, "12345");
    auto opened = open_regular_file(path);
    ASSERT_TRUE(opened);
    // Grows after the open: the read stops at the size the file had, so a file that keeps
    // growing cannot make it read forever.
    write_text(path, "1234567890");
    auto contents = opened->read_contents(100);
    ASSERT_TRUE(contents);
    EXPECT_EQ(*contents, "12345");

    auto reopened = open_regular_file(path);
    ASSERT_TRUE(reopened);
    // A cap of 9 against the now 10-byte file fails with a message naming the cap.
    auto capped = reopened->read_contents(9);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), "It is larger than 9 bytes");
    // The failed read leaves the handle usable: a cap equal to the size succeeds and returns the
    // whole text.
    auto exact = reopened->read_contents(10);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, "1234567890");

    // A state file: missing, whole, over its cap or no regular file, each told apart.
    auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    using Found = StateFileRead::Found;
    struct Case {
        char const* shows;
        std::filesystem::path path;
        Found found;
        std::string text;
    };
    Case const cases[] = {
        { "missing", dir / "missing.json", Found::Nothing, "" },
        { "within the cap", path, Found::Text, "1234567890" },
        { "over the cap", path, Found::Unusable, "It is larger than 9 bytes" },
        { "a FIFO", fifo, Found::Unusable, read_file_texts::not_regular },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // Only the over-the-cap case uses a cap of 9 and the rest use 10, so the same 10-byte file
        // is Text at 10 and Unusable at 9.
        auto read = read_state_file(c.path, c.found == Found::Unusable && c.path == path ? 9 : 10);
        // read_state_file succeeds even for a missing or unusable file; the kind is in found and
        // the reason is in text.
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->found, c.found);
        EXPECT_EQ(read->text, c.text);
    }
}

} // namespace
} // namespace velmora
