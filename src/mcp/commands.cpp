/*
 * Exposes the bridge to the interface as five named commands. Each handler reads its arguments
 * from the command's JSON and calls the matching bridge function. It then passes that function's
 * failure through unchanged, or turns its outcome into JSON, with null for commands that return no
 * value.
 */
#include "mcp/commands.hpp"

#include "app/app_context.hpp"
#include "app/args.hpp"
#include "mcp/bridge_server.hpp"
#include "mcp/mcp_state.hpp"

namespace velmora::mcp {
namespace {

app::CommandResult enable_command(Json const&, app::AppContext& app) { return enable_connection(app.mcp); }

app::CommandResult disable_command(Json const&, app::AppContext& app)
{
    auto disabled = disable_connection(app.mcp);
    if (!disabled)
        return std::unexpected(disabled.error());
    return Json(nullptr);
}

app::CommandResult status_command(Json const&, app::AppContext& app) { return connection_status(app.mcp); }

app::CommandResult request_active_command(Json const& args, app::AppContext& app)
{
    // The command name goes to the argument reader along with the arguments. A failure reading
    // `id` is returned before the bridge state is consulted.
    auto id = app::CommandArgs("mcp_request_active", args).string("id");
    if (!id)
        return std::unexpected(id.error());
    auto active = request_active(app.mcp, *id);
    if (!active)
        return std::unexpected(active.error());
    return Json(*active);
}

app::CommandResult respond_command(Json const& args, app::AppContext& app)
{
    app::CommandArgs reader("mcp_respond", args);
    auto id = reader.string("id");
    if (!id)
        return std::unexpected(id.error());
    // `result` is taken as any JSON value, and its check and size limit are left to `respond`.
    auto result = reader.value("result");
    if (!result)
        return std::unexpected(result.error());
    auto responded = respond(app.mcp, *id, *result);
    if (!responded)
        return std::unexpected(responded.error());
    return Json(nullptr);
}

} // namespace

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    return {
        { "mcp_enable", ExecutionClass::Runtime, enable_command },
        { "mcp_disable", ExecutionClass::Runtime, disable_command },
        { "mcp_connection_status", ExecutionClass::Sync, status_command },
        { "mcp_request_active", ExecutionClass::Sync, request_active_command },
        { "mcp_respond", ExecutionClass::Sync, respond_command },
    };
}

} // namespace velmora::mcp
