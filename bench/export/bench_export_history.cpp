// Measures saving and loading a large export history against the work no writer or reader can
// avoid, in the same run:
//   1. saving N records (default 250,000, the size of a history near its 64 MiB cap) against
//      writing the same JSON text once, the same atomic way (goal <= 8x), and how the save grows
//      from N/4 records to N (goal <= 6: 4 in step with the records, a little more as the larger
//      text no longer fits the caches; a step per record that grows with the records gives 16);
//   2. loading them back against reading that text and parsing it as JSON (goal <= 3x);
//   3. an export of 100 small photos beside that history, saving along the way as every export
//      does, against the same export beside an empty history plus one load and one save of the
//      large one, the least an export beside it must do (goal <= 1.5x).
// Every photo has one record with a destination path, as a library exported once has. Rounds
// alternate which side runs first; each side's median round is compared.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_timing.hpp"
#include "common/atomic_write.hpp"
#include "common/json.hpp"
#include "common/read_file.hpp"
#include "export/export_images.hpp"
#include "export/export_state.hpp"
#include "local_files/image_ids.hpp"
#include "support/photo_fixtures.hpp"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

// A library of `count` photos in folders of 500, each exported once into one folder.
exports::PersistedExportState history_of(std::size_t count)
{
    exports::PersistedExportState state;
    state.last_destination_root = "/home/jo/Out";
    for (std::size_t i = 0; i < count; ++i) {
        auto folder = "/home/jo/Photos/" + std::to_string(2000 + i / 20'000) + "/card-" + std::to_string(i / 500);
        auto key = folder + "/IMG_" + std::to_string(100'000 + i) + ".jpg";
        exports::append_export_record(state, key,
            { "local", std::nullopt, "natural", Json(2048), "/home/jo/Out",
                "IMG_" + std::to_string(100'000 + i) + ".jpg", 1'770'000'000'000 + i });
    }
    return state;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t const count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 250'000;
    int const rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    auto const folder = fs::temp_directory_path() / ("velmora-bench-history-" + std::to_string(::getpid()));
    try {
        fs::create_directories(folder);
        auto const ours_file = folder / "export-state.json";
        auto const baseline_file = folder / "baseline.json";
        auto const state = history_of(count);
        std::printf("a history of %zu records\n", count);
        double const first_save = bench::timed([&] {
            if (!exports::save_export_state(ours_file, state))
                throw std::runtime_error("the history could not be saved");
        });
        auto const text = read_state_file(ours_file, exports::max_export_state_file_bytes);
        if (!text || text->found != StateFileRead::Found::Text)
            throw std::runtime_error("the saved history could not be read");
        std::printf("its file: %.1f MiB, first save %.3f s\n", static_cast<double>(text->text.size()) / (1 << 20), first_save);

        bench::compare("save the history vs write its text", rounds, 8.0,
            [&] {
                if (!exports::save_export_state(ours_file, state))
                    throw std::runtime_error("the history could not be saved");
            },
            [&] {
                if (!write_file_atomically(baseline_file, text->text, {}))
                    throw std::runtime_error("the text could not be written");
            });
        {
            auto const quarter = history_of(count / 4);
            auto const quarter_file = folder / "quarter.json";
            std::vector<double> whole_times;
            std::vector<double> quarter_times;
            for (int round = 0; round < rounds; ++round) {
                whole_times.push_back(bench::timed([&] { (void)exports::save_export_state(ours_file, state); }));
                quarter_times.push_back(bench::timed([&] { (void)exports::save_export_state(quarter_file, quarter); }));
            }
            double const growth = bench::median(whole_times) / bench::median(quarter_times);
            std::printf("%-44s %zu: %7.3f s   %zu: %7.3f s   growth %.1f  %s\n", "save the history, a quarter of it and all", count / 4,
                bench::median(quarter_times), count, bench::median(whole_times), growth, growth <= 6 ? "(goal met)" : "(ABOVE the goal)");
        }
        bench::compare("load the history vs read and parse its text", rounds, 3.0,
            [&] {
                auto loaded = exports::load_export_state(ours_file);
                if (!loaded || loaded->records.size() != count)
                    throw std::runtime_error("the history could not be loaded");
            },
            [&] {
                auto read = read_state_file(baseline_file, exports::max_export_state_file_bytes);
                if (!read || !parse_json(read->text))
                    throw std::runtime_error("the text could not be parsed");
            });

        // The export: tiny photos, so what the history costs is not lost in rendering.
        local_files::LocalFileStore library;
        std::vector<std::string> ids;
        testing::make_jpeg(folder / "model.jpg", 64, 48);
        for (int i = 0; i < 100; ++i) {
            auto photo = folder / "photos" / ("P" + std::to_string(i) + ".jpg");
            fs::create_directories(photo.parent_path());
            fs::copy_file(folder / "model.jpg", photo, fs::copy_options::overwrite_existing);
            ids.push_back(*local_files::register_primary_path(library, fs::canonical(photo)));
        }
        exports::ExportTools tools;
        tools.dng_preview = [](fs::path const&) -> Result<std::string> { return fail("no DNG here"); };
        tools.copy_metadata = [](fs::path const&, fs::path const&) -> Status { return {}; };
        tools.report_progress = [](OrderedJson const&) {};
        auto const empty_file = folder / "empty-state.json";
        auto export_beside = [&](fs::path const& state_file) {
            exports::ExportStateStore store;
            auto result = exports::export_images(store, library, state_file, tools, { ids, 32, (folder / "out").string(), "f", true });
            if (!result || (*result)["entries"].back()["status"] != "done")
                throw std::runtime_error("the export failed");
        };
        bench::compare("export beside the history vs beside none", rounds, 1.5, [&] { export_beside(ours_file); },
            [&] {
                export_beside(empty_file);
                auto loaded = exports::load_export_state(ours_file);
                if (!loaded || !exports::save_export_state(baseline_file, *loaded))
                    throw std::runtime_error("the history could not be loaded and saved");
            },
            [&] {
                if (!exports::save_export_state(ours_file, state))
                    throw std::runtime_error("the history could not be saved");
                fs::remove(empty_file);
            });
        fs::remove_all(folder);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "bench_export_history: %s\n", error.what());
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return 1;
    }
    return 0;
}
