// A process of its own whose peak memory is one export's, one set of previews' or one set of
// uploads', for the test that holds it against the decode budget: every photo is decoded side by
// side as far as the budget lets it, the way an export's workers, a folder's grid or the page's
// uploads ask for them.
//
//   decode_memory_probe <budget bytes> export|previews|uploads <max edge|max> <folder> <photo>...
//
// "export" exports the photos into <folder>/out with as many workers as the machine has cores,
// every one rendering at once; "previews" makes the preview of each photo on a thread of its own,
// all at once; "uploads" scales each photo for upload on a thread of its own, all at once, and
// makes the page's answer of each reply, as the page bridge does, before it lets the upload go.
// Prints "base <kB>" (the resident memory once libvips has started), "peak <kB>" (the most the
// process held, from /proc/self/status) and one line per photo: "done" (for an upload, and its
// size in bytes), or "failed" and the reason.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "export/export_images.hpp"
#include "export/render_image.hpp"
#include "export/scale_for_upload.hpp"
#include "export/smaller_preview.hpp"
#include "local_files/image_ids.hpp"
#include "local_files/local_file_store.hpp"

namespace {

using namespace velmora;

std::uint64_t status_kb(std::string const& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":"))
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

std::vector<std::string> export_all(local_files::DecodeBudget& budget, std::optional<std::uint32_t> max_edge,
    std::filesystem::path const& folder, std::vector<std::filesystem::path> const& photos)
{
    local_files::LocalFileStore library;
    exports::ExportStateStore state;
    exports::ExportImagesInput input { {}, max_edge, (folder / "out").string(), "natural", true };
    for (auto const& photo : photos) {
        auto id = local_files::register_primary_path(library, std::filesystem::canonical(photo));
        if (!id)
            return { "failed " + id.error() };
        input.image_ids.push_back(*id);
    }
    exports::ExportTools tools;
    tools.dng_preview = [](std::filesystem::path const&) -> Result<std::string> { return fail("DNG has no embedded preview"); };
    tools.copy_metadata = [](std::filesystem::path const&, std::filesystem::path const&) -> Status { return {}; };
    tools.report_progress = [](OrderedJson const&) {};
    tools.decode_budget = &budget;
    auto exported = exports::export_images(state, library, folder / "export-state.json", tools, input);
    if (!exported)
        return { "failed " + exported.error() };
    std::vector<std::string> outcomes;
    for (auto const& entry : (*exported)["entries"])
        outcomes.push_back(entry["status"].get<std::string>() + (entry.contains("error") ? " " + entry["error"].get<std::string>() : ""));
    return outcomes;
}

std::vector<std::string> preview_all(local_files::DecodeBudget& budget, std::uint32_t edge, std::vector<std::filesystem::path> const& photos)
{
    std::vector<std::string> outcomes(photos.size());
    {
        std::vector<std::jthread> askers;
        for (std::size_t i = 0; i < photos.size(); ++i) {
            askers.emplace_back([&, i] {
                auto made = exports::smaller_preview(photos[i], edge, {}, budget);
                outcomes[i] = made ? "done" : "failed " + made.error();
            });
        }
    }
    return outcomes;
}

std::vector<std::string> upload_all(local_files::DecodeBudget& budget, std::optional<std::uint32_t> max_edge,
    std::vector<std::filesystem::path> const& photos)
{
    local_files::LocalFileStore library;
    exports::ExportTools tools;
    tools.decode_budget = &budget;
    std::vector<std::string> ids;
    for (auto const& photo : photos) {
        auto id = local_files::register_primary_path(library, std::filesystem::canonical(photo));
        if (!id)
            return { "failed " + id.error() };
        ids.push_back(*id);
    }
    std::vector<std::string> outcomes(photos.size());
    {
        std::vector<std::jthread> uploaders;
        for (std::size_t i = 0; i < photos.size(); ++i) {
            uploaders.emplace_back([&, i] {
                auto upload = exports::scale_for_upload(library, tools, ids[i], max_edge);
                if (!upload) {
                    outcomes[i] = "failed " + upload.error();
                    return;
                }
                auto const size = upload->reply["size"].get<std::uint64_t>();
                OrderedJson answer = OrderedJson::object();
                answer["id"] = i;
                answer["ok"] = true;
                answer["value"] = std::move(upload->reply);
                // The page's answer, made as the bridge makes it, goes before the upload's share.
                auto const answer_text = dump_json(answer);
                outcomes[i] = "done " + std::to_string(size);
            });
        }
    }
    return outcomes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::cerr << "usage: decode_memory_probe <budget bytes> export|previews|uploads <max edge|max> <folder> <photo>...\n";
        return 2;
    }
    local_files::DecodeBudget budget(std::strtoull(argv[1], nullptr, 10));
    std::string const mode = argv[2];
    std::optional<std::uint32_t> max_edge;
    if (std::string(argv[3]) != "max")
        max_edge = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    std::filesystem::path const folder = argv[4];
    std::vector<std::filesystem::path> photos(argv + 5, argv + argc);

    (void)exports::render_threads(); // starts libvips, whose own memory is not the decodes'
    std::cout << "base " << status_kb("VmRSS") << "\n";
    auto outcomes = mode == "previews" ? preview_all(budget, max_edge.value_or(exports::smaller_preview_edge), photos)
        : mode == "uploads"                ? upload_all(budget, max_edge, photos)
                                           : export_all(budget, max_edge, folder, photos);
    std::cout << "peak " << status_kb("VmHWM") << "\n";
    for (auto const& outcome : outcomes)
        std::cout << outcome << "\n";
    return 0;
}
