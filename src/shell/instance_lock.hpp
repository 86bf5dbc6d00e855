#pragma once
// Guards against two primary instances. GLib's single-instance hand-over needs a session bus;
// without one it silently lets a second primary run, and two primaries would share (and race
// on) the same data folder. The lock is an advisory flock on a file in the data folder, held
// for the life of the process and released by the kernel when it ends. Main thread.
#include "common/result.hpp"

namespace velmora::shell {

class InstanceLock {
public:
    // Fails with a sentence when another primary instance holds the lock or the file cannot be
    // opened.
    [[nodiscard]] static Result<InstanceLock> acquire();

    InstanceLock(InstanceLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(InstanceLock const&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : m_fd(fd) { }
    int m_fd;
};

} // namespace velmora::shell
