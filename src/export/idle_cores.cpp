/*
 * Counts idle cores from /proc/stat: cpu_times parses the aggregate "cpu" line into idle and total
 * ticks and counts the "cpuN" lines after it, idle_cores_between scales the idle share of the
 * elapsed ticks by the core count, and IdleCores keeps the last reading so each since_last call
 * measures from the call before.
 */
#include "export/idle_cores.hpp"

#include <charconv>

#include "common/read_file.hpp"

namespace velmora::exports {
namespace {

std::optional<CpuTimes> read_cpu_times()
{
    auto text = read_whole_file("/proc/stat");
    if (!text)
        return std::nullopt;
    return cpu_times(*text);
}

} // namespace

std::optional<CpuTimes> cpu_times(std::string_view proc_stat)
{
    std::optional<CpuTimes> times;
    while (!proc_stat.empty()) {
        auto end = proc_stat.find('\n');
        auto line = proc_stat.substr(0, end);
        // A last line without a newline takes the rest, so the loop ends.
        proc_stat.remove_prefix(end == std::string_view::npos ? proc_stat.size() : end + 1);
        if (line.starts_with("cpu ")) {
            // user nice system idle iowait irq softirq steal; guest time is counted in user already.
            std::uint64_t values[8] = {};
            auto rest = line.substr(4);
            for (auto& value : values) {
                while (rest.starts_with(' '))
                    rest.remove_prefix(1);
                auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
                if (error != std::errc())
                    return std::nullopt;
                rest.remove_prefix(static_cast<std::size_t>(next - rest.data()));
            }
            times.emplace();
            times->idle = values[3] + values[4];
            for (auto value : values)
                times->total += value;
        } else if (line.starts_with("cpu") && times) {
            ++times->cores;
        }
    }
    if (!times || times->cores == 0)
        return std::nullopt;
    return times;
}

std::optional<double> idle_cores_between(CpuTimes const& before, CpuTimes const& after)
{
    // A span with no ticks, or with counters going backwards, gives nothing rather than a division
    // by zero. Example: 300 idle of 400 ticks on 4 cores gives 0.75 × 4 = 3 cores.
    if (after.total <= before.total || after.idle < before.idle)
        return std::nullopt;
    auto share = static_cast<double>(after.idle - before.idle) / static_cast<double>(after.total - before.total);
    return share * after.cores;
}

IdleCores::IdleCores() : m_last(read_cpu_times()) {}

std::optional<double> IdleCores::since_last()
{
    auto now = read_cpu_times();
    if (!now)
        return std::nullopt;
    auto idle = m_last ? idle_cores_between(*m_last, *now) : std::nullopt;
    // Kept even when no value came out, so the next look starts from now.
    m_last = now;
    return idle;
}

} // namespace velmora::exports
