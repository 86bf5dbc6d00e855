#pragma once
// Timing shared by the native benchmarks: each side of a comparison is run in the same process,
// in turn, and its median round is what is compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace velmora::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds one run of `work` takes.
template <typename Work>
double timed(Work&& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return seconds_since(start);
}

// The middle value; of an even count, the upper of the two in the middle.
inline double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Times `ours` and `baseline` for `rounds` rounds, alternating which goes first so that neither
// always meets the warmer caches, and prints both medians, their ratio and whether it is within
// `goal`. `prepare` runs before each side, untimed.
inline void compare(char const* what, int rounds, double goal, std::function<void()> const& ours,
    std::function<void()> const& baseline, std::function<void()> const& prepare = [] {})
{
    std::vector<double> our_times;
    std::vector<double> baseline_times;
    auto run = [&](std::function<void()> const& side, std::vector<double>& times) {
        prepare();
        times.push_back(timed(side));
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            run(ours, our_times);
            run(baseline, baseline_times);
        } else {
            run(baseline, baseline_times);
            run(ours, our_times);
        }
    }
    double ratio = median(our_times) / median(baseline_times);
    std::printf("%-44s ours %7.3f s   baseline %7.3f s   ratio %.3fx  %s\n", what, median(our_times), median(baseline_times), ratio,
        ratio <= goal ? "(goal met)" : "(ABOVE the goal)");
}

} // namespace velmora::bench
