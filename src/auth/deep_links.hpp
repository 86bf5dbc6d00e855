#pragma once
// Sign-in callbacks and payment returns that arrive as deep links: the URLs the application was
// launched with, and those a later launch hands over to the running instance (the desktop starts
// the program with the `nimbra:` URL as its argument). Callbacks end in the callback queue's gate,
// which accepts one only while a sign-in opened by this process waits for it; payment returns in
// their own queue. Main thread.
#include <span>
#include <string>

#include "app/platform.hpp"
#include "auth/auth_state.hpp"
#include "common/result.hpp"

namespace velmora::auth {

// Set-up step: a fresh process has opened no sign-in, so sign-in callbacks among the launch
// arguments are dropped (with a diagnostic) and only bring window "main" to the front; payment
// returns are queued. Never fails today; a failure would stop the program at start-up.
[[nodiscard]] Status setup_deep_links(DesktopAuthState& state, app::Platform& platform, std::span<std::string const> launch_args);

// A later launch's arguments (program path first), handed over by the single-instance facility:
// queues each accepted sign-in callback and payment return; window "main" comes to the front in
// every case.
void handle_deep_link_args(DesktopAuthState& state, app::Platform& platform, std::span<std::string const> args);

} // namespace velmora::auth
