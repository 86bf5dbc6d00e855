/*
 * Exposes the local-files operations as named app commands. Each handler reads its JSON arguments,
 * calls the matching operation on `app.local_files` (and `app.platform` for the pickers), and
 * turns a success into JSON or a plain ok, passing any error on unchanged through `fail`. The
 * handlers keep no state of their own. `command_specs` pairs each handler with its command name, a
 * Blocking execution class and the message used when its task fails.
 */
#include "local_files/commands.hpp"

#include "app/app_context.hpp"
#include "app/args.hpp"
#include "local_files/import_sources.hpp"
#include "local_files/messages.hpp"
#include "local_files/pick_files.hpp"
#include "local_files/scan_folder.hpp"

namespace velmora::local_files {
namespace {

// `input` of pick_import_folders: an object whose optional `recursive` is a boolean or null.
Result<bool> parse_pick_folders_input(Json const& value)
{
    if (!value.is_object())
        return fail(app::invalid_type_reason(value, "struct PickImportFoldersInput"));
    auto recursive = value.find("recursive");
    // A missing or null `recursive` means a flat pick, so both `{}` and `{"recursive": null}` give
    // false.
    if (recursive == value.end() || recursive->is_null())
        return false;
    // Any other type, such as the string "true", is refused rather than coerced to a boolean.
    if (!recursive->is_boolean())
        return fail(app::invalid_type_reason(*recursive, "a boolean"));
    return recursive->get<bool>();
}

OrderedJson items_to_json(std::vector<ImportItemDescriptor> const& items)
{
    // Built as an ordered array so the items keep the order the picker returned them in; an empty
    // pick gives an empty array, not an error.
    OrderedJson list = OrderedJson::array();
    for (auto const& item : items)
        list.push_back(item_descriptor_to_json(item));
    return list;
}

app::CommandResult pick_import_files_command(Json const&, app::AppContext& app)
{
    auto items = pick_import_files(app.local_files, app.platform);
    if (!items)
        return fail(items.error());
    return items_to_json(*items);
}

app::CommandResult pick_import_folders_command(Json const& args, app::AppContext& app)
{
    auto input = app::CommandArgs("pick_import_folders", args).optional_record<bool>("input", parse_pick_folders_input);
    if (!input)
        return fail(input.error());
    // An absent `input` and an absent `recursive` both come to false here, so the folders are not
    // scanned recursively.
    auto picked = pick_import_folders(app.local_files, app.platform, input->value_or(false));
    if (!picked)
        return fail(picked.error());
    return scan_result_to_json(*picked);
}

app::CommandResult list_import_sources_command(Json const&, app::AppContext& app)
{
    auto sources = list_import_sources(app.local_files);
    if (!sources)
        return fail(sources.error());
    // Sources keep the order `list_import_sources` gives them; with no sources this returns an
    // empty array.
    OrderedJson list = OrderedJson::array();
    for (auto const& source : *sources)
        list.push_back(import_source_to_json(source));
    return list;
}

app::CommandResult resync_import_source_command(Json const& args, app::AppContext& app)
{
    auto source_id = app::CommandArgs("resync_import_source", args).string("sourceId");
    if (!source_id)
        return fail(source_id.error());
    auto scanned = resync_import_source(app.local_files, *source_id);
    if (!scanned)
        return fail(scanned.error());
    // Resyncing answers with the same scan-result JSON as picking folders, so the caller can read
    // both the same way.
    return scan_result_to_json(*scanned);
}

app::CommandResult resync_all_import_sources_command(Json const&, app::AppContext& app)
{
    auto scanned = resync_all_import_sources(app.local_files);
    if (!scanned)
        return fail(scanned.error());
    return scan_result_to_json(*scanned);
}

app::CommandResult forget_import_source_command(Json const& args, app::AppContext& app)
{
    auto source_id = app::CommandArgs("forget_import_source", args).string("sourceId");
    if (!source_id)
        return fail(source_id.error());
    // Only success or failure matters here: nothing about the forgotten source is returned, so
    // success answers with `command_ok`.
    if (auto forgotten = forget_import_source(app.local_files, *source_id); !forgotten)
        return fail(forgotten.error());
    return app::command_ok();
}

app::CommandResult clear_import_session_command(Json const&, app::AppContext& app)
{
    if (auto cleared = clear_import_session(app.local_files); !cleared)
        return fail(cleared.error());
    return app::command_ok();
}

} // namespace

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    // Every command runs as Blocking; the failure message is chosen per kind of task, so both
    // resync commands share one message.
    return {
        { "pick_import_files", ExecutionClass::Blocking, pick_import_files_command, messages::file_picker_task_failed },
        { "pick_import_folders", ExecutionClass::Blocking, pick_import_folders_command, messages::folder_picker_task_failed },
        // Its first call reads the sources file, so it stays off the main thread like the rest.
        { "list_import_sources", ExecutionClass::Blocking, list_import_sources_command, messages::import_task_failed },
        { "resync_import_source", ExecutionClass::Blocking, resync_import_source_command, messages::folder_sync_task_failed },
        { "resync_all_import_sources", ExecutionClass::Blocking, resync_all_import_sources_command, messages::folder_sync_task_failed },
        { "forget_import_source", ExecutionClass::Blocking, forget_import_source_command, messages::import_task_failed },
        { "clear_import_session", ExecutionClass::Blocking, clear_import_session_command, messages::import_task_failed },
    };
}

} // namespace velmora::local_files
