#pragma once
// Writing a selection of local images into a folder: choosing each item's pixel source, rendering,
// writing without following links, copying the source's metadata into re-encoded files,
// reporting progress, and recording each export in the export state. Blocking pool.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "export/export_state.hpp"
#include "export/render_image.hpp"
#include "local_files/local_file_store.hpp"

namespace velmora::exports {

// What exporting needs from outside this concern; the command wires the real ExifTool, tests use
// fakes.
struct ExportTools {
    // The embedded preview of a DNG ("DNG has no embedded preview" when it has none).
    std::function<Result<std::string>(std::filesystem::path const& dng)> dng_preview;
    // Copies every tag of `source` into `written` (ExifTool -TagsFromFile), `written` being the
    // file under its temporary name. A failure fails the image and its file is removed.
    std::function<Status(std::filesystem::path const& source, std::filesystem::path const& written)> copy_metadata;
    // How many metadata copies may run at once (the long-lived ExifTool's pool). Above one, the
    // copies run beside the writing of the next images and `copy_metadata` is called from other
    // threads; at one, each copy runs straight after its image is written.
    std::size_t copies_at_once = 1;
    // "export-progress" payloads, in order; each keeps the key order the page expects.
    std::function<void(OrderedJson const& progress)> report_progress;
    std::function<std::uint64_t()> now_ms = now_millis;
    // Renders one image; the command's is render_image.
    std::function<Result<RenderedImage>(ExportSource const&, std::optional<std::uint32_t> max_edge, RenderOptions const&)> render =
        [](ExportSource const& source, std::optional<std::uint32_t> max_edge, RenderOptions const& options) {
            return render_image(source, max_edge, options);
        };
    // What every decode takes its memory from: the one budget of the process, unless a test gives
    // its own.
    local_files::DecodeBudget* decode_budget = &local_files::process_decode_budget();
    // How many cores were idle since the last call (the command measures the machine's); nothing
    // when it cannot tell. Unset: every worker renders at once.
    std::function<std::optional<double>()> idle_cores {};
    // Set when the application quits: a run stops before its next image and saves its records, and
    // an image waiting for its share of the decode budget stops waiting.
    std::stop_token stop {};
};

struct ExportImagesInput {
    std::vector<std::string> image_ids;
    std::optional<std::uint32_t> max_edge;
    std::string destination_dir;
    std::string filter_slug;
    bool overwrite = false;
};

// Reads an optional `maxEdge` (absent or null: no limit) from a record.
[[nodiscard]] Result<std::optional<std::uint32_t>> optional_max_edge(Json const& record);

// Reads the `input` record of export_images; fails with the reason.
[[nodiscard]] Result<ExportImagesInput> export_images_input_from_json(Json const& value);

// The item's pixel source: a DNG's first JPEG companion, else its embedded preview; any other
// primary itself.
[[nodiscard]] Result<ExportSource> export_source(local_files::LocalFileStore& library, ExportTools const& tools, std::string const& image_id);

// The primary's file name without its last extension, or "image".
[[nodiscard]] std::string output_stem(std::filesystem::path const& primary);

// How often a long run saves its records, so quitting mid-run loses at most a few.
struct Checkpoints {
    std::size_t every_images = 25;
    std::chrono::steady_clock::duration every_time = std::chrono::seconds(10);
};

// How many images an export renders at once at most: one per core this process may run on.
[[nodiscard]] std::size_t export_workers();

// Runs a whole export under the export state's writer lock and returns the entries (one per
// requested id). Images are rendered ahead on a pool of workers (another image only while a core
// is idle), then written one after another in request order, their metadata copied into the
// written file before it takes its name (see `copies_at_once`), and reported and recorded in
// request order: an image is "done" only with its metadata in. A photo whose earlier export to
// the destination is still there is "skipped" before it is rendered, unless overwriting; a photo
// whose name another file has takes the next free one (output_names.hpp), and its entry and
// "done" event carry a `note` that says so. Lock and load fail the command; one image's failure
// never does. A final save that fails does not either, since the files are written: the reply
// names it once as `historyError` beside the entries, and the run's records stay with the store
// for the app's lifetime (UnsavedExports), so exporting the photos again skips their files. Once
// `tools.stop` is set, the images not yet started, and one still waiting for its share of the
// decode budget, are "failed" with "The app is quitting". Gives the decode memory back at the end.
[[nodiscard]] Result<OrderedJson> export_images(ExportStateStore& store, local_files::LocalFileStore& library,
    std::filesystem::path const& state_file, ExportTools const& tools, ExportImagesInput const& input,
    Checkpoints checkpoints = {});

// Remembers a picked destination as the state's last destination root.
[[nodiscard]] Status remember_destination(ExportStateStore& store, std::filesystem::path const& state_file, std::string const& folder);

} // namespace velmora::exports
