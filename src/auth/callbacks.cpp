#include "auth/callbacks.hpp"

#include <iostream>

#include "auth/messages.hpp"
#include "common/random.hpp"

namespace velmora::auth {
namespace {

// How many random bytes make a sign-in's state: 128 bits cannot be guessed.
constexpr std::size_t state_bytes = 16;

enum class Expected {
    Yes,
    NeverOpened,
    Expired,
    OtherState,
    Unknown, // the lock failed
};

Expected expected_by_pending_sign_in(DesktopAuthState& state, std::string_view url, Clock::time_point now)
{
    auto returned = first_query_value(url, "state");
    auto expected = state.pending_sign_in.with_lock([&](std::optional<PendingSignIn>& pending) {
        if (!pending)
            return Expected::NeverOpened;
        if (now >= pending->deadline) {
            pending.reset();
            return Expected::Expired;
        }
        return returned == pending->state ? Expected::Yes : Expected::OtherState;
    });
    return expected ? *expected : Expected::Unknown;
}

// The cause as the start of a longer sentence: without the full stop a desktop message may end in.
std::string without_final_stop(std::string cause)
{
    while (!cause.empty() && (cause.back() == '.' || cause.back() == ' '))
        cause.pop_back();
    return cause;
}

// Never prints the URL: it holds the sign-in code and maybe a state.
void report_dropped(Expected why)
{
    char const* reason = why == Expected::Expired ? "the sign-in opened by this app has expired"
        : why == Expected::OtherState             ? "it does not carry the state of the sign-in opened by this app"
        : why == Expected::Unknown                ? "the sign-in state is unavailable"
                                                  : "no sign-in opened by this app is waiting for it";
    std::cerr << "[desktop auth] Ignored a sign-in callback: " << reason << "\n";
}

} // namespace

std::optional<std::string> first_query_value(std::string_view url, std::string_view wanted)
{
    // The query ends where the fragment starts: what follows a '#' never reaches a server, so a
    // page that builds the address can append anything there, and none of it is a parameter.
    url = url.substr(0, url.find('#'));
    auto question = url.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    std::string_view query = url.substr(question + 1);
    while (true) {
        auto ampersand = query.find('&');
        std::string_view pair = query.substr(0, ampersand);
        auto equals = pair.find('=');
        std::string_view key = pair.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view {} : pair.substr(equals + 1);
        if (key == wanted && !value.empty())
            return std::string(value);
        if (ampersand == std::string_view::npos)
            return std::nullopt;
        query.remove_prefix(ampersand + 1);
    }
}

std::optional<std::string> parse_auth_code(std::string_view url, std::string_view protocol)
{
    std::string redirect = std::string(protocol) + "//auth/callback";
    if (!url.starts_with(redirect))
        return std::nullopt;
    return first_query_value(url, "auth_code");
}

Result<DesktopAuthConfig> open_auth_sign_in(DesktopAuthState& state, app::Platform& platform, Clock::time_point now)
{
    auto config = desktop_auth_config();
    if (!config)
        return fail(config.error());
    auto attempt_state = random_hex(state_bytes);
    if (!attempt_state)
        return fail(std::string(messages::start_sign_in_failed) + attempt_state.error());
    // The wait starts before the browser opens, so a quick callback finds it, and it stays when
    // no browser opens: the user may open the address by hand, elsewhere. Opening again starts a
    // new attempt: the user is at a fresh sign-in page, and the old page's callback is refused.
    auto started = with_lock_or(state.pending_sign_in, messages::lock_sign_in,
        [&](std::optional<PendingSignIn>& pending) { pending = PendingSignIn { *attempt_state, now + sign_in_wait }; });
    if (!started)
        return fail(started.error());
    auto address = sign_in_page_url(*config, *attempt_state);
    if (auto opened = platform.open_url(address); !opened)
        return fail(std::string(messages::open_sign_in_failed) + without_final_stop(opened.error())
            + std::string(messages::open_sign_in_by_hand) + address);
    return config;
}

CallbackOutcome queue_auth_callback_url(DesktopAuthState& state, app::Platform& platform, std::string const& url, Clock::time_point now)
{
    auto config = desktop_auth_config();
    if (!config)
        return CallbackOutcome::NotACallback;
    if (!parse_auth_code(url, config->protocol))
        return CallbackOutcome::NotACallback;
    if (auto expected = expected_by_pending_sign_in(state, url, now); expected != Expected::Yes) {
        report_dropped(expected);
        return CallbackOutcome::NotExpected;
    }
    auto queued = state.callback_urls.with_lock([&](std::vector<std::string>& urls) { urls.push_back(url); });
    if (!queued)
        return CallbackOutcome::NotExpected;
    // Focused after the lock is released: the shell's window work must not run under our lock.
    platform.focus_main_window();
    return CallbackOutcome::Queued;
}

void end_pending_sign_in(DesktopAuthState& state)
{
    // A poisoned lock cannot hold a sign-in that anyone could use again, so ignoring it is safe.
    (void)state.pending_sign_in.with_lock([](std::optional<PendingSignIn>& pending) { pending.reset(); });
}

Result<std::vector<std::string>> take_auth_callback_urls(DesktopAuthState& state)
{
    // The wait goes on after a take: the interface may fail to exchange what it took (a junk code
    // that carried the state, the service out of reach), and the user's browser may still come back.
    return with_lock_or(state.callback_urls, messages::lock_callbacks, [](std::vector<std::string>& urls) {
        std::vector<std::string> all;
        all.swap(urls);
        return all;
    });
}

Result<std::vector<DesktopAuthResult>> drain_auth_results(DesktopAuthState& state)
{
    auto config = desktop_auth_config();
    if (!config)
        return fail(config.error());
    auto urls = take_auth_callback_urls(state);
    if (!urls)
        return fail(urls.error());
    std::vector<DesktopAuthResult> results;
    for (auto& url : *urls) {
        if (auto code = parse_auth_code(url, config->protocol))
            results.push_back({ std::move(url), std::move(*code) });
    }
    return results;
}

} // namespace velmora::auth
