#include <gtest/gtest.h>

#include "local_files/image_ids.hpp"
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

TEST(ReadBlobData, ServesOtherFilesAsTheyAreUpToTheLimit)
{
    TempDir dir;
    FakeApp app;
    struct Case {
        char const* name;
        std::uint64_t size;
        char const* expected_mime; // null: too large
    };
    Case const cases[] = {
        { "tiny.png", 5, "image/png" },
        { "IMG_2.HEIC", 7, "image/heic" },
        { "scan.tif", 3, "image/tiff" },
        { "exact.jpg", 26'214'400, "image/jpeg" },
        { "over.jpeg", 26'214'401, nullptr },
        { "huge.JPG", 31'457'280, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_text(dir / c.name, "abcdefg");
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
        EXPECT_EQ((*blob)["data"].get_ref<std::string const&>().size(), 4 * ((c.size + 2) / 3));
        if (c.size == 5) {
            EXPECT_EQ((*blob)["data"], "YWJjZGU=");
        }
    }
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

// A DNG read through the stand-in, which prints `preview_bytes` zeros for every option.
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
        auto blob = read_dng_through_fake(dir, { .shell = "head -c " + std::to_string(c.length) + " /dev/zero" });
        if (c.accepted) {
            ASSERT_TRUE(blob) << blob.error();
            EXPECT_EQ(blob->base64.size(), 4 * ((c.length + 2) / 3));
        } else {
            ASSERT_FALSE(blob);
            EXPECT_EQ(blob.error(), too_large("Embedded DNG preview", c.length));
        }
    }
}

TEST(DngPreview, TriesEachPreviewTagInTurn)
{
    TempDir dir;
    FakeExifTool fake(dir / "tool");
    fake.reply({ .standard_error = "no preview", .status = 1 }, 1);
    fake.reply({ .status = 0 }, 2); // succeeds but prints nothing
    fake.reply({ .standard_output = "JPEG" }, 3);
    auto process = fake.process();
    auto preview = extract_dng_preview(process, "/photos/x y.dng");
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->bytes, "JPEG");
    EXPECT_EQ(fake.calls(), (std::vector<std::vector<std::string>> {
                                { "-b", "-PreviewImage", "/photos/x y.dng" },
                                { "-b", "-JpgFromRaw", "/photos/x y.dng" },
                                { "-b", "-ThumbnailImage", "/photos/x y.dng" },
                            }));
}

TEST(DngPreview, NoPreviewAfterThreeRunsAndNoRetryWhenExifToolCannotStart)
{
    TempDir dir;
    FakeExifTool fake(dir / "tool");
    fake.reply({});
    auto process = fake.process();
    auto none = extract_dng_preview(process, "/photos/a.dng");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "DNG has no embedded preview");
    EXPECT_EQ(fake.calls().size(), 3u);

    ExifToolProcess missing(dir / "no-exiftool");
    auto unstartable = extract_dng_preview(missing, "/photos/a.dng");
    ASSERT_FALSE(unstartable);
    EXPECT_EQ(unstartable.error(), "Failed to run ExifTool: No such file or directory");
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
