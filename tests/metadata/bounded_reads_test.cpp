// What one photo's metadata may cost: a PNG of a few hundred kilobytes can hold a description that
// unpacks to 100 MB, which ExifTool held for a minute and the page was sent whole; and a batch
// run that fails as a whole once cost every photo of it its metadata. Fixtures are PNGs written
// here, their metadata packed with zlib a megabyte at a time.
#include <gtest/gtest.h>

#include <optional>
#include <zlib.h>

#include "common/read_file.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/exiftool_server.hpp"
#include "metadata/packed_metadata.hpp"
#include "metadata/photo_files.hpp"
#include "metadata/read_metadata.hpp"
#include "support/fake_app.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::metadata {
namespace {

using testing::FakeApp;
using testing::TempDir;

// `head`, then `unit` repeated to `fill_bytes`, then `tail`, packed as one zlib stream.
std::string packed(std::string const& head, std::size_t fill_bytes, std::string const& unit, std::string const& tail)
{
    z_stream stream {};
    if (::deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::string out;
    std::string buffer(1 << 16, '\0');
    auto feed = [&](std::string const& bytes, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            ::deflate(&stream, flush);
            out.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || stream.avail_in > 0);
    };
    feed(head, Z_NO_FLUSH);
    std::string megabyte;
    while (fill_bytes > 0 && megabyte.size() < (1 << 20))
        megabyte += unit;
    for (std::size_t left = fill_bytes; left > 0;) {
        auto const piece = std::min(left, megabyte.size());
        feed(megabyte.substr(0, piece), Z_NO_FLUSH);
        left -= piece;
    }
    feed(tail, Z_FINISH);
    ::deflateEnd(&stream);
    return out;
}

std::string packed(std::string const& text) { return packed(text, 0, "", ""); }

std::string chunk(std::string const& type, std::string const& data)
{
    auto be32 = [](std::uint32_t value) {
        return std::string { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value) };
    };
    auto const typed = type + data;
    auto const crc = ::crc32(0, reinterpret_cast<Bytef const*>(typed.data()), static_cast<uInt>(typed.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + typed + be32(static_cast<std::uint32_t>(crc));
}

std::string const png_signature = "\x89PNG\r\n\x1a\n";

// A 1 x 1 grey PNG with `chunks` after its header.
std::string png(std::string const& chunks)
{
    std::string const header { 0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0 };
    return png_signature + chunk("IHDR", header) + chunks + chunk("IDAT", packed(std::string(2, '\0'))) + chunk("IEND", "");
}

std::string const xmp_head = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
                             R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="")"
                             R"( xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:description><rdf:Alt><rdf:li xml:lang="x-default">)";
std::string const xmp_tail = R"(</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";

enum class Packing { Packed, Plain };

// A PNG whose XMP description is "x" and then `unit` repeated to `bytes`, in the iTXt chunk where
// XMP lives, packed or not.
std::string png_with_description(std::size_t bytes, Packing packing, std::string const& unit = "a")
{
    std::string const keyword = std::string("XML:com.adobe.xmp") + '\0';
    if (packing == Packing::Packed)
        return png(chunk("iTXt", keyword + std::string("\1\0\0\0", 4) + packed(xmp_head + "x", bytes, unit, xmp_tail)));
    std::string description = "x";
    while (description.size() < bytes)
        description += unit;
    return png(chunk("iTXt", keyword + std::string(4, '\0') + xmp_head + description + xmp_tail));
}

std::uint64_t unpacked_bytes_of(std::filesystem::path const& path, std::uint64_t limit)
{
    auto file = open_regular_file(path);
    if (!file)
        throw std::runtime_error(file.error());
    return unpacked_metadata_bytes(*file, limit);
}

TEST(PackedMetadata, CountsWhatEachKindOfChunkUnpacksTo)
{
    struct Case {
        char const* what;
        std::string bytes;
        std::uint64_t at_least;
        std::uint64_t at_most;
    };
    std::string const k = std::string("k") + '\0';
    auto text = [](std::size_t bytes) { return std::string(bytes, 't'); };
    std::string noise;
    for (std::uint32_t state = 1; noise.size() < 100'000;) {
        state = state * 1'103'515'245 + 12'345;
        noise += static_cast<char>('a' + (state >> 16) % 26);
    }
    auto const noisy = chunk("zTXt", k + '\0' + packed(noise));
    std::uint64_t const limit = 1 << 20;
    Case const cases[] = {
        { "text in zTXt", png(chunk("zTXt", k + '\0' + packed(text(1000)))), 1000, 1000 },
        { "a colour profile in iCCP", png(chunk("iCCP", k + '\0' + packed(text(3000)))), 3000, 3000 },
        { "XMP packed in iTXt", png(chunk("iTXt", k + std::string("\1\0en\0title\0", 11) + packed(text(5000)))), 5000, 5000 },
        { "XMP in iTXt as it is", png(chunk("iTXt", k + std::string(4, '\0') + text(5000))), 0, 0 },
        { "a packing no reader knows", png(chunk("zTXt", k + '\1' + packed(text(1000)))), 0, 0 },
        { "EXIF packed", png(chunk("eXIf", std::string(5, '\0') + packed(text(700)))), 700, 700 },
        { "EXIF as it is", png(chunk("eXIf", "MM" + text(700))), 0, 0 },
        { "two chunks add up", png(chunk("zTXt", k + '\0' + packed(text(1000))) + chunk("iCCP", k + '\0' + packed(text(3000)))), 4000, 4000 },
        { "nothing after the end", png("") + chunk("zTXt", k + '\0' + packed(text(1000))), 0, 0 },
        { "the same in an MNG", "\x8aMNG\r\n\x1a\n" + chunk("zTXt", k + '\0' + packed(text(1000))) + chunk("MEND", ""), 1000, 1000 },
        { "a file that ends inside a stream gives what it held", png_signature + noisy.substr(0, noisy.size() / 2), 10'000, 99'999 },
        { "100 MB from 100 KB: counted just past the limit", png_with_description(100'000'000, Packing::Packed), limit + 1, limit + (64 << 10) },
        { "not a PNG", std::string("\xff\xd8\xff\xe0", 4) + packed(text(1000)), 0, 0 },
        { "a signature alone", png_signature, 0, 0 },
    };
    TempDir dir;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testing::write_text(dir / "file.png", c.bytes);
        auto const counted = unpacked_bytes_of(dir / "file.png", limit);
        EXPECT_GE(counted, c.at_least);
        EXPECT_LE(counted, c.at_most);
    }
}

// Every road that hands a photo to ExifTool, for photos whose descriptions are huge: a description
// that unpacks past the bound is refused with the reason before ExifTool sees it, a long one that
// is read reaches the page cut, and in a batch the photos beside either keep their metadata.
TEST(BoundedReads, AHugeDescriptionCostsOnlyItsOwnPhotoAndReachesThePageCut)
{
    TempDir data;
    TempDir dir;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::make_jpeg(dir / "a.jpg");
    testing::tag_file(dir / "a.jpg", { "-IPTC:Headline=Harbour" });
    testing::make_jpeg(dir / "b.jpg");
    testing::tag_file(dir / "b.jpg", { "-IPTC:Headline=Pier" });
    FakeApp app;
    auto& store = app.states.local_files;
    auto add = [&](std::string const& name) { return *local_files::register_primary_path(store, std::filesystem::canonical(dir / name)); };
    auto const a = add("a.jpg");
    auto const b = add("b.jpg");

    std::string const refused = "Its metadata unpacks to more than 16 MiB, too much to read";
    struct Case {
        char const* what;
        char const* name;
        std::string bytes;
        std::optional<std::string> error; // none: read
        std::size_t description_bytes = 0; // when read: the description as cut
    };
    Case const cases[] = {
        { "a description packed to 150 MB, past what one request may print", "bomb.png", png_with_description(150'000'000, Packing::Packed),
            "bomb.png: " + refused },
        { "a description packed to 15 MiB, within the bound", "packed.png", png_with_description(15 << 20, Packing::Packed, "a"), std::nullopt,
            max_metadata_text_bytes },
        // "x" and then two-byte characters: the cut at 64 KiB falls inside one and goes back before it.
        { "a description of 1 MB as it is", "plain.png", png_with_description(1 << 20, Packing::Plain, "é"), std::nullopt,
            max_metadata_text_bytes - 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testing::write_text(dir / c.name, c.bytes);
        auto const id = add(c.name);

        auto read = app.call_text("read_exif", { { "imageId", id } });
        if (c.error) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), *c.error);
        } else {
            ASSERT_TRUE(read) << read.error();
            EXPECT_LT(read->size(), max_metadata_text_bytes + 4096) << "what the page is sent";
            auto const description = Json::parse(*read)["Description"].get<std::string>();
            EXPECT_EQ(description.size(), c.description_bytes);
            EXPECT_TRUE(description.starts_with("x")) << description.substr(0, 20);
        }

        auto batch = app.call("read_exif_batch", { { "imageIds", { a, id, b } } });
        ASSERT_TRUE(batch) << batch.error();
        EXPECT_EQ((*batch)[a]["Headline"], "Harbour");
        EXPECT_EQ((*batch)[b]["Headline"], "Pier");
        EXPECT_EQ(batch->contains(id), !c.error);
        if (!c.error) {
            EXPECT_EQ((*batch)[id]["Description"].get<std::string>().size(), c.description_bytes);
        }

        if (c.error) {
            auto written = app.call("write_exif", { { "input", { { "imageId", id }, { "language", "en" }, { "headline", "Bomb" } } } });
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error(), "Cannot write " + *c.error);

            auto const out = dir / "out";
            Json input { { "imageIds", { id } }, { "maxEdge", nullptr }, { "destinationDir", out.string() }, { "filterSlug", "natural" }, { "overwrite", false } };
            auto exported = app.call("export_images", { { "input", input } });
            ASSERT_TRUE(exported) << exported.error();
            EXPECT_EQ((*exported)["entries"][0]["status"], "failed");
            EXPECT_EQ((*exported)["entries"][0]["error"], *c.error) << "refused before it is decoded";
            EXPECT_TRUE(testing::names_in(out).empty()) << "nothing carries the photo's name";
        }
    }
}

// A run of a batch fails as a whole when one file's metadata passes what one request may print;
// its other files are then read one at a time and keep theirs.
TEST(BoundedReads, ARunPastTheOutputLimitCostsOnlyTheFileAtFaultItsMetadata)
{
    TempDir dir;
    testing::make_jpeg(dir / "a.jpg");
    testing::tag_file(dir / "a.jpg", { "-IPTC:Headline=Harbour" });
    testing::make_jpeg(dir / "b.jpg");
    testing::tag_file(dir / "b.jpg", { "-IPTC:Headline=Pier" });
    testing::write_text(dir / "long.png", png_with_description(3 << 20, Packing::Plain));
    RunningChildren children;
    ExifToolServer server(testing::real_exiftool(), { .processes = 1, .output_limit = 2 << 20 }, children);
    auto results = read_photos_metadata(server, { { "a", dir / "a.jpg", {} }, { "long", dir / "long.png", {} }, { "b", dir / "b.jpg", {} } });
    EXPECT_EQ(results["a"]["Headline"], "Harbour");
    EXPECT_EQ(results["b"]["Headline"], "Pier");
    EXPECT_FALSE(results.contains("long"));
}

} // namespace
} // namespace velmora::metadata
