#pragma once
// The one way other threads reach GTK: hand a closure to the main loop. The closure is owned by
// the queued source until it has run, or dropped (destroyed without running) once the shell has
// stopped accepting work at shutdown. Any thread.
#include <functional>

namespace velmora::shell {

void post_to_main(std::function<void()> task);

// Called once on the main thread after the event loop has ended: later posts are dropped.
void stop_main_thread_posts();

} // namespace velmora::shell
