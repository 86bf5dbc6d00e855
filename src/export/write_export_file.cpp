#include "export/write_export_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <utility>

#include "common/random.hpp"

namespace velmora::exports {
namespace {

constexpr char const* write_failed = "Could not write export file: ";

std::string error_text(int code) { return std::strerror(code); }

} // namespace

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_temporary(std::exchange(other.m_temporary, {}))
{
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept
{
    if (this != &other) {
        discard();
        m_temporary = std::exchange(other.m_temporary, {});
    }
    return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard()
{
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

Result<StagedFile> stage_export_file(std::filesystem::path const& folder, std::string_view bytes)
{
    auto suffix = random_uuid_v4();
    if (!suffix)
        return fail(write_failed + suffix.error());
    // A short name of its own, not one derived from the target's: any name that fits the folder
    // must be exportable, however long.
    auto temporary = folder / (".velmora-" + suffix->substr(0, 8) + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(write_failed + error_text(errno));
    StagedFile staged(temporary);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            int code = errno;
            ::close(fd);
            return fail(write_failed + error_text(code));
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0)
        return fail(write_failed + error_text(errno));
    return staged;
}

Result<WriteOutcome> StagedFile::put_in_place(std::filesystem::path const& target, Overwrite overwrite)
{
    int renamed = overwrite == Overwrite::Yes
        ? ::rename(m_temporary.c_str(), target.c_str())
        : ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && overwrite == Overwrite::No && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without no-replace renames: a hard link fails the same way on an existing name.
        renamed = ::link(m_temporary.c_str(), target.c_str());
        if (renamed == 0)
            discard();
    }
    if (renamed != 0) {
        int code = errno;
        discard();
        if (code == EEXIST && overwrite == Overwrite::No)
            return WriteOutcome::AlreadyExists;
        return fail(write_failed + error_text(code));
    }
    m_temporary.clear();
    return WriteOutcome::Written;
}

Result<WriteOutcome> write_export_file(std::filesystem::path const& target, std::string_view bytes, Overwrite overwrite)
{
    auto staged = stage_export_file(target.parent_path(), bytes);
    if (!staged)
        return fail(staged.error());
    return staged->put_in_place(target, overwrite);
}

} // namespace velmora::exports
