#pragma once
// Sign-in in the system browser and its way back: opening the sign-in page, accepting the
// callback URLs that carry a sign-in code, queueing them and handing them to the interface, which
// polls the queue. The native side never exchanges the code itself.
//
// Any web page can make the browser open a callback URL with a code of its choosing (login
// forgery: someone else's account, or junk that would end the sign-in), so a callback is queued
// only when it brings back the `state` of the sign-in this process opened and still waits for.
// The wait lasts `sign_in_wait` after opening, until a session is stored or cleared; opening
// again starts a new attempt with a new state. A refused callback leaves the wait as it was, and
// so does a failed exchange of an accepted one (the interface goes on polling).
// Any thread: opening runs on the pool for blocking work, the queue's commands and the deep-link
// hand-over on the main thread. The clock is passed in so tests can move it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform.hpp"
#include "auth/auth_state.hpp"
#include "auth/settings.hpp"
#include "common/result.hpp"

namespace velmora::auth {

inline constexpr std::chrono::minutes sign_in_wait { 10 };

// The value of the first pair named `key` whose value is not empty, in the query of `url` (what
// follows its first "?", split at "&" into pairs and each pair at its first "="), exactly as
// written (no percent-decoding); none without such a pair.
[[nodiscard]] std::optional<std::string> first_query_value(std::string_view url, std::string_view key);

// The sign-in code of a callback URL: the URL must begin, byte for byte, with `protocol` +
// "//auth/callback"; its query is what follows the first "?", split at "&" into pairs and each
// pair at its first "="; the code is the value of the first pair whose key is "auth_code" and whose
// value is not empty, exactly as written (no percent-decoding).
[[nodiscard]] std::optional<std::string> parse_auth_code(std::string_view url, std::string_view protocol);

// Starts waiting for a sign-in's callback, with a new random state, and opens the sign-in page
// with that state in the desktop's browser. Fails with the configuration's error, with
// "Failed to start sign in: " + cause when no random state could be drawn, or, when no browser
// opened (the sign-in still waits), "Failed to open sign in URL: " + cause + a sentence ending
// in the address to open by hand.
[[nodiscard]] Result<DesktopAuthConfig> open_auth_sign_in(DesktopAuthState& state, app::Platform& platform, Clock::time_point now);

enum class CallbackOutcome {
    // Queued; window "main" was brought to the front.
    Queued,
    // Not a sign-in callback (another argument, another scheme, no code, no usable configuration).
    NotACallback,
    // A sign-in callback, but not one for the sign-in this process waits for (none waits, or it
    // lacks that sign-in's state): dropped.
    NotExpected,
};

// Queues `url` when it is a sign-in callback that carries the state of the pending sign-in, and
// then brings window "main" to the front. Dropped callbacks leave a diagnostic without the code or
// the state.
CallbackOutcome queue_auth_callback_url(DesktopAuthState& state, app::Platform& platform, std::string const& url, Clock::time_point now);

// Ends the wait for a sign-in's callback: a session has been stored or cleared, so a later
// callback, even one with the right state, is dropped.
void end_pending_sign_in(DesktopAuthState& state);

// Takes every queued URL, oldest first, and leaves the queue empty. Fails only with the callback
// lock's text.
[[nodiscard]] Result<std::vector<std::string>> take_auth_callback_urls(DesktopAuthState& state);

struct DesktopAuthResult {
    std::string callback_url;
    std::string auth_code;
};

// As take_auth_callback_urls, returning the URLs that carry a code under the current
// configuration together with their codes. Fails with the configuration's error or the lock's.
[[nodiscard]] Result<std::vector<DesktopAuthResult>> drain_auth_results(DesktopAuthState& state);

} // namespace velmora::auth
