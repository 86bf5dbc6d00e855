#pragma once
// The texts this concern shows: errors returned to the interface and the diagnostics written on
// standard error. Lock failures are in local_file_store.hpp.
namespace velmora::local_files::messages {

inline constexpr char const* unknown_import_source = "Unknown import source";
inline constexpr char const* no_folder_root = "Import source has no folder root";
// Followed by the folder's path, ": " and the cause, so the user learns which folder it was.
inline constexpr char const* read_folder_failed = "Failed to read folder: ";
inline constexpr char const* read_image_path_failed = "Failed to read image path: ";
inline constexpr char const* read_metadata_failed = "Failed to read metadata: ";
inline constexpr char const* not_a_folder = "Selected import source is not a folder";
inline constexpr char const* remembered_source_missing = "Remembered import source is missing";
// A folder whose path is not valid UTF-8 cannot be written to the JSON file faithfully; storing a
// replaced form would later name another folder, so it is refused instead.
inline constexpr char const* folder_path_not_text = "Failed to remember folder: its path is not valid UTF-8 text";
inline constexpr char const* create_id_failed = "Failed to create import source id: ";

inline constexpr char const* read_sources_failed = "Failed to read remembered import sources: ";
inline constexpr char const* parse_sources_failed = "Failed to parse remembered import sources: ";
inline constexpr char const* serialize_sources_failed = "Failed to serialize remembered import sources: ";
inline constexpr char const* save_sources_failed = "Failed to save remembered import sources: ";
inline constexpr char const* too_many_folders
    = "Too many remembered folders: remove folders you no longer use from the library before adding more";
inline constexpr char const* sources_file_too_large = "the list of remembered folders is larger than can be kept";
inline constexpr char const* sources_set_aside_prefix = "Your remembered folders could not be read, so the list starts empty. The old file was kept as ";

// Why an image is not decoded when its header does not tell what decoding it would hold (cut
// short, malformed, a JPEG without a frame header before its data): every road that decodes puts
// its own beginning before it ("Could not decode image for export: ", "Could not preview image: ").
inline constexpr char const* decode_size_unknown = "its size could not be read from its header";
// Why a file is not decoded when its data starts as no image the program reads: each road puts
// its own beginning before it, as before decode_size_unknown.
inline constexpr char const* not_an_image = "it is not an image the app can read";

inline constexpr char const* skipped_folder = "Skipped unreadable folder ";
inline constexpr char const* skipped_entry = "Skipped unreadable entry in ";
inline constexpr char const* skipped_path = "Skipped unreadable path ";
// Followed by the count and skipped_names_not_text_one or skipped_names_not_text_many.
inline constexpr char const* skipped_names_not_text_prefix = "Skipped ";
inline constexpr char const* skipped_names_not_text_one = " photo whose name is not valid UTF-8";
inline constexpr char const* skipped_names_not_text_many = " photos whose names are not valid UTF-8";

inline constexpr char const* file_picker_task_failed = "File picker task failed: ";
inline constexpr char const* folder_picker_task_failed = "Folder picker task failed: ";
inline constexpr char const* folder_sync_task_failed = "Folder sync task failed: ";
inline constexpr char const* import_task_failed = "Import task failed: ";

inline constexpr char const* diagnostic_prefix = "[desktop import] ";

} // namespace velmora::local_files::messages
