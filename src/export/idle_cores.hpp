#pragma once
// How many of the machine's cores sat idle between two looks at the kernel's counters
// (/proc/stat), so an export starts another image only while a core is free. One meter per
// export run; not thread-safe (the run asks under its own lock).
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::exports {

// The counters of all cores together, in clock ticks, and how many cores there are.
struct CpuTimes {
    std::uint64_t idle = 0; // idle and waiting for I/O
    std::uint64_t total = 0;
    std::uint32_t cores = 0;
};

// Reads the "cpu" line and counts the "cpuN" lines of /proc/stat; nothing when the text is not
// such a file.
[[nodiscard]] std::optional<CpuTimes> cpu_times(std::string_view proc_stat);

// The cores idle on average between the two readings; nothing when no time passed.
[[nodiscard]] std::optional<double> idle_cores_between(CpuTimes const& before, CpuTimes const& after);

class IdleCores {
public:
    // The first look is now.
    IdleCores();

    // The cores idle on average since the last look (or since the meter was made); nothing when
    // the counters cannot be read or no tick passed.
    [[nodiscard]] std::optional<double> since_last();

private:
    std::optional<CpuTimes> m_last;
};

} // namespace velmora::exports
