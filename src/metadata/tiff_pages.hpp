#pragma once
// Counting the pages of a TIFF-based file (TIFF, DNG and the raw formats built on it) without
// reading them: ExifTool reads every directory of the chain that links the pages, so a small
// file of thousands of pages would hold it for minutes. Only the chain's links are followed.
// Any thread.
#include <cstddef>

namespace velmora::metadata {

// How many pages (directories in the main chain) the open file has, counted up to `limit + 1`:
// a larger count means "more than `limit`". A file that is not TIFF-based counts 0. A chain that
// ends early (a link past the end, or back to a page already counted) ends the count there, as
// a reader would stop. Reads with pread, so the descriptor's position is left alone.
[[nodiscard]] std::size_t count_tiff_pages(int descriptor, std::size_t limit);

} // namespace velmora::metadata
