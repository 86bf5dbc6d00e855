#pragma once
// The windowed application: builds the window shell, the shared states and the command registry,
// and hands the main thread to the event loop until the user quits.

namespace velmora::shell {

// Returns the process exit status.
int run(int argc, char** argv);

} // namespace velmora::shell
