#include "local_files/pair_files.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>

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

// The pair keys of a list of paths. The lower-cased stems of all of them share one buffer, so
// keying a folder of any size allocates a few times, not once per file.
class PairKeys {
public:
    explicit PairKeys(std::vector<std::string_view> const& paths)
    {
        std::size_t total = 0;
        for (auto path : paths)
            total += path.size() + 1;
        m_stems.reserve(total);
        std::vector<std::pair<std::size_t, std::size_t>> placed; // offset and length in m_stems
        placed.reserve(paths.size());
        m_parents.reserve(paths.size());
        for (auto path : paths) {
            auto slash = path.rfind('/');
            m_parents.push_back(slash == std::string_view::npos ? std::string_view {} : path.substr(0, slash));
            auto stem = stem_of(slash == std::string_view::npos ? path : path.substr(slash + 1));
            auto const offset = m_stems.size();
            if (stem.empty() || !is_valid_utf8(stem)) {
                // A stem that is not text stands for the raw bytes of the whole path (replacing its
                // invalid bytes could make two files share a key); the leading NUL, which no stem
                // holds, keeps it apart from real stems.
                m_stems.push_back('\0');
                stem = path;
            }
            std::ranges::transform(stem, std::back_inserter(m_stems), ascii_lower);
            placed.emplace_back(offset, m_stems.size() - offset);
        }
        // Views are taken once the buffer no longer grows.
        m_keys.reserve(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i)
            m_keys.push_back({ m_parents[i], std::string_view(m_stems).substr(placed[i].first, placed[i].second) });
    }

    struct Key {
        std::string_view parent;
        std::string_view stem;
        bool operator==(Key const&) const = default;
    };
    Key const& operator[](std::size_t i) const { return m_keys[i]; }
    std::size_t size() const { return m_keys.size(); }

private:
    std::string m_stems;
    std::vector<std::string_view> m_parents;
    std::vector<Key> m_keys;
};

struct PairKeyHash {
    std::size_t operator()(PairKeys::Key const& key) const noexcept
    {
        auto parent = std::hash<std::string_view> {}(key.parent);
        return parent ^ (std::hash<std::string_view> {}(key.stem) + 0x9e3779b97f4a7c15ULL + (parent << 6) + (parent >> 2));
    }
};

} // namespace

std::vector<PairedIndexGroup> group_paired_indices(std::vector<std::string_view> const& images,
    std::vector<std::string_view> const& sidecars)
{
    // First pass: the group of every image, in first-appearance order of its key. Groups are
    // then filled directly, so a group without companions allocates nothing of its own.
    constexpr std::size_t no_group = static_cast<std::size_t>(-1);
    PairKeys const image_keys(images);
    std::unordered_map<PairKeys::Key, std::size_t, PairKeyHash> group_by_key;
    group_by_key.reserve(images.size());
    std::vector<std::size_t> group_of_image(images.size());
    std::vector<PairedIndexGroup> groups;
    std::vector<std::size_t> first_dng;
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto [it, inserted] = group_by_key.try_emplace(image_keys[i], groups.size());
        if (inserted) {
            groups.push_back(PairedIndexGroup { i, {}, {} });
            first_dng.push_back(no_group);
        }
        group_of_image[i] = it->second;
        auto name = images[i].substr(images[i].rfind('/') + 1);
        if (first_dng[it->second] == no_group && extension_of_name(name) == "dng")
            first_dng[it->second] = i;
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (first_dng[g] != no_group)
            groups[g].primary = first_dng[g];
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto& group = groups[group_of_image[i]];
        if (i != group.primary)
            group.other_images.push_back(i);
    }
    PairKeys const sidecar_keys(sidecars);
    for (std::size_t i = 0; i < sidecars.size(); ++i) {
        if (auto it = group_by_key.find(sidecar_keys[i]); it != group_by_key.end())
            groups[it->second].sidecars.push_back(i);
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
    std::vector<std::string> natives;
    natives.reserve(companions.size());
    for (auto const& companion : companions)
        natives.push_back(companion.native());
    return paired_extensions_native(natives);
}

std::vector<std::string> paired_extensions_native(std::vector<std::string> const& companions)
{
    std::vector<std::string> extensions;
    extensions.reserve(companions.size());
    for (std::string_view companion : companions) {
        auto slash = companion.rfind('/');
        auto ext = extension_of_name(slash == std::string_view::npos ? companion : companion.substr(slash + 1));
        std::ranges::transform(ext, ext.begin(), ascii_upper);
        extensions.push_back(std::move(ext));
    }
    return extensions;
}

} // namespace velmora::local_files
