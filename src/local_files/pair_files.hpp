#pragma once
// Pairing: files of one folder that share a name stem (case folded in A-Z) form one item. A DNG
// is the primary when there is one, otherwise the first image met; the other images and then the
// XMP sidecars of the stem are its companions. Grouping is one pass through a hash map, so a folder
// of any size pairs in linear time. Pure; any thread (a FilePairing is used by one at a time).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local_files/flat_map.hpp"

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

// Groups images and sidecars by pair key, in order of first appearance of each key among the
// images; a sidecar whose key has no image is dropped. Keeps its buffers from one call to the
// next, so pairing folder after folder allocates only while the largest folder grows them.
class FilePairing {
public:
    struct Group {
        std::uint32_t primary = 0;
        std::uint32_t companions_begin = 0; // into companions()
        std::uint32_t companions_end = 0;
    };

    // Pairs the files given; what the previous call gave is gone.
    void pair(std::span<std::string_view const> images, std::span<std::string_view const> sidecars);

    std::span<Group const> groups() const { return m_groups; }
    // A group's companions, in companion order: an image as its index among the images, a
    // sidecar as the number of images plus its index among the sidecars.
    std::span<std::uint32_t const> companions(Group const& group) const
    {
        return std::span(m_companions).subspan(group.companions_begin, group.companions_end - group.companions_begin);
    }

private:
    // A key carries its hash, worked out once when the key is taken, so neither the grouping nor
    // the sidecars' lookups hash its bytes again.
    struct Key {
        std::string_view parent;
        std::string_view stem;
        std::size_t hash = 0;
        bool operator==(Key const&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(Key const& key) const noexcept { return key.hash; }
    };
    void key_all(std::span<std::string_view const> paths, std::vector<Key>& keys);

    std::string m_stems; // the lower-cased stems of all keys, back to back
    std::vector<Key> m_image_keys;
    std::vector<Key> m_sidecar_keys;
    FlatMap<Key, std::uint32_t, KeyHash> m_group_by_key;
    std::vector<std::uint32_t> m_group_of_image;
    std::vector<std::uint32_t> m_group_of_sidecar;
    std::vector<Group> m_groups;
    std::vector<std::uint32_t> m_companions;
};

// As FilePairing, each group as the positions of its files in the lists it was built from.
[[nodiscard]] std::vector<PairedIndexGroup> group_paired_indices(std::vector<std::string_view> const& images,
    std::vector<std::string_view> const& sidecars);

// As group_paired_indices, returning the paths themselves.
[[nodiscard]] std::vector<PairedFileGroup> group_paired_files(std::vector<std::filesystem::path> const& images,
    std::vector<std::filesystem::path> const& sidecars);

// The companions' extensions upper-cased in a-z ("JPG", "XMP"), in order, duplicates kept.
[[nodiscard]] std::vector<std::string> paired_extensions(std::vector<std::filesystem::path> const& companions);

// The extension of a path's file name, upper-cased in a-z; empty when it has none or it is not text.
[[nodiscard]] std::string upper_extension(std::string_view path);

} // namespace velmora::local_files
