/*
 * Turns files the user picks into library items. import_selected_files keeps the supported regular
 * files, pairs them by folder and stem with no sidecars, creates one file source for the groups,
 * and registers and describes each group, all under the import lock. The two pick functions show
 * the platform dialog first, log a line to standard error, and only then hand off; chosen folders
 * are remembered rather than scanned.
 */
#include "local_files/pick_files.hpp"

#include <iostream>
#include <sys/stat.h>

#include "local_files/image_ids.hpp"
#include "local_files/messages.hpp"
#include "local_files/pair_files.hpp"

namespace velmora::local_files {
namespace {

void diagnostic(std::string const& line)
{
    // One write per line, so lines of concurrent commands do not interleave.
    std::cerr << (std::string(messages::diagnostic_prefix) + line + "\n") << std::flush;
}

bool is_regular_supported_image(std::filesystem::path const& path)
{
    struct stat info {};
    // stat follows links, so a link to a regular image passes; the name check runs first, so
    // unsupported names cost no system call.
    return is_supported_image(path) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Describes one group of chosen files and registers it under the source; nothing when its primary
// is no longer a supported regular file.
Result<std::optional<ImportItemDescriptor>> describe_selected_group(LocalFileStore& store, std::string const& source_id,
    PairedFileGroup const& group)
{
    // Rechecked because the file may have gone or changed kind since it was kept; that group is
    // skipped rather than failing the call.
    if (!is_regular_supported_image(group.primary))
        return std::optional<ImportItemDescriptor> {};
    std::error_code error;
    // Only the primary is resolved; the companions are registered as the group gives them.
    auto canonical = std::filesystem::canonical(group.primary, error);
    if (error)
        return fail(messages::read_image_path_failed + error.message());
    auto size = std::filesystem::file_size(canonical, error);
    if (error)
        return fail(messages::read_metadata_failed + error.message());

    // Registration, pairing and adding to the source run in this order; a failure at a later step
    // does not undo the earlier ones here.
    auto id = register_primary_path(store, canonical);
    if (!id)
        return fail(id.error());
    if (auto paired = register_paired(store, *id, group.companions); !paired)
        return fail(paired.error());
    if (auto added = add_item_to_source(store, source_id, *id); !added)
        return fail(added.error());
    return std::optional(ImportItemDescriptor {
        .id = std::move(*id),
        .source_id = source_id,
        .name = file_name(canonical),
        .mime_type = mime_type_of(canonical),
        .size = size,
        .paired_extensions = paired_extensions(group.companions),
    });
}

} // namespace

app::FileFilter image_file_filter()
{
    return app::FileFilter { "Images", { "jpg", "jpeg", "png", "webp", "tif", "tiff", "heic", "dng" } };
}

Result<std::vector<ImportItemDescriptor>> import_selected_files(LocalFileStore& store,
    std::vector<std::filesystem::path> const& chosen)
{
    return with_import_lock(store, [&]() -> Result<std::vector<ImportItemDescriptor>> {
        std::vector<std::filesystem::path> kept;
        for (auto const& path : chosen) {
            if (is_regular_supported_image(path))
                kept.push_back(path);
        }
        std::vector<ImportItemDescriptor> items;
        if (kept.empty())
            return items;
        // With no sidecars, only images pair: choosing IMG_1.JPG and IMG_1.DNG gives one group,
        // the DNG primary and the JPG its companion.
        auto groups = group_paired_files(kept, {});
        // The source is sized by group count, including groups later skipped.
        auto source_id = create_file_source(store, groups.size());
        if (!source_id)
            return fail(source_id.error());
        for (auto const& group : groups) {
            auto item = describe_selected_group(store, *source_id, group);
            if (!item)
                return fail(item.error());
            if (*item)
                items.push_back(std::move(**item));
        }
        return items;
    });
}

Result<std::vector<ImportItemDescriptor>> pick_import_files(LocalFileStore& store, app::Platform& platform)
{
    diagnostic("opening file picker");
    // The dialog runs before any lock is taken.
    auto chosen = platform.pick_files(image_file_filter(), app::Selection::Multiple);
    if (!chosen)
        return fail(chosen.error());
    diagnostic("file picker returned " + std::to_string(chosen->size()) + " item(s)");
    return import_selected_files(store, *chosen);
}

Result<ImportSourceScanResult> pick_import_folders(LocalFileStore& store, app::Platform& platform, bool recursive)
{
    diagnostic(std::string("opening folder picker recursive=") + (recursive ? "true" : "false"));
    auto chosen = platform.pick_folders(app::Selection::Multiple);
    if (!chosen)
        return fail(chosen.error());
    diagnostic("folder picker returned " + std::to_string(chosen->size()) + " item(s)");
    // The import lock is taken only once the dialog has returned.
    return with_import_lock(store, [&] { return remember_selected_folders(store, *chosen, recursive); });
}

} // namespace velmora::local_files
