#pragma once
// A deterministic photo tree for the scan benchmark: the same N gives the same folders, names and
// bytes on every run. It mixes what a camera card and an editing habit leave behind: small JPEGs,
// DNG+JPG pairs, XMP sidecars, files that are not photos, "._" resource forks, and symbolic links
// (to files, to folders outside the tree and back to an ancestor).
#include <cstddef>
#include <filesystem>

namespace velmora::bench {

struct CorpusCounts {
    std::size_t folders = 0;
    std::size_t entries = 0; // every file, folder and link created
    std::size_t items = 0;   // library items a recursive scan must find
};

// Creates the tree under `root` (which must not exist yet) with about `photos` image files.
CorpusCounts generate_photo_corpus(std::filesystem::path const& root, std::size_t photos);

} // namespace velmora::bench
