/*
 * Maps command names to handlers that read their JSON arguments, call the callback, payment-return
 * and session functions with the application's sign-in state, and turn a result into JSON or its
 * error into a failure. Session changes reach the assistant bridge through a listener that
 * forwards an account id to mcp::account_changed. The two callback readers empty the same queue,
 * so a URL reaches whichever is called first. Two pairs of names share a handler.
 */
#include "auth/commands.hpp"

#include "app/app_context.hpp"
#include "app/args.hpp"
#include "auth/auth_state.hpp"
#include "auth/callbacks.hpp"
#include "auth/messages.hpp"
#include "auth/payment_returns.hpp"
#include "auth/session.hpp"
#include "auth/settings.hpp"
#include "mcp/mcp_state.hpp"

namespace velmora::auth {
namespace {

using app::AppContext;
using app::CommandResult;

// An absent string becomes JSON null, not an empty string, so the interface can tell no value from
// an empty one.
OrderedJson optional_to_json(std::optional<std::string> const& text) { return text ? OrderedJson(*text) : OrderedJson(nullptr); }

AccountListener bridge_listener(AppContext& app)
{
    // Holds the context by reference and hands the session functions a way to pass an account id,
    // or none, to the bridge.
    return [&app](std::optional<std::string> id) { mcp::account_changed(app.mcp, std::move(id)); };
}

CommandResult config_command(Json const&, AppContext&)
{
    // Arguments are ignored; the configuration is asked for on every call, so its error becomes
    // this command's failure.
    auto config = desktop_auth_config();
    if (!config)
        return fail(config.error());
    return to_json(*config);
}

CommandResult open_sign_in_command(Json const&, AppContext& app)
{
    // The current time starts the sign-in's wait; on failure the text may end in the address to
    // open by hand.
    auto config = open_auth_sign_in(app.auth, app.platform, Clock::now());
    if (!config)
        return fail(config.error());
    return to_json(*config);
}

CommandResult take_callback_urls_command(Json const&, AppContext& app)
{
    // Empties the callback queue: URLs returned here are no longer seen by drain_auth_results.
    auto urls = take_auth_callback_urls(app.auth);
    if (!urls)
        return fail(urls.error());
    return OrderedJson(*urls);
}

CommandResult take_payment_returns_command(Json const&, AppContext& app)
{
    auto urls = take_payment_returns(app.auth);
    if (!urls)
        return fail(urls.error());
    return OrderedJson(*urls);
}

CommandResult drain_results_command(Json const&, AppContext& app)
{
    // Example: two queued URLs, one without auth_code, give a one-element list, and both leave the
    // queue.
    auto results = drain_auth_results(app.auth);
    if (!results)
        return fail(results.error());
    OrderedJson list = OrderedJson::array();
    for (auto const& result : *results)
        list.push_back(OrderedJson { { "callbackUrl", result.callback_url }, { "authCode", result.auth_code } });
    return list;
}

CommandResult set_jwt_command(Json const& args, AppContext& app)
{
    // A malformed input argument fails here, before the keychain or session file is touched.
    auto input = app::CommandArgs("set_auth_jwt", args).record<SetAuthJwtInput>("input", parse_set_auth_jwt_input);
    if (!input)
        return fail(input.error());
    if (auto stored = set_auth_session(app.auth, std::move(*input), bridge_listener(app)); !stored)
        return fail(stored.error());
    return app::command_ok();
}

CommandResult get_session_command(Json const&, AppContext& app)
{
    auto session = auth_session(app.auth, bridge_listener(app));
    if (!session)
        return fail(session.error());
    // The account is the page's own opaque value; it is held (and so returned) with sorted keys.
    OrderedJson account = session->account ? OrderedJson(*session->account) : OrderedJson(nullptr);
    // Both keys are always present; a missing token or account is null.
    return OrderedJson { { "jwt", optional_to_json(session->jwt) }, { "account", std::move(account) } };
}

CommandResult get_jwt_command(Json const&, AppContext& app)
{
    auto jwt = auth_jwt(app.auth);
    if (!jwt)
        return fail(jwt.error());
    return optional_to_json(*jwt);
}

CommandResult clear_jwt_command(Json const&, AppContext& app)
{
    // Clearing passes the same bridge listener as storing, so either change can be reported.
    if (auto cleared = clear_auth_session(app.auth, bridge_listener(app)); !cleared)
        return fail(cleared.error());
    return app::command_ok();
}

} // namespace

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    // The keychain may wait for the user (an unlock prompt) and the session file for the disk, so
    // the session commands run off the main thread, one at a time and in call order: a sign-out
    // never overtakes the store before it. Opening the browser may wait on the desktop too.
    constexpr std::string_view session_lane = "sign-in session";
    // Each entry gives a name, execution class and handler; blocking entries add failure text, and
    // the four session entries share one lane so they run one at a time in call order.
    return {
        { "get_desktop_auth_config", ExecutionClass::Sync, config_command },
        { "get_auth_config", ExecutionClass::Sync, config_command },
        { "open_auth_sign_in", ExecutionClass::Blocking, open_sign_in_command, messages::sign_in_task_failed },
        { "authorize", ExecutionClass::Blocking, open_sign_in_command, messages::sign_in_task_failed },
        { "take_auth_callback_urls", ExecutionClass::Sync, take_callback_urls_command },
        { "drain_auth_results", ExecutionClass::Sync, drain_results_command },
        { "take_payment_returns", ExecutionClass::Sync, take_payment_returns_command },
        { "set_auth_jwt", ExecutionClass::Blocking, set_jwt_command, messages::session_task_failed, session_lane },
        { "get_auth_session", ExecutionClass::Blocking, get_session_command, messages::session_task_failed, session_lane },
        { "get_auth_jwt", ExecutionClass::Blocking, get_jwt_command, messages::session_task_failed, session_lane },
        { "clear_auth_jwt", ExecutionClass::Blocking, clear_jwt_command, messages::session_task_failed, session_lane },
    };
}

} // namespace velmora::auth
