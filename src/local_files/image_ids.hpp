#pragma once
// Turning image ids back into files, and registering the files of picks and scans. Every other
// part of the library, metadata and export goes through these lookups. Each takes only the member
// lock it names and releases it before returning. Any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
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

// The item's first companion whose extension is "jpg" or "jpeg": the picture of a DNG taken with
// it. Nothing when there is none (an unknown id included).
[[nodiscard]] Result<std::optional<std::filesystem::path>> jpeg_companion_for_id(LocalFileStore& store, std::string_view image_id);

// The item's XMP sidecars in companion order; an unknown id yields an empty list.
[[nodiscard]] Result<std::vector<std::filesystem::path>> sidecar_paths_for_id(LocalFileStore& store, std::string_view image_id);

// Registration, used while `import_lock` is held.

// The id of a canonical primary path: the known one, or a new random one.
[[nodiscard]] Result<std::string> register_primary_path(LocalFileStore& store, std::filesystem::path const& canonical);

// Maps each companion (canonicalised when possible) to the id and replaces the id's companion
// list. An empty list changes nothing.
[[nodiscard]] Status register_paired(LocalFileStore& store, std::string const& image_id,
    std::vector<std::filesystem::path> const& companions);

[[nodiscard]] Status add_item_to_source(LocalFileStore& store, std::string const& source_id, std::string const& image_id);

// One item found by a folder scan: its canonical primary at `first` in the folder's list, then its
// `count - 1` companions (canonical too), in companion order.
struct ScannedItem {
    std::uint32_t first = 0;
    std::uint32_t count = 1;
};

// Registers a scan's items folder by folder exactly as register_primary_path, register_paired and
// add_item_to_source would one item after the other, but takes each member lock once per folder
// and keeps the folder's paths in the one list they came in. Keeps its buffers between folders.
class ScanRegistration {
public:
    ScanRegistration(LocalFileStore& store, std::string source_id) : m_store(store), m_source_id(std::move(source_id)) {}

    // The items' ids, in the items' order; valid until the next call. Fails with a lock's text, or
    // when no id can be drawn; the folders registered before stay registered.
    [[nodiscard]] Result<std::span<ImageId const>> register_items(PathList const& paths, std::span<ScannedItem const> items);

private:
    LocalFileStore& m_store;
    std::string m_source_id;
    std::vector<ImageId> m_ids;
    std::vector<bool> m_fresh;
    std::vector<PathSpan> m_replaced;
};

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

// What a file name is to the library, worked out from its extension once: a supported image (as
// supported_image_type), else an XMP sidecar (as is_sidecar_name), else neither.
struct LibraryName {
    std::string_view mime_type;       // an image's MIME type; empty for a sidecar or neither
    std::string_view upper_extension; // an image's or sidecar's extension as upper_extension gives it ("JPG")
    bool sidecar = false;
    // Neither, only because the name is not valid UTF-8: a photo the library cannot name.
    bool image_name_not_text = false;
};
[[nodiscard]] LibraryName classify_library_name(std::string_view name);

// Whether the name's extension, lower-cased in A-Z, is `lower_extension` ("dng").
[[nodiscard]] bool has_extension(std::string_view name, std::string_view lower_extension);

// The MIME type of a supported image's extension, or "application/octet-stream".
[[nodiscard]] std::string mime_type_of(std::filesystem::path const& path);
[[nodiscard]] std::string mime_type_of_name(std::string_view name);

} // namespace velmora::local_files
