#pragma once
// Lowers how many descriptors the process may open, for one test: "Too many open files" on
// demand, which a test running as root cannot get from permissions, or a descriptor budget as
// small as a desktop session's against a flood of connections. Restores the limit when dropped.
#include <cstddef>
#include <sys/resource.h>

namespace velmora::testing {

class DescriptorLimit {
public:
    // From now on the process may open `more` descriptors beyond those it has open (counted
    // from the lowest free one).
    explicit DescriptorLimit(std::size_t more);
    ~DescriptorLimit();
    DescriptorLimit(DescriptorLimit const&) = delete;
    DescriptorLimit& operator=(DescriptorLimit const&) = delete;

private:
    rlim_t m_soft_limit = 0;
};

} // namespace velmora::testing
