#include "common/atomic_write.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.hpp"

namespace velmora {
namespace {

std::string errno_text(int code) { return std::strerror(code); }

// Closes the descriptor and removes the temporary file unless the write was committed.
class TemporaryFile {
public:
    TemporaryFile(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    ~TemporaryFile()
    {
        close_descriptor();
        if (!m_committed)
            ::unlink(m_path.c_str());
    }
    int fd() const { return m_fd; }
    int close_descriptor()
    {
        int result = 0;
        if (m_fd >= 0)
            result = ::close(m_fd);
        m_fd = -1;
        return result;
    }
    void commit() { m_committed = true; }

private:
    std::filesystem::path m_path;
    int m_fd;
    bool m_committed = false;
};

Status write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

Result<std::filesystem::path> temporary_sibling(std::filesystem::path const& target)
{
    auto name = target.filename().native();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return fail("");
    auto sibling = target;
    sibling.replace_filename(name + ".tmp-" + std::to_string(::getpid()));
    return sibling;
}

Status write_file_atomically(std::filesystem::path const& target, std::string_view bytes,
    AtomicWriteTexts const& texts, mode_t mode)
{
    auto temporary_path = temporary_sibling(target);
    if (!temporary_path)
        return fail(texts.missing_file_name);

    // A leftover of an earlier process that had our pid is stale; O_EXCL then guarantees the file
    // we write is one we created, with our mode, and not a link planted in its place.
    if (::unlink(temporary_path->c_str()) != 0 && errno != ENOENT)
        return fail(texts.write_failed + errno_text(errno));
    int fd = ::open(temporary_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(texts.write_failed + errno_text(errno));
    TemporaryFile temporary(*temporary_path, fd);

    // The process umask may have narrowed the mode; the file gets exactly what the caller asked.
    if (::fchmod(fd, mode) != 0)
        return fail(texts.secure_failed + errno_text(errno));
    if (auto written = write_all(fd, bytes); !written)
        return fail(texts.write_failed + written.error());
    if (::fsync(fd) != 0)
        return fail(texts.write_failed + errno_text(errno));
    if (temporary.close_descriptor() != 0)
        return fail(texts.write_failed + errno_text(errno));
    if (::rename(temporary_path->c_str(), target.c_str()) != 0)
        return fail(texts.replace_failed + errno_text(errno));
    temporary.commit();

    // Make the rename itself durable; a failure here leaves a correct file, so it is not an error.
    auto parent = target.parent_path();
    int dir_fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

} // namespace velmora
