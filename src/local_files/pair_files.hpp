#pragma once
// Pairing: files of one folder that share a name stem (case folded in A-Z) form one item. A DNG
// is the primary when there is one, otherwise the first image met; the other images and then the
// XMP sidecars of the stem are its companions. Grouping is one pass through a hash map, so a folder
// of any size pairs in linear time. Pure; any thread.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::local_files {

struct PairedFileGroup {
    std::filesystem::path primary;
    std::vector<std::filesystem::path> companions;
};

// The group of each key, as positions in the image and sidecar lists it was built from.
struct PairedIndexGroup {
    std::size_t primary = 0;
    std::vector<std::size_t> other_images; // in collection order
    std::vector<std::size_t> sidecars;     // in collection order
};

// The pair key of a path is its parent folder's bytes and its stem lower-cased in A-Z; a path
// without a usable stem stands for itself, so it pairs with nothing else.

// Groups in order of first appearance of each key among the images. A sidecar whose key has no
// image is dropped.
[[nodiscard]] std::vector<PairedIndexGroup> group_paired_indices(std::vector<std::string_view> const& images,
    std::vector<std::string_view> const& sidecars);

// As group_paired_indices, returning the paths themselves.
[[nodiscard]] std::vector<PairedFileGroup> group_paired_files(std::vector<std::filesystem::path> const& images,
    std::vector<std::filesystem::path> const& sidecars);

// The companions' extensions upper-cased in a-z ("JPG", "XMP"), in order, duplicates kept.
[[nodiscard]] std::vector<std::string> paired_extensions(std::vector<std::filesystem::path> const& companions);
[[nodiscard]] std::vector<std::string> paired_extensions_native(std::vector<std::string> const& companions);

} // namespace velmora::local_files
