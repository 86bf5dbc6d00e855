#include "auth/commands.hpp"

namespace velmora::auth {

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    auto pending = [](std::string_view name) { return [name](Json const&, app::AppContext&) { return app::command_not_available(name); }; };
    return {
        { "get_desktop_auth_config", ExecutionClass::Sync, pending("get_desktop_auth_config") },
        { "get_auth_config", ExecutionClass::Sync, pending("get_auth_config") },
        { "open_auth_sign_in", ExecutionClass::Sync, pending("open_auth_sign_in") },
        { "authorize", ExecutionClass::Sync, pending("authorize") },
        { "take_auth_callback_urls", ExecutionClass::Sync, pending("take_auth_callback_urls") },
        { "drain_auth_results", ExecutionClass::Sync, pending("drain_auth_results") },
        { "set_auth_jwt", ExecutionClass::Sync, pending("set_auth_jwt") },
        { "get_auth_session", ExecutionClass::Sync, pending("get_auth_session") },
        { "get_auth_jwt", ExecutionClass::Sync, pending("get_auth_jwt") },
        { "clear_auth_jwt", ExecutionClass::Sync, pending("clear_auth_jwt") },
    };
}

} // namespace velmora::auth
