/*
 * Lowers only the soft RLIMIT_NOFILE, keeping the hard limit, and the destructor writes the saved
 * soft limit back.
 */
#include "support/descriptor_limit.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace velmora::testing {

DescriptorLimit::DescriptorLimit(std::size_t more)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    m_soft_limit = limit.rlim_cur;
    // Duplicating 0 returns the lowest free number: with 0 to 9 open that is 10, and more = 3
    // gives a limit of 13.
    int lowest_free = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    ::close(lowest_free);
    limit.rlim_cur = static_cast<rlim_t>(lowest_free) + static_cast<rlim_t>(more);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

DescriptorLimit::~DescriptorLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = m_soft_limit;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace velmora::testing
