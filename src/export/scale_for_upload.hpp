#pragma once
// Preparing a local photograph for upload: its pixels limited to a longest edge (turned upright,
// since uploads carry no metadata), Base64-encoded, with the SHA-256 of the primary file as the
// key by which the service recognises a photograph it already holds; and recording uploads in
// the export state. What an upload's reply holds is counted in the decode budget like a decode,
// until the reply is handed to the page. Blocking pool.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "export/export_images.hpp"
#include "export/export_state.hpp"
#include "local_files/decode_budget.hpp"
#include "local_files/local_file_store.hpp"

namespace velmora::exports {

// SHA-256 of the file's bytes as 64 lower-case hex digits.
[[nodiscard]] Result<std::string> source_key(std::filesystem::path const& path);

struct ScaledUpload {
    // {data, mimeType, filename, width, height, size, sourceKey}
    OrderedJson reply;
    // The reply's memory in the decode budget: kept until the reply has been handed on.
    local_files::DecodeShare share;
};

// Fails as render_image does for an upload ("Too large to upload: …" where an export is too large
// to export), with "Too large to upload: N bytes" when the reply of an image of N bytes would hold
// more than the whole decode budget, and with "The app is quitting" when the app quits while it
// waits for its share. Several uploads wait for their shares as decodes do.
[[nodiscard]] Result<ScaledUpload> scale_for_upload(local_files::LocalFileStore& library, ExportTools const& tools,
    std::string const& image_id, std::optional<std::uint32_t> max_edge);

// Checked before any work: only platform records with a media id are recorded.
[[nodiscard]] Status check_platform_record(ExportRecord const& record);

[[nodiscard]] Status record_platform_export(ExportStateStore& store, local_files::LocalFileStore& library,
    std::filesystem::path const& state_file, std::string const& image_id, ExportRecord record);

} // namespace velmora::exports
