#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "local_files/image_ids.hpp"
#include "local_files/image_size.hpp"
#include "metadata/exiftool_server.hpp"
#include "metadata/messages.hpp"
#include "metadata/previews.hpp"
#include "support/photo_fixtures.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace velmora::metadata {
namespace {

using testing::FakeApp;
using testing::FakeExifTool;
using testing::TempDir;

std::string register_file(FakeApp& app, std::filesystem::path const& path)
{
    auto id = local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(path));
    if (!id)
        throw std::runtime_error(id.error());
    return *id;
}

std::string too_large(char const* what, std::uint64_t length)
{
    return std::string(what) + " is too large (" + std::to_string(length) + " bytes, max 26214400 bytes)";
}

// The header of an 8 × 8 grey JPEG up to its first scan (start, frame header, scan header): what
// tells the page's decode, followed in a file by whatever the test needs.
std::string const jpeg_header_only("\xFF\xD8"
                                   "\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00"
                                   "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00",
    25);

// An ISO media file's first box, naming its brands: `major`, then `compatible` ones.
std::string file_type_box(std::string const& major, std::vector<std::string> const& compatible)
{
    std::string box = "ftyp" + major + std::string(4, '\0');
    for (auto const& brand : compatible)
        box += brand;
    auto const size = static_cast<std::uint32_t>(4 + box.size());
    return std::string { static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8), static_cast<char>(size) } + box;
}

// A TIFF header: one image directory holding only ImageWidth and ImageLength, both of `type`
// (3 SHORT, 4 LONG, 16 LONG8), in either byte order, classic or BigTIFF; no pixel data.
std::string tiff_header(bool little_endian, bool big_tiff, std::uint16_t type, std::uint64_t width, std::uint64_t height)
{
    std::string bytes;
    auto put = [&](std::uint64_t value, std::size_t size) {
        for (std::size_t at = 0; at < size; ++at)
            bytes.push_back(static_cast<char>(value >> (8 * (little_endian ? at : size - 1 - at))));
    };
    auto const value_size = type == 3 ? 2u : type == 4 ? 4u : 8u;
    auto const field_size = big_tiff ? 8u : 4u;
    bytes += little_endian ? "II" : "MM";
    put(big_tiff ? 43 : 42, 2);
    if (big_tiff) {
        put(8, 2);
        put(0, 2);
    }
    put(big_tiff ? 16 : 8, field_size);
    put(2, big_tiff ? 8 : 2);
    for (auto [tag, value] : { std::pair<std::uint16_t, std::uint64_t> { 256, width }, { 257, height } }) {
        put(tag, 2);
        put(type, 2);
        put(1, field_size);
        put(value, value_size);
        put(0, field_size - value_size);
    }
    put(0, field_size);
    return bytes;
}

TEST(ReadBlobData, ServesADngsEmbeddedPreviewHoweverLargeTheDngIs)
{
    TempDir dir;
    testing::make_jpeg(dir / "preview.jpg", 48, 32);
    auto const preview = testing::read_bytes(dir / "preview.jpg");
    // Larger than the limit itself: only the preview is bounded.
    testing::make_dng(dir / "IMG_1.DNG", preview, 30'000'000);

    FakeApp app;
    auto blob = app.call("read_blob_data", { { "imageId", register_file(app, dir / "IMG_1.DNG") } });
    ASSERT_TRUE(blob) << blob.error();
    EXPECT_EQ(*blob, (Json { { "data", base64_encode(preview) }, { "encoding", "base64" }, { "mimeType", "image/jpeg" } }));
}

TEST(ReadBlobData, ServesFilesThePageDrawsAsTheyAreUpToTheLimit)
{
    TempDir dir;
    FakeApp app;
    struct Case {
        char const* name;
        std::string header; // then zeros to `size`
        std::uint64_t size;
        char const* expected_mime; // null: too large
    };
    std::string const png_header = std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x08\x00\x00\x00\x08\x08\x02", 26);
    Case const cases[] = {
        { "tiny.png", png_header, 40, "image/png" },
        { "exact.jpg", jpeg_header_only, 26'214'400, "image/jpeg" },
        { "over.jpeg", jpeg_header_only, 26'214'401, nullptr },
        { "huge.JPG", jpeg_header_only, 31'457'280, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_text(dir / c.name, c.header);
        std::filesystem::resize_file(dir / c.name, c.size);
        auto blob = app.call("read_blob_data", { { "imageId", register_file(app, dir / c.name) } });
        if (c.expected_mime == nullptr) {
            ASSERT_FALSE(blob);
            EXPECT_EQ(blob.error(), too_large("Preview source", c.size));
            continue;
        }
        ASSERT_TRUE(blob) << blob.error();
        EXPECT_EQ((*blob)["mimeType"], c.expected_mime);
        EXPECT_EQ((*blob)["encoding"], "base64");
        EXPECT_EQ((*blob)["data"], base64_encode(testing::read_bytes(dir / c.name)));
    }
}

// The page decodes what it is sent whole, so a file whose header does not tell what that decode
// would hold is not sent, nor one that starts as no image read here; a HEIF photo, which the page
// has no decoder for, is sent as before.
TEST(ReadBlobData, RefusesAFileWhoseHeaderDoesNotTellItsSize)
{
    TempDir dir;
    FakeApp app;
    std::string const size_unknown = "Could not preview image: its size could not be read from its header";
    std::string const not_an_image = "Could not preview image: it is not an image the app can read";
    struct Case {
        char const* name;
        std::string bytes;
        std::string const& refused;
    };
    Case const cases[] = {
        { "text.png", "abcdefg", not_an_image },
        { "animation.jpg", "GIF89a\x00\x40\x00\x40", not_an_image },
        { "cut.jpg", jpeg_header_only.substr(0, 9), size_unknown },
        { "fill.jpg", "\xFF\xD8" + std::string(5000, '\xFF'), size_unknown },
        { "cut.png", "\x89PNG\r\n\x1A\n\x00\x00", size_unknown },
        { "avif.heic", file_type_box("avif", { "mif1", "avif" }), not_an_image },
        { "avif-brand.heic", file_type_box("mif1", { "heic", "avis" }), not_an_image },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_text(dir / c.name, c.bytes);
        auto blob = app.call("read_blob_data", { { "imageId", register_file(app, dir / c.name) } });
        ASSERT_FALSE(blob);
        EXPECT_EQ(blob.error(), c.refused);
    }
}

TEST(ReadBlobData, EncodesAFileReadInManyChunksAsOneText)
{
    TempDir dir;
    FakeApp app;
    // Around the read's chunk of 48 KiB and across several of them.
    for (std::size_t size : { 49'151u, 49'152u, 49'153u, 3u * 49'152u + 2u }) {
        SCOPED_TRACE(size);
        std::string bytes = jpeg_header_only;
        for (std::size_t at = bytes.size(); at < size; ++at)
            bytes.push_back(static_cast<char>((at * 7919u + at / 251u) & 0xFF));
        auto path = dir / ("photo" + std::to_string(size) + ".jpg");
        testing::write_text(path, bytes);
        auto blob = app.call("read_blob_data", { { "imageId", register_file(app, path) } });
        ASSERT_TRUE(blob) << blob.error();
        EXPECT_EQ((*blob)["data"], base64_encode(bytes));
    }
}

// A DNG without a preview of its own shows the JPEG taken with it; without one it says so.
TEST(ReadBlobData, ADngWithoutAPreviewShowsItsJpegCompanion)
{
    TempDir dir;
    FakeApp app;
    // Only the raw image: ExifTool finds no preview, JpgFromRaw or thumbnail in it.
    testing::make_dng(dir / "IMG_7.DNG", testing::DngLayout { .ifd0 = { .subfile_type = 0, .compression = 1, .bytes = "raw" } });
    testing::make_jpeg(dir / "IMG_7.JPG");
    auto alone = app.call("read_blob_data", { { "imageId", register_file(app, dir / "IMG_7.DNG") } });
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error(), "DNG has no embedded preview");

    auto id = register_file(app, dir / "IMG_7.DNG");
    ASSERT_TRUE(local_files::register_paired(app.states.local_files, id, { dir / "IMG_7.JPG" }));
    auto paired = app.call("read_blob_data", { { "imageId", id } });
    ASSERT_TRUE(paired) << paired.error();
    EXPECT_EQ((*paired)["mimeType"], "image/jpeg");
    EXPECT_EQ((*paired)["data"], base64_encode(testing::read_bytes(dir / "IMG_7.JPG")));
}

TEST(ReadBlobData, ReportsWhatStopsARead)
{
    TempDir dir;
    FakeApp app;
    testing::write_text(dir / "notes.txt", "x");
    testing::write_text(dir / "README", "x");
    testing::write_text(dir / "gone.jpg", "x");
    auto gone = register_file(app, dir / "gone.jpg");
    std::filesystem::remove(dir / "gone.jpg");

    struct Case {
        char const* what;
        Json args;
        std::string expected;
    };
    Case const cases[] = {
        { "unknown id", { { "imageId", "00000000-0000-4000-8000-000000000000" } }, "Unknown image id" },
        { "no MIME type", { { "imageId", register_file(app, dir / "notes.txt") } }, "Unsupported image type" },
        { "no extension", { { "imageId", register_file(app, dir / "README") } }, "Unsupported image type" },
        { "deleted after it was picked", { { "imageId", gone } }, "Failed to read image metadata: No such file or directory" },
        { "missing argument", Json::object(), "invalid args `imageId` for command `read_blob_data`: command read_blob_data missing required key imageId" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto blob = app.call("read_blob_data", c.args);
        ASSERT_FALSE(blob);
        EXPECT_EQ(blob.error(), c.expected);
    }
}

// A TIFF of a few dozen bytes can claim 65,500 × 65,500 pixels as a JPEG can; it is refused by
// its header before anything is made of it. Within the limit it goes to the preview made here,
// which finds no pixels in these headers.
TEST(ReadBlobData, RefusesATiffWhoseHeaderClaimsMorePixelsThanTheLimit)
{
    TempDir dir;
    FakeApp app;
    struct Case {
        char const* name;
        std::string bytes;
        char const* refused_size; // null: not refused for its size
    };
    Case const cases[] = {
        { "little-endian-long.tif", tiff_header(true, false, 4, 65500, 65500), "65500 × 65500" },
        { "big-endian-short.tiff", tiff_header(false, false, 3, 65500, 65500), "65500 × 65500" },
        { "bigtiff.tif", tiff_header(true, true, 16, 65500, 65500), "65500 × 65500" },
        { "one-past-the-limit.tif", tiff_header(false, false, 4, 16385, 16384), "16385 × 16384" },
        { "at-the-limit.tif", tiff_header(false, false, 4, 16384, 16384), nullptr },
        { "camera.tif", tiff_header(true, false, 3, 6000, 4000), nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_text(dir / c.name, c.bytes);
        auto blob = app.call("read_blob_data", { { "imageId", register_file(app, dir / c.name) } });
        if (c.refused_size != nullptr) {
            ASSERT_FALSE(blob);
            EXPECT_EQ(blob.error(), std::string("Too large to preview: ") + c.refused_size);
            continue;
        }
        ASSERT_FALSE(blob);
        EXPECT_TRUE(blob.error().starts_with("Could not decode image for preview: ")) << blob.error();
    }
}

// The pixel size of the image Base64 `data` holds, read from its header.
std::optional<local_files::PixelSize> size_of_image_in(std::string const& data)
{
    std::string bytes(data.size() / 4 * 3, '\0');
    auto const length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), reinterpret_cast<unsigned char const*>(data.data()),
        static_cast<int>(data.size()));
    if (length < 0)
        return std::nullopt;
    auto header = local_files::read_image_header(local_files::reader_of(bytes));
    if (!header)
        return std::nullopt;
    return header->size;
}

// The page gets whole only what it draws within what its decode may hold and a tile needs; a
// TIFF or HEIC, a photo whose decode would take the web view past that (many pixels, or a
// progressive one's coefficients) or whose longer side passes 1,024 pixels, and a DNG whose
// embedded preview is past 25 MiB or any of these get a JPEG made here of at most 1,024 pixels,
// under the decode budget, with the size of the picture it was made from as shown.
TEST(ReadBlobData, SendsWhatThePageShouldNotDecodeAsAJpegMadeHere)
{
    TempDir dir;
    FakeApp app;
    auto const black = [&](char const* name, int width, int height, std::string const& options = "") {
        auto const path = dir / "made" / name;
        std::filesystem::create_directories(path.parent_path());
        testing::run_tool("vips", { "black", path.string() + options, std::to_string(width), std::to_string(height), "--bands", "3" });
        return path;
    };
    auto const with_tail_to = [](std::filesystem::path const& path, std::uint64_t length) {
        std::filesystem::resize_file(path, length);
        return path;
    };
    auto const dng_of = [&](char const* name, std::filesystem::path const& preview) {
        testing::make_dng(dir / name, testing::read_bytes(preview));
        return dir / name;
    };
    // Exactly what the page may hold: 8,192² pixels of 4 bytes.
    auto const at_the_limit = black("at-the-limit.jpg", 8192, 8192);
    static_assert(std::uint64_t { 8192 } * 8192 * 4 == max_page_decode_bytes);
    using Size = local_files::PixelSize;
    struct Case {
        char const* what;
        std::filesystem::path path;
        char const* mime_type;     // what is sent
        std::optional<Size> made;  // the size of the JPEG made here; none: the file as it is
        std::optional<Size> shown; // the picture's own size, sent beside a JPEG made here
    };
    Case const cases[] = {
        { "a PNG the page draws", black("small.png", 60, 40), "image/png", std::nullopt, std::nullopt },
        { "a JPEG as wide as a preview", black("edge.jpg", 1024, 768), "image/jpeg", std::nullopt, std::nullopt },
        { "a DNG whose preview is as wide", dng_of("IMG_5.DNG", dir / "made" / "edge.jpg"), "image/jpeg", std::nullopt, std::nullopt },
        { "a TIFF", black("scan.tif", 60, 40), "image/jpeg", Size { 60, 40 }, Size { 60, 40 } },
        { "a HEIC", black("IMG_2.HEIC", 64, 48), "image/jpeg", Size { 64, 48 }, Size { 64, 48 } },
        { "a camera's JPEG", black("camera.jpg", 4000, 3000), "image/jpeg", Size { 1024, 768 }, Size { 4000, 3000 } },
        { "a JPEG of as many pixels as the page may decode", at_the_limit, "image/jpeg", Size { 1024, 1024 }, Size { 8192, 8192 } },
        { "a baseline JPEG of 67 megapixels", black("large.jpg", 8200, 8200), "image/jpeg", Size { 1024, 1024 }, Size { 8200, 8200 } },
        { "a progressive JPEG in full colour of 29 megapixels", black("progressive.jpg", 5400, 5400, "[interlace,subsample-mode=off]"),
            "image/jpeg", Size { 1024, 1024 }, Size { 5400, 5400 } },
        { "a DNG whose preview is past 25 MiB", dng_of("IMG_3.DNG", with_tail_to(black("tail.jpg", 4000, 3000), 26'214'401)), "image/jpeg",
            Size { 1024, 768 }, Size { 4000, 3000 } },
        { "a DNG whose preview is a camera's JPEG", dng_of("IMG_6.DNG", dir / "made" / "camera.jpg"), "image/jpeg", Size { 1024, 768 },
            Size { 4000, 3000 } },
        { "a DNG whose preview is a JPEG of 67 megapixels", dng_of("IMG_4.DNG", dir / "made" / "large.jpg"), "image/jpeg", Size { 1024, 1024 },
            Size { 8200, 8200 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto blob = app.call("read_blob_data", { { "imageId", register_file(app, c.path) } });
        ASSERT_TRUE(blob) << blob.error();
        EXPECT_EQ((*blob)["mimeType"], c.mime_type);
        auto const& data = (*blob)["data"].get_ref<std::string const&>();
        if (c.made) {
            EXPECT_EQ(size_of_image_in(data), c.made);
        } else if (c.path.extension() != ".DNG") {
            EXPECT_TRUE(data == base64_encode(testing::read_bytes(c.path))) << "the file as it is";
        }
        if (c.shown) {
            EXPECT_EQ((*blob)["width"], c.shown->width);
            EXPECT_EQ((*blob)["height"], c.shown->height);
        } else {
            EXPECT_FALSE(blob->contains("width"));
        }
    }
}

// A DNG read through the stand-in, which answers every request with `reply`.
Result<BlobData> read_dng_through_fake(TempDir& dir, FakeExifTool::Reply const& reply)
{
    FakeExifTool fake(dir / "tool");
    fake.reply(reply);
    testing::write_text(dir / "IMG.dng", "not looked at by the stand-in");
    return read_image_blob(dir / "IMG.dng", [&]() -> Result<std::unique_ptr<ExifTool>> { return std::make_unique<ExifToolProcess>(fake.program()); });
}

TEST(DngPreview, SizeLimitCountsEveryByteOfThePreview)
{
    struct Case {
        std::uint64_t length;
        bool accepted;
    };
    for (auto c : { Case { 26'214'400, true }, Case { 26'214'401, false }, Case { 40'000'000, false } }) {
        SCOPED_TRACE(c.length);
        TempDir dir;
        // A JPEG's header, then zeros to the length.
        testing::write_text(dir / "header.jpg", jpeg_header_only);
        auto const rest = std::to_string(c.length - jpeg_header_only.size());
        auto blob = read_dng_through_fake(dir, { .shell = "cat '" + (dir / "header.jpg").native() + "'; head -c " + rest + " /dev/zero" });
        if (c.accepted) {
            ASSERT_TRUE(blob) << blob.error();
            EXPECT_EQ(blob->base64.size(), 4 * ((c.length + 2) / 3));
        } else {
            ASSERT_FALSE(blob);
            EXPECT_EQ(blob.error(), too_large("Embedded DNG preview", c.length));
        }
    }
}

// The request that lists a DNG's embedded images and their places.
std::vector<std::string> listing_of(std::string const& dng)
{
    return { "-j", "-n", "-PreviewImage", "-PreviewImageStart", "-PreviewImageLength", "-PreviewImageValid", "-JpgFromRaw",
        "-JpgFromRawStart", "-JpgFromRawLength", "-ThumbnailImage", "-ThumbnailOffset", "-ThumbnailLength", dng };
}

TEST(DngPreview, WithoutAListingTriesEachPreviewTagInTurn)
{
    TempDir dir;
    FakeExifTool fake(dir / "tool");
    fake.reply({ .standard_error = "cannot list", .status = 1 }, 1);
    fake.reply({ .standard_error = "no preview", .status = 1 }, 2);
    fake.reply({ .status = 0 }, 3); // succeeds but prints nothing
    fake.reply({ .standard_output = "JPEG" }, 4);
    auto process = fake.process();
    testing::write_text(dir / "x y.dng", "II*");
    auto preview = extract_dng_preview(process, dir / "x y.dng");
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->bytes, "JPEG");
    ASSERT_FALSE(fake.calls().empty());
    // ExifTool gets the file that was checked, never its name.
    auto const name = fake.calls()[0].back();
    EXPECT_TRUE(name.starts_with("/proc/")) << name;
    EXPECT_EQ(fake.calls(), (std::vector<std::vector<std::string>> {
                                listing_of(name),
                                { "-b", "-PreviewImage", name },
                                { "-b", "-JpgFromRaw", name },
                                { "-b", "-ThumbnailImage", name },
                            }));
}

TEST(DngPreview, ReadsTheImageTheListingPlacesAndAsksExifToolWhenItIsNotThere)
{
    TempDir dir;
    auto const dng = dir / "IMG.dng";
    // A JPEG's start at 8, and the rest of a 30,000-byte file.
    testing::write_text(dng, std::string("II*\0\0\0\0\0\xff\xd8\xff\xe0", 12));
    std::filesystem::resize_file(dng, 30'000);
    // ExifTool's listing of a JpgFromRaw of `length` bytes, whose last start and length tags are
    // `start` and `tag_length`.
    auto listing = [](std::uint64_t start, std::uint64_t length, std::optional<std::uint64_t> tag_length = std::nullopt) {
        return "[{\"SourceFile\": \"IMG.dng\", \"JpgFromRaw\": \"(Binary data " + std::to_string(length)
            + " bytes, use -b option to extract)\", \"JpgFromRawStart\": " + std::to_string(start) + ", \"JpgFromRawLength\": "
            + std::to_string(tag_length.value_or(length)) + "}]";
    };
    struct Case {
        char const* what;
        std::string listing;
        std::size_t keep_bytes;
        std::optional<std::uint64_t> read_length; // none: left to "-b -JpgFromRaw"
    };
    Case const cases[] = {
        { "inside the file", listing(8, 100), keep_all_output, 100 },
        { "up to the file's end", listing(8, 29'992), keep_all_output, 29'992 },
        { "longer than kept: only the length counts", listing(8, 29'992), 1000, 29'992 },
        { "past the file's end", listing(8, 29'993), keep_all_output, std::nullopt },
        { "not a JPEG there", listing(9, 100), keep_all_output, std::nullopt },
        { "ExifTool's image is not the one at the tags", listing(8, 100, 101), keep_all_output, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        FakeExifTool fake(dir / c.what);
        fake.reply({ .standard_output = c.listing }, 1);
        fake.reply({ .standard_output = "FROM EXIFTOOL" }, 2);
        auto process = fake.process();
        auto preview = extract_dng_preview(process, dng, c.keep_bytes);
        ASSERT_TRUE(preview) << preview.error();
        if (!c.read_length) {
            EXPECT_EQ(preview->bytes, "FROM EXIFTOOL");
            auto const name = fake.calls().front().back();
            EXPECT_TRUE(name.starts_with("/proc/")) << name;
            EXPECT_EQ(fake.calls().back(), (std::vector<std::string> { "-b", "-JpgFromRaw", name }));
            continue;
        }
        EXPECT_EQ(fake.calls().size(), 1u);
        EXPECT_EQ(preview->length, *c.read_length);
        EXPECT_TRUE(preview->bytes.starts_with("\xff\xd8\xff\xe0"));
        EXPECT_LE(preview->bytes.size(), std::min<std::uint64_t>(*c.read_length, c.keep_bytes));
    }
}

TEST(DngPreview, NoPreviewWhenNothingIsListedAndNoRetryWhenExifToolCannotStart)
{
    TempDir dir;
    FakeExifTool fake(dir / "tool");
    fake.reply({ .standard_output = "[{\"SourceFile\": \"a.dng\"}]" });
    auto process = fake.process();
    testing::write_text(dir / "a.dng", "II*");
    auto none = extract_dng_preview(process, dir / "a.dng");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "DNG has no embedded preview");
    EXPECT_EQ(fake.calls().size(), 1u);

    ExifToolProcess missing(dir / "no-exiftool");
    auto unstartable = extract_dng_preview(missing, dir / "a.dng");
    ASSERT_FALSE(unstartable);
    EXPECT_EQ(unstartable.error(), "Failed to run ExifTool: No such file or directory");
}

// Passes every run on to ExifTool and notes its arguments.
class RecordingExifTool final : public ExifTool {
public:
    explicit RecordingExifTool(ExifTool& exiftool) : m_exiftool(&exiftool) {}
    Result<ProcessOutput> run(std::vector<std::string> const& arguments, std::size_t keep_output_bytes) override
    {
        calls.push_back(arguments);
        return m_exiftool->run(arguments, keep_output_bytes);
    }
    std::vector<std::vector<std::string>> calls;

private:
    ExifTool* m_exiftool;
};

// What the plain tool gives: "exiftool -b" with each preview tag in turn, the first output.
std::optional<std::string> exiftool_alone(std::filesystem::path const& dng)
{
    ExifToolProcess exiftool(testing::real_exiftool());
    for (char const* option : { "-PreviewImage", "-JpgFromRaw", "-ThumbnailImage" }) {
        auto output = exiftool.run({ "-b", option, dng.native() });
        if (output && output->succeeded && !output->standard_output.empty())
            return output->standard_output;
    }
    return std::nullopt;
}

TEST(DngPreview, GivesWhatExifToolExtractsFromEachLayout)
{
    TempDir dir;
    std::string jpegs[3];
    for (int i = 0; i < 3; ++i) {
        testing::make_jpeg(dir / ("preview" + std::to_string(i) + ".jpg"), 16 << i, 12 << i);
        jpegs[i] = testing::read_bytes(dir / ("preview" + std::to_string(i) + ".jpg"));
    }
    using testing::DngImage;
    DngImage const raw { .subfile_type = 0, .compression = 1, .bytes = std::string(8, '\0') };
    DngImage const thumbnail { .subfile_type = 1, .compression = 1, .bytes = std::string(12, '\0') };
    auto preview = [](std::string bytes) { return DngImage { .bytes = std::move(bytes) }; };
    // The first byte of some cameras' previews, which ExifTool sets right.
    auto const mended = std::string("\0\xd8\xff\xdb", 4) + "the rest of the JPEG";

    struct Case {
        char const* what;
        testing::DngLayout layout;
        std::size_t runs; // the listing, and a "-b" run for an image it cannot place
        std::uint64_t cut_to = 0;
    };
    Case const cases[] = {
        { "a preview in IFD0", { .ifd0 = preview(jpegs[0]), .sub_ifds = { raw } }, 1 },
        { "a converter's layout: thumbnail, raw, preview, full-size JPEG",
            { .ifd0 = thumbnail, .sub_ifds = { raw, preview(jpegs[1]), preview(jpegs[2]) } }, 1 },
        { "only a full-size JPEG, in the third SubIFD", { .ifd0 = raw, .sub_ifds = { raw, raw, preview(jpegs[2]) } }, 1 },
        { "only a thumbnail, in IFD1", { .ifd0 = raw, .ifd1_thumbnail = jpegs[0] }, 1 },
        { "two previews: ExifTool takes the later", { .ifd0 = preview(jpegs[0]), .sub_ifds = { raw, preview(jpegs[1]) } }, 1 },
        { "two previews, the later no JPEG: ExifTool takes the earlier",
            { .ifd0 = preview(jpegs[0]), .sub_ifds = { raw, preview("not a JPEG at all") } }, 2 },
        { "a preview without a subfile type", { .ifd0 = { .subfile_type = std::nullopt, .bytes = jpegs[1] }, .sub_ifds = { raw } }, 1 },
        { "a preview whose first byte ExifTool mends", { .ifd0 = preview(mended), .sub_ifds = { raw } }, 1 },
        { "a preview that is no JPEG", { .ifd0 = preview("not a JPEG at all"), .sub_ifds = { raw } }, 1 },
        { "a preview cut short by the file's end", { .ifd0 = preview(jpegs[1]), .sub_ifds = { raw } }, 1, 200 },
        { "no images but the raw", { .ifd0 = raw }, 1 },
    };
    ExifToolServer server(testing::real_exiftool(), { .processes = 1 });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const dng = dir / (std::string(c.what) + ".dng");
        testing::make_dng(dng, c.layout);
        if (c.cut_to != 0)
            std::filesystem::resize_file(dng, c.cut_to);
        auto const expected = exiftool_alone(dng);
        RecordingExifTool exiftool(server);
        auto extracted = extract_dng_preview(exiftool, dng);
        if (expected) {
            ASSERT_TRUE(extracted) << extracted.error();
            EXPECT_EQ(extracted->bytes, *expected);
            EXPECT_EQ(extracted->length, expected->size());
        } else {
            ASSERT_FALSE(extracted);
            EXPECT_EQ(extracted.error(), "DNG has no embedded preview");
        }
        EXPECT_EQ(exiftool.calls.size(), c.runs);
    }
}

TEST(DngPreview, RealExifToolReturnsNoPreviewForADngWithoutOne)
{
    TempDir dir;
    testing::make_dng(dir / "empty.dng", "");
    FakeApp app;
    auto blob = app.call("read_blob_data", { { "imageId", register_file(app, dir / "empty.dng") } });
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error(), "DNG has no embedded preview");
}

TEST(Base64, StandardAlphabetWithPadding)
{
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

} // namespace
} // namespace velmora::metadata
