#include "common/read_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

Result<std::optional<std::string>> read_file_if_present(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<std::string> {};
        return fail(std::strerror(errno));
    }
    std::string contents;
    char buffer[65536];
    while (true) {
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int code = errno;
            ::close(fd);
            return fail(std::strerror(code));
        }
        if (got == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(contents));
}

Result<std::string> read_whole_file(std::filesystem::path const& path)
{
    auto read = read_file_if_present(path);
    if (!read)
        return fail(read.error());
    if (!*read)
        return fail(std::strerror(ENOENT));
    return std::move(**read);
}

} // namespace velmora
