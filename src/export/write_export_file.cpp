#include "export/write_export_file.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/random.hpp"
#include "common/read_file.hpp"
#include "common/text.hpp"
#include "metadata/write_metadata.hpp"

namespace velmora::exports {
namespace {

constexpr char const* write_failed = "Could not write export file: ";

// A temporary name is ".velmora-<machine>-<process id>-<random>.tmp": short, so any name that fits
// the folder is exportable however long, and saying who wrote it.
constexpr std::string_view temporary_prefix = ".velmora-";
constexpr std::string_view temporary_suffix = ".tmp";
constexpr std::size_t tag_length = 8;

std::string error_text(int code) { return std::strerror(code); }

// Which machine wrote a temporary file. A folder on a network share may be exported into from two
// computers at once, and one computer's process ids say nothing about the other's. A hash of the
// machine's id (its host name where it has none), so the id itself never lands in the user's folder.
std::string const& this_machine_tag()
{
    static std::string const tag = [] {
        auto machine_id = read_file_if_present("/etc/machine-id");
        std::string identity = machine_id && *machine_id ? std::string(trim(**machine_id)) : std::string();
        if (identity.empty()) {
            char host[256] = {};
            if (::gethostname(host, sizeof host - 1) == 0)
                identity = host;
        }
        std::uint32_t hash = 2166136261u; // FNV-1a
        for (unsigned char byte : identity) {
            hash ^= byte;
            hash *= 16777619u;
        }
        char text[tag_length + 1];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
        return std::string(text, tag_length);
    }();
    return tag;
}

bool is_lower_hex(std::string_view text)
{
    return text.size() == tag_length && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct Writer {
    std::string_view machine;
    pid_t process = 0;
};

// Who wrote a file whose name is exactly one `stage_export_file` gives (or ExifTool's work file
// beside one); nothing for any other name.
std::optional<Writer> writer_of(std::string_view name)
{
    if (name.ends_with(metadata::exiftool_temporary_suffix))
        name.remove_suffix(metadata::exiftool_temporary_suffix.size());
    if (!name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix))
        return std::nullopt;
    name.remove_prefix(temporary_prefix.size());
    name.remove_suffix(temporary_suffix.size());
    if (name.size() < 2 * tag_length + 3 || name[tag_length] != '-' || name[name.size() - tag_length - 1] != '-')
        return std::nullopt;
    auto machine = name.substr(0, tag_length);
    auto digits = name.substr(tag_length + 1, name.size() - 2 * tag_length - 2);
    if (!is_lower_hex(machine) || !is_lower_hex(name.substr(name.size() - tag_length)) || digits.front() < '1' || digits.front() > '9')
        return std::nullopt;
    // Only a positive id: zero and negative ones would ask about whole groups of processes.
    pid_t process = 0;
    auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), process);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || process <= 0)
        return std::nullopt;
    return Writer { machine, process };
}

// A process that runs, whoever's it is. An id taken over by another program since counts as
// running too: its file stays until that program has ended as well.
bool process_runs(pid_t process) { return ::kill(process, 0) == 0 || errno == EPERM; }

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

namespace {

// Writes all of `bytes` to `fd`; fails with the system's text.
Status write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(error_text(errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A new temporary file in `folder`, open for writing.
struct Temporary {
    std::filesystem::path path;
    int fd = -1;
};

Result<Temporary> create_temporary(std::filesystem::path const& folder)
{
    auto suffix = random_uuid_v4();
    if (!suffix)
        return fail(write_failed + suffix.error());
    // A short name of its own, not one derived from the target's: any name that fits the folder
    // must be exportable, however long.
    auto temporary = folder
        / (std::string(temporary_prefix) + this_machine_tag() + "-" + std::to_string(::getpid()) + "-" + suffix->substr(0, tag_length)
            + std::string(temporary_suffix));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(write_failed + error_text(errno));
    return Temporary { std::move(temporary), fd };
}

// Closes the temporary file once `filled` says how filling it went; the caller's StagedFile
// removes it on failure.
Status finish_temporary(int fd, Status filled)
{
    if (!filled) {
        ::close(fd);
        return filled;
    }
    if (::close(fd) != 0)
        return fail(write_failed + error_text(errno));
    return {};
}

// Copies at most `source.size()` bytes of `source` to `fd`, a chunk at a time.
Status copy_contents(RegularFile const& source, int fd)
{
    std::string chunk(1024 * 1024, '\0');
    std::uint64_t offset = 0;
    while (offset < source.size()) {
        auto wanted = std::min<std::uint64_t>(chunk.size(), source.size() - offset);
        auto got = ::pread(source.descriptor(), chunk.data(), wanted, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail("Could not read image: " + error_text(errno));
        if (got == 0) // the file shrank since it was checked
            break;
        if (auto written = write_all(fd, std::string_view(chunk.data(), static_cast<std::size_t>(got))); !written)
            return fail(write_failed + written.error());
        offset += static_cast<std::uint64_t>(got);
    }
    return {};
}

} // namespace

Result<StagedFile> stage_export_file(std::filesystem::path const& folder, std::string_view bytes)
{
    auto temporary = create_temporary(folder);
    if (!temporary)
        return fail(temporary.error());
    StagedFile staged(temporary->path);
    Status filled = write_all(temporary->fd, bytes);
    if (!filled)
        filled = fail(write_failed + filled.error());
    if (auto finished = finish_temporary(temporary->fd, std::move(filled)); !finished)
        return fail(finished.error());
    return staged;
}

Result<StagedFile> stage_export_file(std::filesystem::path const& folder, RegularFile const& source)
{
    auto temporary = create_temporary(folder);
    if (!temporary)
        return fail(temporary.error());
    StagedFile staged(temporary->path);
    if (auto finished = finish_temporary(temporary->fd, copy_contents(source, temporary->fd)); !finished)
        return fail(finished.error());
    return staged;
}

std::vector<std::filesystem::path> remove_interrupted_exports(std::filesystem::path const& folder)
{
    std::vector<std::filesystem::path> removed;
    int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return removed;
    DIR* listing = ::fdopendir(folder_fd);
    if (!listing) {
        ::close(folder_fd);
        return removed;
    }
    std::vector<std::string> left_by_ended_runs;
    while (dirent* entry = ::readdir(listing)) {
        auto writer = writer_of(entry->d_name);
        if (writer && writer->machine == this_machine_tag() && !process_runs(writer->process))
            left_by_ended_runs.emplace_back(entry->d_name);
    }
    for (auto const& name : left_by_ended_runs) {
        // Only a file: a link or a folder that merely carries such a name is not ours.
        struct stat info {};
        if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(folder_fd, name.c_str(), 0) == 0)
            removed.push_back(folder / name);
    }
    ::closedir(listing);
    return removed;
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
        if (code == EEXIST && overwrite == Overwrite::No)
            return WriteOutcome::AlreadyExists;
        discard();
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
