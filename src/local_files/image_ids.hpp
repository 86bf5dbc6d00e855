#pragma once
// Turning image ids back into files, and registering the files of picks and scans. Every other
// part of the library, metadata and export goes through these lookups. Each takes only the member
// lock it names and releases it before returning. Any thread.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "local_files/local_file_store.hpp"

namespace velmora::local_files {

inline constexpr char const* unknown_image_id = "Unknown image id";

// The canonical path of the item's primary file; "Unknown image id" when the id is not known.
[[nodiscard]] Result<std::filesystem::path> path_for_id(LocalFileStore& store, std::string_view image_id);

// The item's companions in companion order (other images of the same stem, then sidecars); an
// unknown id has none.
[[nodiscard]] Result<std::vector<std::filesystem::path>> companions_for_id(LocalFileStore& store, std::string_view image_id);

// The files metadata is written into: the primary, then every companion that is not an XMP sidecar.
[[nodiscard]] Result<std::vector<std::filesystem::path>> write_paths_for_id(LocalFileStore& store, std::string_view image_id);

// The item's XMP sidecars in companion order; an unknown id yields an empty list.
[[nodiscard]] Result<std::vector<std::filesystem::path>> sidecar_paths_for_id(LocalFileStore& store, std::string_view image_id);

// Registration, used while `import_lock` is held.

// The id of a canonical primary path: the known one, or a new random one.
[[nodiscard]] Result<std::string> register_primary_path(LocalFileStore& store, std::filesystem::path const& canonical);

// As register_primary_path, for a canonical path's native bytes.
[[nodiscard]] Result<std::string> register_primary_native(LocalFileStore& store, NativePath const& canonical);

// Whether register_paired must resolve each companion, or the caller built them canonical already
// (a scan joins a canonical folder with the name of an entry that is not a link).
enum class CompanionPaths {
    Resolve,
    AlreadyCanonical,
};

// Maps each companion (canonicalised when possible) to the id and replaces the id's companion
// list. An empty list changes nothing.
[[nodiscard]] Status register_paired(LocalFileStore& store, std::string const& image_id,
    std::vector<std::filesystem::path> const& companions, CompanionPaths resolve = CompanionPaths::Resolve);

// As register_paired with companions that are canonical already, as native bytes.
[[nodiscard]] Status register_paired_native(LocalFileStore& store, std::string const& image_id, std::vector<NativePath> companions);

// Makes room for `items` more ids and `paths` more paths, so a large scan does not rehash its
// maps again and again.
[[nodiscard]] Status reserve_for_items(LocalFileStore& store, std::size_t items, std::size_t paths);

// Makes room for `items` more ids in the source's item set, which a large scan would otherwise
// rehash again and again as it grows.
[[nodiscard]] Status reserve_source_items(LocalFileStore& store, std::string const& source_id, std::size_t items);

[[nodiscard]] Status add_item_to_source(LocalFileStore& store, std::string const& source_id, std::string const& image_id);

// One item found by a folder scan: its canonical primary and companions, as native bytes.
struct ScannedPaths {
    NativePath primary;
    std::vector<NativePath> companions;
};

// Registers a scan's items exactly as register_primary_native, register_paired_native and
// add_item_to_source would one item after the other, but takes each member lock once for the
// whole batch and moves the paths into the store. The ids come back in the items' order.
[[nodiscard]] Result<std::vector<std::string>> register_scanned_items(LocalFileStore& store, std::string const& source_id,
    std::vector<ScannedPaths>& items);

// Drops the source's items; ids that no other source holds lose every entry (primary, companions).
// A path of a dropped item keeps an id while a remaining item refers to it (its own primary first,
// else a companion of another item), so a picked file beside a cleared folder's raw keeps its id.
[[nodiscard]] Status clear_source_items(LocalFileStore& store, std::string const& source_id);

// The extension ASCII-lower-cased, or empty when absent or not valid text.
[[nodiscard]] std::string extension(std::filesystem::path const& path);

// The file name as text, or "Untitled" when there is none or it is not valid text.
[[nodiscard]] std::string file_name(std::filesystem::path const& path);

// As extension, for a bare file name.
[[nodiscard]] std::string extension_of_name(std::string_view name);

// As is_supported_image, for a bare file name.
[[nodiscard]] bool is_supported_image_name(std::string_view name);

// A supported image: a name not starting with "._" whose extension has an image MIME type.
[[nodiscard]] bool is_supported_image(std::filesystem::path const& path);

// The MIME type of a supported image's name ("image/jpeg"), or empty when it is not one.
[[nodiscard]] std::string_view supported_image_type(std::string_view name);

// An XMP sidecar's name: its extension is "xmp" in any case.
[[nodiscard]] bool is_sidecar_name(std::string_view name);

// The MIME type of a supported image's extension, or "application/octet-stream".
[[nodiscard]] std::string mime_type_of(std::filesystem::path const& path);
[[nodiscard]] std::string mime_type_of_name(std::string_view name);

} // namespace velmora::local_files
