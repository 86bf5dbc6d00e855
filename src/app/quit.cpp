/*
 * Quits background work in order: the stop request first, then ExifTool children with a grace and
 * termination, then a deadline wait for the pool.
 */
#include "app/quit.hpp"

#include "app/runtime.hpp"
#include "metadata/exiftool_runner.hpp"

namespace velmora::app {

bool finish_background_work(Runtime& runtime, QuitTimes times)
{
    runtime.request_stop();
    metadata::exiftool_children().stop({ times.exiftool_grace, times.exiftool_after_terminate });
    return runtime.blocking().finish(std::chrono::steady_clock::now() + times.pool_bound);
}

} // namespace velmora::app
