// Test builds only: when VELMORA_TEST_OPENED_URLS names a file, URLs that the app would hand to
// the desktop's browser are appended to it, one a line, instead, so end-to-end tests under Xvfb
// never start a browser and can see what the app opened. A URL that cannot be recorded (a test
// puts a folder where the file would go) counts as one no program took, so tests can see how the
// app reports that. Release builds do not contain this file. Any thread: each URL goes out in one
// append.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "shell/shell.hpp"

namespace velmora::shell {

std::optional<Status> record_opened_url(std::string const& url)
{
    char const* path = std::getenv("VELMORA_TEST_OPENED_URLS");
    if (!path || !*path)
        return std::nullopt;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(std::string("Failed to open URL: ") + std::strerror(errno));
    auto line = url + "\n";
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    int cause = errno;
    ::close(fd);
    if (!written)
        return fail(std::string("Failed to open URL: ") + std::strerror(cause));
    return Status {};
}

} // namespace velmora::shell
