#include "export/commands.hpp"

namespace velmora::exports {

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    auto pending = [](std::string_view name) { return [name](Json const&, app::AppContext&) { return app::command_not_available(name); }; };
    return {
        { "check_path_online", ExecutionClass::Sync, pending("check_path_online") },
        { "pick_export_destination", ExecutionClass::Blocking, pending("pick_export_destination") },
        { "get_export_state", ExecutionClass::Sync, pending("get_export_state") },
        { "get_annotation_state", ExecutionClass::Sync, pending("get_annotation_state") },
        { "set_annotation_confirmed", ExecutionClass::Blocking, pending("set_annotation_confirmed") },
        { "export_images", ExecutionClass::Blocking, pending("export_images") },
        { "scale_for_upload", ExecutionClass::Blocking, pending("scale_for_upload") },
        { "record_platform_export", ExecutionClass::Blocking, pending("record_platform_export") },
    };
}

} // namespace velmora::exports
