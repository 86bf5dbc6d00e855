#include "export/commands.hpp"

#include "app/app_context.hpp"
#include "app/args.hpp"
#include "app/platform.hpp"
#include "app/runtime.hpp"
#include "common/text.hpp"
#include "export/approvals.hpp"
#include "export/copy_metadata.hpp"
#include "export/destination_state.hpp"
#include "export/export_images.hpp"
#include "export/idle_cores.hpp"
#include "export/messages.hpp"
#include "export/scale_for_upload.hpp"
#include "export/smaller_preview.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/exiftool_location.hpp"
#include "metadata/messages.hpp"
#include "metadata/photo_files.hpp"
#include "metadata/previews.hpp"

namespace velmora::exports {
namespace {

// A copy into one exported image takes a second or two; one that takes far longer is stuck, and
// that image fails rather than hold the whole export for ExifTool's general limit.
constexpr std::chrono::seconds metadata_copy_limit { 30 };

// The bytes the page shows for an image. A photo the page should not get whole (too large to send,
// too large for the web view to decode, of a type it cannot draw, or a JPEG larger than any tile
// needs), and a DNG's embedded preview of these kinds, get a smaller JPEG made by the renderer
// here, under the decode budget, so the metadata concern, which reads the rest, needs no decoder;
// the reply then adds the photo's own "width" and "height", which the page no longer reads from
// the bytes.
app::CommandResult read_blob_data_command(Json const& args, app::AppContext& app)
{
    auto image_id = app::CommandArgs("read_blob_data", args).string("imageId");
    if (!image_id)
        return fail(image_id.error());
    auto path = local_files::path_for_id(app.local_files, *image_id);
    if (!path)
        return fail(path.error());
    std::optional<std::filesystem::path> companion;
    if (local_files::extension(*path) == "dng") {
        auto found = local_files::jpeg_companion_for_id(app.local_files, *image_id);
        if (!found)
            return fail(found.error());
        companion = std::move(*found);
    }
    metadata::PreviewOptions options;
    options.smaller = [stop = app.runtime.stop_token()](std::filesystem::path const& large) {
        return smaller_preview(large, smaller_preview_edge, stop);
    };
    options.smaller_dng = [stop = app.runtime.stop_token()](std::filesystem::path const& dng, std::string jpeg) {
        return smaller_dng_preview(dng, std::move(jpeg), smaller_preview_edge, stop);
    };
    options.largest_edge_sent = smaller_preview_edge;
    auto blob = metadata::read_image_blob(*path, metadata::locate_exiftool, companion, options);
    if (!blob)
        return fail(blob.error());
    OrderedJson reply { { "data", std::move(blob->base64) }, { "encoding", "base64" }, { "mimeType", std::move(blob->mime_type) } };
    if (blob->shown_size) {
        reply["width"] = blob->shown_size->width;
        reply["height"] = blob->shown_size->height;
    }
    return reply;
}

app::CommandResult get_export_state_command(Json const& args, app::AppContext& app)
{
    auto ids = app::CommandArgs("get_export_state", args).string_list("imageIds");
    if (!ids)
        return fail(ids.error());
    auto file = export_state_path();
    if (!file)
        return fail(file.error());
    auto state = export_state_for_ids(app.export_state, app.local_files, *file, *ids);
    if (!state)
        return fail(state.error());
    return *state;
}

app::CommandResult get_annotation_state_command(Json const& args, app::AppContext& app)
{
    auto ids = app::CommandArgs("get_annotation_state", args).string_list("imageIds");
    if (!ids)
        return fail(ids.error());
    auto file = export_state_path();
    if (!file)
        return fail(file.error());
    auto state = annotation_state_for_ids(app.export_state, app.local_files, *file, *ids);
    if (!state)
        return fail(state.error());
    return *state;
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

// The outside tools an export uses: ExifTool for previews and the metadata copy, and the
// shell's event facility for progress (every window listens).
ExportTools export_tools(app::AppContext& app)
{
    ExportTools tools;
    // ExifTool opens files by name: each photo is checked to be a regular file right before.
    tools.dng_preview = [](std::filesystem::path const& dng) -> Result<std::string> {
        if (auto checked = metadata::check_photo_file(dng); !checked)
            return fail("Could not read image: " + checked.error());
        auto exiftool = metadata::locate_exiftool();
        if (!exiftool)
            return fail(exiftool.error());
        return metadata::extract_dng_preview_within(**exiftool, dng);
    };
    // The metadata is copied from the very file that was checked, through its descriptor.
    tools.copy_metadata = [](std::filesystem::path const& source, std::filesystem::path const& written) -> Status {
        auto photo = metadata::open_photo_file(source);
        if (!photo)
            return fail(photo.error());
        auto exiftool = metadata::locate_exiftool();
        if (!exiftool)
            return fail(exiftool.error());
        auto copied = copy_metadata_tags(**exiftool, photo->exiftool_name(), written, metadata_copy_limit);
        if (!copied)
            return fail(photo->named_as_photo(copied.error()));
        return {};
    };
    // As many copies at once as the long-lived ExifTool has processes to take them.
    if (auto exiftool = metadata::locate_exiftool())
        tools.copies_at_once = (*exiftool)->parallel_runs();
    tools.report_progress = [&platform = app.platform](OrderedJson const& progress) {
        platform.emit_event("export-progress", progress, app::EventTarget::AllWindows);
    };
    tools.stop = app.runtime.stop_token();
    return tools;
}

app::CommandResult export_images_command(Json const& args, app::AppContext& app)
{
    auto input = app::CommandArgs("export_images", args).record<ExportImagesInput>("input", export_images_input_from_json);
    if (!input)
        return fail(input.error());
    auto file = export_state_path();
    if (!file)
        return fail(file.error());
    auto tools = export_tools(app);
    tools.idle_cores = [meter = std::make_shared<IdleCores>()] { return meter->since_last(); };
    return export_images(app.export_state, app.local_files, *file, tools, *input);
}

app::CommandResult check_path_online_command(Json const& args, app::AppContext&)
{
    auto path = app::CommandArgs("check_path_online", args).string("path");
    if (!path)
        return fail(path.error());
    auto state = destination_state(*path);
    if (state == DestinationState::Online)
        return OrderedJson { { "online", true } };
    // Why it is not: the page asks to mount the volume only when that is what is missing.
    return OrderedJson { { "online", false }, { "reason", state == DestinationState::Missing ? "missing" : "offline" } };
}

app::CommandResult pick_export_destination_command(Json const&, app::AppContext& app)
{
    auto picked = app.platform.pick_folders(app::Selection::Single);
    if (!picked)
        return fail(picked.error());
    if (picked->empty())
        return OrderedJson(nullptr);
    auto const& folder = picked->front().native();
    if (!is_valid_utf8(folder))
        return fail(messages::destination_path_not_text);
    auto file = export_state_path();
    if (!file)
        return fail(file.error());
    if (auto remembered = remember_destination(app.export_state, *file, folder); !remembered)
        return fail(remembered.error());
    return OrderedJson(folder);
}

struct ScaleRequest {
    std::string image_id;
    std::optional<std::uint32_t> max_edge;
};

Result<ScaleRequest> scale_request_from_json(Json const& value)
{
    if (!value.is_object())
        return fail(app::invalid_type_reason(value, "struct ScaleForUploadInput"));
    auto id = app::RecordFields(value).text("imageId");
    if (!id)
        return fail(id.error());
    auto edge = optional_max_edge(value);
    if (!edge)
        return fail(edge.error());
    return ScaleRequest { std::move(*id), *edge };
}

app::CommandResult scale_for_upload_command(Json const& args, app::AppContext& app)
{
    auto request = app::CommandArgs("scale_for_upload", args).record<ScaleRequest>("input", scale_request_from_json);
    if (!request)
        return fail(request.error());
    auto upload = scale_for_upload(app.local_files, export_tools(app), request->image_id, request->max_edge);
    if (!upload)
        return fail(upload.error());
    app::keep_until_replied(std::make_shared<local_files::DecodeShare>(std::move(upload->share)));
    return std::move(upload->reply);
}

app::CommandResult record_platform_export_command(Json const& args, app::AppContext& app)
{
    app::CommandArgs reader("record_platform_export", args);
    auto image_id = reader.string("imageId");
    if (!image_id)
        return fail(image_id.error());
    auto record = reader.record<ExportRecord>("record", export_record_from_json);
    if (!record)
        return fail(record.error());
    if (auto checked = check_platform_record(*record); !checked)
        return fail(checked.error());
    auto file = export_state_path();
    if (!file)
        return fail(file.error());
    if (auto recorded = record_platform_export(app.export_state, app.local_files, *file, *image_id, std::move(*record)); !recorded)
        return fail(recorded.error());
    return app::command_ok();
}

} // namespace

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    return {
        { "read_blob_data", ExecutionClass::Blocking, read_blob_data_command, metadata::messages::preview_task_failed },
        { "check_path_online", ExecutionClass::Blocking, check_path_online_command, "Path check task failed: " },
        { "pick_export_destination", ExecutionClass::Blocking, pick_export_destination_command, "Destination picker task failed: " },
        { "get_export_state", ExecutionClass::Blocking, get_export_state_command, "Export state task failed: " },
        { "get_annotation_state", ExecutionClass::Blocking, get_annotation_state_command, "Annotation state task failed: " },
        { "set_annotation_confirmed", ExecutionClass::Blocking, set_annotation_confirmed_command, "Annotation state task failed: " },
        { "export_images", ExecutionClass::Blocking, export_images_command, "Export task failed: " },
        { "scale_for_upload", ExecutionClass::Blocking, scale_for_upload_command, "Scale task failed: " },
        { "record_platform_export", ExecutionClass::Blocking, record_platform_export_command, "Export record task failed: " },
    };
}

} // namespace velmora::exports
