// What decodes hold together: photos each within what one decode may hold take turns within the
// decode budget the process shares instead of all being decoded at once, and a photo whose
// decode needs most of that budget still exports, alone; uploads count what their replies hold
// in the same budget.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "export/export_images.hpp"
#include "export/render_image.hpp"
#include "export/smaller_preview.hpp"
#include "images.hpp"
#include "local_files/decode_budget.hpp"
#include "local_files/image_ids.hpp"
#include "local_files/image_size.hpp"
#include "support/fake_app.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::exports {
namespace {

using ::velmora::testing::read_text;
using ::velmora::testing::run_tool;
using ::velmora::testing::TempDir;
using ::velmora::testing::write_text;

// A black progressive JPEG in full colour: a few hundred kilobytes whose decode keeps 6 bytes of
// coefficients a pixel, whatever it is shrunk to.
void write_progressive(std::filesystem::path const& path, int width, int height)
{
    run_tool("vips",
        { "black", path.string() + "[interlace,subsample-mode=off]", std::to_string(width), std::to_string(height), "--bands", "3" });
}

struct ProbeRun {
    std::uint64_t base_bytes = 0;
    std::uint64_t peak_bytes = 0;
    std::vector<std::string> outcomes;
};

ProbeRun run_probe(std::uint64_t budget, char const* mode, char const* max_edge, std::filesystem::path const& folder,
    std::vector<std::filesystem::path> const& photos)
{
    std::vector<std::string> arguments { std::to_string(budget), mode, max_edge, folder.string() };
    for (auto const& photo : photos)
        arguments.push_back(photo.string());
    std::istringstream printed(run_tool(VELMORA_DECODE_MEMORY_PROBE, arguments));
    ProbeRun run;
    std::string line;
    while (std::getline(printed, line)) {
        if (line.starts_with("base "))
            run.base_bytes = std::strtoull(line.c_str() + 5, nullptr, 10) * 1024;
        else if (line.starts_with("peak "))
            run.peak_bytes = std::strtoull(line.c_str() + 5, nullptr, 10) * 1024;
        else
            run.outcomes.push_back(line);
    }
    return run;
}

// Six photos of 5,000² pixels, each keeping 150 MB of coefficients: an export's workers (one a
// core) and previews asked all at once used to decode them side by side, 6 × 150 MB, as six
// 13,376² photos took the app to 6 GB. Within a budget that holds one of them at a time they take
// turns: the process's peak stays within the budget, and every photo is still made. Each run is a
// process of its own, so its peak memory is that run's alone.
TEST(DecodeMemory, PhotosDecodedTogetherStayWithinTheBudget)
{
    TempDir dir;
    std::vector<std::filesystem::path> photos;
    for (int i = 0; i < 6; ++i) {
        photos.push_back(dir / ("IMG_" + std::to_string(i) + ".jpg"));
        write_progressive(photos.back(), 5000, 5000);
    }
    constexpr std::uint64_t budget = 256 * 1024 * 1024;
    struct Case {
        char const* what;
        char const* mode;
        char const* max_edge;
    };
    Case const cases[] = {
        { "an export, resized", "export", "512" },
        { "an export at full size, each JPEG's data checked", "export", "max" },
        { "previews asked all at once", "previews", "512" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const run = run_probe(budget, c.mode, c.max_edge, dir.path(), photos);
        EXPECT_EQ(run.outcomes, std::vector<std::string>(photos.size(), "done"));
        ASSERT_GT(run.base_bytes, 0u);
        EXPECT_LE(run.peak_bytes - run.base_bytes, budget) << "held " << (run.peak_bytes - run.base_bytes) / (1024 * 1024) << " MiB";
    }
}

// A progressive panorama in full colour of 180 megapixels keeps 1.08 GB of coefficients, more than
// one decode's pixels may take: it exports, resized and at full size, alone within the budget.
TEST(DecodeMemory, AProgressivePanoramaInFullColourExportsAlone)
{
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    TempDir dir;
    auto const panorama = dir / "panorama.jpg";
    write_progressive(panorama, 32768, 5500);
    ::velmora::testing::FakeApp app;
    auto const id = *local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(panorama));
    for (std::optional<std::uint32_t> max_edge : { std::optional<std::uint32_t> { 2048 }, std::optional<std::uint32_t> {} }) {
        SCOPED_TRACE(max_edge ? "resized" : "at full size");
        auto const out = dir / (max_edge ? "resized" : "full");
        Json input { { "imageIds", { id } }, { "maxEdge", max_edge ? Json(*max_edge) : Json(nullptr) }, { "destinationDir", out.string() },
            { "filterSlug", "natural" }, { "overwrite", true } };
        auto exported = app.call("export_images", { { "input", input } });
        ASSERT_TRUE(exported) << exported.error();
        auto const& entry = (*exported)["entries"][0];
        ASSERT_EQ(entry["status"], "done") << entry.dump();
        if (max_edge) {
            auto const written = test_images::decode(read_text(out / "panorama.jpg"));
            EXPECT_EQ(written.width, 2048);
            EXPECT_EQ(written.height, 344);
        } else {
            EXPECT_EQ(read_text(out / "panorama.jpg"), read_text(panorama)) << "passed through whole";
        }
    }
}

// A TIFF whose one strip is a JPEG is decoded a strip at a time: libtiff decodes the strip whole
// into libvips' buffer, which copies it into the region it hands on, beside the pixels we keep
// and, for a progressive strip, every coefficient. A 16,384² progressive strip in YCbCr 4:2:0
// held 2.4 GB (805 MB of coefficients, the strip and our pixels, 805 MB each) while its preview
// was made, 0.7 GB past its estimate, which now counts the strip too: more than all decodes
// share, so it is refused before anything is decoded. A smaller such TIFF, in one baseline
// strip, holds no more than its estimate when its preview is made for real.
TEST(DecodeMemory, ATiffsJpegStripIsCountedWithEverythingItsDecodeHolds)
{
    TempDir dir;
    auto const estimate_of = [](std::filesystem::path const& tiff) {
        auto const bytes = read_text(tiff);
        auto const header = local_files::read_image_header(local_files::reader_of(bytes));
        EXPECT_TRUE(header);
        auto const output = resized_size(header->size, smaller_preview_edge);
        return std::pair { *header,
            decode_memory({ .decoded = header->size,
                .bands = header->bands,
                .bytes_per_sample = header->bytes_per_sample,
                .coefficient_bytes = header->coefficient_bytes,
                .segment_bytes = header->segment_bytes,
                .output = output.value_or(header->size) }) };
    };

    run_tool("vips", { "black", (dir / "strip.jpg").string() + "[interlace,Q=75]", "64", "48", "--bands", "3" });
    auto const strip = ::velmora::testing::with_claimed_size(read_text(dir / "strip.jpg"), 16384, 16384);
    ASSERT_NE(strip.find(std::string("\x03\x01\x22", 3)), std::string::npos) << "its luma sampled 2 × 2";
    auto const bomb = dir / "bomb.tif";
    write_text(bomb, ::velmora::testing::jpeg_compressed_tiff({ .width = 16384, .height = 16384, .segments = { strip } }));
    auto const [header, estimate] = estimate_of(bomb);
    std::uint64_t const pixels = std::uint64_t { 16384 } * 16384 * 3;
    EXPECT_EQ(header.coefficient_bytes, pixels);
    EXPECT_GE(estimate, header.coefficient_bytes + 3 * pixels);
    EXPECT_GT(estimate, local_files::decode_budget_bytes);
    auto const refused = smaller_preview(bomb);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Too large to preview: 16384 × 16384");

    run_tool("vips", { "black", (dir / "baseline.jpg").string() + "[Q=75]", "6000", "6000", "--bands", "3" });
    auto const tiff = dir / "one-strip.tif";
    write_text(tiff, ::velmora::testing::jpeg_compressed_tiff({ .width = 6000, .height = 6000, .segments = { read_text(dir / "baseline.jpg") } }));
    auto const budget = estimate_of(tiff).second;
    auto const run = run_probe(budget, "previews", std::to_string(smaller_preview_edge).c_str(), dir.path(), { tiff });
    EXPECT_EQ(run.outcomes, std::vector<std::string> { "done" });
    ASSERT_GT(run.base_bytes, 0u);
    EXPECT_LE(run.peak_bytes - run.base_bytes, budget) << "held " << (run.peak_bytes - run.base_bytes) / (1024 * 1024) << " MiB of "
                                                       << budget / (1024 * 1024) << " MiB";
}

// `bytes`, then zeros up to `length` bytes, the last two an end marker: a picture whose data runs
// on in zeros, in a sparse file that takes no disk.
void write_running_on(std::filesystem::path const& path, std::string const& bytes, std::uint64_t length)
{
    write_text(path, bytes);
    std::filesystem::resize_file(path, length - 2);
    std::ofstream(path, std::ios::binary | std::ios::app) << "\xFF\xD9";
}

// An unresized upload holds its file's Base64 text and the page's answer made of it, until the
// page has it. It used to hold the file's bytes beside them, outside the decode budget: a photo of
// 250,000,000 bytes took 930 MB, and several at once as many times that. Within a budget of
// 512 MiB, uploads of 100,000,000 bytes (270 MB each) take turns as decodes do, one whose reply
// could never fit is refused at once beside one that goes on, and a picture a photo's index names
// counts for no more pixels than the photo's own, so 250,000,000 bytes named by a 24-megapixel
// photo are not its pictures. Each run is a process of its own, so its peak memory is that run's
// alone.
TEST(DecodeMemory, UploadsHoldTheirRepliesWithinTheBudget)
{
    TempDir dir;
    auto const plain = dir / "plain.jpg";
    run_tool("vips", { "gaussnoise", plain.string() + "[Q=95]", "3000", "2000" });
    auto const plain_done = "done " + std::to_string(std::filesystem::file_size(plain));
    // `first` with an index naming a picture whose frame claims `claimed`² pixels and whose data
    // runs on to `length` bytes; and how many bytes of it are the first picture with its index.
    auto const named_by = [&](std::string const& name, std::string const& first, std::uint32_t claimed, std::uint64_t length) {
        auto const named = ::velmora::testing::with_claimed_size(test_images::black_jpeg(32, 24), claimed, claimed);
        auto const head = named.substr(0, named.size() - 2);
        auto const bytes = test_images::with_picture_index(first, head, { 0 });
        write_running_on(dir / name, bytes, length);
        return std::pair { dir / name, bytes.size() - head.size() };
    };
    // A valid 16,384² photo of a megabyte, whose index may name a picture of as many pixels.
    auto const huge = test_images::black_jpeg(16384, 16384);
    std::vector<std::filesystem::path> large;
    for (int i = 0; i < 3; ++i)
        large.push_back(named_by("large-" + std::to_string(i) + ".jpg", huge, 16384, 100'000'000).first);
    auto const never = named_by("never.jpg", huge, 16384, 250'000'000).first;
    auto const [claiming, first_bytes] = named_by("claiming.jpg", test_images::black_jpeg(6000, 4000), 65500, 250'000'000);

    constexpr std::uint64_t budget = 512 * 1024 * 1024;
    struct Case {
        char const* what;
        std::vector<std::filesystem::path> photos;
        std::vector<std::string> outcomes;
    };
    Case const cases[] = {
        { "a plain JPEG", { plain }, { plain_done } },
        { "a 24-megapixel JPEG whose index names a picture claiming 65,500² pixels, to 250,000,000 bytes", { claiming },
            { "failed Too large to upload: " + std::to_string(250'000'000 - first_bytes)
                + " bytes of the file are not part of its picture" } },
        { "three uploads of 100,000,000 bytes at once", large, std::vector<std::string>(3, "done 100000000") },
        { "one of 250,000,000 bytes, which can never fit, beside a plain one", { never, plain },
            { "failed Too large to upload: 250000000 bytes", plain_done } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const run = run_probe(budget, "uploads", "max", dir.path(), c.photos);
        EXPECT_EQ(run.outcomes, c.outcomes);
        ASSERT_GT(run.base_bytes, 0u);
        EXPECT_LE(run.peak_bytes - run.base_bytes, budget) << "held " << (run.peak_bytes - run.base_bytes) / (1024 * 1024) << " MiB";
    }
}

} // namespace
} // namespace velmora::exports
