#pragma once
// Sign-in callbacks that arrive as deep links: the URLs the application was launched with, and
// those a later launch hands over to the running instance. Main thread.
#include <span>
#include <string>

#include "app/platform.hpp"
#include "auth/auth_state.hpp"
#include "common/result.hpp"

namespace velmora::auth {

// Set-up step: queues the sign-in callback URLs among the launch arguments and prepares for
// later ones. A failure stops the program at start-up.
[[nodiscard]] Status setup_deep_links(DesktopAuthState& state, app::Platform& platform, std::span<std::string const> launch_args);

// A later launch's arguments (program path first), handed over by the single-instance facility.
void handle_deep_link_args(DesktopAuthState& state, app::Platform& platform, std::span<std::string const> args);

} // namespace velmora::auth
