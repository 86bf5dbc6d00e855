#pragma once
// What the library shows for a photo too large to send to the page whole (a fine JPEG of a
// 45-megapixel camera passes the 25 MiB a preview may have): a JPEG made here by the export's
// renderer, decoded with the JPEG decoder's shrink on load where the size allows it, turned
// upright (the page shows it without the file's metadata). Blocking pool.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace velmora::exports {

// Plenty for the grid's tiles, the card editor and a contact sheet's cell of 980 pixels, and a
// JPEG of a megabyte or two.
inline constexpr std::uint32_t smaller_preview_edge = 2048;

// The JPEG bytes of the image file at `path` with its longer side at most `longest_edge` (an
// unresized JPEG passes through as it is). Fails with the renderer's texts.
[[nodiscard]] Result<std::string> smaller_preview(std::filesystem::path const& path, std::uint32_t longest_edge = smaller_preview_edge);

} // namespace velmora::exports
