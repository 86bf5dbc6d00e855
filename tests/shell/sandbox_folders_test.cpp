// Which folder the web process's sandbox needs for an accessibility bus address.
#include <gtest/gtest.h>

#include "shell/sandbox_folders.hpp"

namespace {

using velmora::shell::socket_folder_of;

// Only a unix path address yields a folder, the socket file's parent; abstract sockets, tmpdir,
// TCP, relative paths, a socket directly in / and an empty address all yield nothing.
TEST(SandboxFolders, TheSocketFolderOfAPathAddressOnly)
{
    struct Case {
        char const* shows;
        char const* address;
        // The third row expects %20 decoded to a space, and the fourth that only the first address
        // of a semicolon list counts.
        std::optional<std::filesystem::path> folder;
    };
    Case const cases[] {
        { "a socket path with a guid", "unix:path=/home/ada/.cache/at-spi/bus_0,guid=9d4f", "/home/ada/.cache/at-spi" },
        { "the path after other keys", "unix:guid=9d4f,path=/run/user/1000/at-spi/bus", "/run/user/1000/at-spi" },
        { "escaped bytes", "unix:path=/tmp/with%20space/bus", "/tmp/with space" },
        { "the first of a list", "unix:path=/a/b/bus;unix:path=/c/d/bus", "/a/b" },
        { "an abstract socket", "unix:abstract=/tmp/dbus-x1,guid=9d4f", std::nullopt },
        { "a temporary folder of the bus's choosing", "unix:tmpdir=/tmp", std::nullopt },
        { "TCP", "tcp:host=localhost,port=4000", std::nullopt },
        { "a relative path", "unix:path=bus_0", std::nullopt },
        { "a socket in the root folder", "unix:path=/bus", std::nullopt },
        { "nothing", "", std::nullopt },
    };
    for (auto const& row : cases) {
        // Names the failing row, since every row runs the same check.
        SCOPED_TRACE(row.shows);
        EXPECT_EQ(socket_folder_of(row.address), row.folder);
    }
}

} // namespace
