#include "export/write_export_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "common/random.hpp"

namespace velmora::exports {
namespace {

std::string error_text(int code) { return std::strerror(code); }

} // namespace

Result<WriteOutcome> write_export_file(std::filesystem::path const& target, std::string_view bytes, Overwrite overwrite)
{
    auto suffix = random_uuid_v4();
    if (!suffix)
        return fail("Could not write export file: " + suffix.error());
    // A short name of its own, not one derived from the target's: any name that fits the folder
    // must be exportable, however long.
    auto temporary = target.parent_path() / (".velmora-" + suffix->substr(0, 8) + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail("Could not write export file: " + error_text(errno));
    auto discard = [&] { ::unlink(temporary.c_str()); };
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            int code = errno;
            ::close(fd);
            discard();
            return fail("Could not write export file: " + error_text(code));
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) {
        int code = errno;
        discard();
        return fail("Could not write export file: " + error_text(code));
    }
    int renamed = overwrite == Overwrite::Yes
        ? ::rename(temporary.c_str(), target.c_str())
        : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && overwrite == Overwrite::No && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without no-replace renames: a hard link fails the same way on an existing name.
        renamed = ::link(temporary.c_str(), target.c_str());
        if (renamed == 0)
            discard();
    }
    if (renamed != 0) {
        int code = errno;
        discard();
        if (code == EEXIST && overwrite == Overwrite::No)
            return WriteOutcome::AlreadyExists;
        return fail("Could not write export file: " + error_text(code));
    }
    return WriteOutcome::Written;
}

} // namespace velmora::exports
