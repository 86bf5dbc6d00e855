// Measures what the export path adds on top of the tools a shell script would use:
//   0. a whole export run (renders on every core, metadata copied) of N 24-megapixel JPEGs to a
//      2048-pixel edge, against `vips thumbnail` + `exiftool -TagsFromFile` per file one after
//      another (goal <= 0.35x on 8 cores) and the same pair run by `xargs -P $(nproc)` (goal
//      <= 1.0x), with the peak resident memory of each side;
//   1. export of a 24-megapixel JPEG to a 2048-pixel edge with its metadata copied, against
//      `vips thumbnail` then `exiftool -TagsFromFile` per file (goal <= 1.2x);
//   2. rendering alone against `vips thumbnail` (goal <= 1.1x), and the CPU time of one render on
//      each side;
//   3. the source key against `sha256sum` (goal <= 1.1x).
// Rounds alternate which side runs first; each side's median round is compared.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "bench_timing.hpp"
#include "export/copy_metadata.hpp"
#include "export/export_images.hpp"
#include "export/render_image.hpp"
#include "export/scale_for_upload.hpp"
#include "export/write_export_file.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/exiftool_location.hpp"
#include "metadata/exiftool_server.hpp"
#include "support/photo_fixtures.hpp"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

long peak_kib(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return usage.ru_maxrss;
}

// User and system CPU time so far of this process (RUSAGE_SELF) or of its ended children.
double cpu_seconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    auto seconds = [](timeval const& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The pair a shell script would run per file, as one `sh -c` line for xargs.
std::string pair_script(fs::path const& exiftool)
{
    return "vips thumbnail \"$1\" \"$2/$(basename \"$1\")[Q=90]\" 2048 --no-rotate && \"" + exiftool.string()
        + "\" -TagsFromFile \"$1\" -all:all -IPTC:CodedCharacterSet=UTF8 -overwrite_original -q \"$2/$(basename \"$1\")\"";
}

void compare_runs(std::vector<fs::path> const& photos, fs::path const& corpus, fs::path const& exiftool_path)
{
    local_files::LocalFileStore library;
    exports::ExportStateStore store;
    std::vector<std::string> ids;
    for (auto const& photo : photos)
        ids.push_back(*local_files::register_primary_path(library, fs::canonical(photo)));
    exports::ExportTools tools;
    tools.dng_preview = [](fs::path const&) -> Result<std::string> { return fail("no DNG here"); };
    // As the command does: the copies go to the long-lived ExifTool, as many at once as it has processes.
    auto& server = metadata::shared_exiftool_server(exiftool_path);
    tools.copy_metadata = [&](fs::path const& source, fs::path const& written) { return exports::copy_metadata_tags(server, source, written); };
    tools.copies_at_once = server.parallel_runs();
    tools.report_progress = [](OrderedJson const&) {};
    auto ours_out = corpus / "run-ours";
    auto state_file = corpus / "export-state.json";
    auto ours = [&] {
        fs::remove_all(ours_out);
        auto result = exports::export_images(store, library, state_file, tools, { ids, 2048, ours_out.string(), "f", true });
        if (!result || (*result)["entries"].back()["status"] != "done")
            throw std::runtime_error("export run failed");
    };
    auto list = corpus / "list.txt";
    {
        std::string text;
        for (auto const& photo : photos)
            text += photo.string() + "\n";
        if (FILE* file = std::fopen(list.c_str(), "w")) {
            std::fputs(text.c_str(), file);
            std::fclose(file);
        }
    }
    auto pair_out = corpus / "run-pair";
    fs::create_directories(pair_out);
    auto one_after_another = [&] {
        for (auto const& photo : photos)
            testing::run_tool("sh", { "-c", pair_script(exiftool_path), "sh", photo.string(), pair_out.string() });
    };
    auto in_parallel = [&] {
        testing::run_tool("sh", { "-c", "xargs -P \"$(nproc)\" -I{} sh -c '" + pair_script(exiftool_path) + "' sh {} \"$1\" < \"$2\"", "sh",
            pair_out.string(), list.string() });
    };
    std::printf("export run of %zu images on %u cores (load %s)\n", photos.size(), std::thread::hardware_concurrency(),
        testing::run_tool("cat", { "/proc/loadavg" }).substr(0, 14).c_str());
    bench::compare("run vs vips+exiftool one after another", 3, 0.35, ours, one_after_another);
    bench::compare("run vs the pair by xargs -P nproc", 3, 1.0, ours, in_parallel);
    // A child's peak counts its parent's pages at fork time, so only this process's own is shown.
    std::printf("peak resident memory of this process (runs and corpus): %ld MiB\n", peak_kib(RUSAGE_SELF) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    int const image_count = argc > 1 ? std::atoi(argv[1]) : 4;
    int const rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    try {
        auto exiftool_path = testing::real_exiftool();
        auto corpus = fs::temp_directory_path() / ("velmora-bench-export-" + std::to_string(::getpid()));
        auto ours_out = corpus / "ours";
        auto baseline_out = corpus / "baseline";
        fs::create_directories(ours_out);
        fs::create_directories(baseline_out);
        std::printf("building %d tagged 6000x4000 JPEGs...\n", image_count);
        std::vector<fs::path> photos;
        for (int i = 0; i < image_count; ++i) {
            auto photo = corpus / ("IMG_" + std::to_string(i) + ".jpg");
            testing::run_tool("vips", { "gaussnoise", photo.string() + "[Q=92]", "6000", "4000" });
            testing::tag_file(photo, { "-Artist=Bench", "-XMP-dc:Description=A photograph", "-IPTC:Keywords=bench" });
            photos.push_back(photo);
        }
        compare_runs(photos, corpus, exiftool_path);
        metadata::ExifToolProcess exiftool(exiftool_path);
        if (argc > 3 && std::string(argv[3]) == "run-only") {
            fs::remove_all(corpus);
            return 0;
        }

        bench::compare("export to 2048 px with metadata copy", rounds, 1.2,
            [&] {
                for (auto const& photo : photos) {
                    auto rendered = exports::render_image({ photo, photo.stem(), photo }, 2048);
                    auto target = ours_out / (photo.stem().string() + ".jpg");
                    if (!rendered || !exports::write_export_file(target, rendered->bytes, exports::Overwrite::Yes)
                        || !exports::copy_metadata_tags(exiftool, photo, target))
                        throw std::runtime_error("export failed");
                }
            },
            [&] {
                for (auto const& photo : photos) {
                    auto target = baseline_out / (photo.stem().string() + ".jpg");
                    testing::run_tool("vips", { "thumbnail", photo.string(), target.string() + "[Q=90]", "2048", "--no-rotate" });
                    testing::run_tool(exiftool_path,
                        { "-TagsFromFile", photo.string(), "-all:all", "-overwrite_original", "-q", target.string() });
                }
            });

        // This side's renders are this process's CPU time, the baseline's `vips` runs its ended children's.
        double const own_cpu_before = cpu_seconds(RUSAGE_SELF);
        double const children_cpu_before = cpu_seconds(RUSAGE_CHILDREN);
        bench::compare("render to 2048 px", rounds, 1.1,
            [&] {
                for (auto const& photo : photos) {
                    if (!exports::render_image({ photo, photo.stem(), photo }, 2048))
                        throw std::runtime_error("render failed");
                }
            },
            [&] {
                for (auto const& photo : photos)
                    testing::run_tool("vips", { "thumbnail", photo.string(), (baseline_out / "t.jpg").string() + "[Q=90]", "2048", "--no-rotate" });
            });
        double const renders = static_cast<double>(rounds) * static_cast<double>(photos.size());
        std::printf("%-44s ours %7.3f s   baseline %7.3f s\n", "  CPU time of one render", (cpu_seconds(RUSAGE_SELF) - own_cpu_before) / renders,
            (cpu_seconds(RUSAGE_CHILDREN) - children_cpu_before) / renders);

        bench::compare("source key (SHA-256)", rounds, 1.1,
            [&] {
                for (auto const& photo : photos) {
                    if (!exports::source_key(photo))
                        throw std::runtime_error("hash failed");
                }
            },
            [&] {
                for (auto const& photo : photos)
                    testing::run_tool("sha256sum", { photo.string() });
            });
        fs::remove_all(corpus);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "bench_export: %s\n", error.what());
        return 1;
    }
    return 0;
}
