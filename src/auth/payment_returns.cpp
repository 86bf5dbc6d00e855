/*
 * Recognises postcard payment returns, keeps them in the state's locked payment-return list, and
 * hands the whole list over on request. Arrivals push onto the end and trim from the front; the
 * taker swaps the list out.
 */
#include "auth/payment_returns.hpp"

#include "auth/callbacks.hpp"
#include "auth/messages.hpp"
#include "auth/settings.hpp"

namespace velmora::auth {

bool is_postcard_return(std::string_view url, std::string_view protocol)
{
    std::string const prefix = std::string(protocol) + "//postcard/return?";
    return url.starts_with(prefix) && first_query_value(url, "postcard").has_value();
}

bool queue_payment_return(DesktopAuthState& state, app::Platform& platform, std::string const& url)
{
    auto config = desktop_auth_config();
    if (!config || !is_postcard_return(url, config->protocol))
        return false;
    auto queued = state.payment_return_urls.with_lock([&](std::vector<std::string>& urls) {
        urls.push_back(url);
        // Trims from the front so only the newest max_payment_returns remain: a seventeenth
        // arrival drops the oldest, leaving 16.
        if (urls.size() > max_payment_returns)
            urls.erase(urls.begin(), urls.end() - static_cast<std::ptrdiff_t>(max_payment_returns));
    });
    if (!queued)
        return false;
    // Focused after the lock is released: the shell's window work must not run under our lock.
    platform.focus_main_window();
    return true;
}

Result<std::vector<std::string>> take_payment_returns(DesktopAuthState& state)
{
    return with_lock_or(state.payment_return_urls, messages::lock_payment_returns, [](std::vector<std::string>& urls) {
        // Swapping empties the held list while the caller receives every entry in arrival order.
        std::vector<std::string> all;
        all.swap(urls);
        return all;
    });
}

} // namespace velmora::auth
