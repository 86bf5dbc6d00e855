/*
 * Defines the three metadata commands: reading one photo's metadata, reading many at once, and
 * writing metadata. Each handler parses its arguments, maps image ids to file paths through
 * app.local_files, locates ExifTool afresh and passes the work on. An error at any step is
 * returned unchanged as the command's result. command_specs registers the handlers as blocking
 * commands, each with its own failure message.
 */
#include "metadata/commands.hpp"

#include "app/app_context.hpp"
#include "app/args.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/exiftool_location.hpp"
#include "metadata/messages.hpp"
#include "metadata/photo_files.hpp"
#include "metadata/read_metadata.hpp"
#include "metadata/write_metadata.hpp"

namespace velmora::metadata {
namespace {

app::CommandResult read_exif_command(Json const& args, app::AppContext& app)
{
    auto image_id = app::CommandArgs("read_exif", args).string("imageId");
    if (!image_id)
        return std::unexpected(image_id.error());
    auto path = local_files::path_for_id(app.local_files, *image_id);
    if (!path)
        return std::unexpected(path.error());
    auto exiftool = locate_exiftool();
    if (!exiftool)
        return std::unexpected(exiftool.error());
    // The double dereference unwraps the Result and then the unique_ptr, handing over the ExifTool
    // itself.
    return read_photo_metadata(**exiftool, *path);
}

app::CommandResult read_exif_batch_command(Json const& args, app::AppContext& app)
{
    auto image_ids = app::CommandArgs("read_exif_batch", args).string_list("imageIds");
    if (!image_ids)
        return std::unexpected(image_ids.error());
    std::vector<BatchItem> items;
    // Ids that no longer map to a path are skipped rather than failing the whole batch; a failed
    // sidecar lookup just gives that item an empty sidecar list.
    for (auto const& id : *image_ids) {
        auto primary = local_files::path_for_id(app.local_files, id);
        if (!primary)
            continue;
        auto sidecars = local_files::sidecar_paths_for_id(app.local_files, id);
        items.push_back({ id, std::move(*primary), sidecars ? std::move(*sidecars) : std::vector<std::filesystem::path> {} });
    }
    // When no id resolved, including an empty list, an empty object is returned before ExifTool is
    // looked for, so a missing ExifTool goes unreported then.
    if (items.empty())
        return OrderedJson::object();
    auto exiftool = locate_exiftool();
    if (!exiftool)
        return std::unexpected(exiftool.error());
    // A photo that is no longer a regular file is left out, as one ExifTool cannot read is.
    return read_photos_metadata(**exiftool, items);
}

app::CommandResult write_exif_command(Json const& args, app::AppContext& app)
{
    auto input = app::CommandArgs("write_exif", args).record<WriteMetadataInput>("input", parse_write_metadata_input);
    if (!input)
        return std::unexpected(input.error());
    auto targets = local_files::write_paths_for_id(app.local_files, input->image_id);
    if (!targets)
        return std::unexpected(targets.error());
    auto exiftool = locate_exiftool();
    if (!exiftool)
        return std::unexpected(exiftool.error());
    auto written = write_metadata(**exiftool, *input, *targets);
    if (!written)
        return std::unexpected(written.error());
    // Each field cut short by the write becomes an object with its field name, tag and byte limit;
    // the array stays empty when nothing was cut.
    OrderedJson truncated = OrderedJson::array();
    for (auto const& cut : written->truncated)
        truncated.push_back(OrderedJson { { "field", cut.field }, { "tag", cut.tag }, { "maxBytes", cut.max_bytes } });
    // "ok" is always true here, because every failure has already returned its error above.
    return OrderedJson { { "ok", true }, { "writtenFields", std::move(written->written_fields) }, { "backupCreated", written->backup_created },
        { "truncated", std::move(truncated) } };
}

} // namespace

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    // Each spec pairs a command name and execution class with its handler and the message used
    // when its task fails.
    return {
        { "read_exif", ExecutionClass::Blocking, read_exif_command, messages::read_task_failed },
        { "read_exif_batch", ExecutionClass::Blocking, read_exif_batch_command, messages::batch_task_failed },
        { "write_exif", ExecutionClass::Blocking, write_exif_command, messages::write_task_failed },
    };
}

} // namespace velmora::metadata
