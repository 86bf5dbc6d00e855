// Test builds only: when VELMORA_TEST_OPENED_URLS names a file, URLs that the app would hand to
// the desktop's browser are appended to it, one a line, instead, so end-to-end tests under Xvfb
// never start a browser and can see what the app opened. Release builds do not contain this
// file. Any thread: each URL goes out in one append.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

#include "shell/shell.hpp"

namespace velmora::shell {

bool record_opened_url(std::string const& url)
{
    char const* path = std::getenv("VELMORA_TEST_OPENED_URLS");
    if (!path || !*path)
        return false;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::cerr << "[desktop test] cannot record an opened URL: " << std::strerror(errno) << "\n";
        return true;
    }
    auto line = url + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::cerr << "[desktop test] cannot record an opened URL: " << std::strerror(errno) << "\n";
    ::close(fd);
    return true;
}

} // namespace velmora::shell
