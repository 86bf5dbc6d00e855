#pragma once
// Measuring the metadata a PNG holds packed (its zTXt, iCCP and compressed iTXt chunks, and EXIF
// chunks stored compressed) without keeping any of it: ExifTool unpacks every such chunk whole
// and holds a few times its size, so a file of 100 KB whose description unpacks to 100 MB held
// it for a minute and sent 100 MB on. Only the chunks' lengths are read past; the packed ones are
// unpacked through a small buffer and counted. Any thread.
#include <cstdint>

#include "common/read_file.hpp"

namespace velmora::metadata {

// How many bytes the packed metadata of the open file unpacks to, counted up to `limit + 1`: a
// larger count means "more than `limit`". A file that is not PNG (or its MNG and JNG kin) counts
// 0. A chunk whose data ends early or does not unpack counts what it gave until then, as a reader
// would stop there. Reads at most the size the file had when it was opened, and leaves the
// descriptor's position alone.
[[nodiscard]] std::uint64_t unpacked_metadata_bytes(RegularFile const& photo, std::uint64_t limit);

} // namespace velmora::metadata
