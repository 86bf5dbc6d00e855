// What ExifTool is handed: the photo that was checked, through its open descriptor, whatever is
// put at its name afterwards; and never a file of so many pages that reading it takes minutes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/read_file.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/photo_files.hpp"
#include "metadata/read_metadata.hpp"
#include "metadata/tiff_pages.hpp"
#include "metadata/write_metadata.hpp"
#include "support/fake_app.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::metadata {
namespace {

using testing::FakeApp;
using testing::TempDir;

// ---- TIFF files of many pages, written by hand ----------------------------------------------

struct TiffShape {
    std::size_t pages = 1;
    bool big_endian = false;
    bool last_links_to_first = false; // a chain that loops instead of ending
};

// A classic TIFF whose pages are 1 x 1 grey pixels, each directory linking to the next.
std::string tiff_bytes(TiffShape const& shape)
{
    std::string out;
    // Writes the low `size` bytes of `value` in the file's byte order: 42 in two bytes is 2A 00
    // for "II" and 00 2A for "MM".
    auto put = [&](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            int const shift = 8 * (shape.big_endian ? size - 1 - i : i);
            out.push_back(static_cast<char>(value >> shift & 0xff));
        }
    };
    out += shape.big_endian ? "MM" : "II";
    put(42, 2);
    // The first directory sits at offset 8, right after the eight header bytes, so the loop's
    // first `start` is 8.
    put(8, 4);
    constexpr std::uint32_t entry_count = 9;
    // 2 + 9 × 12 + 4 + 2 = 116 bytes a page: count, entries, link, then the one pixel byte and a
    // pad byte that keeps the next directory at an even offset.
    constexpr std::uint32_t page_size = 2 + entry_count * 12 + 4 + 2; // directory, link, pixel, pad
    for (std::size_t page = 0; page < shape.pages; ++page) {
        auto const start = static_cast<std::uint32_t>(out.size());
        // The pixel follows the link, 114 bytes into the page, so the first page's strip offset is
        // 8 + 114 = 122.
        auto const pixel = start + 2 + entry_count * 12 + 4;
        put(entry_count, 2);
        struct Entry {
            std::uint16_t tag, type;
            std::uint32_t value;
        };
        // width, height, bits, no compression, black is zero, strip offset, samples, rows, strip size
        for (auto entry : { Entry { 256, 3, 1 }, Entry { 257, 3, 1 }, Entry { 258, 3, 8 }, Entry { 259, 3, 1 }, Entry { 262, 3, 1 },
                 Entry { 273, 4, pixel }, Entry { 277, 3, 1 }, Entry { 278, 3, 1 }, Entry { 279, 4, 1 } }) {
            put(entry.tag, 2);
            put(entry.type, 2);
            put(1, 4);
            // A SHORT value fills the first two bytes of the four-byte value field, and two zero
            // bytes follow it.
            if (entry.type == 3) {
                put(entry.value, 2);
                put(0, 2);
            } else {
                put(entry.value, 4);
            }
        }
        bool const last = page + 1 == shape.pages;
        // Each page links to the next page's start: page 0 at 8 links to 124. The last page links
        // to 0, which ends the chain, or to 8, which points back to the first directory.
        put(last ? (shape.last_links_to_first ? 8 : 0) : start + page_size, 4);
        // The grey pixel 0x80, then the pad byte; the pad must be written explicitly because a
        // plain literal would stop at the NUL.
        out += std::string("\x80\0", 2);
    }
    return out;
}

// Opens the file as the app does and counts through its descriptor. It throws on a failed open so
// that a fixture problem is not mistaken for a count of zero.
std::size_t pages_of(std::filesystem::path const& path, std::size_t limit)
{
    auto file = open_regular_file(path);
    if (!file)
        throw std::runtime_error(file.error());
    return count_tiff_pages(file->descriptor(), limit);
}

TEST(TiffPages, CountsTheChainUpToOneMoreThanTheLimit)
{
    TempDir dir;
    struct Case {
        char const* what;
        std::string bytes;
        std::size_t pages;
    };
    std::string chain_past_the_end = tiff_bytes({ .pages = 3 });
    // Cutting 10 bytes removes the link, pixel and pad, and the value field of the last entry, yet
    // the third directory is still counted.
    chain_past_the_end.resize(chain_past_the_end.size() - 10); // without the last page's link
    Case const cases[] = {
        { "one page", tiff_bytes({}), 1 },
        { "three pages, big-endian", tiff_bytes({ .pages = 3, .big_endian = true }), 3 },
        { "20,000 pages", tiff_bytes({ .pages = 20'000 }), 1001 },
        { "a chain that loops back", tiff_bytes({ .pages = 2, .last_links_to_first = true }), 2 },
        { "a file cut off inside its last page", chain_past_the_end, 3 },
        { "a JPEG", testing::read_bytes([&] { testing::make_jpeg(dir / "a.jpg"); return dir / "a.jpg"; }()), 0 },
        { "two bytes", "II", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testing::write_text(dir / "file", c.bytes);
        EXPECT_EQ(pages_of(dir / "file", 1000), c.pages);
    }
}

TEST(TiffPages, ExifToolReadsAHandWrittenFileAsTheSamePages)
{
    // The hand-written file is one ExifTool understands, so the counts above are about real TIFFs.
    TempDir dir;
    testing::write_text(dir / "three.tif", tiff_bytes({ .pages = 3 }));
    // The -G1 option names each tag by its directory, IFD0 to IFD2, and -n gives plain numbers, so
    // three chained directories show as IFD0 to IFD2 and no IFD3.
    auto text = testing::run_tool(testing::real_exiftool(), { "-json", "-G1", "-n", (dir / "three.tif").native() });
    auto tags = Json::parse(text).at(0);
    EXPECT_EQ(tags["IFD0:ImageWidth"], 1);
    EXPECT_EQ(tags["IFD2:ImageWidth"], 1);
    EXPECT_FALSE(tags.contains("IFD3:ImageWidth"));
}

TEST(ManyPageFiles, AreRefusedQuicklyWithTheReasonAndLeftOutOfBatches)
{
    TempDir dir;
    testing::write_text(dir / "scan.tif", tiff_bytes({ .pages = 20'000 }));
    // Exactly the limit, so it is counted as 1000 and read, in contrast to scan.tif's 1001.
    testing::write_text(dir / "short.tif", tiff_bytes({ .pages = 1000 }));
    FakeApp app;
    auto& store = app.states.local_files;
    // Paths are registered in canonical form, as the app stores them.
    auto scan = *local_files::register_primary_path(store, std::filesystem::canonical(dir / "scan.tif"));
    auto short_one = *local_files::register_primary_path(store, std::filesystem::canonical(dir / "short.tif"));

    auto read = app.call("read_exif", { { "imageId", scan } });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "scan.tif: It has more than 1000 pages, too many to read");

    auto batch = app.call("read_exif_batch", { { "imageIds", { scan, short_one } } });
    ASSERT_TRUE(batch) << batch.error();
    // A refused file is left out of the batch's results while the other ids are still read.
    EXPECT_FALSE(batch->contains(scan));
    EXPECT_EQ((*batch)[short_one]["ImageWidth"], 1) << "a file of as many pages as allowed is still read";

    auto written = app.call("write_exif", { { "input", { { "imageId", scan }, { "language", "en" }, { "headline", "Scans" } } } });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Cannot write scan.tif: It has more than 1000 pages, too many to read");
}

// ---- a photo swapped after its check ----------------------------------------------------------

// The real ExifTool, with something done to the photo's folder right before the first run: the
// moment between the check and ExifTool's own open. Bounded so that a read stuck on a FIFO or
// /dev/zero fails the test rather than holding it.
class SwappingExifTool final : public ExifTool {
public:
    explicit SwappingExifTool(std::function<void()> swap) : m_swap(std::move(swap)) {}

    Result<ProcessOutput> run(std::vector<std::string> const& arguments, std::size_t keep_output_bytes) override
    {
        // Exchanging with nullptr makes the swap happen once, before the first run only; later
        // runs in the same call see the folder as the swap left it.
        if (m_swap)
            std::exchange(m_swap, nullptr)();
        return m_real.run(arguments, keep_output_bytes);
    }

private:
    std::function<void()> m_swap;
    ExifToolProcess m_real { testing::real_exiftool(), exiftool_children(), { .answer_limit = std::chrono::seconds(20) } };
};

struct Swap {
    char const* what;
    // Receives the checked photo and a second photo, so a swap can point the name at a file with
    // other contents.
    std::function<void(std::filesystem::path const& photo, std::filesystem::path const& other)> make;
};

std::vector<Swap> swaps()
{
    // Links and the FIFO replace the name itself, while a rename over it leaves the checked file's
    // inode reachable only through an already open descriptor.
    return {
        { "a link to /dev/zero", [](auto const& photo, auto const&) { std::filesystem::remove(photo); std::filesystem::create_symlink("/dev/zero", photo); } },
        { "a FIFO", [](auto const& photo, auto const&) { std::filesystem::remove(photo); ASSERT_EQ(::mkfifo(photo.c_str(), 0600), 0); } },
        { "a link to another photo", [](auto const& photo, auto const& other) { std::filesystem::remove(photo); std::filesystem::create_symlink(other, photo); } },
        { "another photo renamed over it", [](auto const& photo, auto const& other) { std::filesystem::copy_file(other, photo.native() + ".new"); std::filesystem::rename(photo.native() + ".new", photo); } },
    };
}

struct SwapFolder {
    TempDir dir;
    std::filesystem::path photo = dir / "a.jpg";
    std::filesystem::path other = dir / "elsewhere.jpg";

    SwapFolder()
    {
        testing::make_jpeg(photo);
        // The distinct headlines show which file ExifTool actually read or wrote.
        testing::tag_file(photo, { "-IPTC:Headline=Checked" });
        testing::make_jpeg(other);
        testing::tag_file(other, { "-IPTC:Headline=Elsewhere" });
    }
};

TEST(SwappedPhotos, AreReadAsTheFileThatWasChecked)
{
    for (auto const& swap : swaps()) {
        SCOPED_TRACE(swap.what);
        // Each swap alters its folder, so every case gets fresh folders and a fresh tool.
        SwapFolder folder;
        SwappingExifTool one([&] { swap.make(folder.photo, folder.other); });
        auto read = read_photo_metadata(one, folder.photo);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ((*read)["Headline"], "Checked");

        SwapFolder batch_folder;
        SwappingExifTool batch([&] { swap.make(batch_folder.photo, batch_folder.other); });
        // The batch path is checked separately with its own folder, since it reaches ExifTool
        // through a different call.
        auto results = read_photos_metadata(batch, { { "id", batch_folder.photo, {} } });
        EXPECT_EQ(results["id"]["Headline"], "Checked") << results.dump();
    }
}

TEST(SwappedPhotos, AreNeitherWrittenThroughNorWrittenOver)
{
    for (auto const& swap : swaps()) {
        SCOPED_TRACE(swap.what);
        SwapFolder folder;
        auto const other_before = testing::read_bytes(folder.other);
        SwappingExifTool exiftool([&] { swap.make(folder.photo, folder.other); });
        WriteMetadataInput input { .image_id = "x", .language = "en", .headline = "Written" };
        auto written = write_metadata(exiftool, input, { folder.photo });
        ASSERT_FALSE(written);
        // The write is refused with this message rather than completed on whatever now sits at the
        // name.
        EXPECT_EQ(written.error(), "Cannot write a.jpg: It was replaced while it was being written");
        // For the link swap, the target's bytes must be unchanged.
        EXPECT_EQ(testing::read_bytes(folder.other), other_before) << "nothing is written through a link";
        struct stat now {};
        // lstat does not follow a link, so this checks that the link, FIFO or renamed file at the
        // name was not removed.
        ASSERT_EQ(::lstat(folder.photo.c_str(), &now), 0) << "what was put there stays";
        // No temporary file from ExifTool is left beside the photo after the refused write.
        EXPECT_FALSE(std::filesystem::exists(exiftool_temporary_of(folder.photo)));
    }
}

} // namespace
} // namespace velmora::metadata
