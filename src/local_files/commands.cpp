#include "local_files/commands.hpp"

namespace velmora::local_files {

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    auto pending = [](std::string_view name) { return [name](Json const&, app::AppContext&) { return app::command_not_available(name); }; };
    return {
        { "pick_import_files", ExecutionClass::Blocking, pending("pick_import_files") },
        { "pick_import_folders", ExecutionClass::Blocking, pending("pick_import_folders") },
        { "list_import_sources", ExecutionClass::Sync, pending("list_import_sources") },
        { "resync_import_source", ExecutionClass::Blocking, pending("resync_import_source") },
        { "resync_all_import_sources", ExecutionClass::Blocking, pending("resync_all_import_sources") },
        { "forget_import_source", ExecutionClass::Sync, pending("forget_import_source") },
        { "clear_import_session", ExecutionClass::Sync, pending("clear_import_session") },
    };
}

} // namespace velmora::local_files
