/*
 * Takes an exclusive, non-blocking flock on instance.lock in the app's data folder and keeps its
 * descriptor in the returned object, whose destructor, or process exit, releases the lock.
 */
#include "shell/instance_lock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/app_dirs.hpp"

namespace velmora::shell {

Result<InstanceLock> InstanceLock::acquire()
{
    auto dir = app_data_dir();
    if (!dir)
        return fail(dir.error());
    auto path = *dir / "instance.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("Failed to open the instance lock " + path.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno.
        int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK)
            return fail("Velmora Desktop is already running, but it could not be reached to hand over this launch");
        return fail("Failed to lock " + path.string() + ": " + std::strerror(cause));
    }
    return InstanceLock(fd);
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace velmora::shell
