#pragma once
// Coming back from a payment page in the system browser. The checkout of a postcard order sends
// the browser to protocol + "//postcard/return?postcard=<order>&session_id=<session>", which
// reaches the program as a deep link, like a sign-in callback (at launch or from a later launch).
// Accepted returns wait in their own queue until the interface, which polls it while an editor is
// open, takes them; the interface confirms the order with the service itself.
//
// Unlike a sign-in code, a return grants nothing: the service checks that the order and its
// payment session belong to the signed-in account. So returns are taken at any time, but only the
// latest few are kept, so that links a web page opens in a loop cannot grow the queue without end.
// Main thread (arrivals and the command).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform.hpp"
#include "auth/auth_state.hpp"
#include "common/result.hpp"

namespace velmora::auth {

inline constexpr std::size_t max_payment_returns = 16;

// Whether `url` is a postcard return under `protocol`: it begins, byte for byte, with protocol +
// "//postcard/return?" and its query names a non-empty "postcard" (the order id).
[[nodiscard]] bool is_postcard_return(std::string_view url, std::string_view protocol);

// Queues `url` when it is a postcard return under the current configuration and brings window
// "main" to the front; false (and nothing queued) otherwise.
bool queue_payment_return(DesktopAuthState& state, app::Platform& platform, std::string const& url);

// Takes every queued return, oldest first, and leaves the queue empty. Fails only with the lock's text.
[[nodiscard]] Result<std::vector<std::string>> take_payment_returns(DesktopAuthState& state);

} // namespace velmora::auth
