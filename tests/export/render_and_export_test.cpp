#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <set>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/atomic_write.hpp"
#include "export/approvals.hpp"
#include "export/copy_metadata.hpp"
#include "export/destination_state.hpp"
#include "export/export_images.hpp"
#include "export/render_image.hpp"
#include "export/scale_for_upload.hpp"
#include "export/smaller_preview.hpp"
#include "metadata/exiftool_location.hpp"
#include "images.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/exiftool_server.hpp"
#include "metadata/previews.hpp"
#include "support/end_exiftool_at_exit.hpp"
#include "support/fake_app.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::exports {
namespace {

using ::velmora::testing::names_in;
using ::velmora::testing::read_text;
using ::velmora::testing::TempDir;
using ::velmora::testing::write_text;
namespace images = exports::test_images;

TEST(ResizedSize, TheLongerSideBecomesTheMaxEdgeAndImagesAreNeverEnlarged)
{
    struct Case {
        char const* name;
        PixelSize size;
        std::optional<std::uint32_t> max_edge;
        std::optional<PixelSize> expected;
    };
    Case const cases[] = {
        { "landscape", { 6000, 4000 }, 1600, PixelSize { 1600, 1067 } },
        { "portrait", { 3000, 4000 }, 2532, PixelSize { 1899, 2532 } },
        { "one below", { 1200, 800 }, 1199, PixelSize { 1199, 799 } },
        { "equal edge", { 1200, 800 }, 1200, std::nullopt },
        { "larger edge", { 1200, 800 }, 1600, std::nullopt },
        { "no limit", { 1200, 800 }, std::nullopt, std::nullopt },
        { "thin strip keeps one pixel", { 10000, 2 }, 100, PixelSize { 100, 1 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resized_size(c.size, c.max_edge), c.expected);
    }
}

TEST(Flattening, IntegerCompositingOverWhite)
{
    EXPECT_EQ(flatten_over_white(0, 128), 127);
    EXPECT_EQ(flatten_over_white(200, 0), 255);
    EXPECT_EQ(flatten_over_white(17, 255), 17);
    EXPECT_EQ(flatten_over_white(0, 1), 254);
}

class Rendering : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(Rendering, UnresizedJpegPassesThroughByteForByteWithItsOwnExtension)
{
    auto jpeg = m_dir / "IMG_1.JPEG";
    images::write_image(jpeg, 1200, 800, { 10, 120, 200, 255 });
    auto original = read_text(jpeg);
    for (std::optional<std::uint32_t> edge : { std::optional<std::uint32_t> {}, std::optional<std::uint32_t> { 1600 }, std::optional<std::uint32_t> { 1200 } }) {
        auto rendered = render_image({ jpeg, "IMG_1", jpeg }, edge);
        ASSERT_TRUE(rendered) << rendered.error();
        EXPECT_EQ(rendered_bytes(*rendered), original);
        EXPECT_EQ(rendered->extension, "jpeg");
        EXPECT_FALSE(rendered->copy_metadata);
        EXPECT_EQ(rendered->width, 1200u);
    }
    auto resized = render_image({ jpeg, "IMG_1", jpeg }, 1199);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->extension, "jpg");
    EXPECT_TRUE(resized->copy_metadata);
    auto decoded = images::decode(resized->bytes);
    EXPECT_EQ(decoded.width, 1199);
    EXPECT_EQ(decoded.height, 799);
}

TEST_F(Rendering, TransparencyIsLaidOverWhiteAndTheProfileIsKept)
{
    auto clear = m_dir / "clear.png";
    auto half_black = m_dir / "half.png";
    images::write_image(clear, 16, 16, { 255, 0, 0, 0 }, true, 0, true);
    images::write_image(half_black, 16, 16, { 0, 0, 0, 128 }, true);
    auto white = images::decode(render_image({ clear, "clear", clear }, std::nullopt)->bytes);
    EXPECT_EQ(white.bands, 3);
    EXPECT_NEAR(white.at(8, 8, 0), 255, 1);
    EXPECT_NEAR(white.at(8, 8, 1), 255, 1);
    EXPECT_TRUE(white.has_icc) << "the colour profile survives re-encoding";
    auto grey = images::decode(render_image({ half_black, "half", half_black }, std::nullopt)->bytes);
    EXPECT_NEAR(grey.at(8, 8, 0), 127, 1);
}

TEST_F(Rendering, FailuresNameWhatFailed)
{
    auto heic = m_dir / "phone.heic";
    write_text(heic, "not really");
    auto undecodable = render_image({ heic, "phone", heic }, std::nullopt);
    ASSERT_FALSE(undecodable);
    EXPECT_TRUE(undecodable.error().starts_with("Could not decode image for export: ")) << undecodable.error();

    auto broken = m_dir / "broken.jpg";
    write_text(broken, "\xFF\xD8\xFF garbage");
    EXPECT_TRUE(render_image({ broken, "broken", broken }, std::nullopt).error().starts_with("Could not decode image for export: "));

    auto preview = render_image({ broken, "x", PreviewBytes { "nope", 1 } }, std::nullopt);
    EXPECT_TRUE(preview.error().starts_with("Could not decode DNG preview: ")) << preview.error();

    // A file that is really a PDF with an image extension never reaches another loader.
    auto disguised = m_dir / "disguised.png";
    write_text(disguised, "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n");
    EXPECT_TRUE(render_image({ disguised, "disguised", disguised }, std::nullopt).error().starts_with("Could not decode image for export: "));
}

TEST_F(Rendering, AnImageCutShortFailsInsteadOfExportingGrey)
{
    struct Case {
        char const* what;
        char const* name;
        std::optional<std::uint32_t> max_edge;
    };
    Case const cases[] = {
        { "a resized JPEG", "half.jpg", 300 },
        { "a JPEG passed through", "half-as-is.jpg", std::nullopt },
        { "a PNG", "half.png", 300 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto whole = m_dir / (std::string("whole-") + c.name);
        images::write_image(whole, 1200, 800, { 200, 120, 10, 255 });
        auto bytes = read_text(whole);
        auto half = m_dir / c.name;
        write_text(half, bytes.substr(0, bytes.size() / 2));
        auto rendered = render_image({ half, "half", half }, c.max_edge);
        ASSERT_FALSE(rendered) << "rendered " << (rendered ? rendered->width : 0) << " pixels wide";
        EXPECT_TRUE(rendered.error().starts_with("Could not decode image for export: ")) << rendered.error();
    }
    auto preview = read_text(m_dir / "whole-half.jpg");
    auto cut = render_image({ m_dir / "x.dng", "x", PreviewBytes { preview.substr(0, preview.size() / 2), 1 } }, 300);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("Could not decode DNG preview: ")) << cut.error();
}

// A header that claims more pixels than the limit is refused before anything is decoded, also
// where the image is shrunk on load; one that claims more than its data holds fails instead of
// exporting the missing part grey.
TEST_F(Rendering, AHeaderThatClaimsTooMuchOrMoreThanItsDataFails)
{
    images::write_image(m_dir / "small.png", 64, 48, { 200, 120, 10, 255 });
    images::write_image(m_dir / "small.jpg", 64, 48, { 200, 120, 10, 255 });
    auto const png = read_text(m_dir / "small.png");
    auto const jpeg = read_text(m_dir / "small.jpg");
    std::string const too_large = "Too large to export: 65500 × 65500";
    std::string const undecodable = "Could not decode image for export: ";
    struct Case {
        char const* what;
        char const* name;
        std::string bytes;
        std::optional<std::uint32_t> max_edge;
        std::string error; // the whole text, or its start for a decoder's failure
    };
    Case const cases[] = {
        { "a PNG bomb", "bomb.png", ::velmora::testing::with_claimed_size(png, 65500, 65500), 2048, too_large },
        { "a PNG bomb at full size", "bomb.png", ::velmora::testing::with_claimed_size(png, 65500, 65500), std::nullopt, too_large },
        { "a JPEG bomb barely resized: no shrink on load", "bomb.jpg", ::velmora::testing::with_claimed_size(jpeg, 65500, 65500), 60000, too_large },
        { "a JPEG bomb shrunk on load: decoded, and its data ends", "bomb.jpg", ::velmora::testing::with_claimed_size(jpeg, 65500, 65500), 2048,
            undecodable },
        { "a JPEG bomb passed through", "bomb.jpg", ::velmora::testing::with_claimed_size(jpeg, 65500, 65500), std::nullopt, undecodable },
        { "a JPEG that claims 4000 × 3000", "lie.jpg", ::velmora::testing::with_claimed_size(jpeg, 4000, 3000), 1000, undecodable },
        { "a PNG that claims 4000 × 3000", "lie.png", ::velmora::testing::with_claimed_size(png, 4000, 3000), 1000, undecodable },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = m_dir / c.name;
        write_text(file, c.bytes);
        auto rendered = render_image({ file, "x", file }, c.max_edge);
        ASSERT_FALSE(rendered) << "rendered " << rendered->width << " × " << rendered->height;
        EXPECT_TRUE(rendered.error().starts_with(c.error)) << rendered.error();
    }
    auto preview = render_image({ m_dir / "x.dng", "x", PreviewBytes { ::velmora::testing::with_claimed_size(jpeg, 65500, 65500), 1 } }, 2048);
    ASSERT_FALSE(preview);
    EXPECT_TRUE(preview.error().starts_with("Could not decode DNG preview: ")) << preview.error();
}

// libjpeg warns about harmless oddities too (bytes left between the data and the end marker, or
// between two segments of the header): such a file is no damaged one.
TEST_F(Rendering, AJpegWithHarmlessWarningsStillExports)
{
    images::write_image(m_dir / "plain.jpg", 64, 48, { 200, 120, 10, 255 });
    auto const plain = read_text(m_dir / "plain.jpg");
    ASSERT_TRUE(plain.ends_with("\xFF\xD9"));
    struct Case {
        char const* what;
        std::size_t at; // where three stray bytes go
    };
    Case const cases[] = {
        { "before the end marker", plain.size() - 2 },
        { "before the quantisation tables", plain.find("\xFF\xDB") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = plain;
        bytes.insert(c.at, "abc");
        auto odd = m_dir / "odd.jpg";
        write_text(odd, bytes);
        auto resized = render_image({ odd, "odd", odd }, 32);
        ASSERT_TRUE(resized) << resized.error();
        EXPECT_EQ(images::decode(resized->bytes).width, 32);
        auto passed = render_image({ odd, "odd", odd }, std::nullopt);
        ASSERT_TRUE(passed) << passed.error();
        EXPECT_EQ(rendered_bytes(*passed), bytes);
    }
}

TEST_F(Rendering, ParallelRendersKeepEachFailureWithItsOwnImage)
{
    auto broken = m_dir / "broken.jpg";
    write_text(broken, "\xFF\xD8\xFF garbage");
    auto alone = render_image({ broken, "broken", broken }, 100);
    ASSERT_FALSE(alone);

    std::vector<std::filesystem::path> healthy;
    for (int i = 0; i < 6; ++i) {
        healthy.push_back(m_dir / ("ok" + std::to_string(i) + (i % 2 ? ".png" : ".jpg")));
        images::write_image(healthy.back(), 300, 200, { 50, 60, 70, 255 });
    }
    constexpr int rounds = 20;
    std::vector<std::string> broken_errors;
    std::atomic<int> healthy_failures { 0 };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int round = 0; round < rounds; ++round) {
            auto rendered = render_image({ broken, "broken", broken }, 100);
            broken_errors.push_back(rendered ? std::string("rendered") : rendered.error());
        }
    });
    for (auto const& path : healthy) {
        threads.emplace_back([&, path] {
            for (int round = 0; round < rounds; ++round) {
                if (!render_image({ path, "ok", path }, 100))
                    ++healthy_failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(healthy_failures.load(), 0);
    ASSERT_EQ(broken_errors.size(), static_cast<std::size_t>(rounds));
    for (auto const& error : broken_errors)
        EXPECT_EQ(error, alone.error());
}

TEST_F(Rendering, UploadsAreTurnedUprightExceptUnresizedJpegs)
{
    auto rotated = m_dir / "rotated.jpg";
    images::write_image(rotated, 400, 200, { 50, 50, 50, 255 }, false, 6);
    auto upright = render_image({ rotated, "rotated", rotated }, 100, { .orientation = Orientation::Upright });
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->width, 50u);
    EXPECT_EQ(upright->height, 100u);
    auto decoded = images::decode(upright->bytes);
    EXPECT_EQ(decoded.width, 50);
    EXPECT_EQ(decoded.height, 100);
    auto kept = render_image({ rotated, "rotated", rotated }, std::nullopt, { .orientation = Orientation::Upright });
    EXPECT_EQ(rendered_bytes(*kept), read_text(rotated)) << "its own metadata tells viewers how to turn it";

    auto preview_bytes = read_text(rotated);
    auto turned_preview = render_image({ m_dir / "x.dng", "x", PreviewBytes { preview_bytes, 8 } }, std::nullopt, { .orientation = Orientation::Upright });
    ASSERT_TRUE(turned_preview);
    EXPECT_EQ(turned_preview->width, 200u) << "a preview of a turned DNG is re-encoded upright";
    EXPECT_NE(turned_preview->bytes, preview_bytes);
    auto plain_preview = render_image({ m_dir / "x.dng", "x", PreviewBytes { preview_bytes, 1 } }, std::nullopt, { .orientation = Orientation::Upright });
    EXPECT_EQ(rendered_bytes(*plain_preview), preview_bytes);
}

// Regular files directly in the temporary folder that this process holds open or mapped, each as
// "<path>" or "<path> (deleted)" when it has no name. A folder held open there is none: opening a
// photo holds its folder open for a moment, and a test's own folder is in the temporary folder.
std::vector<std::string> temporary_files_held()
{
    // As the system names what is held: through no link, where TMPDIR goes through one.
    auto folder = std::filesystem::canonical(std::filesystem::temp_directory_path()).native() + "/";
    std::vector<std::string> held;
    // A named file by its name; an unnamed one by the descriptor that holds it, or as a mapping,
    // which only a file can be.
    auto keep = [&](std::string path, std::optional<std::filesystem::path> const& descriptor) {
        auto name = std::string_view(path).substr(std::min(path.size(), folder.size()));
        if (!path.starts_with(folder) || name.find('/') != std::string_view::npos)
            return;
        std::error_code unreadable;
        bool const regular = path.ends_with(" (deleted)") ? !descriptor || std::filesystem::is_regular_file(*descriptor, unreadable)
                                                          : std::filesystem::is_regular_file(path, unreadable);
        if (regular)
            held.push_back(std::move(path));
    };
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        auto target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable)
            keep(target.native(), entry.path());
    }
    std::istringstream maps(read_text("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        if (auto at = line.find(" /"); at != std::string::npos)
            keep(line.substr(at + 1), std::nullopt);
    }
    return held;
}

// What the watcher below counts: a named file held open, an unnamed one, not a folder held open.
TEST_F(Rendering, OnlyRegularFilesCountAsTemporaryFilesHeld)
{
    auto const folder = std::filesystem::canonical(std::filesystem::temp_directory_path());
    auto named_path = (folder / "velmora-named-XXXXXX").native();
    int const named = ::mkostemp(named_path.data(), O_CLOEXEC);
    ASSERT_GE(named, 0) << std::strerror(errno);
    auto unnamed_path = (folder / "velmora-unnamed-XXXXXX").native();
    int const unnamed = ::mkostemp(unnamed_path.data(), O_CLOEXEC);
    ASSERT_GE(unnamed, 0) << std::strerror(errno);
    ::unlink(unnamed_path.c_str());
    int const held_folder = ::open(m_dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held_folder, 0) << std::strerror(errno);
    auto const held = temporary_files_held();
    ::close(held_folder);
    ::close(unnamed);
    ::close(named);
    ::unlink(named_path.c_str());

    EXPECT_NE(std::ranges::find(held, named_path), held.end()) << "a named temporary file";
    EXPECT_NE(std::ranges::find(held, unnamed_path + " (deleted)"), held.end()) << "an unnamed temporary file";
    EXPECT_EQ(std::ranges::find(held, std::filesystem::canonical(m_dir.path()).native()), held.end()) << "a folder held open";
}

// A decode past the limit for memory goes through a file of its own that never has a name, so
// neither a crash nor a kill can leave it behind; it turns, resizes and fails on a cut like any
// other decode, and goes with the render.
TEST_F(Rendering, ADecodeTooLargeForMemoryGoesThroughAFileWithoutAName)
{
    auto large = std::filesystem::canonical(m_dir.path()) / "large.jpg";
    images::write_image(large, 7000, 6000, { 200, 120, 10, 255 }, false, 6); // 126 MB decoded
    // What was held before the render is not the render's (the test's own output may go to a file
    // in the temporary folder).
    auto const held_before = temporary_files_held();
    auto held_since = [&] {
        auto held = temporary_files_held();
        std::erase_if(held, [&](auto const& file) { return std::ranges::find(held_before, file) != held_before.end(); });
        return held;
    };
    std::atomic<bool> rendering { true };
    std::vector<std::string> named;
    bool saw_unnamed = false;
    std::thread watcher([&] {
        while (rendering) {
            for (auto const& file : held_since()) {
                if (file.ends_with(" (deleted)"))
                    saw_unnamed = true;
                else if (std::ranges::find(named, file) == named.end())
                    named.push_back(file);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto upright = render_image({ large, "large", large }, 3500, { .orientation = Orientation::Upright });
    rendering = false;
    watcher.join();
    ASSERT_TRUE(upright) << upright.error();
    EXPECT_TRUE(named.empty()) << named.front();
    EXPECT_TRUE(saw_unnamed) << "the decode went through memory after all";
    EXPECT_TRUE(held_since().empty()) << held_since().front();
    auto decoded = images::decode(upright->bytes);
    EXPECT_EQ(decoded.width, 3000);
    EXPECT_EQ(decoded.height, 3500);
    EXPECT_NEAR(decoded.at(1500, 3400, 0), 200, 3);
    EXPECT_NEAR(decoded.at(1500, 3400, 2), 10, 3);

    auto bytes = read_text(large);
    auto cut = large.parent_path() / "cut.jpg";
    write_text(cut, bytes.substr(0, bytes.size() * 3 / 4));
    auto failed = render_image({ cut, "cut", cut }, 3500);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Could not decode image for export: ")) << failed.error();
    EXPECT_TRUE(held_since().empty()) << held_since().front();
}

// A library with a few items and an export run whose tools are fakes.
class ExportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", m_data.path().c_str(), 1);
        std::filesystem::create_directories(m_photos);
        m_tools.dng_preview = [this](std::filesystem::path const&) -> Result<std::string> {
            if (m_preview.empty())
                return fail("DNG has no embedded preview");
            return m_preview;
        };
        m_tools.copy_metadata = [this](std::filesystem::path const& source, std::filesystem::path const& written) -> Status {
            m_copies.emplace_back(source, written);
            return {};
        };
        m_tools.report_progress = [this](Json const& progress) {
            m_events.push_back(progress);
            if (m_on_progress)
                m_on_progress(progress);
        };
        m_tools.now_ms = [] { return 1000; };
    }

    std::string add(std::string const& name, std::vector<std::string> const& companions = {})
    {
        auto& library = m_app.states.local_files;
        auto id = local_files::register_primary_path(library, std::filesystem::canonical(m_photos / name));
        std::vector<std::filesystem::path> paths;
        for (auto const& companion : companions)
            paths.push_back(m_photos / companion);
        (void)local_files::register_paired(library, *id, paths);
        return *id;
    }

    Result<Json> run(ExportImagesInput const& input, Checkpoints checkpoints = {})
    {
        return export_images(m_app.states.export_state, m_app.states.local_files, m_state_file, m_tools, input, checkpoints);
    }

    TempDir m_data;
    TempDir m_files;
    std::filesystem::path m_photos = m_files / "photos";
    std::filesystem::path m_out = m_files / "out";
    std::filesystem::path m_state_file = m_data / "export-state.json";
    ::velmora::testing::FakeApp m_app;
    ExportTools m_tools;
    std::string m_preview;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> m_copies;
    std::vector<Json> m_events;
    std::function<void(Json const&)> m_on_progress;
};

TEST_F(ExportRun, WritesRendersRecordsAndReportsInOrder)
{
    images::write_image(m_photos / "P.png", 600, 400, { 1, 2, 3, 255 });
    images::write_image(m_photos / "IMG_2.JPG", 300, 200, { 9, 9, 9, 255 });
    write_text(m_photos / "IMG_2.DNG", "raw");
    write_text(m_photos / "bad.heic", "x");
    auto png = add("P.png");
    auto dng = add("IMG_2.DNG", { "IMG_2.JPG", "IMG_2.xmp" });
    auto heic = add("bad.heic");
    // What quitting would name at each event: the photos finished so far, of all.
    std::vector<std::string> running;
    m_on_progress = [this, &running](Json const&) {
        auto now = m_app.states.export_state.running_export.with_lock([](auto const& progress) { return progress; });
        running.push_back(now && *now ? std::to_string((*now)->done) + "/" + std::to_string((*now)->total) : "none");
    };

    auto result = run({ { png, dng, heic }, 160, m_out.string(), "natural", false });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(running, (std::vector<std::string> { "0/3", "1/3", "1/3", "2/3", "2/3", "3/3" }));
    auto after = m_app.states.export_state.running_export.with_lock([](auto const& progress) { return progress.has_value(); });
    EXPECT_EQ(after, false) << "an export that ended is not named";
    auto const& entries = (*result)["entries"];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (Json { { "imageId", png }, { "status", "done" }, { "path", (m_out / "P.jpg").string() } }));
    EXPECT_EQ(entries[1]["path"], (m_out / "IMG_2.jpg").string()) << "a DNG is exported from its JPEG companion";
    EXPECT_EQ(entries[2]["status"], "failed");
    EXPECT_TRUE(entries[2]["error"].get<std::string>().starts_with("Could not decode image for export: "));
    EXPECT_FALSE(entries[2].contains("path"));

    auto written = images::decode(read_text(m_out / "P.jpg"));
    EXPECT_EQ(written.width, 160);
    EXPECT_EQ(written.height, 107);
    ASSERT_EQ(m_copies.size(), 2u);
    EXPECT_EQ(m_copies[1].first, std::filesystem::canonical(m_photos / "IMG_2.DNG")) << "metadata comes from the DNG itself";

    std::vector<std::string> order;
    for (auto const& event : m_events) {
        order.push_back(event["status"].get<std::string>() + std::to_string(event["index"].get<int>()));
        EXPECT_EQ(event["total"], 3);
    }
    EXPECT_EQ(order, (std::vector<std::string> { "started0", "done0", "started1", "done1", "started2", "failed2" }));

    auto state = load_export_state(m_state_file);
    ASSERT_TRUE(state);
    auto const& records = state->records.at(canonical_key(m_photos / "P.png"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (ExportRecord { "local", std::nullopt, "natural", 160, m_out.string(), "P.jpg", 1000 }));

    // Again without overwriting: everything existing is skipped, nothing new is recorded.
    m_events.clear();
    auto again = run({ { png, dng }, 160, m_out.string(), "natural", false });
    EXPECT_EQ((*again)["entries"][0], (Json { { "imageId", png }, { "status", "skipped" } }));
    EXPECT_EQ((*again)["entries"][1]["status"], "skipped");
}

// The names in a folder, hidden ones included.
TEST_F(ExportRun, AnImageWhoseMetadataCannotBeCopiedFailsAndIsNotTakenForDoneLater)
{
    images::write_image(m_photos / "A.png", 60, 40, { 1, 2, 3, 255 });
    images::write_image(m_photos / "B.png", 60, 40, { 4, 5, 6, 255 });
    auto a = add("A.png");
    auto b = add("B.png");
    struct Case {
        char const* what;
        std::string error;
    };
    Case const cases[] = {
        { "ExifTool missing", "Bundled ExifTool is not available for this platform. Set VL_DESKTOP_ALLOW_SYSTEM_EXIFTOOL=1 for local debugging only." },
        { "a full disk", "Error: Error writing output file - /out/.velmora-1.tmp_exiftool_tmp" },
        { "a hung ExifTool", "ExifTool did not answer within 30 s; it was stopped and will be started afresh" },
    };
    for (std::size_t copies_at_once : { 1u, 2u }) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", copies at once: " + std::to_string(copies_at_once));
            std::filesystem::remove_all(m_out);
            std::filesystem::remove(m_state_file);
            m_tools.copies_at_once = copies_at_once;
            // A's copy fails; B's works.
            m_tools.copy_metadata = [&](std::filesystem::path const& source, std::filesystem::path const&) -> Status {
                if (source.filename() == "A.png")
                    return fail(c.error);
                return {};
            };
            auto result = run({ { a, b }, std::nullopt, m_out.string(), "f", false });
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ((*result)["entries"][0], (Json { { "imageId", a }, { "status", "failed" }, { "error", "Could not copy metadata: " + c.error } }));
            EXPECT_EQ((*result)["entries"][1]["status"], "done");
            EXPECT_EQ(names_in(m_out), std::vector<std::string> { "B.jpg" }) << "no file without its metadata, no temporary file";
            auto state = load_export_state(m_state_file);
            ASSERT_TRUE(state);
            EXPECT_FALSE(state->records.contains(canonical_key(m_photos / "A.png")));
            EXPECT_TRUE(state->records.contains(canonical_key(m_photos / "B.png")));

            // Once ExifTool works again, the next export (overwrite off, as the interface sends it)
            // exports A rather than count it as already there.
            m_tools.copy_metadata = [](std::filesystem::path const&, std::filesystem::path const&) -> Status { return {}; };
            auto again = run({ { a, b }, std::nullopt, m_out.string(), "f", false });
            EXPECT_EQ((*again)["entries"][0]["status"], "done");
            EXPECT_EQ((*again)["entries"][1]["status"], "skipped");
        }
    }
}

TEST_F(ExportRun, TheMetadataIsCopiedBeforeTheFileTakesItsName)
{
    images::write_image(m_photos / "A.png", 60, 40, { 1, 2, 3, 255 });
    auto a = add("A.png");
    std::vector<std::string> seen_during_copy;
    m_tools.copy_metadata = [&](std::filesystem::path const&, std::filesystem::path const& written) -> Status {
        seen_during_copy = names_in(m_out);
        EXPECT_EQ(written.parent_path(), m_out);
        EXPECT_NE(written.filename(), "A.jpg");
        return {};
    };
    auto result = run({ { a }, std::nullopt, m_out.string(), "f", false });
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(seen_during_copy.size(), 1u);
    EXPECT_TRUE(seen_during_copy[0].starts_with(".velmora-")) << seen_during_copy[0];
    EXPECT_EQ(names_in(m_out), std::vector<std::string> { "A.jpg" });
}

TEST_F(ExportRun, EmptySelectionStillSavesAndDngWithoutCompanionUsesItsPreview)
{
    auto empty = run({ {}, std::nullopt, m_out.string(), "f", false });
    EXPECT_EQ(*empty, (Json { { "entries", Json::array() } }));
    EXPECT_TRUE(m_events.empty());
    EXPECT_TRUE(std::filesystem::exists(m_state_file));

    images::write_image(m_files / "preview.jpg", 64, 48, { 5, 6, 7, 255 });
    m_preview = read_text(m_files / "preview.jpg");
    write_text(m_photos / "IMG_3.DNG", "raw");
    auto id = add("IMG_3.DNG");
    auto result = run({ { id }, std::nullopt, m_out.string(), "f", false });
    EXPECT_EQ((*result)["entries"][0]["path"], (m_out / "IMG_3.jpg").string());
    EXPECT_EQ(read_text(m_out / "IMG_3.jpg"), m_preview);
    EXPECT_EQ(m_copies.size(), 1u) << "a preview carries none of the DNG's metadata";

    m_preview.clear();
    auto missing = run({ { id }, std::nullopt, m_out.string(), "f", true });
    EXPECT_EQ((*missing)["entries"][0]["error"], "DNG has no embedded preview");
}

// A link where a photo's file would go is another's file: never written through, kept when not
// overwriting (the photo takes the next name), replaced as a link when overwriting.
TEST_F(ExportRun, NeverFollowsALinkPlantedAtTheDestination)
{
    std::filesystem::create_directories(m_out);
    auto victim = m_files / "victim.txt";
    write_text(victim, "keep me");
    struct Case {
        char const* what;
        char const* photo;
        std::filesystem::path link_to;
        bool overwrite;
        char const* written;
    };
    Case const cases[] = {
        { "a link to a file", "A", victim, false, "A-2.jpg" },
        { "a link to a file, overwriting", "B", victim, true, "B.jpg" },
        { "a dangling link: writing through it would create a file elsewhere", "C", m_files / "nowhere.jpg", false, "C-2.jpg" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        images::write_image(m_photos / (std::string(c.photo) + ".png"), 20, 20, { 1, 1, 1, 255 });
        auto link = m_out / (std::string(c.photo) + ".jpg");
        std::filesystem::create_symlink(c.link_to, link);
        auto result = run({ { add(std::string(c.photo) + ".png") }, std::nullopt, m_out.string(), "f", c.overwrite });
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ((*result)["entries"][0]["status"], "done");
        EXPECT_EQ((*result)["entries"][0]["path"], (m_out / c.written).string());
        EXPECT_EQ(std::filesystem::is_symlink(link), !c.overwrite);
        EXPECT_FALSE(std::filesystem::is_symlink(m_out / c.written));
        EXPECT_EQ(read_text(victim), "keep me");
    }
    EXPECT_FALSE(std::filesystem::exists(m_files / "nowhere.jpg"));
}

// Cameras repeat names: two photos IMG_0001.jpg from two folders both get a file, the later one
// under the next free name with a note saying so, however they are exported (together, one run
// after the other, or after a record kept before names were). A photo's own earlier file is
// skipped, never another's.
TEST_F(ExportRun, TwoPhotosOfOneNameFromTwoFoldersAreBothExported)
{
    std::filesystem::create_directories(m_photos / "card-a");
    std::filesystem::create_directories(m_photos / "card-b");
    images::write_image(m_photos / "card-a/IMG_0001.jpg", 60, 40, { 1, 2, 3, 255 });
    images::write_image(m_photos / "card-b/IMG_0001.jpg", 40, 30, { 4, 5, 6, 255 });
    auto a = add("card-a/IMG_0001.jpg");
    auto b = add("card-b/IMG_0001.jpg");
    auto const first = (m_out / "IMG_0001.jpg").string();
    auto const second = (m_out / "IMG_0001-2.jpg").string();
    std::string const note = "Saved as IMG_0001-2.jpg, since another file already has the name IMG_0001.jpg";
    auto entry = [&](Json const& result, std::size_t index) { return result["entries"][index]; };
    auto legacy = [&] {
        // As a version that kept no file names recorded a's export.
        PersistedExportState state;
        state.records[canonical_key(m_photos / "card-a/IMG_0001.jpg")].push_back({ "local", std::nullopt, "f", "max", m_out.string(), std::nullopt, 1 });
        ASSERT_TRUE(save_export_state(m_state_file, state));
        std::filesystem::create_directories(m_out);
        images::write_image(m_out / "IMG_0001.jpg", 60, 40, { 1, 2, 3, 255 });
    };
    struct Case {
        char const* what;
        std::function<void()> before;
        std::vector<std::string> ids;
    };
    std::vector<Case> const cases {
        { "together", [] {}, { a, b } },
        { "one after the other", [&] { ASSERT_EQ(entry(*run({ { a }, std::nullopt, m_out.string(), "f", false }), 0)["status"], "done"); }, { b } },
        { "after a record without a name", legacy, { b } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_out);
        std::filesystem::remove(m_state_file);
        c.before();
        m_events.clear();
        auto result = run({ c.ids, std::nullopt, m_out.string(), "f", false });
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(entry(*result, c.ids.size() - 1), (Json { { "imageId", b }, { "status", "done" }, { "path", second }, { "note", note } }));
        EXPECT_EQ(m_events.back(), (Json { { "imageId", b }, { "index", c.ids.size() - 1 }, { "total", c.ids.size() }, { "status", "done" },
                                       { "path", second }, { "note", note } }));
        EXPECT_EQ(images::decode(read_text(first)).width, 60);
        EXPECT_EQ(images::decode(read_text(second)).width, 40);
        EXPECT_EQ(load_export_state(m_state_file)->records.at(canonical_key(m_photos / "card-b/IMG_0001.jpg"))[0].file_name, "IMG_0001-2.jpg");

        // Again: each photo finds its own file and is skipped; nothing new is written. The
        // row of b names b's file on disk: IMG_0001.jpg there is a's.
        auto again = run({ { b, a }, std::nullopt, m_out.string(), "f", false });
        EXPECT_EQ(entry(*again, 0), (Json { { "imageId", b }, { "status", "skipped" }, { "note", "Already exported as IMG_0001-2.jpg" } }));
        EXPECT_EQ(entry(*again, 1), (Json { { "imageId", a }, { "status", "skipped" } }));
        EXPECT_EQ(names_in(m_out), (std::vector<std::string> { "IMG_0001-2.jpg", "IMG_0001.jpg" }));
    }

    // Overwriting replaces each photo's own file, not the other's.
    images::write_image(m_photos / "card-b/IMG_0001.jpg", 20, 10, { 4, 5, 6, 255 });
    auto replaced = run({ { b }, std::nullopt, m_out.string(), "f", true });
    EXPECT_EQ(entry(*replaced, 0)["path"], second);
    EXPECT_EQ(images::decode(read_text(second)).width, 20);
    EXPECT_EQ(images::decode(read_text(first)).width, 60);
}

// Whether an image is there already is decided before its pixels are read: an export of files
// that are all there decodes nothing (and extracts no DNG preview).
TEST_F(ExportRun, AnExportOfFilesThatAreAllThereDecodesNothing)
{
    images::write_image(m_files / "preview.jpg", 32, 24, { 5, 6, 7, 255 });
    m_preview = read_text(m_files / "preview.jpg");
    images::write_image(m_photos / "P.png", 60, 40, { 1, 2, 3, 255 });
    images::write_image(m_photos / "Q.jpg", 60, 40, { 1, 2, 3, 255 });
    write_text(m_photos / "R.DNG", "raw");
    std::vector<std::string> ids { add("P.png"), add("Q.jpg"), add("R.DNG") };
    std::atomic<int> renders { 0 };
    std::atomic<int> previews { 0 };
    m_tools.render = [&](ExportSource const& source, std::optional<std::uint32_t> max_edge, RenderOptions const& options) {
        ++renders;
        return render_image(source, max_edge, options);
    };
    auto preview = m_tools.dng_preview;
    m_tools.dng_preview = [&](std::filesystem::path const& dng) {
        ++previews;
        return preview(dng);
    };
    ASSERT_TRUE(run({ ids, 30, m_out.string(), "f", false }));
    EXPECT_EQ(renders, 3);
    EXPECT_EQ(previews, 1);

    auto again = run({ ids, 30, m_out.string(), "f", false });
    ASSERT_TRUE(again) << again.error();
    for (auto const& entry : (*again)["entries"])
        EXPECT_EQ(entry["status"], "skipped");
    EXPECT_EQ(renders, 3) << "nothing was decoded for skipped images";
    EXPECT_EQ(previews, 1);
}

// On a machine whose cores are busy, images rendered side by side share them and all finish at
// the end, the progress standing still until then: another image starts only while a core idles.
TEST_F(ExportRun, ABusyMachineRendersOneImageAtATime)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) {
        images::write_image(m_photos / ("P" + std::to_string(i) + ".png"), 20, 20, { 1, 1, 1, 255 });
        ids.push_back(add("P" + std::to_string(i) + ".png"));
    }
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most_at_once = 0;
    m_tools.render = [&](ExportSource const& source, std::optional<std::uint32_t> max_edge, RenderOptions const& options) {
        {
            std::unique_lock lock(mutex);
            most_at_once = std::max(most_at_once, ++running);
            changed.notify_all();
            // Holds on a while for another render to start beside it.
            changed.wait_for(lock, std::chrono::milliseconds(400), [&] { return running > 1; });
        }
        auto rendered = render_image(source, max_edge, options);
        std::scoped_lock lock(mutex);
        --running;
        return rendered;
    };
    for (double idle : { 0.2, 16.0 }) {
        SCOPED_TRACE(idle);
        std::filesystem::remove_all(m_out);
        most_at_once = 0;
        m_tools.idle_cores = [idle] { return std::optional(idle); };
        auto result = run({ ids, std::nullopt, m_out.string(), "f", false });
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ((*result)["entries"][3]["status"], "done");
        if (idle < 1) {
            EXPECT_EQ(most_at_once, 1);
        } else if (export_workers() > 1) {
            EXPECT_GT(most_at_once, 1) << "idle cores take further images";
        }
    }
}

// Each export lowers libvips' threads per render while its pool renders. Two that overlap, the
// first ending while the second still renders, leave libvips' own count behind them, which every
// later estimate of a decode's memory and every later render uses.
TEST_F(ExportRun, OverlappingExportsLeaveTheRenderThreadsAsTheyFoundThem)
{
    if (export_workers() < 2)
        GTEST_SKIP() << "on one core no export lowers the count";
    int const own = render_threads();
    std::vector<std::string> ids;
    for (auto const* name : { "A.png", "B.png" }) {
        images::write_image(m_photos / name, 20, 20, { 1, 1, 1, 255 });
        ids.push_back(add(name));
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool first_rendering = false;
    bool second_rendering = false;
    bool first_ended = false;
    // Each render says it has begun, then waits for the other run's step before it renders.
    auto render_between = [&](bool& begun, bool const& awaited) {
        return [&](ExportSource const& source, std::optional<std::uint32_t> max_edge, RenderOptions const& options) {
            std::unique_lock lock(mutex);
            begun = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::minutes(2), [&] { return awaited; });
            lock.unlock();
            return render_image(source, max_edge, options);
        };
    };
    ExportTools first_tools = m_tools;
    first_tools.report_progress = [](OrderedJson const&) {};
    first_tools.copy_metadata = [](std::filesystem::path const&, std::filesystem::path const&) -> Status { return {}; };
    ExportTools second_tools = first_tools;
    first_tools.render = render_between(first_rendering, second_rendering);
    second_tools.render = render_between(second_rendering, first_ended);
    ExportStateStore second_store;

    Result<OrderedJson> first_result = fail("not run");
    Result<OrderedJson> second_result = fail("not run");
    std::thread first([&] {
        first_result = export_images(m_app.states.export_state, m_app.states.local_files, m_state_file, first_tools,
            { ids, std::nullopt, (m_out / "first").string(), "f", false });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::minutes(2), [&] { return first_rendering; });
    }
    std::thread second([&] {
        second_result = export_images(second_store, m_app.states.local_files, m_data / "second.json", second_tools,
            { ids, std::nullopt, (m_out / "second").string(), "f", false });
    });
    first.join();
    {
        std::scoped_lock lock(mutex);
        first_ended = true;
    }
    changed.notify_all();
    second.join();

    for (auto const* result : { &first_result, &second_result }) {
        ASSERT_TRUE(*result) << result->error();
        EXPECT_EQ((**result)["entries"][1]["status"], "done");
    }
    EXPECT_EQ(render_threads(), own);
}

TEST_F(ExportRun, AMissingVolumeIsNotRecreatedOnTheSystemDisk)
{
    images::write_image(m_photos / "A.png", 20, 20, { 1, 1, 1, 255 });
    auto id = add("A.png");
    auto drive = m_files / "Volumes/Card";
    PersistedExportState state;
    state.last_destination_root = drive.string();
    ASSERT_TRUE(save_export_state(m_state_file, state));
    auto result = run({ { id }, std::nullopt, (drive / "Exports").string(), "f", false });
    auto error = (*result)["entries"][0]["error"].get<std::string>();
    EXPECT_TRUE(error.starts_with("Could not create export folder: ")) << error;
    EXPECT_FALSE(std::filesystem::exists(drive));

    std::filesystem::create_directories(drive);
    EXPECT_EQ((*run({ { id }, std::nullopt, (drive / "Exports").string(), "f", false }))["entries"][0]["status"], "done");
}

TEST_F(ExportRun, ADestinationRootThatCannotBeLookedAtFailsThatImageAndTheNextExportWorks)
{
    images::write_image(m_photos / "A.png", 20, 20, { 1, 1, 1, 255 });
    auto id = add("A.png");
    auto loop = m_files / "loop";
    std::filesystem::create_symlink(loop, loop);
    auto locked = m_files / "locked";
    std::filesystem::create_directories(locked / "Card");
    struct Case {
        char const* name;
        std::filesystem::path root;
    };
    std::vector<Case> cases { { "a link loop", loop } };
    // Permissions do not stop root.
    if (::geteuid() != 0)
        cases.push_back({ "a folder that cannot be searched", locked / "Card" });
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PersistedExportState state;
        state.last_destination_root = c.root.string();
        ASSERT_TRUE(save_export_state(m_state_file, state));
        auto refused = run({ { id }, std::nullopt, (c.root / "Exports").string(), "f", true });
        ASSERT_TRUE(refused) << refused.error();
        EXPECT_EQ((*refused)["entries"][0]["status"], "failed");
        EXPECT_EQ((*refused)["entries"][0]["error"], "Could not create export folder: " + c.root.string() + " is not available");

        auto next = run({ { id }, std::nullopt, m_out.string(), "f", true });
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ((*next)["entries"][0]["status"], "done");
        EXPECT_TRUE(remember_destination(m_app.states.export_state, m_state_file, m_out.string()));
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST_F(ExportRun, TheLongestNameThatFitsTheFolderIsExported)
{
    std::string const stem(250, 'n'); // "<stem>.jpg" is 254 bytes, one below the usual limit
    images::write_image(m_photos / (stem + ".png"), 20, 20, { 1, 1, 1, 255 });
    auto result = run({ { add(stem + ".png") }, std::nullopt, m_out.string(), "f", false });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["entries"][0], (Json { { "imageId", (*result)["entries"][0]["imageId"] }, { "status", "done" }, { "path", (m_out / (stem + ".jpg")).string() } }));
    std::vector<std::string> left;
    for (auto const& entry : std::filesystem::directory_iterator(m_out))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { stem + ".jpg" }) << "no temporary file is left behind";
}

TEST_F(ExportRun, RecordsAreSavedAlongTheWaySoAnInterruptedRunKeepsThem)
{
    for (auto const* name : { "A.png", "B.png", "C.png" })
        images::write_image(m_photos / name, 20, 20, { 1, 1, 1, 255 });
    std::vector<std::string> ids { add("A.png"), add("B.png"), add("C.png") };
    std::size_t records_seen_at_third_start = 0;
    m_on_progress = [&](Json const& progress) {
        if (progress["status"] == "started" && progress["index"] == 2) {
            auto saved = load_export_state(m_state_file);
            records_seen_at_third_start = saved ? saved->records.size() : 0;
        }
    };
    ASSERT_TRUE(run({ ids, std::nullopt, m_out.string(), "f", false }, Checkpoints { 2, std::chrono::hours(1) }));
    EXPECT_EQ(records_seen_at_third_start, 2u);
    EXPECT_EQ(load_export_state(m_state_file)->records.size(), 3u);
}

// Beside a history that cannot be saved, a long run tries again a checkpoint later, not after
// every image: each try writes the whole history out, near its cap a second or so. Once the run
// has read the history, a folder takes the file's place, which no save replaces, not even
// root's; each try creates the save's temporary file beside it, which is counted.
TEST_F(ExportRun, AHistoryThatCannotBeSavedIsTriedOncePerCheckpoint)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i) {
        auto const name = "P" + std::to_string(i) + ".png";
        images::write_image(m_photos / name, 20, 20, { 1, 1, 1, 255 });
        ids.push_back(add(name));
    }
    std::filesystem::create_directories(m_data.path());
    int const watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    // Removals watched too: inotify merges an event into the same one unread before it.
    ASSERT_GE(::inotify_add_watch(watch, m_data.path().c_str(), IN_CREATE | IN_DELETE), 0) << std::strerror(errno);
    m_on_progress = [&](Json const& progress) {
        if (progress["status"] == "started" && progress["index"] == 0)
            std::filesystem::create_directory(m_state_file);
    };
    Checkpoints const checkpoints;
    auto const began = std::chrono::steady_clock::now();
    auto result = run({ ids, std::nullopt, m_out.string(), "f", false }, checkpoints);
    auto const took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["entries"][59]["status"], "done");
    EXPECT_TRUE(result->value("historyError", "").starts_with("Could not save the export history: Failed to replace persistence file: "))
        << result->dump();

    auto const temporary_name = temporary_sibling(m_state_file)->filename().string();
    std::size_t tries = 0;
    alignas(inotify_event) char events[64 * 1024];
    for (auto read = ::read(watch, events, sizeof events); read > 0; read = ::read(watch, events, sizeof events)) {
        for (auto* at = events; at < events + read;) {
            auto const* event = reinterpret_cast<inotify_event const*>(at);
            if ((event->mask & IN_CREATE) != 0 && event->len > 0 && temporary_name == event->name)
                ++tries;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // One try each 25 images or 10 seconds, and the final save.
    auto const most = ids.size() / checkpoints.every_images + static_cast<std::size_t>(took / checkpoints.every_time) + 1;
    EXPECT_GE(tries, 2u) << "a checkpoint is still tried";
    EXPECT_LE(tries, most) << "in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// A history near its 64 MiB cap (a quarter of a million photos, each exported once) is read,
// added to and saved after each image like a small one, and keeps every record. Building the
// file's text used to take minutes at this size.
TEST_F(ExportRun, AnExportBesideAHistoryNearItsCapKeepsEveryRecord)
{
    PersistedExportState history;
    std::size_t const earlier = 248'000;
    for (std::size_t i = 0; i < earlier; ++i) {
        auto const name = "IMG_" + std::to_string(100'000 + i) + ".jpg";
        append_export_record(history, "/home/jo/Photos/card-" + std::to_string(i / 500) + "/" + name,
            { "local", std::nullopt, "natural", 2048, "/home/jo/Out", name, 1'770'000'000'000 + i });
    }
    ASSERT_TRUE(save_export_state(m_state_file, history));
    EXPECT_GT(std::filesystem::file_size(m_state_file), max_export_state_file_bytes - (4 << 20)) << "near the cap";
    for (auto const* name : { "A.png", "B.png" })
        images::write_image(m_photos / name, 20, 20, { 1, 1, 1, 255 });
    auto result = run({ { add("A.png"), add("B.png") }, std::nullopt, m_out.string(), "f", false }, Checkpoints { 1, std::chrono::hours(1) });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["entries"][0]["status"], "done");
    EXPECT_EQ((*result)["entries"][1]["status"], "done");

    auto saved = load_export_state(m_state_file);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->records.size(), earlier + 2);
    EXPECT_EQ(saved->records.at(canonical_key(m_photos / "B.png")), (std::vector<ExportRecord> { { "local", std::nullopt, "f", "max", m_out.string(), "B.jpg", 1000 } }));
    std::size_t kept = 0;
    for (auto const& [key, records] : history.records)
        kept += saved->records.contains(key) && saved->records.at(key) == records ? 1 : 0;
    EXPECT_EQ(kept, earlier);
}

// A history at its cap makes room when an export would take it past: first the records of photos
// gone from their folders and of files gone from their destinations, however recent, then the
// oldest, until it takes at most seven eighths of the cap. The export is recorded, so after the
// app starts again exporting the photos again skips their files, as it would beside a small
// history, instead of writing numbered copies beside them.
TEST_F(ExportRun, AHistoryAtItsCapMakesRoomSoItsExportsAreRecordedAcrossARestart)
{
    for (auto const* name : { "A.png", "B.png" })
        images::write_image(m_photos / name, 20, 20, { 1, 1, 1, 255 });
    for (int i = 1; i <= 6; ++i)
        write_text(m_photos / ("old-" + std::to_string(i) + ".png"), "kept");
    auto const key_of = [&](std::string const& name) { return canonical_key(std::filesystem::canonical(m_photos) / name); };
    // Records weighed by their filter's length: two small gone ones, the newest of all, and six of
    // nine megabytes, uploads of photos that are there, oldest first.
    PersistedExportState history;
    auto const weighing = [](std::size_t megabytes) { return std::string(megabytes << 20, 'n'); };
    append_export_record(history, key_of("gone.png"), { "local", std::nullopt, weighing(2), 2048, m_out.string(), "gone.jpg", 90 });
    append_export_record(history, key_of("old-1.png"), { "local", std::nullopt, weighing(2), 2048, m_out.string(), "deleted.jpg", 80 });
    for (int i = 1; i <= 6; ++i)
        append_export_record(history, key_of("old-" + std::to_string(i) + ".png"), { "platform", "media-" + std::to_string(i), weighing(9), "max", std::nullopt, std::nullopt, static_cast<std::uint64_t>(i) });
    ASSERT_TRUE(save_export_state(m_state_file, history));
    // The newest upload fills the file up to a few bytes below its cap.
    auto& newest = history.records.at(key_of("old-6.png")).back();
    newest.filter += std::string(max_export_state_file_bytes - 64 - std::filesystem::file_size(m_state_file), 'n');
    ASSERT_TRUE(save_export_state(m_state_file, history));
    ASSERT_EQ(std::filesystem::file_size(m_state_file), max_export_state_file_bytes - 64);

    ExportImagesInput const input { { add("A.png"), add("B.png") }, std::nullopt, m_out.string(), "f", false };
    auto first = run(input);
    ASSERT_TRUE(first) << first.error();
    EXPECT_FALSE(first->contains("historyError")) << first->dump();
    EXPECT_LE(std::filesystem::file_size(m_state_file), history_after_making_room);
    auto saved = load_export_state(m_state_file);
    ASSERT_TRUE(saved) << saved.error();
    std::set<std::string> kept_keys;
    for (auto const& [key, records] : saved->records)
        kept_keys.insert(key);
    EXPECT_EQ(kept_keys, (std::set<std::string> { key_of("A.png"), key_of("B.png"), key_of("old-2.png"), key_of("old-3.png"), key_of("old-4.png"),
                             key_of("old-5.png"), key_of("old-6.png") }))
        << "the gone records and the oldest upload are dropped";
    EXPECT_EQ(saved->records.at(key_of("old-6.png")), history.records.at(key_of("old-6.png")));

    // The app starts again: a library of new ids, a store that remembers nothing of the last run.
    ::velmora::testing::FakeApp restarted;
    ExportImagesInput again = input;
    again.image_ids.clear();
    for (auto const* name : { "A.png", "B.png" })
        again.image_ids.push_back(*local_files::register_primary_path(restarted.states.local_files, std::filesystem::canonical(m_photos / name)));
    auto retry = export_images(restarted.states.export_state, restarted.states.local_files, m_state_file, m_tools, again);
    ASSERT_TRUE(retry) << retry.error();
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ((*retry)["entries"][i]["status"], "skipped");
    EXPECT_EQ(names_in(m_out), (std::vector<std::string> { "A.jpg", "B.jpg" })) << "no numbered copy beside a file written";
}

// Not only an export records into the history: an upload's record, an approval of captions and
// the last destination are saved by the same file, and none of them may be refused for good once
// it is full.
TEST_F(ExportRun, EveryWriterOfAFullHistoryMakesRoom)
{
    images::write_image(m_photos / "A.png", 20, 20, { 1, 1, 1, 255 });
    for (int i = 1; i <= 8; ++i)
        write_text(m_photos / ("old-" + std::to_string(i) + ".png"), "kept");
    auto const id = add("A.png");
    auto const old_key = [&](int i) { return canonical_key(std::filesystem::canonical(m_photos / ("old-" + std::to_string(i) + ".png"))); };
    auto& store = m_app.states.export_state;
    auto& library = m_app.states.local_files;
    struct Writer {
        char const* what;
        std::function<Status()> write;
        std::function<bool(PersistedExportState const&)> kept;
    };
    auto const a_key = canonical_key(std::filesystem::canonical(m_photos / "A.png"));
    Writer const writers[] = {
        { "an upload's record",
            [&] { return record_platform_export(store, library, m_state_file, id, { "platform", "media-new", "natural", "max", std::nullopt, std::nullopt, 5 }); },
            [&](auto const& state) { return state.records.contains(a_key) && state.records.at(a_key).back().media_id == "media-new"; } },
        { "an approval", [&] { return set_annotation_confirmed(store, library, m_state_file, id, true, 5); },
            [&](auto const& state) { return state.confirmed_annotations.contains(a_key); } },
        { "the last destination", [&] { return remember_destination(store, m_state_file, m_out.string()); },
            [&](auto const& state) { return state.last_destination_root == m_out.string(); } },
    };
    for (auto const& writer : writers) {
        SCOPED_TRACE(writer.what);
        // Uploads of a photo that is there, oldest first, filling the file to a few bytes below its cap.
        PersistedExportState full;
        for (int i = 1; i <= 8; ++i)
            append_export_record(full, old_key(i), { "platform", "media", std::string(7u << 20, 'n'), i, std::nullopt, std::nullopt, static_cast<std::uint64_t>(i) });
        ASSERT_TRUE(save_export_state(m_state_file, full));
        full.records.at(old_key(8)).back().filter += std::string(max_export_state_file_bytes - 16 - std::filesystem::file_size(m_state_file), 'n');
        ASSERT_TRUE(save_export_state(m_state_file, full));

        auto const written = writer.write();
        ASSERT_TRUE(written) << written.error();
        EXPECT_LE(std::filesystem::file_size(m_state_file), history_after_making_room);
        auto saved = load_export_state(m_state_file);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_TRUE(writer.kept(*saved));
        EXPECT_FALSE(saved->records.contains(old_key(1))) << "the oldest record made the room";
        EXPECT_TRUE(saved->records.contains(old_key(8)));
    }
}

TEST_F(ExportRun, QuittingStopsTheRunBetweenImagesAndKeepsItsRecords)
{
    for (auto const* name : { "A.png", "B.png", "C.png" })
        images::write_image(m_photos / name, 20, 20, { 1, 1, 1, 255 });
    std::vector<std::string> ids { add("A.png"), add("B.png"), add("C.png") };
    std::stop_source quit;
    m_tools.stop = quit.get_token();
    m_on_progress = [&](Json const& progress) {
        if (progress["status"] == "done")
            quit.request_stop();
    };
    auto result = run({ ids, std::nullopt, m_out.string(), "f", false }, Checkpoints { 100, std::chrono::hours(1) });
    ASSERT_TRUE(result) << result.error();
    auto const& entries = (*result)["entries"];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["status"], "done");
    for (int i : { 1, 2 })
        EXPECT_EQ(entries[i], (Json { { "imageId", ids[i] }, { "status", "failed" }, { "error", "The app is quitting" } }));
    EXPECT_FALSE(std::filesystem::exists(m_out / "B.jpg"));
    auto saved = load_export_state(m_state_file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->records.size(), 1u);
    EXPECT_TRUE(saved->records.contains(canonical_key(m_photos / "A.png")));
}

// A pool where the first image's pixels are the last to be ready: its preview waits until every
// other image's preview is done. The order of events, entries and written files is still the
// request's; with a quit at the first "done", the images rendered ahead are never written.
class PooledExportRun : public ExportRun {
protected:
    void SetUp() override
    {
        ExportRun::SetUp();
        images::write_image(m_files / "preview.jpg", 32, 24, { 5, 6, 7, 255 });
        m_preview = read_text(m_files / "preview.jpg");
        m_count = std::clamp<std::size_t>(export_workers(), 2, 4);
        for (std::size_t i = 0; i < m_count; ++i) {
            auto name = "IMG_" + std::to_string(i) + ".DNG";
            write_text(m_photos / name, "raw");
            m_ids.push_back(add(name));
        }
        m_tools.dng_preview = [this](std::filesystem::path const& dng) -> Result<std::string> {
            std::unique_lock lock(m_mutex);
            if (dng.filename() == "IMG_0.DNG")
                // Bounded, so a pool of one (a single core) still finishes.
                m_ready.wait_for(lock, std::chrono::seconds(10), [&] { return m_finished.size() + 1 == m_count; });
            m_finished.push_back(dng.filename().string());
            m_ready.notify_all();
            return m_preview;
        };
    }

    std::size_t m_count = 0;
    std::vector<std::string> m_ids;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::string> m_finished;
};

TEST_F(PooledExportRun, EventsAndEntriesFollowTheRequestWhenLaterImagesFinishFirst)
{
    auto result = run({ m_ids, std::nullopt, m_out.string(), "f", false });
    ASSERT_TRUE(result) << result.error();
    if (export_workers() > 1) {
        EXPECT_EQ(m_finished.back(), "IMG_0.DNG") << "the later images were rendered while the first waited";
    }
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < m_count; ++i) {
        EXPECT_EQ((*result)["entries"][i],
            (Json { { "imageId", m_ids[i] }, { "status", "done" }, { "path", (m_out / ("IMG_" + std::to_string(i) + ".jpg")).string() } }));
        expected.push_back("started" + std::to_string(i));
        expected.push_back("done" + std::to_string(i));
    }
    std::vector<std::string> order;
    for (auto const& event : m_events)
        order.push_back(event["status"].get<std::string>() + std::to_string(event["index"].get<int>()));
    EXPECT_EQ(order, expected);
    EXPECT_EQ(load_export_state(m_state_file)->records.size(), m_count);
}

TEST_F(PooledExportRun, QuittingDropsTheImagesRenderedAheadAndWritesNothingMore)
{
    std::stop_source quit;
    m_tools.stop = quit.get_token();
    m_on_progress = [&](Json const& progress) {
        if (progress["status"] == "done")
            quit.request_stop();
    };
    auto result = run({ m_ids, std::nullopt, m_out.string(), "f", false }, Checkpoints { 100, std::chrono::hours(1) });
    ASSERT_TRUE(result) << result.error();
    auto const& entries = (*result)["entries"];
    ASSERT_EQ(entries.size(), m_count);
    EXPECT_EQ(entries[0]["status"], "done");
    for (std::size_t i = 1; i < m_count; ++i) {
        EXPECT_EQ(entries[i], (Json { { "imageId", m_ids[i] }, { "status", "failed" }, { "error", "The app is quitting" } }));
        EXPECT_FALSE(std::filesystem::exists(m_out / ("IMG_" + std::to_string(i) + ".jpg")));
    }
    EXPECT_EQ(m_events.size(), 2u);
    EXPECT_EQ(load_export_state(m_state_file)->records.size(), 1u);
}

// Copies on a pool of two: the first copy holds on until the second has started, so copies are
// seen running beside the writing of the next images. Events, entries and records still follow
// the request, each "done" only once its copy has ended, a file is never written while a copy
// into it runs, and of two images with one name the later one takes the next name.
class ExportWithCopiesAtOnce : public ExportRun {
protected:
    void SetUp() override
    {
        ExportRun::SetUp();
        m_tools.copies_at_once = 2;
        m_tools.copy_metadata = [this](std::filesystem::path const& source, std::filesystem::path const& written) -> Status {
            std::unique_lock lock(m_mutex);
            m_started.push_back(source.filename().string());
            m_log.push_back("start " + m_started.back());
            m_changed.notify_all();
            if (m_started.size() == 1) {
                auto before = read_text(written);
                m_overlapped = m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_started.size() > 1; });
                // A writer that does not wait for this copy replaces the file now; give it the chance.
                m_changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return read_text(written) != before; });
                m_replaced_during_copy = read_text(written) != before;
            }
            m_ended.push_back(source.filename().string());
            m_log.push_back("end " + m_ended.back());
            return {};
        };
        m_on_progress = [this](Json const& progress) {
            if (progress["status"] != "done")
                return;
            std::scoped_lock lock(m_mutex);
            auto index = progress["index"].get<std::size_t>();
            if (std::ranges::find(m_ended, m_names[index]) == m_ended.end())
                m_done_before_copy.push_back(index);
        };
    }

    std::vector<std::string> m_names;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_started;
    std::vector<std::string> m_ended;
    std::vector<std::string> m_log;
    bool m_overlapped = false;
    bool m_replaced_during_copy = false;
    std::vector<std::size_t> m_done_before_copy;
};

TEST_F(ExportWithCopiesAtOnce, KeepsTheRequestsOrderAndNamesASharedNameInThatOrder)
{
    // "P0.jpg" is exported to the same name as "P0.png", two images later.
    m_names = { "P0.png", "P1.png", "P2.png", "P0.jpg" };
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        images::write_image(m_photos / m_names[i], 40, i == 3 ? 60 : 30, { 1, 2, 3, 255 });
        ids.push_back(add(m_names[i]));
    }
    auto result = run({ ids, 30, m_out.string(), "f", true }, Checkpoints { 100, std::chrono::hours(1) });
    ASSERT_TRUE(result) << result.error();

    EXPECT_TRUE(m_overlapped) << "the second copy started while the first still ran";
    EXPECT_FALSE(m_replaced_during_copy);
    EXPECT_TRUE(m_done_before_copy.empty());
    EXPECT_EQ(m_ended.size(), 4u);
    EXPECT_EQ(images::decode(read_text(m_out / "P0.jpg")).width, 30) << "the first image keeps its name";
    EXPECT_EQ(images::decode(read_text(m_out / "P0-2.jpg")).width, 20);
    EXPECT_EQ((*result)["entries"][3]["path"], (m_out / "P0-2.jpg").string());
    std::vector<std::string> order;
    for (auto const& event : m_events)
        order.push_back(event["status"].get<std::string>() + std::to_string(event["index"].get<int>()));
    EXPECT_EQ(order, (std::vector<std::string> { "started0", "done0", "started1", "done1", "started2", "done2", "started3", "done3" }));
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ((*result)["entries"][i]["imageId"], ids[i]);
    EXPECT_EQ(load_export_state(m_state_file)->records.size(), 4u);
}

TEST_F(ExportWithCopiesAtOnce, QuittingWritesNothingMoreAndReportsWhatWasWritten)
{
    for (int i = 0; i < 6; ++i) {
        m_names.push_back("Q" + std::to_string(i) + ".png");
        images::write_image(m_photos / m_names.back(), 20, 20, { 1, 1, 1, 255 });
    }
    std::vector<std::string> ids;
    for (auto const& name : m_names)
        ids.push_back(add(name));
    std::stop_source quit;
    m_tools.stop = quit.get_token();
    auto check_copy = m_on_progress;
    m_on_progress = [&](Json const& progress) {
        check_copy(progress);
        if (progress["status"] == "done")
            quit.request_stop();
    };
    auto result = run({ ids, std::nullopt, m_out.string(), "f", false }, Checkpoints { 100, std::chrono::hours(1) });
    ASSERT_TRUE(result) << result.error();
    auto const& entries = (*result)["entries"];
    ASSERT_EQ(entries.size(), ids.size());
    EXPECT_EQ(entries[0]["status"], "done");
    std::size_t done = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        bool written = std::filesystem::exists(m_out / ("Q" + std::to_string(i) + ".jpg"));
        // What was written before the quit is reported as such; nothing after it is written.
        if (i == done && written && entries[i]["status"] == "done") {
            ++done;
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(entries[i], (Json { { "imageId", ids[i] }, { "status", "failed" }, { "error", "The app is quitting" } }));
    }
    EXPECT_LT(done, ids.size());
    EXPECT_EQ(m_events.size(), 2 * done);
    EXPECT_EQ(m_ended.size(), done);
    EXPECT_TRUE(m_done_before_copy.empty());
    EXPECT_EQ(load_export_state(m_state_file)->records.size(), done);
}

TEST_F(ExportRun, ScaleForUploadKeysTheDngAndSendsItsCompanion)
{
    images::write_image(m_photos / "IMG_4.JPG", 400, 300, { 9, 9, 9, 255 });
    write_text(m_photos / "IMG_4.DNG", "raw bytes of the dng");
    auto id = add("IMG_4.DNG", { "IMG_4.JPG" });
    auto scaled = scale_for_upload(m_app.states.local_files, m_tools, id, std::nullopt);
    ASSERT_TRUE(scaled) << scaled.error();
    auto const& reply = scaled->reply;
    EXPECT_EQ(reply["sourceKey"], *source_key(m_photos / "IMG_4.DNG"));
    EXPECT_EQ(reply["filename"], "IMG_4.jpg");
    EXPECT_EQ(reply["mimeType"], "image/jpeg");
    EXPECT_EQ(reply["size"], read_text(m_photos / "IMG_4.JPG").size());
    EXPECT_EQ(reply["data"], metadata::base64_encode(read_text(m_photos / "IMG_4.JPG")));
    auto smaller = scale_for_upload(m_app.states.local_files, m_tools, id, 200);
    ASSERT_TRUE(smaller) << smaller.error();
    EXPECT_EQ(smaller->reply["width"], 200);
    EXPECT_EQ(smaller->reply["height"], 150);
    EXPECT_EQ(smaller->reply["sourceKey"], reply["sourceKey"]);
}

TEST(SourceKey, Sha256AndBase64)
{
    TempDir dir;
    write_text(dir / "abc", "abc");
    EXPECT_EQ(*source_key(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(source_key(dir / "missing").error().starts_with("Could not open source for hashing: "));
    EXPECT_EQ(metadata::base64_encode(""), "");
    EXPECT_EQ(metadata::base64_encode("a"), "YQ==");
    EXPECT_EQ(metadata::base64_encode(std::string(100, 'x')).find('\n'), std::string::npos);
}

TEST_F(ExportRun, PlatformRecordsThroughTheCommand)
{
    write_text(m_photos / "A.jpg", "x");
    auto id = add("A.jpg");
    auto state_file = m_data / "com.velmora.desktop" / "export-state.json";
    Json local { { "target", "local" }, { "filter", "f" }, { "resolution", 2048 }, { "exportedAt", 1 } };
    auto refused = m_app.call("record_platform_export", { { "imageId", id }, { "record", local } });
    EXPECT_EQ(refused.error(), "Platform exports require a remote media id");
    Json no_media = local;
    no_media["target"] = "platform";
    no_media["mediaId"] = nullptr;
    EXPECT_EQ(m_app.call("record_platform_export", { { "imageId", id }, { "record", no_media } }).error(),
        "Platform exports require a remote media id");
    EXPECT_FALSE(std::filesystem::exists(state_file));

    Json platform = no_media;
    platform["mediaId"] = "m1";
    ASSERT_TRUE(m_app.call("record_platform_export", { { "imageId", id }, { "record", platform } }));
    platform["mediaId"] = "m2";
    ASSERT_TRUE(m_app.call("record_platform_export", { { "imageId", id }, { "record", platform } }));
    auto records = load_export_state(state_file)->records.at(canonical_key(m_photos / "A.jpg"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].media_id, "m2");

    EXPECT_EQ(*m_app.call("check_path_online", { { "path", m_photos.string() } }), (Json { { "online", true } }));
    EXPECT_EQ(*m_app.call("check_path_online", { { "path", (m_photos / "A.jpg").string() } }), (Json { { "online", false }, { "reason", "missing" } }));
}

} // namespace
} // namespace velmora::exports

namespace velmora::exports {
namespace {

TEST(CopyMetadata, ASourceNameWithPercentCodesIsReadLiterally)
{
    ::velmora::testing::TempDir dir;
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "out");
    // "%d" would name the target's folder: ExifTool would read src/aout/.jpg instead.
    auto tricky = dir / "src/a%d.jpg";
    ::velmora::testing::make_jpeg(tricky);
    ::velmora::testing::tag_file(tricky, { "-Artist=From the right file" });
    auto written = dir / "out/t.jpg";
    ::velmora::testing::make_jpeg(written);
    metadata::ExifToolProcess exiftool(::velmora::testing::real_exiftool());
    auto copied = copy_metadata_tags(exiftool, tricky, written);
    ASSERT_TRUE(copied) << copied.error();
    auto artist = ::velmora::testing::run_tool(::velmora::testing::real_exiftool(), { "-s3", "-Artist", written.string() });
    EXPECT_EQ(artist, "From the right file\n");
}

TEST(CopyMetadata, NoUsableTemporaryFolderIsAnErrorNotAnException)
{
    ::velmora::testing::TempDir dir;
    auto tricky = dir / "a%d.jpg";
    ::velmora::testing::make_jpeg(tricky);
    auto written = dir / "t.jpg";
    ::velmora::testing::make_jpeg(written);
    write_text(dir / "not-a-folder", "x");
    char const* saved = std::getenv("TMPDIR");
    std::string previous = saved ? saved : "";
    ::setenv("TMPDIR", (dir / "not-a-folder").c_str(), 1);
    metadata::ExifToolProcess exiftool(::velmora::testing::real_exiftool());
    auto copied = copy_metadata_tags(exiftool, tricky, written);
    if (saved)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_FALSE(copied);
    EXPECT_TRUE(copied.error().starts_with("Failed to run ExifTool: no temporary folder: ")) << copied.error();
}

TEST(ExportCommand, ResizedExportCarriesTheSourcesTagsAndProfileWithProgressEvents)
{
    ::velmora::testing::TempDir data;
    ::velmora::testing::TempDir files;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::velmora::testing::FakeApp app;
    auto source = files / "P.png";
    test_images::write_image(source, 600, 400, { 200, 10, 10, 255 }, false, 0, true);
    ::velmora::testing::tag_file(source, { "-XMP-dc:Creator=Ana" });
    auto id = local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(source));
    Json input { { "imageIds", { *id } }, { "maxEdge", 300 }, { "destinationDir", (files / "out").string() },
        { "filterSlug", "natural" }, { "overwrite", false } };
    auto reply = app.call("export_images", { { "input", input } });
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["entries"][0]["status"], "done");
    auto written = files / "out/P.jpg";
    auto creator = ::velmora::testing::run_tool(::velmora::testing::real_exiftool(), { "-s3", "-XMP-dc:Creator", written.string() });
    EXPECT_EQ(creator, "Ana\n");
    EXPECT_TRUE(test_images::decode(read_text(written)).has_icc);
    auto events = app.platform.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "export-progress");
    EXPECT_EQ(events[0].target, app::EventTarget::AllWindows);
    EXPECT_EQ(events[1].payload["path"], written.string());
}

TEST(ExportCommand, ReEncodedExportsKeepNonLatinIptcText)
{
    ::velmora::testing::TempDir data;
    ::velmora::testing::TempDir files;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::velmora::testing::FakeApp app;
    std::string const caption = "Привет из 東京 🌸 Café – Zürich";
    std::vector<std::string> const keywords { "Москва", "東京", "🌸" };
    std::vector<std::string> tags { "-IPTC:Caption-Abstract=" + caption };
    for (auto const& keyword : keywords)
        tags.push_back("-IPTC:Keywords=" + keyword);

    // The three re-encoded paths: a resized JPEG, a PNG and a DNG's embedded preview.
    test_images::write_image(files / "big.jpg", 400, 300, { 9, 90, 9, 255 });
    test_images::write_image(files / "flat.png", 60, 40, { 90, 9, 9, 255 });
    test_images::write_image(files / "preview.jpg", 64, 48, { 9, 9, 90, 255 });
    ::velmora::testing::make_dng(files / "raw.dng", read_text(files / "preview.jpg"));
    std::vector<std::string> ids;
    for (auto const* name : { "big.jpg", "flat.png", "raw.dng" }) {
        ::velmora::testing::tag_file(files / name, tags);
        ids.push_back(*local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(files / name)));
    }
    char const* const outputs[] = { "big.jpg", "flat.jpg", "raw.jpg" };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(outputs[i]);
        // One export per source keeps each call well inside the test app's reply wait.
        Json input { { "imageIds", { ids[i] } }, { "maxEdge", 200 }, { "destinationDir", (files / "out").string() },
            { "filterSlug", "natural" }, { "overwrite", false } };
        auto reply = app.call("export_images", { { "input", input } });
        ASSERT_TRUE(reply) << reply.error();
        auto written = files / "out" / outputs[i];
        ASSERT_TRUE(std::filesystem::exists(written)) << reply->dump();
        auto text = ::velmora::testing::run_tool(::velmora::testing::real_exiftool(),
            { "-j", "-IPTC:Caption-Abstract", "-IPTC:Keywords", written.string() });
        auto read_back = parse_json(text);
        ASSERT_TRUE(read_back && read_back->is_array() && read_back->size() == 1) << text;
        EXPECT_EQ((*read_back)[0]["Caption-Abstract"], caption);
        EXPECT_EQ((*read_back)[0]["Keywords"], Json(keywords));
    }
}


TEST(CopyMetadata, AHungExifToolFailsTheCopyAtItsOwnShorterLimit)
{
    ::velmora::testing::TempDir dir;
    auto script = dir / "hung-exiftool";
    // Speaks the long-running protocol but never answers a request.
    write_text(script, "#!/bin/bash\nwhile IFS= read -r line; do case \"$line\" in -execute*) sleep 100;; esac; done\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    metadata::RunningChildren children;
    // The general limit stays long: only the copy asks for a short one.
    metadata::ExifToolServer server(script, { .processes = 1 }, children);
    auto started = std::chrono::steady_clock::now();
    auto copied = copy_metadata_tags(server, dir / "source.jpg", dir / "written.jpg", std::chrono::milliseconds(1500));
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), "ExifTool did not answer within 1.5 s; it was stopped and will be started afresh");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(server.process_ids().empty()) << "the hung process was stopped";
}

// An export through the command, with the ExifTool this build ships.
class ExportCommandRun : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_DATA_HOME", m_data.path().c_str(), 1); }

    std::string add(std::filesystem::path const& photo)
    {
        return *local_files::register_primary_path(m_app.states.local_files, std::filesystem::canonical(photo));
    }

    Result<Json> export_to(std::filesystem::path const& folder, std::vector<std::string> const& ids, std::optional<std::uint32_t> max_edge)
    {
        Json input { { "imageIds", ids }, { "maxEdge", max_edge ? Json(*max_edge) : Json(nullptr) }, { "destinationDir", folder.string() },
            { "filterSlug", "natural" }, { "overwrite", false } };
        return m_app.call("export_images", { { "input", input } });
    }

    static std::string tag(std::filesystem::path const& file, char const* name)
    {
        return ::velmora::testing::run_tool(::velmora::testing::real_exiftool(), { "-s3", "-n", name, file.string() });
    }

    ::velmora::testing::TempDir m_data;
    ::velmora::testing::TempDir m_files;
    ::velmora::testing::FakeApp m_app;
};

// A photo swapped after the scan for a FIFO, a link (to /dev/zero, to /etc/passwd, to a JPEG
// outside the library) or a decompression bomb fails every read at once, export, upload scaling,
// preview and metadata alike, and the next export of a sound photo works.
TEST_F(ExportCommandRun, APhotoSwappedAfterTheScanFailsEveryReadAndHoldsNothingUp)
{
    auto photos = m_files / "photos";
    std::filesystem::create_directories(photos);
    test_images::write_image(m_files / "outside.jpg", 64, 48, { 9, 9, 9, 255 });
    test_images::write_image(m_files / "small.png", 64, 48, { 9, 9, 9, 255 });
    test_images::write_image(m_files / "small.jpg", 64, 48, { 9, 9, 9, 255 });
    auto const bomb_png = ::velmora::testing::with_claimed_size(read_text(m_files / "small.png"), 65500, 65500);
    auto const bomb_jpeg = ::velmora::testing::with_claimed_size(read_text(m_files / "small.jpg"), 65500, 65500);
    std::string const link = "It is a symbolic link, not a file";
    std::string const not_regular = "It is not a regular file";
    std::string const too_large = "65500 × 65500";
    struct Case {
        char const* what;
        char const* name;
        std::function<void(std::filesystem::path const&)> swap;
        std::string export_error; // the entry's error starts with this
        std::string scale_error;
        std::string preview_error;
        std::string metadata_error; // empty: ExifTool reads it
    };
    auto fifo = [](std::filesystem::path const& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
    auto link_to = [](std::filesystem::path target) { return [target](std::filesystem::path const& at) { std::filesystem::create_symlink(target, at); }; };
    auto bytes = [](std::string content) { return [content](std::filesystem::path const& at) { write_text(at, content); }; };
    Case const cases[] = {
        { "a FIFO", "fifo.jpg", fifo, "Could not read image: " + not_regular, "Could not read image: " + not_regular,
            "Failed to read image metadata: " + not_regular, "fifo.jpg: " + not_regular },
        { "a FIFO for a DNG", "fifo.dng", fifo, "Could not read image: fifo.dng: " + not_regular, "Could not read image: fifo.dng: " + not_regular,
            "Failed to read image data: fifo.dng: " + not_regular, "fifo.dng: " + not_regular },
        { "a link to /dev/zero", "zero.jpg", link_to("/dev/zero"), "Could not read image: " + link, "Could not read image: " + link,
            "Failed to read image metadata: " + link, "zero.jpg: " + link },
        { "a link to /etc/passwd", "passwd.jpg", link_to("/etc/passwd"), "Could not read image: " + link, "Could not read image: " + link,
            "Failed to read image metadata: " + link, "passwd.jpg: " + link },
        { "a link to a JPEG outside the library", "outside.jpg", link_to(m_files / "outside.jpg"), "Could not read image: " + link,
            "Could not read image: " + link, "Failed to read image metadata: " + link, "outside.jpg: " + link },
        { "a PNG bomb", "bomb.png", bytes(bomb_png), "Too large to export: " + too_large, "Too large to upload: " + too_large,
            "Too large to preview: " + too_large, "" },
        // Previewed, like exported, from its decode at an eighth of each side, which is damaged.
        { "a JPEG bomb", "bomb.jpg", bytes(bomb_jpeg), "Could not decode image for export: ", "Could not decode image for export: ",
            "Could not decode image for preview: Corrupt JPEG data: premature end of data segment", "" },
        { "a JPEG whose header claims more than its data", "lie.jpg", bytes(::velmora::testing::with_claimed_size(read_text(m_files / "small.jpg"), 4000, 3000)),
            "Could not decode image for export: ", "Could not decode image for export: ", "", "" },
    };
    test_images::write_image(photos / "sound.jpg", 600, 400, { 9, 90, 9, 255 });
    auto sound = add(photos / "sound.jpg");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Scanned as a photo, then swapped.
        auto photo = photos / c.name;
        if (local_files::extension(photo) == "dng")
            ::velmora::testing::make_dng(photo, read_text(m_files / "small.jpg"));
        else
            test_images::write_image(photo, 64, 48, { 9, 9, 9, 255 });
        auto id = add(photo);
        std::filesystem::remove(photo);
        c.swap(photo);

        auto exported = export_to(m_files / "out", { id }, 300);
        ASSERT_TRUE(exported) << exported.error();
        auto const& entry = (*exported)["entries"][0];
        EXPECT_EQ(entry["status"], "failed");
        EXPECT_TRUE(entry.value("error", "").starts_with(c.export_error)) << entry.dump();
        auto full_size = export_to(m_files / "out", { id }, std::nullopt);
        EXPECT_EQ((*full_size)["entries"][0]["status"], "failed") << full_size->dump();

        auto scaled = m_app.call("scale_for_upload", { { "input", { { "imageId", id }, { "maxEdge", 2048 } } } });
        ASSERT_FALSE(scaled);
        EXPECT_TRUE(scaled.error().starts_with(c.scale_error)) << scaled.error();

        auto preview = m_app.call("read_blob_data", { { "imageId", id } });
        if (c.preview_error.empty()) {
            EXPECT_TRUE(preview) << preview.error();
        } else {
            ASSERT_FALSE(preview);
            EXPECT_EQ(preview.error(), c.preview_error);
        }
        auto metadata = m_app.call("read_exif", { { "imageId", id } });
        if (!c.metadata_error.empty()) {
            ASSERT_FALSE(metadata);
            EXPECT_EQ(metadata.error(), c.metadata_error);
        }
        auto batch = m_app.call("read_exif_batch", { { "imageIds", { id, sound } } });
        ASSERT_TRUE(batch) << batch.error();
        EXPECT_TRUE(batch->contains(sound));

        // Nothing waits behind it.
        std::filesystem::remove_all(m_files / "out");
        auto next = export_to(m_files / "out", { sound }, 300);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ((*next)["entries"][0]["status"], "done") << next->dump();
    }
}

// A library folder swapped after the scan for a link to another folder that holds photos of the
// same names: no road reads or writes the other folder's photo through it, each says why, and the
// other photo stays byte for byte as it was. A photo in a real subfolder still goes every road.
TEST_F(ExportCommandRun, AFolderSwappedForALinkAfterTheScanIsNeverReadOrWrittenThrough)
{
    auto const library = m_files / "library";
    auto const other = m_files / "other";
    for (auto const& root : { library, other }) {
        std::filesystem::create_directories(root / "a");
        test_images::write_image(root / "a" / "one.jpg", 64, 48, { 9, 9, 9, 255 });
        ::velmora::testing::make_dng(root / "a" / "two.dng", read_text(root / "a" / "one.jpg"));
    }
    std::filesystem::create_directories(library / "real");
    test_images::write_image(library / "real" / "three.jpg", 600, 400, { 9, 90, 9, 255 });
    auto const jpeg = add(library / "a" / "one.jpg");
    auto const dng = add(library / "a" / "two.dng");
    auto const sound = add(library / "real" / "three.jpg");
    auto const others = std::map<std::string, std::string> { { "one.jpg", read_text(other / "a" / "one.jpg") },
        { "two.dng", read_text(other / "a" / "two.dng") } };
    std::filesystem::rename(library / "a", m_files / "a-moved");
    std::filesystem::create_symlink(other / "a", library / "a");

    // Each road's error for the id, or nothing when it went through.
    auto export_error = [&](std::string const& id, std::optional<std::uint32_t> max_edge) -> std::optional<std::string> {
        std::filesystem::remove_all(m_files / "out");
        auto exported = export_to(m_files / "out", { id }, max_edge);
        if (!exported)
            return exported.error();
        auto const& entry = (*exported)["entries"][0];
        return entry["status"] == "done" ? std::nullopt : std::optional(entry.value("error", entry.dump()));
    };
    auto command_error = [&](char const* command, Json const& args) -> std::optional<std::string> {
        auto answer = m_app.call(command, args);
        return answer ? std::nullopt : std::optional(answer.error());
    };
    auto write_input = [](std::string const& id) {
        return Json { { "input", { { "imageId", id }, { "language", "en" }, { "caption", "Written here" } } } };
    };
    std::string const folder_link = "A folder on its path is a symbolic link: a";
    struct Road {
        char const* what;
        std::function<std::optional<std::string>(std::string const& id)> take;
        std::string jpeg_error;
        std::string dng_error;
    };
    Road const roads[] = {
        { "export resized", [&](auto const& id) { return export_error(id, 300); }, "Could not read image: " + folder_link,
            "Could not read image: two.dng: " + folder_link },
        { "export at full size", [&](auto const& id) { return export_error(id, std::nullopt); }, "Could not read image: " + folder_link,
            "Could not read image: two.dng: " + folder_link },
        { "upload scaling", [&](auto const& id) { return command_error("scale_for_upload", { { "input", { { "imageId", id }, { "maxEdge", 2048 } } } }); },
            "Could not read image: " + folder_link, "Could not read image: two.dng: " + folder_link },
        { "preview", [&](auto const& id) { return command_error("read_blob_data", { { "imageId", id } }); },
            "Failed to read image metadata: " + folder_link, "Failed to read image data: two.dng: " + folder_link },
        { "metadata read", [&](auto const& id) { return command_error("read_exif", { { "imageId", id } }); }, "one.jpg: " + folder_link,
            "two.dng: " + folder_link },
        { "metadata write", [&](auto const& id) { return command_error("write_exif", write_input(id)); },
            "Cannot write one.jpg: " + folder_link, "Cannot write two.dng: " + folder_link },
    };
    for (auto const& road : roads) {
        SCOPED_TRACE(road.what);
        EXPECT_EQ(road.take(jpeg), road.jpeg_error);
        EXPECT_EQ(road.take(dng), road.dng_error);
        EXPECT_EQ(road.take(sound), std::nullopt);
    }
    // The other photo's own export is not taken for this one's.
    auto const earlier = m_files / "earlier";
    auto other_export = export_to(earlier, { add(other / "a" / "one.jpg") }, 300);
    ASSERT_TRUE(other_export) << other_export.error();
    EXPECT_EQ((*other_export)["entries"][0]["status"], "done") << other_export->dump();
    auto through_link = export_to(earlier, { jpeg }, 300);
    ASSERT_TRUE(through_link) << through_link.error();
    EXPECT_EQ((*through_link)["entries"][0]["status"], "failed") << through_link->dump();
    auto state = m_app.call("get_export_state", { { "imageIds", { jpeg } } });
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE((*state)["recordsById"].empty()) << state->dump();

    for (auto const& [name, bytes] : others) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_text(other / "a" / name) == bytes) << "the other folder's photo is untouched";
    }
    EXPECT_EQ(names_in(other / "a"), (std::vector<std::string> { "one.jpg", "two.dng" })) << "nothing was written beside it";
    EXPECT_EQ(tag(library / "real" / "three.jpg", "-XMP-dc:Description"), "Written here\n");
}

// Photos of one name in two folders whose names are not UTF-8 and differ only there (cards read
// on another system): each is exported and recorded on its own, and known as exported after. A
// state file kept before, keyed by paths in text, is still read as it was.
TEST_F(ExportCommandRun, PhotosOfOneNameInFoldersNamedOutsideUtf8KeepRecordsOfTheirOwn)
{
    auto const library = m_files / "library";
    std::filesystem::path const first = library / "a\xFF" / "one.jpg";
    std::filesystem::path const second = library / "a\xFE" / "one.jpg";
    std::filesystem::path const kept = library / "b" / "kept.jpg";
    for (auto const& photo : { first, second, kept })
        std::filesystem::create_directories(photo.parent_path());
    test_images::write_image(first, 64, 48, { 9, 9, 9, 255 });
    test_images::write_image(second, 64, 48, { 200, 9, 9, 255 });
    test_images::write_image(kept, 64, 48, { 9, 200, 9, 255 });
    auto const out = m_files / "out";
    std::filesystem::create_directories(out);
    write_text(out / "kept.jpg", "exported by an earlier version");
    auto const kept_key = std::filesystem::canonical(kept).string();
    Json const stored { { "lastDestinationRoot", nullptr },
        { "records", { { kept_key, { { { "target", "local" }, { "filter", "natural" }, { "resolution", 300 }, { "path", out.string() },
                                           { "fileName", "kept.jpg" }, { "exportedAt", 1 } } } } } },
        { "confirmedAnnotations", Json::object() } };
    std::filesystem::create_directories(m_data / "com.velmora.desktop");
    write_text(m_data / "com.velmora.desktop" / "export-state.json", stored.dump());
    std::vector<std::string> const ids { add(first), add(second), add(kept) };

    auto exported = export_to(out, ids, 300);
    ASSERT_TRUE(exported) << exported.error();
    auto const& entries = (*exported)["entries"];
    EXPECT_EQ(entries[0]["status"], "done") << entries.dump();
    EXPECT_EQ(entries[1]["status"], "done") << "not taken for the first photo's export: " << entries.dump();
    EXPECT_EQ(entries[2]["status"], "skipped") << "the record kept before is still read: " << entries.dump();
    EXPECT_EQ(names_in(out), (std::vector<std::string> { "kept.jpg", "one-2.jpg", "one.jpg" }));

    auto state = m_app.call("get_export_state", { { "imageIds", ids } });
    ASSERT_TRUE(state) << state.error();
    auto const& records = (*state)["recordsById"];
    ASSERT_EQ(records.size(), 3u) << state->dump();
    EXPECT_EQ(records[ids[0]].size(), 1u);
    EXPECT_EQ(records[ids[0]][0]["fileName"], "one.jpg");
    EXPECT_EQ(records[ids[1]].size(), 1u);
    EXPECT_EQ(records[ids[1]][0]["fileName"], "one-2.jpg");
    EXPECT_EQ(records[ids[2]][0]["exportedAt"], 1);

    auto again = export_to(out, ids, 300);
    ASSERT_TRUE(again) << again.error();
    for (auto const& entry : (*again)["entries"])
        EXPECT_EQ(entry["status"], "skipped") << again->dump();
    EXPECT_EQ(names_in(out).size(), 3u);
}

// A photo past what is sent to the page whole (a fine JPEG of a 45-megapixel camera passes
// 25 MiB) is shown as a smaller JPEG made here, upright and within the limit, and so is a DNG's
// JPEG companion past it; the photo itself still exports. Without a smaller one, or when none can
// be made, it is refused as too large.
TEST_F(ExportCommandRun, APhotoPastThePreviewLimitIsShownSmallerAndStillExports)
{
    auto photos = m_files / "photos";
    std::filesystem::create_directories(photos);
    auto large = photos / "large.jpg";
    test_images::write_image(large, 600, 400, { 200, 30, 30, 255 }, false, 6);
    auto const length = std::filesystem::file_size(large);
    std::uint64_t const limit = 2048;
    ASSERT_GT(length, limit);
    ::velmora::testing::make_dng(photos / "IMG_7.DNG", ::velmora::testing::DngLayout { .ifd0 = { .subfile_type = 0, .compression = 1, .bytes = "raw" } });
    std::filesystem::copy_file(large, photos / "IMG_7.JPG");
    write_text(photos / "broken.jpg", std::string(3000, 'x'));

    auto const small = smaller_preview(large, 64);
    ASSERT_TRUE(small) << small.error();
    EXPECT_LE(small->bytes.size(), limit);
    auto const shown = images::decode(small->bytes);
    EXPECT_EQ(shown.width, 43) << "turned upright";
    EXPECT_EQ(shown.height, 64);
    EXPECT_EQ(small->source_shown, (local_files::PixelSize { 400, 600 })) << "the photo's own size, turned as shown";

    metadata::PreviewOptions const options { .max_bytes = limit, .smaller = [](std::filesystem::path const& path) { return smaller_preview(path, 64); } };
    auto const refused = [&](std::uint64_t size) { return "Preview source is too large (" + std::to_string(size) + " bytes, max 2048 bytes)"; };
    struct Case {
        char const* what;
        std::filesystem::path path;
        std::optional<std::filesystem::path> companion;
        metadata::PreviewOptions options;
        std::string expected_error; // empty: the smaller preview is sent
    };
    Case const cases[] = {
        { "a JPEG past the limit", large, std::nullopt, options, "" },
        { "a DNG whose JPEG companion is past it", photos / "IMG_7.DNG", photos / "IMG_7.JPG", options, "" },
        { "no way to make a smaller one", large, std::nullopt, { .max_bytes = limit }, refused(length) },
        { "a file the renderer cannot read", photos / "broken.jpg", std::nullopt, options, refused(3000) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto blob = metadata::read_image_blob(c.path, metadata::locate_exiftool, c.companion, c.options);
        if (!c.expected_error.empty()) {
            ASSERT_FALSE(blob);
            EXPECT_EQ(blob.error(), c.expected_error);
            continue;
        }
        ASSERT_TRUE(blob) << blob.error();
        EXPECT_EQ(blob->mime_type, "image/jpeg");
        EXPECT_EQ(blob->base64, metadata::base64_encode(small->bytes));
        EXPECT_EQ(blob->shown_size, small->source_shown);
    }

    auto exported = export_to(m_files / "out", { add(large) }, std::nullopt);
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ((*exported)["entries"][0]["status"], "done") << exported->dump();
    EXPECT_EQ(read_text(m_files / "out" / "large.jpg"), read_text(large));
}

// The most this process has held at once, in bytes.
std::uint64_t peak_memory()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Sets the length a little-endian test DNG's first directory gives its strip (StripByteCounts,
// one LONG) from `from` to `to`, leaving the strip itself as it was.
void claim_strip_length(std::filesystem::path const& dng, std::uint32_t from, std::uint32_t to)
{
    auto le32 = [](std::uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i, value >>= 8)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
        return bytes;
    };
    auto bytes = read_text(dng);
    auto const entry = std::string("\x17\x01\x04\x00\x01\x00\x00\x00", 8) + le32(from);
    auto at = bytes.find(entry);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 8, 4, le32(to));
    write_text(dng, bytes);
}

// A photo whose file runs on far past its pictures (a sparse tail of zeros, which takes no disk),
// whatever its XMP or its multi-picture index names there, is refused by every road at once,
// holding no more memory than a photo and reading nothing of the tail, and the next export
// works; what real cameras and phones put beside a picture (a second picture its index names, a
// motion photo's video, padding) still passes through whole.
TEST_F(ExportCommandRun, AFileFarLongerThanItsPictureIsRefusedWithoutReadingIt)
{
    auto photos = m_files / "photos";
    std::filesystem::create_directories(photos);
    test_images::write_image(m_files / "small.jpg", 64, 48, { 9, 9, 9, 255 });
    test_images::write_image(m_files / "second.jpg", 32, 24, { 90, 9, 9, 255 });
    auto const small = read_text(m_files / "small.jpg");
    auto const second = read_text(m_files / "second.jpg");
    // A valid photo of 16,384 x 16,384 pixels in a megabyte: within the decode limits, and with
    // room for gigabytes by its pixels alone.
    auto const huge = test_images::black_jpeg(16384, 16384);
    std::uint64_t const giga = 1024ull * 1024 * 1024;
    std::uint64_t const preview_limit = 26'214'400;
    auto const too_large = [](std::uint64_t bytes) { return "Too large to export: " + std::to_string(bytes) + " bytes for 64 × 48"; };
    auto const outside_picture = [](std::uint64_t bytes) {
        return "Too large to export: " + std::to_string(bytes) + " bytes of the file are not part of its picture";
    };
    auto const preview_too_large = [](std::uint64_t bytes, std::uint64_t limit) {
        return "Embedded DNG preview is too large (" + std::to_string(bytes) + " bytes, max " + std::to_string(limit) + " bytes)";
    };
    auto const source_too_large = [&](std::uint64_t bytes) {
        return "Preview source is too large (" + std::to_string(bytes) + " bytes, max " + std::to_string(preview_limit) + " bytes)";
    };
    // `bytes`, then zeros up to `length`, the last of them replaced by `ending`.
    auto const sparse = [](std::string bytes, std::uint64_t length, std::string ending = "") {
        return [bytes = std::move(bytes), length, ending = std::move(ending)](std::filesystem::path const& at) {
            write_text(at, bytes);
            std::filesystem::resize_file(at, length - ending.size());
            std::ofstream(at, std::ios::binary | std::ios::app) << ending;
        };
    };
    auto const file_of = [](std::string bytes) { return [bytes = std::move(bytes)](std::filesystem::path const& at) { write_text(at, bytes); }; };
    // The preview strip holds `preview`; the directory claims `claimed` bytes for it, and the file
    // is long enough to hold them.
    auto dng_claiming = [&](std::string preview, std::uint32_t claimed) {
        return [&, preview = std::move(preview), claimed](std::filesystem::path const& at) {
            ::velmora::testing::make_dng(at, preview);
            claim_strip_length(at, static_cast<std::uint32_t>(preview.size()), claimed);
            std::filesystem::resize_file(at, claimed + 4096);
        };
    };
    auto const named_video = test_images::with_motion_video(huge, "", 2 * giga - huge.size());
    auto const video = test_images::video_like(3'000'000);
    auto const dng_preview = test_images::black_jpeg(1024, 1024);
    // The huge photo with an index naming what starts a picture, whose data then runs on in zeros
    // to an end marker at 2,000,000,000 bytes.
    std::uint64_t const two_billion = 2'000'000'000;
    auto const frameless = test_images::with_picture_index(huge, test_images::scan_without_frame(), { 0 });
    auto const unended = test_images::with_picture_index(huge, second.substr(0, second.size() - 2), { 0 });
    auto const indexed_huge = frameless.size() - test_images::scan_without_frame().size();
    struct Case {
        char const* what;
        char const* name;
        std::function<void(std::filesystem::path const&)> make;
        std::string export_error;  // every export, and every upload as an upload, fails with it; empty: it passes through whole
        std::string preview_error; // empty: the preview is sent
    };
    Case const cases[] = {
        { "a JPEG with a sparse tail to 3 GB", "tail3g.jpg", sparse(small, 3 * giga), too_large(3 * giga), source_too_large(3 * giga) },
        { "a JPEG with a sparse tail to 1 GB", "tail1g.jpg", sparse(small, giga), too_large(giga), source_too_large(giga) },
        { "a JPEG with a tail just past what its pixels allow", "tail.jpg", sparse(small, max_jpeg_bytes({ 64, 48 }) + 1),
            too_large(max_jpeg_bytes({ 64, 48 }) + 1), source_too_large(max_jpeg_bytes({ 64, 48 }) + 1) },
        { "a valid 16,384² JPEG with a sparse tail to 2 GB", "huge.jpg", sparse(huge, 2 * giga), outside_picture(2 * giga - huge.size()),
            source_too_large(2 * giga) },
        { "a 16,384² JPEG whose XMP names its tail to 2 GB a motion photo video", "named.jpg",
            sparse(named_video + test_images::video_like(64), 2 * giga), outside_picture(2 * giga - named_video.size()), source_too_large(2 * giga) },
        { "a 16,384² JPEG whose index names a scan without a frame header, to 2,000,000,000 B", "frameless.jpg",
            sparse(frameless, two_billion, "\xFF\xD9"), outside_picture(two_billion - indexed_huge), source_too_large(two_billion) },
        { "a 16,384² JPEG whose index names a 32 × 24 picture running on to 2,000,000,000 B", "unended.jpg",
            sparse(unended, two_billion, "\xFF\xD9"), outside_picture(two_billion - indexed_huge), source_too_large(two_billion) },
        { "a JPEG with one byte more than the room after its picture", "room.jpg",
            sparse(small, small.size() + max_bytes_outside_pictures + 1), outside_picture(max_bytes_outside_pictures + 1),
            source_too_large(small.size() + max_bytes_outside_pictures + 1) },
        { "a DNG whose preview strip claims 200 MB", "strip200m.dng", dng_claiming(small, 200'000'000),
            preview_too_large(200'000'000, metadata::max_export_preview_bytes),
            preview_too_large(200'000'000, metadata::max_export_preview_bytes) },
        { "a DNG whose 64 x 48 preview strip claims 100 MB", "strip100m.dng", dng_claiming(small, 100'000'000), too_large(100'000'000),
            preview_too_large(100'000'000, preview_limit) },
        { "a DNG whose preview strip runs on 70 MB past its 1024² picture", "strip70m.dng", dng_claiming(dng_preview, 70'000'000),
            outside_picture(70'000'000 - dng_preview.size()), preview_too_large(70'000'000, preview_limit) },
        { "a phone's JPEG with a second picture after its first", "two.jpg", file_of(small + second), "", "" },
        { "a camera's JPEG whose index names a second picture", "indexed.jpg", file_of(test_images::with_picture_index(small, second, { 0 })), "",
            "" },
        { "a JPEG padded after its end marker", "padded.jpg", file_of(small + std::string(4096, '\xFF') + std::string(65536, '\0')), "", "" },
        { "a motion photo: a video after its picture, named in its XMP", "motion.jpg",
            file_of(test_images::with_motion_video(small, video, video.size())), "", "" },
    };
    test_images::write_image(photos / "sound.jpg", 600, 400, { 9, 90, 9, 255 });
    auto sound = add(photos / "sound.jpg");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto photo = photos / c.name;
        c.make(photo);
        auto id = add(photo);
        auto const memory_before = peak_memory();

        for (std::optional<std::uint32_t> edge : { std::optional<std::uint32_t> {}, std::optional<std::uint32_t> { 32 } }) {
            std::filesystem::remove_all(m_files / "out");
            auto exported = export_to(m_files / "out", { id }, edge);
            ASSERT_TRUE(exported) << exported.error();
            auto const& entry = (*exported)["entries"][0];
            if (!c.export_error.empty()) {
                EXPECT_EQ(entry["status"], "failed") << entry.dump();
                EXPECT_EQ(entry.value("error", ""), c.export_error);
                EXPECT_TRUE(names_in(m_files / "out").empty());
            } else {
                EXPECT_EQ(entry["status"], "done") << entry.dump();
                if (!edge) {
                    EXPECT_EQ(read_text(m_files / "out" / c.name), read_text(photo)) << "passed through whole and unchanged";
                }
            }
        }
        // Adding to a board sends the photo as it is; an upload at a size sends it as it is when
        // it is no larger.
        for (auto edge : { Json(nullptr), Json(2048) }) {
            auto scaled = m_app.call("scale_for_upload", { { "input", { { "imageId", id }, { "maxEdge", edge } } } });
            if (!c.export_error.empty()) {
                ASSERT_FALSE(scaled);
                EXPECT_EQ(scaled.error(), test_images::as_upload_error(c.export_error));
            } else {
                ASSERT_TRUE(scaled) << scaled.error();
                EXPECT_EQ((*scaled)["data"], metadata::base64_encode(read_text(photo)));
            }
        }
        auto preview = m_app.call("read_blob_data", { { "imageId", id } });
        if (!c.preview_error.empty()) {
            ASSERT_FALSE(preview);
            EXPECT_EQ(preview.error(), c.preview_error);
        } else {
            EXPECT_TRUE(preview) << preview.error();
        }
        EXPECT_LT(peak_memory() - memory_before, 300ull * 1024 * 1024) << "nothing was read whole";

        std::filesystem::remove_all(m_files / "out");
        auto next = export_to(m_files / "out", { sound }, std::nullopt);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ((*next)["entries"][0]["status"], "done") << next->dump();
        std::filesystem::remove(photo);
    }
}

// The bytes the Base64 `data` of a reply holds.
std::string from_base64(std::string const& data)
{
    gsize length = 0;
    guchar* bytes = g_base64_decode(data.c_str(), &length);
    std::string decoded(reinterpret_cast<char const*>(bytes), length);
    g_free(bytes);
    return decoded;
}

// The command sends a smaller JPEG, with the photo's own size as shown, for a file past the real
// limit of 25 MiB and for a JPEG larger than any tile needs (the page would hold its thread
// decoding a camera's whole photo); a JPEG within that edge, and what is no JPEG, go as they are.
TEST_F(ExportCommandRun, ThePreviewCommandSendsASmallerJpegOfWhatThePageShouldNotDecodeWhole)
{
    auto scan = m_files / "scan.png";
    test_images::write_image(scan, 300, 200, { 9, 90, 9, 255 });
    // Zeros after the image's end make the file long without changing its picture.
    std::filesystem::resize_file(scan, 26'214'401);
    auto camera = m_files / "camera.jpg";
    test_images::write_image(camera, 3000, 2000, { 90, 9, 9, 255 }, false, 6);
    auto edge = m_files / "edge.jpg";
    test_images::write_image(edge, 1024, 1000, { 9, 9, 90, 255 });
    auto wide_png = m_files / "wide.png";
    test_images::write_image(wide_png, 3000, 100, { 9, 9, 90, 128 }, true);

    struct Case {
        std::filesystem::path path;
        bool made_smaller;
        int width = 0; // of the photo as shown, and of what is sent, when made smaller
        int height = 0;
        int sent_width = 0;
        int sent_height = 0;
    };
    Case const cases[] = {
        { scan, true, 300, 200, 300, 200 },
        { camera, true, 2000, 3000, 683, 1024 },
        { edge, false },
        { wide_png, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        auto preview = m_app.call("read_blob_data", { { "imageId", add(c.path) } });
        ASSERT_TRUE(preview) << preview.error();
        auto const sent = from_base64((*preview)["data"].get<std::string>());
        if (!c.made_smaller) {
            EXPECT_EQ(sent, read_text(c.path));
            EXPECT_FALSE(preview->contains("width")) << preview->dump().substr(0, 200);
            continue;
        }
        EXPECT_EQ((*preview)["mimeType"], "image/jpeg");
        EXPECT_EQ((*preview)["width"], c.width);
        EXPECT_EQ((*preview)["height"], c.height);
        auto const decoded = images::decode(sent);
        EXPECT_EQ(decoded.width, c.sent_width);
        EXPECT_EQ(decoded.height, c.sent_height);
    }
}

// A preview is made with the JPEG decoder's shrink on load, so what counts for it is what that
// decode holds: a baseline panorama of 300 megapixels, past the pixel limit whole, is shown as a
// JPEG made from an eighth of each side, while the page, which would decode it whole, is still
// refused it. A progressive one keeps every coefficient whatever the shrink and is still refused.
// Exports are judged as before.
TEST_F(ExportCommandRun, APanoramaPastThePixelLimitIsPreviewedFromItsShrunkDecode)
{
    auto photos = m_files / "photos";
    std::filesystem::create_directories(photos);
    images::write_image(m_files.path().string() + "/small.jpg[interlace,subsample-mode=off]", 64, 48, { 200, 120, 10, 255 });
    struct Case {
        char const* what;
        char const* name;
        std::string bytes;
        std::optional<local_files::PixelSize> made; // the preview made here; none: refused with `preview_error`
        std::string preview_error;
        std::string export_error; // at full size; empty: passed through whole
    };
    Case const cases[] = {
        { "a baseline panorama of 300 megapixels", "panorama.jpg", images::black_jpeg(20000, 15000), local_files::PixelSize { 1024, 768 }, "",
            "" },
        { "a progressive panorama in full colour of 400 megapixels", "progressive.jpg",
            ::velmora::testing::with_claimed_size(read_text(m_files / "small.jpg"), 20000, 20000), std::nullopt,
            "Too large to preview: 20000 × 20000", "Too large to export: 20000 × 20000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const photo = photos / c.name;
        write_text(photo, c.bytes);
        auto const id = add(photo);
        auto preview = m_app.call("read_blob_data", { { "imageId", id } });
        if (c.made) {
            ASSERT_TRUE(preview) << preview.error();
            EXPECT_EQ((*preview)["mimeType"], "image/jpeg");
            auto const shown = images::decode(from_base64((*preview)["data"].get<std::string>()));
            EXPECT_EQ((local_files::PixelSize { static_cast<std::uint32_t>(shown.width), static_cast<std::uint32_t>(shown.height) }), *c.made);
        } else {
            ASSERT_FALSE(preview);
            EXPECT_EQ(preview.error(), c.preview_error);
        }
        auto exported = export_to(m_files / "out", { id }, std::nullopt);
        ASSERT_TRUE(exported) << exported.error();
        auto const& entry = (*exported)["entries"][0];
        if (c.export_error.empty()) {
            EXPECT_EQ(entry["status"], "done") << entry.dump();
            EXPECT_EQ(read_text(m_files / "out" / c.name), c.bytes) << "passed through whole";
        } else {
            EXPECT_EQ(entry["status"], "failed") << entry.dump();
            EXPECT_EQ(entry.value("error", ""), c.export_error);
        }
    }
    auto whole = metadata::read_image_blob(photos / "panorama.jpg", metadata::locate_exiftool);
    ASSERT_FALSE(whole) << "sent to the page whole";
    EXPECT_EQ(whole.error(), "Too large to preview: 20000 × 15000");
}

// The page draws a JPEG in CMYK without its colour profile, far from the photo's colours: it gets
// the JPEG made here instead, converted to sRGB with the file's profile, in the colours the
// export has. A JPEG in RGB is still sent as it is.
TEST_F(ExportCommandRun, ACmykJpegIsPreviewedInItsOwnColours)
{
    auto photos = m_files / "photos";
    std::filesystem::create_directories(photos);
    images::write_image(m_files / "red.png", 60, 40, { 200, 40, 40, 255 });
    ::velmora::testing::run_tool("vips",
        { "icc_export", (m_files / "red.png").string(), (photos / "cmyk.jpg").string(), "--output-profile", "cmyk" });
    ASSERT_EQ(images::decode(read_text(photos / "cmyk.jpg")).bands, 4);
    images::write_image(photos / "rgb.jpg", 60, 40, { 200, 40, 40, 255 });

    auto preview = m_app.call("read_blob_data", { { "imageId", add(photos / "cmyk.jpg") } });
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ((*preview)["mimeType"], "image/jpeg");
    auto const shown = images::decode(from_base64((*preview)["data"].get<std::string>()));
    ASSERT_EQ(shown.bands, 3) << "not the file as it is";
    EXPECT_EQ(shown.width, 60);
    EXPECT_EQ(shown.height, 40);

    auto exported = export_to(m_files / "out", { add(photos / "cmyk.jpg") }, 30);
    ASSERT_TRUE(exported) << exported.error();
    ASSERT_EQ((*exported)["entries"][0]["status"], "done") << exported->dump();
    auto const written = images::decode(read_text(m_files / "out" / "cmyk.jpg"));
    ASSERT_EQ(written.bands, 3);
    int const expected[] = { 200, 40, 40 };
    for (int band = 0; band < 3; ++band) {
        SCOPED_TRACE(band);
        EXPECT_NEAR(shown.at(30, 20, band), written.at(15, 10, band), 4) << "as the export";
        EXPECT_NEAR(shown.at(30, 20, band), expected[band], 12) << "as the photo";
    }

    auto rgb = m_app.call("read_blob_data", { { "imageId", add(photos / "rgb.jpg") } });
    ASSERT_TRUE(rgb) << rgb.error();
    EXPECT_EQ((*rgb)["data"], metadata::base64_encode(read_text(photos / "rgb.jpg")));
}

TEST_F(ExportCommandRun, AResizedExportRecordsItsOwnPixelSize)
{
    auto source = m_files / "IMG_9.jpg";
    ::velmora::testing::make_jpeg(source, 600, 400);
    ::velmora::testing::tag_file(source, { "-ExifIFD:ExifImageWidth=6000", "-ExifIFD:ExifImageHeight=4000", "-IPTC:Caption-Abstract=Harbour" });
    auto reply = export_to(m_files / "out", { add(source) }, 300);
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ((*reply)["entries"][0]["status"], "done") << reply->dump();
    auto written = m_files / "out/IMG_9.jpg";
    EXPECT_EQ(tag(written, "-ExifIFD:ExifImageWidth"), "300\n");
    EXPECT_EQ(tag(written, "-ExifIFD:ExifImageHeight"), "200\n");
    EXPECT_EQ(tag(written, "-IPTC:Caption-Abstract"), "Harbour\n") << "the rest is copied as before";
}

// A small file system of its own, mounted for the test and removed with it; nothing when this
// machine does not let the test mount one (mounting needs root, or a user namespace).
class SmallDisk {
public:
    static std::optional<SmallDisk> mount(std::filesystem::path const& at, std::size_t bytes)
    {
        std::filesystem::create_directories(at);
        auto options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return std::nullopt;
        return SmallDisk(at);
    }
    SmallDisk(SmallDisk&& other) noexcept : m_at(std::exchange(other.m_at, {})) {}
    SmallDisk(SmallDisk const&) = delete;
    ~SmallDisk()
    {
        if (!m_at.empty())
            ::umount2(m_at.c_str(), MNT_DETACH);
    }

private:
    explicit SmallDisk(std::filesystem::path at) : m_at(std::move(at)) {}
    std::filesystem::path m_at;
};

TEST_F(ExportCommandRun, AFullDiskDuringTheMetadataCopyFailsTheImageAndLeavesNoFile)
{
    auto source = m_files / "IMG_5.png";
    test_images::write_image(source, 2000, 1500, { 90, 140, 200, 255 });
    // A caption long enough that the copy needs room beside the file, which the disk lacks.
    ::velmora::testing::tag_file(source, { "-XMP-dc:Description=" + std::string(20'000, 'x') });
    auto id = add(source);
    // How large the export is, written where there is room.
    auto roomy = m_files / "roomy";
    ASSERT_EQ((*export_to(roomy, { id }, 1600))["entries"][0]["status"], "done");
    auto exported = std::filesystem::file_size(roomy / "IMG_5.jpg");

    // Room for the file as rendered, not for ExifTool's copy of it with the metadata.
    auto disk_folder = m_files / "card";
    auto disk = SmallDisk::mount(disk_folder, (exported / 4096 + 2) * 4096);
    if (!disk)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << "): needs root or a user namespace";
    auto reply = export_to(disk_folder / "Exports", { id }, 1600);
    ASSERT_TRUE(reply) << reply.error();
    auto const& entry = (*reply)["entries"][0];
    EXPECT_EQ(entry["status"], "failed") << entry.dump();
    EXPECT_TRUE(entry.value("error", "").starts_with("Could not copy metadata: ")) << entry.dump();
    EXPECT_TRUE(names_in(disk_folder / "Exports").empty()) << "no file without its metadata, no temporary file";
    auto state = m_app.call("get_export_state", { { "imageIds", { id } } });
    ASSERT_TRUE(state) << state.error();
    for (auto const& record : (*state)["recordsById"][id])
        EXPECT_EQ(record["path"], roomy.string()) << "nothing recorded as exported to the full disk";
}

// A history a few bytes below its cap, as a save writes it, that cannot make room: one record,
// and an approval long enough to stand for a quarter of a million photos (approvals are never
// dropped), so that the next record takes the file past the cap.
void write_history_at_its_cap(std::filesystem::path const& file)
{
    std::filesystem::create_directories(file.parent_path());
    PersistedExportState history;
    append_export_record(history, "/home/jo/Photos/IMG_0001.jpg", { "local", std::nullopt, "natural", 2048, "/home/jo/Out", "IMG_0001.jpg", 1 });
    update_annotation_approval(history, "/home/jo/Photos/IMG_0001.jpg", true, 1);
    ASSERT_TRUE(save_export_state(file, history));
    auto const approval = std::string("/home/jo/Photos/IMG_0001.jpg") + std::string(max_export_state_file_bytes - 16 - std::filesystem::file_size(file), 'n');
    history.confirmed_annotations = { { approval, 1 } };
    ASSERT_TRUE(save_export_state(file, history));
    ASSERT_EQ(std::filesystem::file_size(file), max_export_state_file_bytes - 16);
}

// An export whose history cannot be saved, because it is at its cap and cannot make room or it
// cannot be written, writes every file, reports each as done and names the failure once. Its
// records stay with the app: exporting the photos again skips their files instead of writing
// numbered copies beside them, and the next save that can be made keeps them.
TEST_F(ExportRun, AnExportWhoseHistoryCannotBeSavedStillCountsItsFiles)
{
    for (auto const* name : { "A.png", "B.png" })
        images::write_image(m_photos / name, 20, 20, { 1, 1, 1, 255 });
    std::string const files_written = ". The files were written; exporting them again skips them until the app quits";
    struct Case {
        char const* name;
        char const* folder;
        bool at_cap; // else the history cannot be written
        std::string failure_begins;
    };
    Case const cases[] = {
        { "the history at its cap", "full", true, export_history_full + files_written },
        { "the history cannot be written", "locked", false, "Could not save the export history: Failed to write temporary persistence file: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ::velmora::testing::FakeApp app; // a store of its own: what it keeps in memory is this row's
        std::vector<std::string> ids;
        for (auto const* name : { "A.png", "B.png" })
            ids.push_back(*local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(m_photos / name)));
        auto const history = m_data / c.folder / "export-state.json";
        auto const out = m_files / c.folder;
        auto export_to = [&](std::vector<std::string> const& image_ids) -> Result<Json> {
            return export_images(app.states.export_state, app.states.local_files, history, m_tools, { image_ids, std::nullopt, out.string(), "f", false });
        };
        if (c.at_cap)
            write_history_at_its_cap(history);
        // A folder where the save writes its file first, which no one replaces, root included.
        auto const in_the_way = *temporary_sibling(history);
        if (!c.at_cap)
            std::filesystem::create_directories(in_the_way);

        m_events.clear();
        auto first = export_to(ids);
        ASSERT_TRUE(first) << first.error();
        std::vector<Json> done_events;
        std::ranges::copy_if(m_events, std::back_inserter(done_events), [](Json const& event) { return event["status"] == "done"; });
        EXPECT_EQ(done_events.size(), 2u) << "each file its own done event";
        for (std::size_t i = 0; i < 2; ++i) {
            auto const path = (out / (i == 0 ? "A.jpg" : "B.jpg")).string();
            EXPECT_EQ((*first)["entries"][i], (Json { { "imageId", ids[i] }, { "status", "done" }, { "path", path } }));
        }
        auto const failure = first->value("historyError", "");
        EXPECT_TRUE(failure.starts_with(c.failure_begins) && failure.ends_with(files_written)) << failure;

        auto retry = export_to(ids);
        ASSERT_TRUE(retry) << retry.error();
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ((*retry)["entries"][i]["status"], "skipped");
        EXPECT_EQ(names_in(out), (std::vector<std::string> { "A.jpg", "B.jpg" })) << "no numbered copy beside a file written";

        if (!c.at_cap) {
            std::filesystem::remove(in_the_way);
            auto saved = export_to({});
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_FALSE(saved->contains("historyError"));
            auto state = load_export_state(history);
            ASSERT_TRUE(state) << state.error();
            EXPECT_EQ(state->records.at(canonical_key(m_photos / "B.png")),
                (std::vector<ExportRecord> { { "local", std::nullopt, "f", "max", out.string(), "B.jpg", 1000 } }));
        }
    }
}

// A destination that is not there is either a folder that does not exist or a volume that is
// not mounted; only the second is helped by mounting it. Below a volume root, a missing path
// whose nearest existing folder is on the root's own file system belongs to a volume that is
// not mounted; on a mounted volume it is only missing.
TEST(DestinationState, TellsAMissingFolderFromAVolumeThatIsNotMounted)
{
    TempDir temp;
    auto const media = temp / "media";
    std::filesystem::create_directories(media / "ada" / "EMPTY-MOUNT-POINT");
    std::filesystem::create_directories(temp / "home" / "Exports");
    write_text(temp / "home" / "notes.txt", "a file");
    auto card = SmallDisk::mount(media / "ada" / "CARD", 1 << 20);
    int const mount_error = card ? 0 : errno;
    if (card)
        std::filesystem::create_directories(media / "ada" / "CARD" / "Exports");
    std::string const root = media.string();
    char const* const roots[] = { root.c_str() };

    struct Case {
        char const* what;
        std::filesystem::path path;
        DestinationState state;
        bool needs_mount = false;
    };
    Case const cases[] = {
        { "an existing folder", temp / "home" / "Exports", DestinationState::Online },
        { "a folder typed with a name that does not exist", temp / "home" / "Exprots", DestinationState::Missing },
        { "a file", temp / "home" / "notes.txt", DestinationState::Missing },
        { "below a file", temp / "home" / "notes.txt" / "Exports", DestinationState::Missing },
        { "a volume whose folder is gone (unplugged)", media / "ada" / "USB" / "Exports", DestinationState::Offline },
        { "a volume whose mount point is empty", media / "ada" / "EMPTY-MOUNT-POINT" / "Exports", DestinationState::Offline },
        { "directly below the root", media / "NAS", DestinationState::Offline },
        { "a folder on a mounted volume", media / "ada" / "CARD" / "Exports", DestinationState::Online, true },
        { "a missing folder on a mounted volume", media / "ada" / "CARD" / "Exprots" / "2024", DestinationState::Missing, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_mount && !card)
            continue;
        EXPECT_EQ(destination_state(c.path, roots), c.state);
    }
    if (!card)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(mount_error) << "): the mounted-volume rows did not run";
}

} // namespace
} // namespace velmora::exports
