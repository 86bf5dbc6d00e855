// Measures what the export path adds on top of the tools a shell script would use:
//   1. export of a 24-megapixel JPEG to a 2048-pixel edge with its metadata copied, against
//      `vips thumbnail` then `exiftool -TagsFromFile` per file (goal <= 1.2x);
//   2. rendering alone against `vips thumbnail` (goal <= 1.1x);
//   3. the source key against `sha256sum` (goal <= 1.1x).
// Rounds alternate which side runs first; each side's median round is compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/copy_metadata.hpp"
#include "export/render_image.hpp"
#include "export/scale_for_upload.hpp"
#include "export/write_export_file.hpp"
#include "metadata/exiftool_location.hpp"
#include "support/photo_fixtures.hpp"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double timed(std::function<void()> const& work)
{
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void compare(char const* what, int rounds, double goal, std::function<void()> const& ours, std::function<void()> const& baseline)
{
    std::vector<double> our_times;
    std::vector<double> baseline_times;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            our_times.push_back(timed(ours));
            baseline_times.push_back(timed(baseline));
        } else {
            baseline_times.push_back(timed(baseline));
            our_times.push_back(timed(ours));
        }
    }
    double ratio = median(our_times) / median(baseline_times);
    std::printf("%-44s ours %7.3f s   baseline %7.3f s   ratio %.3fx  %s\n", what, median(our_times), median(baseline_times), ratio,
        ratio <= goal ? "(goal met)" : "(ABOVE the goal)");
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
        metadata::ExifToolProcess exiftool(exiftool_path);

        compare("export to 2048 px with metadata copy", rounds, 1.2,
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

        compare("render to 2048 px", rounds, 1.1,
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

        compare("source key (SHA-256)", rounds, 1.1,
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
