#pragma once
// Ending the background work when the application quits, so the process ends within a few
// seconds whatever is running: long tasks are asked to stop (an export stops between images and
// saves its records), ExifTool runs get a short grace and are then terminated, and the blocking
// pool is waited for with a bound. Main thread, once, after the event loop has returned.
#include <chrono>

namespace velmora::app {

class Runtime;

struct QuitTimes {
    std::chrono::milliseconds exiftool_grace { 2000 };
    std::chrono::milliseconds exiftool_after_terminate { 1000 };
    // How long the pool may take after ExifTool was dealt with.
    std::chrono::milliseconds pool_bound { 3000 };
};

// True when every background task has finished; false when some still runs after the bound, and
// the caller must end the process without destroying what those tasks use.
[[nodiscard]] bool finish_background_work(Runtime& runtime, QuitTimes times = {});

} // namespace velmora::app
