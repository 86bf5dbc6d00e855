/*
 * Opens files for reading only when they are regular files and not links, so that reading cannot
 * block on a FIFO or be sent elsewhere through a link. open_regular is the shared opener and
 * reports its outcome in an Opened record. RegularFile owns the descriptor together with the size
 * it had when opened. PathFolder holds an O_PATH descriptor that open_resolved_folder advances one
 * component at a time, refusing any component that is a link. read_state_file turns absence into a
 * default result and refusals into Unusable. read_file_if_present and read_whole_file read by path
 * without these checks.
 */
#include "common/read_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/text.hpp"

namespace velmora {
namespace {

// How opening ended: the file, or errno, or one of this module's own refusals.
struct Opened {
    // The descriptor is set only on success, and size then holds what fstat reported. On failure,
    // either error or refusal explains why.
    int descriptor = -1;
    std::uintmax_t size = 0;
    int error = 0;
    char const* refusal = nullptr;
};

// `name` in `folder` (AT_FDCWD: a path as it is).
Opened open_regular(int folder, char const* name)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
    // O_NOCTTY: a terminal device must not become the program's controlling terminal.
    int descriptor = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        int error = errno;
        struct stat found {};
        // With O_NOFOLLOW a final link fails with ELOOP; checking the name itself separates that
        // case from other ELOOP causes, which stay plain errno failures.
        if (error == ELOOP && ::fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode))
            return { .refusal = read_file_texts::link };
        // A socket cannot be opened at all.
        if (error == ENXIO && ::fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(found.st_mode))
            return { .refusal = read_file_texts::not_regular };
        return { .error = error };
    }
    struct stat status {};
    // fstat runs on the descriptor rather than the path, so the type check applies to the file
    // actually opened.
    if (::fstat(descriptor, &status) != 0) {
        int error = errno;
        ::close(descriptor);
        return { .error = error };
    }
    // Directories, FIFOs and devices are refused here, and their descriptor is closed.
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return { .refusal = read_file_texts::not_regular };
    }
    // A regular file ignores O_NONBLOCK for reads, but a library the descriptor is handed to
    // should see an ordinary one.
    int flags = ::fcntl(descriptor, F_GETFL);
    // If F_GETFL fails, the descriptor is still returned with O_NONBLOCK set.
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return { .descriptor = descriptor, .size = static_cast<std::uintmax_t>(status.st_size) };
}

std::string failure_text(Opened const& opened)
{
    // When both are present, a refusal text is used ahead of the errno text.
    return opened.refusal ? std::string(opened.refusal) : std::string(std::strerror(opened.error));
}

} // namespace

RegularFile::RegularFile(int descriptor, std::uintmax_t size)
    : m_descriptor(descriptor)
    , m_size(size)
{
}

// The source is left holding -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_size(other.m_size)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // Without this guard, a self-move would close the descriptor and then keep it.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_size = other.m_size;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<std::string> RegularFile::read_contents(std::uintmax_t max_bytes)
{
    // The check uses the size at open time and happens before anything is allocated. A limit of
    // 1048576 yields the prefix followed by "1048576 bytes".
    if (m_size > max_bytes)
        return fail(read_file_texts::too_large_prefix + std::to_string(max_bytes) + " bytes");
    std::string contents(static_cast<std::size_t>(m_size), '\0');
    std::size_t filled = 0;
    // Positioned reads from the start, so a second call reads the same bytes; the file may have
    // shrunk since it was opened, so end early at its end.
    while (filled < contents.size()) {
        // Only the opened size is ever read. If the file shrank from 100 to 60 bytes, pread
        // returns 0 at offset 60 and the result is trimmed to 60 bytes.
        auto got = ::pread(m_descriptor, contents.data() + filled, contents.size() - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(std::strerror(errno));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    return contents;
}

Result<RegularFile> open_regular_file(std::filesystem::path const& path)
{
    auto opened = open_regular(AT_FDCWD, path.c_str());
    if (opened.descriptor < 0)
        return fail(failure_text(opened));
    return RegularFile(opened.descriptor, opened.size);
}

PathFolder::PathFolder(PathFolder&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

PathFolder& PathFolder::operator=(PathFolder&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

PathFolder::~PathFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<PathFolder> open_resolved_folder(std::filesystem::path const& folder)
{
    auto const& text = folder.native();
    // The walk starts at "/" for an absolute path and at the current directory otherwise.
    int descriptor = ::open(text.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return fail(std::strerror(errno));
    PathFolder current(descriptor);
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('/', at);
        if (end == std::string::npos)
            end = text.size();
        auto const name = text.substr(at, end - at);
        at = end + 1;
        // Empty and "." components are skipped, so "a//b/./c" visits a, b and c.
        if (name.empty() || name == ".")
            continue;
        // O_PATH with O_NOFOLLOW would open a link itself; O_DIRECTORY refuses it (ENOTDIR).
        int next = ::openat(current.descriptor(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int error = errno;
            struct stat found {};
            // A component that is a link is reported by name, converted to valid UTF-8; any other
            // failure, such as ENOENT, is reported with the system's text.
            if (::fstatat(current.descriptor(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode))
                return fail(read_file_texts::folder_link_prefix + to_valid_utf8(name));
            return fail(std::strerror(error));
        }
        // The move assignment closes the descriptor of the folder just left.
        current = PathFolder(next);
    }
    return current;
}

Result<RegularFile> open_regular_file_in(PathFolder const& folder, std::string const& name)
{
    auto opened = open_regular(folder.descriptor(), name.c_str());
    if (opened.descriptor < 0)
        return fail(failure_text(opened));
    return RegularFile(opened.descriptor, opened.size);
}

Result<RegularFile> open_resolved_regular_file(std::filesystem::path const& path)
{
    // A bare file name has an empty parent, which opens "." with no components to walk, so the
    // file is looked up in the current directory.
    auto folder = open_resolved_folder(path.parent_path());
    if (!folder)
        return fail(folder.error());
    return open_regular_file_in(*folder, path.filename().native());
}

Result<StateFileRead> read_state_file(std::filesystem::path const& path, std::uintmax_t max_bytes)
{
    using Found = StateFileRead::Found;
    auto opened = open_regular(AT_FDCWD, path.c_str());
    if (opened.descriptor < 0) {
        if (opened.refusal)
            return StateFileRead { Found::Unusable, opened.refusal };
        // A missing file is not an error; the caller gets a default StateFileRead.
        if (opened.error == ENOENT)
            return StateFileRead {};
        return fail(failure_text(opened));
    }
    RegularFile file(opened.descriptor, opened.size);
    // An oversized file is reported as Unusable, like a refusal, rather than as a failure. This
    // also means read_contents's own size check cannot trigger here.
    if (file.size() > max_bytes)
        return StateFileRead { Found::Unusable, read_file_texts::too_large_prefix + std::to_string(max_bytes) + " bytes" };
    auto contents = file.read_contents(max_bytes);
    if (!contents)
        return fail(contents.error());
    return StateFileRead { Found::Text, std::move(*contents) };
}

Result<std::optional<std::string>> read_file_if_present(std::filesystem::path const& path)
{
    // This reads to end of file in 64 KiB chunks, so it does not rely on a size taken at open
    // time.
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
    // Absence becomes the ENOENT text, so callers see the same message an open failure would give.
    if (!*read)
        return fail(std::strerror(ENOENT));
    return std::move(**read);
}

} // namespace velmora
