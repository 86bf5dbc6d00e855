// Measures what the library adds on top of ExifTool itself:
//   1. `read_exif_batch`'s work (lookups, runs of 40 files, JSON parsing, sidecar merge) over a
//      generated corpus in batches of 40 ids, against `exiftool -json -n -q` run on exactly the
//      same file lists with its output thrown away;
//      and against one `exiftool -json -n -q` over all the files at once;
//   2. `write_exif` of single-file edits (caption and keywords) against one `exiftool` run per
//      edit with the same arguments;
//   3. `read_blob_data`'s DNG path (preview extraction through the program's long-lived ExifTool,
//      and Base64) against `exiftool -b -PreviewImage <file>` per file.
// Rounds alternate between the sides; each side's median round is compared. Goals: batch reads
// <= 0.5x the runs per batch and <= 1.0x the single run, writes <= 0.2x, DNG previews <= 0.5x.
// Usage: bench_metadata [images] [dngs] [rounds] [edits]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "bench_timing.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/exiftool_location.hpp"
#include "metadata/exiftool_server.hpp"
#include "metadata/previews.hpp"
#include "metadata/read_metadata.hpp"
#include "metadata/write_metadata.hpp"
#include "support/photo_fixtures.hpp"

extern char** environ;

namespace {

using namespace velmora;

// ExifTool from the command line: output to /dev/null, nothing parsed.
void run_baseline(std::filesystem::path const& exiftool, std::vector<std::string> const& arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv { const_cast<char*>(exiftool.c_str()) };
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exiftool.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start exiftool");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
}

void report(char const* what, std::vector<double> const& ours, std::vector<double> const& baseline, double goal)
{
    double ratio = bench::median(ours) / bench::median(baseline);
    std::printf("%-44s ours %8.3f s   exiftool alone %8.3f s   ratio %.3fx  %s %.2fx goal)\n", what, bench::median(ours), bench::median(baseline), ratio, ratio <= goal ? "(meets the" : "(ABOVE the", goal);
}

} // namespace

int main(int argc, char** argv)
{
    int const image_count = argc > 1 ? std::atoi(argv[1]) : 160;
    int const dng_count = argc > 2 ? std::atoi(argv[2]) : 40;
    int const rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    int const edit_count = argc > 4 ? std::atoi(argv[4]) : 200;
    try {
        auto exiftool = metadata::resolve_exiftool_path(metadata::exiftool_search_of_this_process());
        if (!exiftool)
            throw std::runtime_error(exiftool.error());
        auto corpus = std::filesystem::temp_directory_path() / ("velmora-bench-metadata-" + std::to_string(::getpid()));
        std::filesystem::create_directories(corpus);

        std::printf("building %d tagged JPEGs (every fourth with an XMP sidecar) and %d DNGs...\n", image_count, dng_count);
        // One tagged photo and one sidecar, copied: ExifTool reads every copy in full all the same.
        testing::make_jpeg(corpus / "model.jpg", 320, 240);
        testing::tag_file(corpus / "model.jpg", { "-EXIF:Make=Velmora", "-EXIF:ISO=200", "-IPTC:Headline=Frame", "-XMP-dc:Subject=港", "-XMP-dc:Subject=sea" });
        testing::make_sidecar(corpus / "model.xmp", { "-XMP-xmp:Rating=4", "-XMP-xmp:Label=Green" });
        local_files::LocalFileStore store;
        std::vector<std::string> ids;
        for (int i = 0; i < image_count; ++i) {
            auto jpeg = corpus / ("IMG_" + std::to_string(i) + ".jpg");
            std::filesystem::copy_file(corpus / "model.jpg", jpeg);
            auto id = *local_files::register_primary_path(store, jpeg);
            if (i % 4 == 0) {
                auto sidecar = corpus / ("IMG_" + std::to_string(i) + ".xmp");
                std::filesystem::copy_file(corpus / "model.xmp", sidecar);
                (void)local_files::register_paired(store, id, { sidecar });
            }
            ids.push_back(id);
        }
        std::vector<std::filesystem::path> dngs;
        testing::make_jpeg(corpus / "preview.jpg", 1600, 1067);
        auto const preview = testing::read_bytes(corpus / "preview.jpg");
        for (int i = 0; i < dng_count; ++i) {
            dngs.push_back(corpus / ("RAW_" + std::to_string(i) + ".dng"));
            testing::make_dng(dngs.back(), preview, 20'000'000);
        }

        // The runs of ExifTool alone use exactly the file lists of the batch read.
        std::vector<std::vector<metadata::BatchItem>> batches;
        std::vector<std::vector<std::string>> baseline_runs;
        for (std::size_t first = 0; first < ids.size(); first += 40) {
            std::vector<std::string> files;
            auto& batch = batches.emplace_back();
            for (std::size_t i = first; i < ids.size() && i < first + 40; ++i) {
                batch.push_back({ ids[i], {}, {} });
                files.push_back(local_files::path_for_id(store, ids[i])->native());
                auto sidecars = local_files::sidecar_paths_for_id(store, ids[i]);
                for (auto const& sidecar : *sidecars)
                    files.push_back(sidecar.native());
            }
            for (std::size_t f = 0; f < files.size(); f += 40) {
                std::vector<std::string> run { "-json", "-n", "-q" };
                run.insert(run.end(), files.begin() + f, files.begin() + std::min(files.size(), f + 40));
                baseline_runs.push_back(run);
            }
        }

        std::vector<std::string> single_run { "-json", "-n", "-q" };
        for (auto const& run : baseline_runs)
            single_run.insert(single_run.end(), run.begin() + 3, run.end());

        // Single-file edits on copies of their own, the arguments exactly as `write_exif` builds them.
        std::vector<std::vector<std::string>> edits;
        std::vector<metadata::WriteMetadataInput> edit_inputs;
        std::vector<std::filesystem::path> edit_files;
        for (int i = 0; i < edit_count; ++i) {
            edit_files.push_back(corpus / ("EDIT_" + std::to_string(i) + ".jpg"));
            std::filesystem::copy_file(corpus / "model.jpg", edit_files.back());
            metadata::WriteMetadataInput input;
            input.image_id = "edit";
            input.language = "en";
            input.caption = "Caption " + std::to_string(i);
            input.keywords = std::vector<std::string> { "sea", "港" };
            edit_inputs.push_back(input);
            auto built = metadata::build_write_args(input);
            if (!built)
                throw std::runtime_error(built.error());
            built->arguments.insert(built->arguments.end(), { "-overwrite_original", edit_files.back().native() });
            edits.push_back(built->arguments);
        }
        auto& server = metadata::shared_exiftool_server(*exiftool);

        std::size_t read_count = 0;
        auto ours_batch_round = [&] {
            for (auto const& batch : batches) {
                // As the command does: look the paths up, then read.
                std::vector<metadata::BatchItem> items;
                for (auto const& item : batch)
                    items.push_back({ item.id, *local_files::path_for_id(store, item.id), *local_files::sidecar_paths_for_id(store, item.id) });
                read_count += metadata::read_batch_metadata(server, items).size();
            }
        };
        auto baseline_batch_round = [&] {
            for (auto const& run : baseline_runs)
                run_baseline(*exiftool, run);
        };
        auto single_run_round = [&] { run_baseline(*exiftool, single_run); };
        auto ours_write_round = [&] {
            for (int i = 0; i < edit_count; ++i) {
                auto written = metadata::write_metadata(server, edit_inputs[static_cast<std::size_t>(i)], { edit_files[static_cast<std::size_t>(i)] });
                if (!written)
                    throw std::runtime_error(written.error());
            }
        };
        auto baseline_write_round = [&] {
            for (auto const& edit : edits)
                run_baseline(*exiftool, edit);
        };
        auto ours_dng_round = [&] {
            for (auto const& dng : dngs) {
                // As the command does: ExifTool located afresh, run by its long-lived server.
                auto blob = metadata::read_image_blob(dng, metadata::locate_exiftool);
                if (!blob)
                    throw std::runtime_error(blob.error());
            }
        };
        auto baseline_dng_round = [&] {
            for (auto const& dng : dngs)
                run_baseline(*exiftool, { "-b", "-PreviewImage", dng.native() });
        };

        // The long-lived process is started on first use; a running program has it already.
        (void)server.run({ "-ver" });
        std::vector<double> ours_batch, base_batch, ours_dng, base_dng, base_single, ours_write, base_write;
        for (int round = 0; round < rounds; ++round) {
            // Alternate which side goes first, so neither always meets the warmer caches.
            if (round % 2 == 0) {
                ours_batch.push_back(bench::timed(ours_batch_round));
                base_batch.push_back(bench::timed(baseline_batch_round));
                base_single.push_back(bench::timed(single_run_round));
                ours_write.push_back(bench::timed(ours_write_round));
                base_write.push_back(bench::timed(baseline_write_round));
                ours_dng.push_back(bench::timed(ours_dng_round));
                base_dng.push_back(bench::timed(baseline_dng_round));
            } else {
                base_single.push_back(bench::timed(single_run_round));
                base_batch.push_back(bench::timed(baseline_batch_round));
                ours_batch.push_back(bench::timed(ours_batch_round));
                base_write.push_back(bench::timed(baseline_write_round));
                ours_write.push_back(bench::timed(ours_write_round));
                base_dng.push_back(bench::timed(baseline_dng_round));
                ours_dng.push_back(bench::timed(ours_dng_round));
            }
        }
        if (read_count != ids.size() * static_cast<std::size_t>(rounds))
            throw std::runtime_error("the batch read missed images");

        std::printf("median of %d rounds (ExifTool %s)\n", rounds, exiftool->c_str());
        report(("read_exif_batch, " + std::to_string(image_count) + " ids by 40, vs runs by 40").c_str(), ours_batch, base_batch, 0.5);
        report(("read_exif_batch, " + std::to_string(image_count) + " ids by 40, vs one run").c_str(), ours_batch, base_single, 1.0);
        report(("write_exif, " + std::to_string(edit_count) + " single-file edits").c_str(), ours_write, base_write, 0.2);
        report(("DNG previews, " + std::to_string(dng_count) + " files").c_str(), ours_dng, base_dng, 0.5);
        std::filesystem::remove_all(corpus);
        return 0;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "bench_metadata: %s\n", error.what());
        return 1;
    }
}
