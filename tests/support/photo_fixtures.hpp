#pragma once
// Photo fixtures built at test time (nothing binary is committed): JPEGs made by the vips command
// and tagged by ExifTool, XMP sidecars, a minimal DNG whose embedded JPEG preview ExifTool can
// extract, and a scripted stand-in for ExifTool. Shared by the metadata tests and benchmark.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metadata/exiftool_runner.hpp"

namespace velmora::testing {

// Runs a program to completion; throws when it cannot start or fails, since a fixture that could
// not be built makes the test meaningless.
std::string run_tool(std::filesystem::path const& program, std::vector<std::string> const& arguments);

// The ExifTool this build ships (the link under the test program's resource directory).
std::filesystem::path real_exiftool();

// A plain JPEG of the given size (pixels by vips).
void make_jpeg(std::filesystem::path const& path, int width = 32, int height = 24);

// `count` 6000 x 4000 JPEGs the size of a camera's (10 MB and more), named `IMG_00000.jpg` on, in
// `folder`. Encoding that many would take long, so a few distinct ones (noise of different
// strength) are encoded in parallel and linked (else copied) to the others' names.
void make_camera_jpegs(std::filesystem::path const& folder, int count, int distinct = 4);

// Writes tag assignments ("-IPTC:Headline=x", ...) into a file in place.
void tag_file(std::filesystem::path const& path, std::vector<std::string> const& assignments);

// An XMP sidecar holding the given assignments (ExifTool creates it from nothing).
void make_sidecar(std::filesystem::path const& path, std::vector<std::string> const& assignments);

// One image of a test DNG: a directory with one strip of `bytes`.
struct DngImage {
    std::optional<std::uint32_t> subfile_type = 1; // NewSubfileType: 0 the raw image, 1 a reduced one; none: no tag
    std::uint16_t compression = 7;                  // 1 uncompressed, 7 JPEG
    std::string bytes {};
};

// Where a little-endian DNG keeps its images: IFD0, the SubIFDs that IFD0 lists (in that order),
// and optionally a JPEG thumbnail in IFD1, reached through JPEGInterchangeFormat.
struct DngLayout {
    DngImage ifd0 {};
    std::vector<DngImage> sub_ifds {};
    std::optional<std::string> ifd1_thumbnail {};
};

// Writes the DNG, padded with zeros (sparse) to `pad_to_bytes` when that is larger.
void make_dng(std::filesystem::path const& path, DngLayout const& layout, std::uint64_t pad_to_bytes = 0);

// A DNG whose IFD0 is `preview_jpeg` as one strip and whose SubIFD is a tiny raw stub.
void make_dng(std::filesystem::path const& path, std::string const& preview_jpeg, std::uint64_t pad_to_bytes = 0);

std::string read_bytes(std::filesystem::path const& path);

// A little-endian RGB TIFF compressed as JPEG: `segments` are its strips of `rows_per_strip` rows
// (every row when 0) or, with `tile` (width, height), its tiles, each a JPEG stream of its own with
// its tables, stored as YCbCr sampled `subsampling` across and down, as the streams are.
struct JpegTiff {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::string> segments;
    std::uint32_t rows_per_strip = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> tile {};
    std::uint16_t subsampling = 2;
};
std::string jpeg_compressed_tiff(JpegTiff const& tiff);

// A JPEG's, PNG's or little-endian TIFF's bytes whose header claims `width` x `height` while the
// data stays that of the image it was (a decompression bomb of a few hundred bytes, or a header
// that lies about its data). Throws for anything else.
std::string with_claimed_size(std::string image, std::uint32_t width, std::uint32_t height);

// A stand-in for ExifTool: a shell script that logs each call's arguments and answers with the
// scripted standard output, standard error and exit status, per call number or for every call.
class FakeExifTool {
public:
    explicit FakeExifTool(std::filesystem::path folder);

    struct Reply {
        std::string standard_output {};
        std::string standard_error {};
        int status = 0;
        std::string shell {}; // extra shell commands run before exiting (write a lot, read stdin, ...)
    };
    // The reply of call `call` (1-based), or of every call without its own when `call` is 0.
    void reply(Reply const& reply, int call = 0);

    // The arguments of each call so far, in order.
    std::vector<std::vector<std::string>> calls() const;

    std::filesystem::path const& program() const { return m_script; }
    metadata::ExifToolProcess process() const { return metadata::ExifToolProcess(m_script); }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_script;
};

} // namespace velmora::testing
