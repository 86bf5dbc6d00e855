#include "auth/deep_links.hpp"

#include "auth/callbacks.hpp"
#include "auth/payment_returns.hpp"

namespace velmora::auth {

Status setup_deep_links(DesktopAuthState& state, app::Platform& platform, std::span<std::string const> launch_args)
{
    // A fresh process has opened no sign-in, so a callback it was launched with cannot be one it
    // waits for and is dropped; the user still sees the window it meant to reach.
    auto now = Clock::now();
    bool dropped = false;
    for (auto const& argument : launch_args) {
        // A payment return is kept: the order it names can still be confirmed after a restart.
        if (queue_payment_return(state, platform, argument))
            continue;
        if (queue_auth_callback_url(state, platform, argument, now) == CallbackOutcome::NotExpected)
            dropped = true;
    }
    if (dropped)
        platform.focus_main_window();
    return {};
}

void handle_deep_link_args(DesktopAuthState& state, app::Platform& platform, std::span<std::string const> args)
{
    auto now = Clock::now();
    bool accepted = false;
    for (auto const& argument : args) {
        if (queue_payment_return(state, platform, argument)
            || queue_auth_callback_url(state, platform, argument, now) == CallbackOutcome::Queued)
            accepted = true;
    }
    // A later launch always brings the window to the front, whatever it carried.
    if (!accepted)
        platform.focus_main_window();
}

} // namespace velmora::auth
