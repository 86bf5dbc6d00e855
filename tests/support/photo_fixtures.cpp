#include "photo_fixtures.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "metadata/exiftool_location.hpp"

namespace velmora::testing {
namespace {

// Little-endian TIFF writing.
void put16(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

struct Entry {
    std::uint16_t tag;
    std::uint16_t type; // 1 BYTE, 3 SHORT, 4 LONG
    std::uint32_t count;
    std::uint32_t value; // inline value or offset
};

void put_ifd(std::string& out, std::vector<Entry> const& entries, std::uint32_t next)
{
    put16(out, static_cast<std::uint16_t>(entries.size()));
    for (auto const& entry : entries) {
        put16(out, entry.tag);
        put16(out, entry.type);
        put32(out, entry.count);
        if (entry.type == 3 && entry.count == 1) {
            put16(out, static_cast<std::uint16_t>(entry.value));
            put16(out, 0);
        } else {
            put32(out, entry.value);
        }
    }
    put32(out, next);
}

std::uint32_t ifd_size(std::size_t entries) { return static_cast<std::uint32_t>(2 + 12 * entries + 4); }

} // namespace

std::filesystem::path real_exiftool()
{
    auto program = metadata::resolve_exiftool_path(metadata::exiftool_search_of_this_process());
    if (!program)
        throw std::runtime_error(program.error());
    return *program;
}

std::string run_tool(std::filesystem::path const& program, std::vector<std::string> const& arguments)
{
    // A fixture tool's time depends on the machine's load (a 180-megapixel progressive JPEG took
    // over two minutes to encode at a load of 40), not on the program: the limit is for one run of
    // one tool, so that a hung tool fails its test within minutes.
    metadata::RunLimits const limits { .answer_limit = std::chrono::minutes(5), .output_limit = 1ULL << 30 };
    auto output = metadata::ExifToolProcess(program, metadata::exiftool_children(), limits).run(arguments);
    if (!output)
        throw std::runtime_error(output.error());
    if (!output->succeeded)
        throw std::runtime_error(program.string() + " failed: " + metadata::failure_text(*output));
    return output->standard_output;
}

void make_jpeg(std::filesystem::path const& path, int width, int height)
{
    // A gradient rather than a flat image, so the files are not all alike.
    run_tool("vips", { "xyz", path.string() + "[Q=80]", std::to_string(width), std::to_string(height) });
}

void make_camera_jpegs(std::filesystem::path const& folder, int count, int distinct)
{
    distinct = std::max(1, std::min(count, distinct));
    auto bases = folder / ".camera-bases";
    std::filesystem::create_directories(bases);
    // One shell runs the encoders side by side; each gets its file's stem as a positional
    // argument, so no path is ever part of the script's text.
    std::string script;
    std::vector<std::string> arguments { "-c", "", "sh" };
    for (int i = 0; i < distinct; ++i) {
        auto base = "\"${" + std::to_string(i + 1) + "}\"";
        script += "(vips gaussnoise " + base + ".v 6000 4000 --mean 120 --sigma " + std::to_string(14 + 4 * i) + " && vips colourspace " + base
            + ".v " + base + "-c.v srgb && vips jpegsave " + base + "-c.v " + base + ".jpg --Q 92) & ";
        arguments.push_back((bases / ("base" + std::to_string(i))).string());
    }
    arguments[1] = script + "wait";
    run_tool("/bin/sh", arguments);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        auto base = bases / ("base" + std::to_string(i % distinct) + ".jpg");
        if (!std::filesystem::exists(base))
            throw std::runtime_error("vips made no " + base.string());
        std::error_code error;
        std::filesystem::create_hard_link(base, folder / name, error);
        if (error)
            std::filesystem::copy_file(base, folder / name);
    }
    std::filesystem::remove_all(bases);
}

void tag_file(std::filesystem::path const& path, std::vector<std::string> const& assignments)
{
    auto arguments = assignments;
    arguments.insert(arguments.begin(), { "-q", "-overwrite_original", "-IPTC:CodedCharacterSet=UTF8" });
    arguments.push_back(path.native());
    run_tool(real_exiftool(), arguments);
}

void make_sidecar(std::filesystem::path const& path, std::vector<std::string> const& assignments)
{
    auto arguments = assignments;
    arguments.insert(arguments.begin(), "-q");
    arguments.push_back("-o");
    arguments.push_back(path.native());
    run_tool(real_exiftool(), arguments);
}

void make_dng(std::filesystem::path const& path, DngLayout const& layout, std::uint64_t pad_to_bytes)
{
    // The tags of an image's directory, in ascending order as TIFF wants them; `strip` is where
    // its bytes go.
    auto image_entries = [](DngImage const& image, std::uint32_t strip) {
        std::vector<Entry> entries;
        if (image.subfile_type)
            entries.push_back({ 254, 4, 1, *image.subfile_type }); // NewSubfileType
        // An uncompressed image is 2 x 2 pixels of 16 bits: ExifTool, when it writes the file,
        // checks that its strip holds them.
        bool const uncompressed = image.compression == 1;
        entries.push_back({ 256, 4, 1, uncompressed ? 2u : 32u }); // ImageWidth
        entries.push_back({ 257, 4, 1, uncompressed ? 2u : 24u }); // ImageLength
        if (uncompressed)
            entries.push_back({ 258, 3, 1, 16 });                   // BitsPerSample
        entries.push_back({ 259, 3, 1, image.compression });
        entries.push_back({ 273, 4, 1, strip });                                          // StripOffsets
        entries.push_back({ 279, 4, 1, static_cast<std::uint32_t>(image.bytes.size()) }); // StripByteCounts
        return entries;
    };
    std::size_t const subs = layout.sub_ifds.size();

    // Directories first, then the SubIFDs' offsets when they do not fit in the entry, then strips.
    // IFD0 has SubIFDs and DNGVersion besides its image's tags.
    std::uint32_t at = 8 + ifd_size(image_entries(layout.ifd0, 0).size() + (subs > 0 ? 1 : 0) + 1);
    std::uint32_t const ifd1 = at;
    if (layout.ifd1_thumbnail)
        at += ifd_size(3);
    std::vector<std::uint32_t> sub_at;
    for (auto const& sub : layout.sub_ifds) {
        sub_at.push_back(at);
        at += ifd_size(image_entries(sub, 0).size());
    }
    std::uint32_t const sub_list = at;
    if (subs > 1)
        at += static_cast<std::uint32_t>(4 * subs);
    auto place = [&at](std::string const& bytes) {
        auto const placed = at;
        at += static_cast<std::uint32_t>(bytes.size());
        return placed;
    };
    std::uint32_t const ifd0_strip = place(layout.ifd0.bytes);
    std::vector<std::uint32_t> sub_strips;
    for (auto const& sub : layout.sub_ifds)
        sub_strips.push_back(place(sub.bytes));
    std::uint32_t const thumbnail = layout.ifd1_thumbnail ? place(*layout.ifd1_thumbnail) : 0;

    std::string out = "II";
    put16(out, 42);
    put32(out, 8);
    auto ifd0 = image_entries(layout.ifd0, ifd0_strip);
    if (subs > 0)
        ifd0.push_back({ 330, 4, static_cast<std::uint32_t>(subs), subs == 1 ? sub_at[0] : sub_list }); // SubIFDs
    ifd0.push_back({ 50706, 1, 4, 0x00000401 });                                                      // DNGVersion 1.4.0.0
    put_ifd(out, ifd0, layout.ifd1_thumbnail ? ifd1 : 0);
    if (layout.ifd1_thumbnail) {
        put_ifd(out,
            {
                { 259, 3, 1, 6 },                                                          // Compression: old-style JPEG
                { 513, 4, 1, thumbnail },                                                  // JPEGInterchangeFormat
                { 514, 4, 1, static_cast<std::uint32_t>(layout.ifd1_thumbnail->size()) }, // JPEGInterchangeFormatLength
            },
            0);
    }
    for (std::size_t i = 0; i < subs; ++i)
        put_ifd(out, image_entries(layout.sub_ifds[i], sub_strips[i]), 0);
    if (subs > 1) {
        for (auto offset : sub_at)
            put32(out, offset);
    }
    out += layout.ifd0.bytes;
    for (auto const& sub : layout.sub_ifds)
        out += sub.bytes;
    if (layout.ifd1_thumbnail)
        out += *layout.ifd1_thumbnail;
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << out;
    }
    if (pad_to_bytes > out.size())
        std::filesystem::resize_file(path, pad_to_bytes);
}

void make_dng(std::filesystem::path const& path, std::string const& preview_jpeg, std::uint64_t pad_to_bytes)
{
    make_dng(path, { .ifd0 = { .bytes = preview_jpeg }, .sub_ifds = { { .subfile_type = 0, .compression = 1, .bytes = std::string(8, '\0') } } },
        pad_to_bytes);
}

std::string jpeg_compressed_tiff(JpegTiff const& tiff)
{
    auto const count = static_cast<std::uint32_t>(tiff.segments.size());
    bool const tiled = tiff.tile.has_value();
    // The directory, then the lists that do not fit in an entry (offsets, byte counts, bits per
    // sample), then the streams.
    std::size_t const entries = tiled ? 12 : 11;
    std::uint32_t const lists = 8 + ifd_size(entries);
    std::uint32_t const bits_list = lists;
    std::uint32_t const offsets_list = bits_list + 6;
    std::uint32_t const counts_list = offsets_list + 4 * count;
    std::uint32_t at = counts_list + 4 * count;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
    for (auto const& segment : tiff.segments) {
        offsets.push_back(at);
        counts.push_back(static_cast<std::uint32_t>(segment.size()));
        at += counts.back();
    }
    std::uint32_t const first_offset = count == 1 ? offsets[0] : offsets_list;
    std::uint32_t const first_count = count == 1 ? counts[0] : counts_list;
    std::vector<Entry> directory {
        { 256, 4, 1, tiff.width },                                        // ImageWidth
        { 257, 4, 1, tiff.height },                                       // ImageLength
        { 258, 3, 3, bits_list },                                         // BitsPerSample: 8, 8, 8
        { 259, 3, 1, 7 },                                                 // Compression: JPEG
        { 262, 3, 1, 6 },                                                 // PhotometricInterpretation: YCbCr
    };
    if (tiled) {
        directory.push_back({ 277, 3, 1, 3 });                                      // SamplesPerPixel
        directory.push_back({ 322, 4, 1, tiff.tile->first });                       // TileWidth
        directory.push_back({ 323, 4, 1, tiff.tile->second });                      // TileLength
        directory.push_back({ 324, 4, count, first_offset });                       // TileOffsets
        directory.push_back({ 325, 4, count, first_count });                        // TileByteCounts
    } else {
        directory.push_back({ 273, 4, count, first_offset });                       // StripOffsets
        directory.push_back({ 277, 3, 1, 3 });                                      // SamplesPerPixel
        directory.push_back({ 278, 4, 1, tiff.rows_per_strip == 0 ? tiff.height : tiff.rows_per_strip }); // RowsPerStrip
        directory.push_back({ 279, 4, count, first_count });                        // StripByteCounts
    }
    directory.push_back({ 284, 3, 1, 1 });                                                          // PlanarConfiguration: chunky
    directory.push_back({ 530, 3, 2, std::uint32_t { tiff.subsampling } | std::uint32_t { tiff.subsampling } << 16 }); // YCbCrSubSampling
    if (directory.size() != entries)
        throw std::logic_error("jpeg_compressed_tiff: the directory's size is counted wrong");
    std::ranges::sort(directory, {}, &Entry::tag);

    std::string out = "II";
    put16(out, 42);
    put32(out, 8);
    put_ifd(out, directory, 0);
    for (int sample = 0; sample < 3; ++sample)
        put16(out, 8);
    for (auto offset : offsets)
        put32(out, offset);
    for (auto bytes : counts)
        put32(out, bytes);
    for (auto const& segment : tiff.segments)
        out += segment;
    return out;
}

std::string read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

void put_big_endian(std::string& bytes, std::size_t at, std::uint32_t value, int width)
{
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
}

std::uint32_t crc32_of(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace

std::string with_claimed_size(std::string image, std::uint32_t width, std::uint32_t height)
{
    if (image.starts_with("\x89PNG")) {
        put_big_endian(image, 16, width, 4);
        put_big_endian(image, 20, height, 4);
        put_big_endian(image, 29, crc32_of(std::string_view(image).substr(12, 17)), 4); // type and data of IHDR
        return image;
    }
    // Segment by segment to the first baseline or progressive frame header (FF C0 or FF C2:
    // length, precision, height, width), never into a segment's data such as an EXIF thumbnail.
    for (std::size_t at = 2; image.starts_with("\xFF\xD8") && at + 9 < image.size() && image[at] == '\xFF';) {
        if (image[at + 1] == '\xC0' || image[at + 1] == '\xC2') {
            put_big_endian(image, at + 5, height, 2);
            put_big_endian(image, at + 7, width, 2);
            return image;
        }
        at += 2 + (static_cast<unsigned char>(image[at + 2]) << 8 | static_cast<unsigned char>(image[at + 3]));
    }
    // A little-endian TIFF: ImageWidth, ImageLength and RowsPerStrip of its first directory, the
    // last so that its one strip still covers every row and the header reads as sound.
    if (image.starts_with(std::string_view("II*\0", 4))) {
        auto const little = [&](std::size_t at, int bytes) {
            std::uint32_t value = 0;
            for (int i = bytes - 1; i >= 0; --i)
                value = value << 8 | static_cast<unsigned char>(image[at + i]);
            return value;
        };
        auto const directory = little(4, 4);
        for (std::uint32_t entry = 0; entry < little(directory, 2); ++entry) {
            auto const at = directory + 2 + 12 * entry;
            auto const tag = little(at, 2);
            if (tag != 256 && tag != 257 && tag != 278)
                continue;
            auto const value = tag == 256 ? width : height;
            for (int i = 0; i < (little(at + 2, 2) == 3 ? 2 : 4); ++i)
                image[at + 8 + i] = static_cast<char>(value >> (8 * i));
        }
        return image;
    }
    throw std::runtime_error("with_claimed_size: neither a PNG, a JPEG with a frame header nor a little-endian TIFF");
}

FakeExifTool::FakeExifTool(std::filesystem::path folder)
    : m_folder(std::move(folder))
    , m_script(m_folder / "fake-exiftool")
{
    std::filesystem::create_directories(m_folder);
    // Arguments are logged separated by 0x1F, calls ended by 0x1E, so any byte but those two
    // survives, spaces and quotes included. The script may be reached through a link.
    std::ofstream(m_script) << R"script(#!/bin/sh
dir=$(dirname "$(readlink -f "$0")")
n=$(( $(cat "$dir/calls" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$dir/calls"
for a in "$@"; do printf '%s\037' "$a"; done >> "$dir/args.log"
printf '\036' >> "$dir/args.log"
reply="$dir/reply.$n"
[ -d "$reply" ] || reply="$dir/reply"
[ -f "$reply/stdout" ] && cat "$reply/stdout"
[ -f "$reply/stderr" ] && cat "$reply/stderr" >&2
[ -f "$reply/shell" ] && . "$reply/shell"
exit $(cat "$reply/status" 2>/dev/null || echo 0)
)script";
    std::filesystem::permissions(m_script, std::filesystem::perms::owner_all);
}

void FakeExifTool::reply(Reply const& reply, int call)
{
    auto folder = m_folder / (call == 0 ? std::string("reply") : "reply." + std::to_string(call));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "stdout", std::ios::binary) << reply.standard_output;
    std::ofstream(folder / "stderr", std::ios::binary) << reply.standard_error;
    std::ofstream(folder / "status") << reply.status;
    std::ofstream(folder / "shell") << reply.shell;
}

std::vector<std::vector<std::string>> FakeExifTool::calls() const
{
    std::vector<std::vector<std::string>> calls;
    auto log = read_bytes(m_folder / "args.log");
    std::vector<std::string> current;
    std::string argument;
    for (char c : log) {
        if (c == '\x1f') {
            current.push_back(std::move(argument));
            argument.clear();
        } else if (c == '\x1e') {
            calls.push_back(std::move(current));
            current.clear();
        } else {
            argument.push_back(c);
        }
    }
    return calls;
}

} // namespace velmora::testing
