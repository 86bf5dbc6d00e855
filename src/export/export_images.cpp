#include "export/export_images.hpp"

#include <exception>
#include <iostream>
#include <sys/stat.h>

#include "app/args.hpp"
#include "common/text.hpp"
#include "export/dng_orientation.hpp"
#include "export/write_export_file.hpp"
#include "local_files/image_ids.hpp"

namespace velmora::exports {
namespace {

constexpr char const* export_stopped_by_quit = "The app is quitting";

struct Outcome {
    std::string status;
    std::optional<std::string> path;
    std::optional<std::string> error;
    std::optional<std::string> key; // canonical key of the primary, when exported
};

bool exists_following_links(std::filesystem::path const& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Creates the destination. A destination under the last picked root whose root has gone (an
// unplugged drive) is refused rather than recreated on the system disk.
Status create_destination(std::filesystem::path const& destination, std::optional<std::string> const& last_root)
{
    if (last_root && !last_root->empty()) {
        std::filesystem::path root(*last_root);
        auto relative = destination.lexically_relative(root);
        bool inside = !relative.empty() && *relative.begin() != "..";
        // A root that cannot even be looked at (a link loop, no permission) is not available either.
        std::error_code error;
        if (inside && !std::filesystem::is_directory(root, error))
            return fail("Could not create export folder: " + *last_root + " is not available");
    }
    std::error_code error;
    std::filesystem::create_directories(destination, error);
    if (error)
        return fail("Could not create export folder: " + error.message());
    return {};
}

Outcome export_one(local_files::LocalFileStore& library, ExportTools const& tools, ExportImagesInput const& input,
    std::optional<std::string> const& last_root, std::string const& image_id)
{
    auto failed = [](std::string text) { return Outcome { "failed", std::nullopt, std::move(text), std::nullopt }; };
    auto source = export_source(library, tools, image_id);
    if (!source)
        return failed(source.error());
    auto rendered = render_image(*source, input.max_edge);
    if (!rendered)
        return failed(rendered.error());
    std::filesystem::path destination(input.destination_dir);
    if (auto created = create_destination(destination, last_root); !created)
        return failed(created.error());
    auto target = destination / (source->stem + "." + rendered->extension);
    if (!input.overwrite && exists_following_links(target))
        return Outcome { "skipped", std::nullopt, std::nullopt, std::nullopt };
    auto written = write_export_file(target, rendered->bytes, input.overwrite ? Overwrite::Yes : Overwrite::No);
    if (!written)
        return failed(written.error());
    if (*written == WriteOutcome::AlreadyExists)
        return Outcome { "skipped", std::nullopt, std::nullopt, std::nullopt };
    if (rendered->copy_metadata) {
        auto copied = tools.copy_metadata(source->primary, target);
        if (!copied)
            std::cerr << "[desktop export] metadata copy failed for " << to_valid_utf8(target.native()) << ": " << copied.error() << "\n";
    }
    return Outcome { "done", to_valid_utf8(target.native()), std::nullopt, canonical_key(source->primary) };
}

// One image's unexpected failure (memory, a library that throws) is that image's outcome: it
// must never end the run, and with it the export state's lock, by an exception.
Outcome export_one_guarded(local_files::LocalFileStore& library, ExportTools const& tools, ExportImagesInput const& input,
    std::optional<std::string> const& last_root, std::string const& image_id)
{
    try {
        return export_one(library, tools, input, last_root, image_id);
    } catch (std::exception const& error) {
        return Outcome { "failed", std::nullopt, std::string("Export failed: ") + error.what(), std::nullopt };
    } catch (...) {
        return Outcome { "failed", std::nullopt, "Export failed: unexpected failure", std::nullopt };
    }
}

// The outcome's keys after those `json` already holds: status, then path or error when present.
OrderedJson with_outcome(OrderedJson json, Outcome const& outcome)
{
    json["status"] = outcome.status;
    if (outcome.path)
        json["path"] = *outcome.path;
    if (outcome.error)
        json["error"] = *outcome.error;
    return json;
}

} // namespace

Result<std::optional<std::uint32_t>> optional_max_edge(Json const& record)
{
    auto edge = app::RecordFields(record).optional_whole_number("maxEdge", UINT32_MAX, "u32");
    if (!edge)
        return fail(edge.error());
    if (!*edge)
        return std::optional<std::uint32_t> {};
    return std::optional(static_cast<std::uint32_t>(**edge));
}

Result<ExportImagesInput> export_images_input_from_json(Json const& value)
{
    if (!value.is_object())
        return fail(app::invalid_type_reason(value, "struct ExportImagesInput"));
    ExportImagesInput input;
    app::RecordFields fields(value);
    auto ids = fields.value("imageIds");
    if (!ids)
        return fail(ids.error());
    if (!(*ids)->is_array())
        return fail(app::invalid_type_reason(**ids, "a sequence"));
    for (auto const& id : **ids) {
        if (!id.is_string())
            return fail(app::invalid_type_reason(id, "a string"));
        input.image_ids.push_back(id.get<std::string>());
    }
    auto max_edge = optional_max_edge(value);
    if (!max_edge)
        return fail(max_edge.error());
    input.max_edge = *max_edge;
    for (auto [key, field] : { std::pair { "destinationDir", &input.destination_dir }, std::pair { "filterSlug", &input.filter_slug } }) {
        auto text = fields.text(key);
        if (!text)
            return fail(text.error());
        *field = std::move(*text);
    }
    auto overwrite = fields.boolean("overwrite");
    if (!overwrite)
        return fail(overwrite.error());
    input.overwrite = *overwrite;
    return input;
}

std::string output_stem(std::filesystem::path const& primary)
{
    auto name = primary.filename().native();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return "image";
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

Result<ExportSource> export_source(local_files::LocalFileStore& library, ExportTools const& tools, std::string const& image_id)
{
    auto primary = local_files::path_for_id(library, image_id);
    if (!primary)
        return fail(primary.error());
    ExportSource source { *primary, output_stem(*primary), *primary };
    if (local_files::extension(*primary) != "dng")
        return source;
    auto targets = local_files::write_paths_for_id(library, image_id);
    if (!targets)
        return fail(targets.error());
    for (std::size_t i = 1; i < targets->size(); ++i) {
        auto ext = local_files::extension((*targets)[i]);
        if (ext == "jpg" || ext == "jpeg") {
            source.pixels = (*targets)[i];
            return source;
        }
    }
    auto preview = tools.dng_preview(*primary);
    if (!preview)
        return fail(preview.error());
    source.pixels = PreviewBytes { std::move(*preview), dng_orientation(*primary) };
    return source;
}

Result<OrderedJson> export_images(ExportStateStore& store, local_files::LocalFileStore& library, std::filesystem::path const& state_file,
    ExportTools const& tools, ExportImagesInput const& input, Checkpoints checkpoints)
{
    auto run = with_lock_or(store.writer_lock, export_state_poisoned, [&](auto&) -> Result<OrderedJson> {
        auto state = load_export_state(state_file);
        if (!state)
            return fail(state.error());
        Json resolution = input.max_edge ? Json(*input.max_edge) : Json("max");
        auto total = input.image_ids.size();
        OrderedJson entries = OrderedJson::array();
        std::size_t unsaved = 0;
        auto last_save = std::chrono::steady_clock::now();
        for (std::size_t index = 0; index < total; ++index) {
            auto const& id = input.image_ids[index];
            if (tools.stop.stop_requested()) {
                entries.push_back(with_outcome(OrderedJson { { "imageId", id } },
                    Outcome { "failed", std::nullopt, std::string(export_stopped_by_quit), std::nullopt }));
                continue;
            }
            OrderedJson position { { "imageId", id }, { "index", index }, { "total", total } };
            auto started = position;
            started["status"] = "started";
            tools.report_progress(started);
            auto outcome = export_one_guarded(library, tools, input, state->last_destination_root, id);
            if (outcome.status == "done") {
                append_export_record(*state, *outcome.key,
                    ExportRecord { "local", std::nullopt, input.filter_slug, resolution, input.destination_dir, tools.now_ms() });
                ++unsaved;
            }
            tools.report_progress(with_outcome(position, outcome));
            entries.push_back(with_outcome(OrderedJson { { "imageId", id } }, outcome));

            // Save along the way, so quitting in the middle of a long run keeps what was written.
            // A failed checkpoint is simply tried again at the next one.
            auto now = std::chrono::steady_clock::now();
            if (unsaved > 0 && (unsaved >= checkpoints.every_images || now - last_save >= checkpoints.every_time)
                && save_export_state(state_file, *state)) {
                unsaved = 0;
                last_save = now;
            }
        }
        auto saved = save_export_state(state_file, *state);
        if (!saved)
            return fail(saved.error());
        return OrderedJson { { "entries", std::move(entries) } };
    });
    if (!run)
        return fail(run.error());
    return *run;
}

bool path_is_online_folder(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

Status remember_destination(ExportStateStore& store, std::filesystem::path const& state_file, std::string const& folder)
{
    auto done = with_lock_or(store.writer_lock, export_state_poisoned, [&](auto&) -> Status {
        auto state = load_export_state(state_file);
        if (!state)
            return fail(state.error());
        state->last_destination_root = folder;
        return save_export_state(state_file, *state);
    });
    if (!done)
        return fail(done.error());
    return *done;
}

} // namespace velmora::exports
