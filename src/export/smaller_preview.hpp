#pragma once
// What the library shows for a photo the page should not get whole: one too large to send (a fine
// JPEG of a 45-megapixel camera passes the 25 MiB a preview may have), one whose decode in the web
// view would hold too much, one of a type the page cannot draw (TIFF, HEIC) or draws in the wrong
// colours (a JPEG in CMYK), or a DNG's embedded preview that is any of these. A JPEG made here by
// the export's renderer, decoded with the JPEG decoder's shrink on load where the size allows it,
// under the decode budget the whole process shares, turned upright (the page shows it without the
// file's metadata). Blocking pool.
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "common/result.hpp"
#include "local_files/decode_budget.hpp"
#include "metadata/previews.hpp"

namespace velmora::exports {

// The page keeps of a preview only a tile's copy of at most 640 pixels (320 at a density of 2);
// 1,024 leaves it room, makes a JPEG of a few hundred kilobytes, and lets a camera's photo of
// 6,000 pixels be decoded at half of each side.
inline constexpr std::uint32_t smaller_preview_edge = 1024;

// The JPEG bytes of the image file at `path` with its longer side at most `longest_edge` (an
// unresized JPEG passes through as it is, but for one in CMYK, which is made in sRGB), with the
// file's own size as shown. Waits for its share of `budget` until `stop` is set. Fails with the
// renderer's texts for a preview ("Too large to preview: W × H", "Could not decode image for
// preview: …").
[[nodiscard]] Result<metadata::SmallerJpeg> smaller_preview(std::filesystem::path const& path, std::uint32_t longest_edge = smaller_preview_edge,
    std::stop_token stop = {}, local_files::DecodeBudget& budget = local_files::process_decode_budget());

// The same made of `jpeg`, the preview embedded in the DNG at `dng`, turned upright by the DNG's
// own orientation, with the preview's size as shown. Fails with "Could not decode DNG preview: …"
// and the renderer's other texts.
[[nodiscard]] Result<metadata::SmallerJpeg> smaller_dng_preview(std::filesystem::path const& dng, std::string jpeg,
    std::uint32_t longest_edge = smaller_preview_edge, std::stop_token stop = {},
    local_files::DecodeBudget& budget = local_files::process_decode_budget());

} // namespace velmora::exports
