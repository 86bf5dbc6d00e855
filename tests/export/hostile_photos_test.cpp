// Photos made to hurt: damaged JPEGs decoded side by side, headers that claim more memory than a
// decode may take. Each must fail on its own, with its own reason, and leave the next export
// working.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <thread>
#include <vips/vips.h>

#include "export/export_images.hpp"
#include "export/scale_for_upload.hpp"
#include "images.hpp"
#include "metadata/exiftool_server.hpp"
#include "local_files/image_ids.hpp"
#include "support/fake_app.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::exports {
namespace {

using ::velmora::testing::read_text;
using ::velmora::testing::TempDir;
using ::velmora::testing::write_text;

// `jpeg` with `padding` right after its start marker, where libjpeg looks for the next marker.
std::string padded(std::string const& jpeg, std::string const& padding) { return jpeg.substr(0, 2) + padding + jpeg.substr(2); }

// What libjpeg skips before a frame header, as much of it as a legal file may hold: 4,100 fill
// bytes, or 4,100 empty comment segments.
std::string const fill_bytes(4100, '\xFF');
std::string const empty_comments = [] {
    std::string comments;
    for (int i = 0; i < 4100; ++i)
        comments += std::string("\xFF\xFE\x00\x02", 4);
    return comments;
}();

class HostilePhotos : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", m_data.path().c_str(), 1);
        std::filesystem::create_directories(m_photos);
        m_tools.dng_preview = [](std::filesystem::path const&) -> Result<std::string> { return fail("DNG has no embedded preview"); };
        m_tools.copy_metadata = [](std::filesystem::path const&, std::filesystem::path const&) -> Status { return {}; };
        m_tools.report_progress = [](Json const&) {};
    }

    std::string add(std::filesystem::path const& photo)
    {
        return *local_files::register_primary_path(m_app.states.local_files, std::filesystem::canonical(photo));
    }

    // A JPEG whose header claims 65,500 × 65,500 pixels over the few hundred bytes of data of a
    // 64 × 48 one: shrunk on load it is small enough to decode, and its data ends at once.
    std::string header_only_bomb()
    {
        test_images::write_image(m_files / "small.jpg", 64, 48, { 200, 120, 10, 255 });
        return ::velmora::testing::with_claimed_size(read_text(m_files / "small.jpg"), 65500, 65500);
    }

    // A JPEG cut off two thirds into its data.
    std::string truncated_jpeg()
    {
        ::velmora::testing::make_jpeg(m_files / "whole.jpg", 600, 400);
        auto whole = read_text(m_files / "whole.jpg");
        return whole.substr(0, whole.size() * 2 / 3);
    }

    // A JPEG cut off inside its frame header: its size is not there to read.
    std::string cut_in_header()
    {
        ::velmora::testing::make_jpeg(m_files / "whole.jpg", 600, 400);
        auto whole = read_text(m_files / "whole.jpg");
        return whole.substr(0, whole.find("\xFF\xC0") + 6);
    }

    // A TIFF of 16,384² whose one strip is a progressive JPEG of its size, in colour without
    // chroma subsampling: a few hundred bytes whose coefficients take 1.6 GB while libtiff decodes
    // the strip.
    std::string strip_bomb_tiff()
    {
        test_images::write_image(m_files.path().string() + "/strip.jpg[interlace,Q=95]", 64, 48, { 200, 120, 10, 255 });
        auto const strip = ::velmora::testing::with_claimed_size(read_text(m_files / "strip.jpg"), 16384, 16384);
        return ::velmora::testing::jpeg_compressed_tiff({ .width = 16384, .height = 16384, .segments = { strip }, .subsampling = 1 });
    }

    TempDir m_data;
    TempDir m_files;
    std::filesystem::path m_photos = m_files / "photos";
    ::velmora::testing::FakeApp m_app;
    ExportTools m_tools;
};

// libvips keeps its error text in one buffer for the whole process; damaged files decoded side by
// side used to take each other's warnings, and a file whose warning another thread had taken was
// read again leniently and exported grey as "done". Each decode now decides on its own.
TEST_F(HostilePhotos, DamagedJpegsExportedTogetherEachFailWithTheirOwnReason)
{
    auto const bomb = header_only_bomb();
    auto const truncated = truncated_jpeg();
    std::vector<std::string> ids;
    std::map<std::string, std::string> kind_of;
    for (int i = 0; i < 6; ++i) {
        for (auto const& [kind, bytes] : { std::pair { "bomb", &bomb }, std::pair { "truncated", &truncated } }) {
            auto photo = m_photos / (std::string(kind) + std::to_string(i) + ".jpg");
            write_text(photo, *bytes);
            ids.push_back(add(photo));
            kind_of[ids.back()] = kind;
        }
    }
    // Each kind's reason, from a decode that ran alone.
    std::map<std::string, std::string> reason;
    for (auto const& kind : { "bomb", "truncated" }) {
        auto alone = render_image({ m_photos / (std::string(kind) + "0.jpg"), "x", m_photos / (std::string(kind) + "0.jpg") }, 2048);
        ASSERT_FALSE(alone) << kind;
        EXPECT_TRUE(alone.error().starts_with("Could not decode image for export: ")) << alone.error();
        reason[kind] = alone.error();
    }
    EXPECT_NE(reason["bomb"], reason["truncated"]);

    // Three runs at once, each with its own records and its own pool of workers.
    constexpr int runs = 3;
    std::array<ExportStateStore, runs> stores;
    std::array<Result<OrderedJson>, runs> results;
    std::vector<std::thread> threads;
    for (int run = 0; run < runs; ++run) {
        threads.emplace_back([&, run] {
            ExportImagesInput input { ids, 2048, (m_files / ("out" + std::to_string(run))).string(), "natural", false };
            results[run] = export_images(stores[run], m_app.states.local_files, m_data / ("export-state-" + std::to_string(run) + ".json"), m_tools, input);
        });
    }
    // Uploads scale beside them.
    std::vector<std::string> uploads(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        threads.emplace_back([&, i] {
            auto scaled = scale_for_upload(m_app.states.local_files, m_tools, ids[i], 2048);
            uploads[i] = scaled ? "an image of " + std::to_string(scaled->reply["width"].get<int>()) + " pixels" : scaled.error();
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(results[run]) << results[run].error();
        auto const& entries = (*results[run])["entries"];
        ASSERT_EQ(entries.size(), ids.size());
        for (auto const& entry : entries) {
            auto const id = entry["imageId"].get<std::string>();
            EXPECT_EQ(entry["status"], "failed") << kind_of[id] << ": " << entry.dump();
            EXPECT_EQ(entry.value("error", ""), reason[kind_of[id]]) << kind_of[id];
        }
        EXPECT_FALSE(std::filesystem::exists(m_files / ("out" + std::to_string(run)) / "bomb0.jpg"));
    }
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(uploads[i], reason[kind_of[ids[i]]]) << "upload of a " << kind_of[ids[i]] << " file";
}

// A TIFF of 16 × 16 pixels of four 32-bit floating-point samples, its header then made to claim
// 16,384²: a few hundred bytes that would decode to 4 GiB.
std::string wide_pixel_tiff(std::filesystem::path const& folder)
{
    VIPS_INIT("velmora-tests");
    std::vector<float> samples(16 * 16 * 4, 0.5f);
    VipsImage* image = vips_image_new_from_memory_copy(samples.data(), samples.size() * sizeof(float), 16, 16, 4, VIPS_FORMAT_FLOAT);
    auto path = folder / "wide.tif";
    int status = vips_tiffsave(image, path.c_str(), "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr);
    g_object_unref(image);
    if (status != 0)
        throw std::runtime_error(vips_error_buffer());
    return ::velmora::testing::with_claimed_size(read_text(path), 16384, 16384);
}

// Every road that reads a photo's pixels (the preview the page shows, an export resized and one at
// full size, upload scaling, each also for a DNG whose embedded preview is the hostile JPEG)
// refuses a hostile photo before it holds its memory, with its own reason, and the next export of
// a sound photo works.
TEST_F(HostilePhotos, EveryRoadRefusesEachHostilePhotoWithItsReason)
{
    auto const bomb = header_only_bomb();
    auto const truncated = truncated_jpeg();
    // In colour, its chroma at half the size each way: its coefficients take 2.7 GB, more than all
    // decodes together may hold.
    test_images::write_image(m_files.path().string() + "/progressive.jpg[interlace]", 64, 48, { 200, 120, 10, 255 });
    auto const progressive_bomb = ::velmora::testing::with_claimed_size(read_text(m_files / "progressive.jpg"), 30000, 30000);
    auto const wide_tiff = wide_pixel_tiff(m_files.path());
    auto const header_cut = cut_in_header();
    test_images::write_image(m_photos / "sound.jpg", 600, 400, { 9, 90, 9, 255 });
    auto const sound = add(m_photos / "sound.jpg");

    std::string const damaged = "Corrupt JPEG data: premature end of data segment";
    std::string const cut_short = "Premature end of JPEG file";
    std::string const size_unknown = "its size could not be read from its header";
    // A file named as a photo that holds no image at all is said to be none; the damaged headers
    // above and below keep their reasons.
    std::string const not_an_image = "it is not an image the app can read";
    std::string const note = "Shopping list: milk, eggs\n";
    struct Case {
        char const* what;
        char const* name;
        std::string bytes;
        std::string export_error; // every export road, and every upload road as an upload's
        std::string preview_error; // empty: sent to the page as it is
    };
    Case const cases[] = {
        { "a progressive bomb", "progressive.jpg", progressive_bomb, "Too large to export: 30000 × 30000", "Too large to preview: 30000 × 30000" },
        { "a progressive bomb after 4,100 fill bytes", "filled.jpg", padded(progressive_bomb, fill_bytes), "Too large to export: 30000 × 30000",
            "Too large to preview: 30000 × 30000" },
        { "a progressive bomb after 4,100 empty comments", "commented.jpg", padded(progressive_bomb, empty_comments),
            "Too large to export: 30000 × 30000", "Too large to preview: 30000 × 30000" },
        // Its strip's 1.6 GB of coefficients are within what all decodes share, but not beside its
        // pixels; the page, which draws no TIFF, gets the preview made here, refused the same way.
        { "a TIFF whose one strip is a progressive bomb", "strip.tif", strip_bomb_tiff(), "Too large to export: 16384 × 16384",
            "Too large to preview: 16384 × 16384" },
        { "a TIFF compressed as JPEG whose strip is no JPEG", "no-strip.tif",
            ::velmora::testing::jpeg_compressed_tiff({ .width = 64, .height = 48, .segments = { std::string(300, 'x') } }),
            "Could not decode image for export: " + size_unknown, "Could not preview image: " + size_unknown },
        { "a wide-pixel TIFF", "wide.tif", wide_tiff, "Too large to export: 16384 × 16384", "Too large to preview: 16384 × 16384" },
        // Its preview, like its resized export, is decoded at an eighth of each side, which the
        // limits allow, and found damaged.
        { "a header-only JPEG bomb", "bomb.jpg", bomb, "Could not decode image for export: " + damaged,
            "Could not decode image for preview: " + damaged },
        { "a JPEG cut short in its frame header", "header.jpg", header_cut, "Could not decode image for export: " + cut_short,
            "Could not preview image: " + size_unknown },
        { "a truncated JPEG", "cut.jpg", truncated, "Could not decode image for export: " + cut_short, "" },
        { "a text named as a JPEG", "note.jpg", note, "Could not decode image for export: " + not_an_image,
            "Could not preview image: " + not_an_image },
        { "a text named as a PNG", "note.png", note, "Could not decode image for export: " + not_an_image,
            "Could not preview image: " + not_an_image },
        { "a text named as a TIFF", "note.tif", note, "Could not decode image for export: " + not_an_image,
            "Could not preview image: " + not_an_image },
        { "a DNG whose preview is a progressive bomb", "progressive.dng", progressive_bomb, "Too large to export: 30000 × 30000",
            "Too large to preview: 30000 × 30000" },
        { "a DNG whose preview is a progressive bomb after fill bytes and empty comments", "padded.dng",
            padded(progressive_bomb, fill_bytes + empty_comments), "Too large to export: 30000 × 30000", "Too large to preview: 30000 × 30000" },
        { "a DNG whose preview is a header-only bomb", "bomb.dng", bomb, "Could not decode DNG preview: " + damaged,
            "Could not decode DNG preview: " + damaged },
        { "a DNG whose preview is cut short in its frame header", "header.dng", header_cut, "Could not decode DNG preview: " + cut_short,
            "Could not preview image: " + size_unknown },
        { "a DNG whose preview is cut short", "cut.dng", truncated, "Could not decode DNG preview: " + cut_short, "" },
    };
    auto const export_to = [&](std::string const& id, std::optional<std::uint32_t> max_edge) {
        Json input { { "imageIds", { id } }, { "maxEdge", max_edge ? Json(*max_edge) : Json(nullptr) },
            { "destinationDir", (m_files / "out").string() }, { "filterSlug", "natural" }, { "overwrite", true } };
        return m_app.call("export_images", { { "input", input } });
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto photo = m_photos / c.name;
        if (local_files::extension(photo) == "dng")
            ::velmora::testing::make_dng(photo, c.bytes);
        else
            write_text(photo, c.bytes);
        auto const id = add(photo);

        for (std::optional<std::uint32_t> max_edge : { std::optional<std::uint32_t> { 2048 }, std::optional<std::uint32_t> {} }) {
            auto exported = export_to(id, max_edge);
            ASSERT_TRUE(exported) << exported.error();
            auto const& entry = (*exported)["entries"][0];
            EXPECT_EQ(entry["status"], "failed") << entry.dump();
            EXPECT_EQ(entry.value("error", ""), c.export_error) << (max_edge ? "resized" : "at full size");
        }
        auto scaled = m_app.call("scale_for_upload", { { "input", { { "imageId", id }, { "maxEdge", 2048 } } } });
        ASSERT_FALSE(scaled) << "scaled to " << scaled->dump().substr(0, 200);
        EXPECT_EQ(scaled.error(), test_images::as_upload_error(c.export_error));
        auto preview = m_app.call("read_blob_data", { { "imageId", id } });
        if (c.preview_error.empty()) {
            EXPECT_TRUE(preview) << preview.error();
        } else {
            ASSERT_FALSE(preview);
            EXPECT_EQ(preview.error(), c.preview_error);
        }

        auto next = export_to(sound, 300);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ((*next)["entries"][0]["status"], "done") << next->dump();
    }
}

// What the checks above refuse is only what cannot be decoded within the limits or told before
// decoding: photos as cameras, phones and editors write them, padded or not, in JPEG or in a TIFF
// compressed as JPEG, still pass every road.
TEST_F(HostilePhotos, SoundPhotosStillPassEveryRoad)
{
    auto const folder = m_files.path().string();
    test_images::write_image(folder + "/progressive.jpg[interlace]", 600, 400, { 200, 120, 10, 255 });
    auto const progressive = read_text(m_files / "progressive.jpg");
    struct Case {
        char const* what;
        char const* name;
        std::string bytes; // empty: written by libvips to the name
        std::string vips_options;
    };
    Case const cases[] = {
        { "a baseline JPEG", "baseline.jpg", "", "" },
        { "a progressive JPEG", "progressive.jpg", progressive, "" },
        { "a progressive JPEG after fill bytes and empty comments", "padded.jpg", padded(progressive, fill_bytes + empty_comments), "" },
        { "a TIFF compressed as JPEG in strips", "strips.tif", "", "[compression=jpeg,Q=90]" },
        { "a TIFF compressed as JPEG in tiles", "tiles.tif", "", "[compression=jpeg,tile,tile-width=256,tile-height=256]" },
        { "a DNG whose preview is a progressive JPEG after fill bytes", "padded.dng", padded(progressive, fill_bytes), "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const photo = m_photos / c.name;
        if (local_files::extension(photo) == "dng")
            ::velmora::testing::make_dng(photo, c.bytes);
        else if (!c.bytes.empty())
            write_text(photo, c.bytes);
        else
            test_images::write_image(photo.native() + c.vips_options, 600, 400, { 9, 90, 9, 255 });
        auto const id = add(photo);
        for (std::optional<std::uint32_t> max_edge : { std::optional<std::uint32_t> { 300 }, std::optional<std::uint32_t> {} }) {
            Json input { { "imageIds", { id } }, { "maxEdge", max_edge ? Json(*max_edge) : Json(nullptr) },
                { "destinationDir", (m_files / "out").string() }, { "filterSlug", "natural" }, { "overwrite", true } };
            auto exported = m_app.call("export_images", { { "input", input } });
            ASSERT_TRUE(exported) << exported.error();
            EXPECT_EQ((*exported)["entries"][0]["status"], "done") << (max_edge ? "resized: " : "at full size: ") << exported->dump();
        }
        auto scaled = m_app.call("scale_for_upload", { { "input", { { "imageId", id }, { "maxEdge", 300 } } } });
        ASSERT_TRUE(scaled) << scaled.error();
        EXPECT_EQ((*scaled)["width"], 300);
        auto preview = m_app.call("read_blob_data", { { "imageId", id } });
        EXPECT_TRUE(preview) << preview.error();
    }
}

// ExifTool is not given a TIFF of more than 1,000 pages, so its export could never copy the
// metadata; it fails before a pixel is decoded, with the reason a metadata read gives, and a
// file of as many pages as allowed still exports.
TEST_F(HostilePhotos, ATiffOfTooManyPagesFailsItsExportBeforeItIsDecoded)
{
    VIPS_INIT("velmora-tests");
    auto const pages = [&](char const* name, int count) {
        VipsImage* strip = nullptr;
        if (vips_black(&strip, 8, 8 * count, nullptr) != 0)
            throw std::runtime_error(vips_error_buffer());
        vips_image_set_int(strip, "page-height", 8);
        int status = vips_tiffsave(strip, (m_photos / name).c_str(), nullptr);
        g_object_unref(strip);
        if (status != 0)
            throw std::runtime_error(vips_error_buffer());
        return add(m_photos / name);
    };
    auto const scan = pages("scan.tif", 1001);
    auto const allowed = pages("allowed.tif", 1000);
    std::vector<std::string> decoded;
    m_tools.render = [&](ExportSource const& source, std::optional<std::uint32_t> max_edge, RenderOptions const& options) {
        decoded.push_back(source.primary.filename().native());
        return render_image(source, max_edge, options);
    };
    for (std::optional<std::uint32_t> max_edge : { std::optional<std::uint32_t> { 4 }, std::optional<std::uint32_t> {} }) {
        SCOPED_TRACE(max_edge ? "resized" : "at full size");
        decoded.clear();
        ExportStateStore store;
        ExportImagesInput input { { scan, allowed }, max_edge, (m_files / "out").string(), "natural", true };
        auto exported = export_images(store, m_app.states.local_files, m_data / "export-state.json", m_tools, input);
        ASSERT_TRUE(exported) << exported.error();
        auto const& entries = (*exported)["entries"];
        EXPECT_EQ(entries[0]["status"], "failed");
        EXPECT_EQ(entries[0].value("error", ""), "scan.tif: It has more than 1000 pages, too many to read");
        EXPECT_EQ(entries[1]["status"], "done") << entries[1].dump();
        EXPECT_EQ(decoded, std::vector<std::string> { "allowed.tif" });
    }
}

} // namespace
} // namespace velmora::exports
