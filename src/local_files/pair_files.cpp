#include "local_files/pair_files.hpp"

#include <algorithm>
#include <functional>

#include "common/text.hpp"
#include "local_files/image_ids.hpp"

namespace velmora::local_files {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The name without its last extension; a name whose only dot leads it is its own stem.
std::string_view stem_of(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return {};
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

// The file name of a path: what follows its last separator.
std::string_view name_of(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_dng(std::string_view path) { return has_extension(name_of(path), "dng"); }

} // namespace

void FilePairing::key_all(std::span<std::string_view const> paths, std::vector<Key>& keys)
{
    keys.clear();
    for (auto path : paths) {
        auto slash = path.rfind('/');
        auto parent = slash == std::string_view::npos ? std::string_view {} : path.substr(0, slash);
        auto stem = stem_of(slash == std::string_view::npos ? path : path.substr(slash + 1));
        auto const offset = m_stems.size();
        if (stem.empty() || !is_valid_utf8(stem)) {
            // A stem that is not text stands for the raw bytes of the whole path (replacing its
            // invalid bytes could make two files share a key); the leading NUL, which no stem
            // holds, keeps it apart from real stems.
            m_stems.push_back('\0');
            stem = path;
        }
        // The buffer was sized for every key beforehand, so appending never moves it.
        m_stems.append(stem);
        auto const lowered = std::span(m_stems).subspan(m_stems.size() - stem.size());
        std::ranges::transform(lowered, lowered.begin(), ascii_lower);
        auto const key_stem = std::string_view(m_stems).substr(offset);
        // The parent is hashed only when there is one: a folder's scan pairs bare names.
        auto hash = std::hash<std::string_view> {}(key_stem);
        if (!parent.empty()) {
            auto const parent_hash = std::hash<std::string_view> {}(parent);
            hash = parent_hash ^ (hash + 0x9e3779b97f4a7c15ULL + (parent_hash << 6) + (parent_hash >> 2));
        }
        keys.push_back({ parent, key_stem, hash });
    }
}

void FilePairing::pair(std::span<std::string_view const> images, std::span<std::string_view const> sidecars)
{
    // Keys are views into m_stems, so it is sized first and never grows while they are taken.
    std::size_t stem_bytes = 0;
    for (auto path : images)
        stem_bytes += path.size() + 1;
    for (auto path : sidecars)
        stem_bytes += path.size() + 1;
    m_stems.clear();
    m_stems.reserve(stem_bytes);
    key_all(images, m_image_keys);
    key_all(sidecars, m_sidecar_keys);

    // The group of every image, in first-appearance order of its key; the first DNG of a key
    // takes the primary's place from the first image.
    m_group_by_key.reset(images.size());
    m_groups.clear();
    m_group_of_image.resize(images.size());
    for (std::uint32_t i = 0; i < images.size(); ++i) {
        auto [entry, inserted] = m_group_by_key.try_emplace(m_image_keys[i], static_cast<std::uint32_t>(m_groups.size()));
        if (inserted)
            m_groups.push_back(Group { i, 0, 0 });
        auto& group = m_groups[entry->second];
        m_group_of_image[i] = entry->second;
        if (!inserted && is_dng(images[i]) && !is_dng(images[group.primary]))
            group.primary = i;
    }
    constexpr auto no_group = static_cast<std::uint32_t>(-1);
    m_group_of_sidecar.resize(sidecars.size());
    for (std::size_t i = 0; i < sidecars.size(); ++i) {
        auto it = m_group_by_key.find(m_sidecar_keys[i]);
        m_group_of_sidecar[i] = it == m_group_by_key.end() ? no_group : it->second;
    }

    // Companions of all groups share one array: count each group's, give each group its range,
    // then fill the ranges, the other images first and then the sidecars, each in list order.
    for (std::uint32_t i = 0; i < images.size(); ++i) {
        auto& group = m_groups[m_group_of_image[i]];
        if (group.primary != i)
            ++group.companions_end;
    }
    for (auto group : m_group_of_sidecar) {
        if (group != no_group)
            ++m_groups[group].companions_end;
    }
    std::uint32_t placed = 0;
    for (auto& group : m_groups) {
        group.companions_begin = placed;
        placed += group.companions_end;
        group.companions_end = group.companions_begin;
    }
    m_companions.resize(placed);
    for (std::uint32_t i = 0; i < images.size(); ++i) {
        auto& group = m_groups[m_group_of_image[i]];
        if (group.primary != i)
            m_companions[group.companions_end++] = i;
    }
    for (std::uint32_t i = 0; i < sidecars.size(); ++i) {
        if (m_group_of_sidecar[i] != no_group)
            m_companions[m_groups[m_group_of_sidecar[i]].companions_end++] = static_cast<std::uint32_t>(images.size()) + i;
    }
}

std::vector<PairedIndexGroup> group_paired_indices(std::vector<std::string_view> const& images,
    std::vector<std::string_view> const& sidecars)
{
    FilePairing pairing;
    pairing.pair(images, sidecars);
    std::vector<PairedIndexGroup> groups;
    groups.reserve(pairing.groups().size());
    for (auto const& group : pairing.groups()) {
        PairedIndexGroup indices { group.primary, {}, {} };
        for (auto companion : pairing.companions(group)) {
            if (companion < images.size())
                indices.other_images.push_back(companion);
            else
                indices.sidecars.push_back(companion - images.size());
        }
        groups.push_back(std::move(indices));
    }
    return groups;
}

std::vector<PairedFileGroup> group_paired_files(std::vector<std::filesystem::path> const& images,
    std::vector<std::filesystem::path> const& sidecars)
{
    std::vector<std::string_view> image_paths;
    image_paths.reserve(images.size());
    for (auto const& image : images)
        image_paths.push_back(image.native());
    std::vector<std::string_view> sidecar_paths;
    sidecar_paths.reserve(sidecars.size());
    for (auto const& sidecar : sidecars)
        sidecar_paths.push_back(sidecar.native());

    std::vector<PairedFileGroup> groups;
    for (auto const& indices : group_paired_indices(image_paths, sidecar_paths)) {
        PairedFileGroup group { images[indices.primary], {} };
        for (auto i : indices.other_images)
            group.companions.push_back(images[i]);
        for (auto i : indices.sidecars)
            group.companions.push_back(sidecars[i]);
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<std::string> paired_extensions(std::vector<std::filesystem::path> const& companions)
{
    std::vector<std::string> extensions;
    extensions.reserve(companions.size());
    for (auto const& companion : companions)
        extensions.push_back(upper_extension(companion.native()));
    return extensions;
}

std::string upper_extension(std::string_view path)
{
    auto extension = extension_of_name(name_of(path));
    std::ranges::transform(extension, extension.begin(), ascii_upper);
    return extension;
}

} // namespace velmora::local_files
