#pragma once
// The one way a test waits for something to hold: it asks again and again until the answer is
// yes or a limit of wall-clock time has passed. The limit is time on the clock, not a count of
// askings, because one asking (a page script, a request to the app) can itself take seconds on
// a loaded machine, and a count would then stretch a limit of minutes into hours.
#include <chrono>
#include <thread>

namespace velmora::testing {

// Whether `holds()` came true before `limit` passed, asking `every` apart.
template<typename Predicate>
[[nodiscard]] bool wait_until(Predicate&& holds, std::chrono::milliseconds limit,
    std::chrono::milliseconds every = std::chrono::milliseconds(100))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

} // namespace velmora::testing
