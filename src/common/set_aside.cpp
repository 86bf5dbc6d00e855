#include "common/set_aside.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {
namespace {

std::string local_time_text(std::chrono::system_clock::time_point now)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts {};
    ::localtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &parts);
    return text;
}

// Renames without replacing anything; EEXIST when `to` is taken.
int rename_no_replace(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without no-replace renames: a hard link fails the same way on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

Result<std::filesystem::path> set_aside_unreadable(std::filesystem::path const& file, std::chrono::system_clock::time_point now)
{
    auto const base = file.stem().native() + "-unreadable-" + local_time_text(now);
    auto const extension = file.extension().native();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        // Appended piece by piece: "-" + std::to_string(n) made g++ 12 warn of an overlapping copy
        // in optimised builds.
        std::string name = base;
        if (attempt > 1) {
            name += '-';
            name += std::to_string(attempt);
        }
        name += extension;
        auto aside = file.parent_path() / name;
        int error = rename_no_replace(file, aside);
        if (error == 0)
            return aside;
        if (error != EEXIST)
            return fail(std::strerror(error));
    }
    return fail(std::strerror(EEXIST));
}

} // namespace velmora
