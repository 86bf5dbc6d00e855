#include "export/commands.hpp"

#include "app/app_context.hpp"
#include "app/args.hpp"
#include "export/approvals.hpp"

namespace velmora::exports {
namespace {

// Orders JSON keys as built: the interface shows records as they were written.
Json as_reply(OrderedJson const& value) { return Json::parse(value.dump()); }

app::CommandResult get_export_state_command(Json const& args, app::AppContext& app)
{
    auto ids = app::CommandArgs("get_export_state", args).string_list("imageIds");
    if (!ids)
        return fail(ids.error());
    auto file = export_state_path();
    if (!file)
        return fail(file.error());
    auto state = export_state_for_ids(app.local_files, *file, *ids);
    if (!state)
        return fail(state.error());
    return as_reply(*state);
}

app::CommandResult get_annotation_state_command(Json const& args, app::AppContext& app)
{
    auto ids = app::CommandArgs("get_annotation_state", args).string_list("imageIds");
    if (!ids)
        return fail(ids.error());
    auto file = export_state_path();
    if (!file)
        return fail(file.error());
    auto state = annotation_state_for_ids(app.local_files, *file, *ids);
    if (!state)
        return fail(state.error());
    return as_reply(*state);
}

app::CommandResult set_annotation_confirmed_command(Json const& args, app::AppContext& app)
{
    app::CommandArgs reader("set_annotation_confirmed", args);
    auto image_id = reader.string("imageId");
    if (!image_id)
        return fail(image_id.error());
    auto confirmed = reader.boolean("confirmed");
    if (!confirmed)
        return fail(confirmed.error());
    auto file = export_state_path();
    if (!file)
        return fail(file.error());
    auto recorded = set_annotation_confirmed(app.export_state, app.local_files, *file, *image_id, *confirmed, now_millis());
    if (!recorded)
        return fail(recorded.error());
    return app::command_ok();
}

} // namespace

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    auto pending = [](std::string_view name) { return [name](Json const&, app::AppContext&) { return app::command_not_available(name); }; };
    return {
        { "check_path_online", ExecutionClass::Sync, pending("check_path_online") },
        { "pick_export_destination", ExecutionClass::Blocking, pending("pick_export_destination") },
        { "get_export_state", ExecutionClass::Sync, get_export_state_command },
        { "get_annotation_state", ExecutionClass::Sync, get_annotation_state_command },
        { "set_annotation_confirmed", ExecutionClass::Blocking, set_annotation_confirmed_command, "Annotation state task failed: " },
        { "export_images", ExecutionClass::Blocking, pending("export_images") },
        { "scale_for_upload", ExecutionClass::Blocking, pending("scale_for_upload") },
        { "record_platform_export", ExecutionClass::Blocking, pending("record_platform_export") },
    };
}

} // namespace velmora::exports
