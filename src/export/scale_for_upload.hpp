#pragma once
// Preparing a local photograph for upload: its pixels limited to a longest edge (turned upright,
// since uploads carry no metadata), Base64-encoded, with the SHA-256 of the primary file as the
// key by which the service recognises a photograph it already holds; and recording uploads in
// the export state. Blocking pool.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "export/export_images.hpp"
#include "export/export_state.hpp"
#include "local_files/local_file_store.hpp"

namespace velmora::exports {

// SHA-256 of the file's bytes as 64 lower-case hex digits.
[[nodiscard]] Result<std::string> source_key(std::filesystem::path const& path);

// ScaledUpload {data, mimeType, filename, width, height, size, sourceKey}.
[[nodiscard]] Result<OrderedJson> scale_for_upload(local_files::LocalFileStore& library, ExportTools const& tools,
    std::string const& image_id, std::optional<std::uint32_t> max_edge);

// Checked before any work: only platform records with a media id are recorded.
[[nodiscard]] Status check_platform_record(ExportRecord const& record);

[[nodiscard]] Status record_platform_export(ExportStateStore& store, local_files::LocalFileStore& library,
    std::filesystem::path const& state_file, std::string const& image_id, ExportRecord record);

} // namespace velmora::exports
