/*
 * Holds the texts the metadata code shows on failure, plus the size cap for files and previews
 * read whole. Prefixes and suffixes are joined around a detail, such as `run_failed_prefix` plus
 * the system's error text or `app_quitting`.
 */
#pragma once
// The texts this concern shows when reading, writing or previewing fails. Pure constants.
#include <cstdint>

namespace velmora::metadata::messages {

inline constexpr char const* exiftool_missing = "Bundled ExifTool is not available for this platform. Set VL_DESKTOP_ALLOW_SYSTEM_EXIFTOOL=1 for local debugging only.";
// Followed by the system's error text or by `app_quitting`, giving "Failed to run ExifTool: the
// app is quitting".
inline constexpr char const* run_failed_prefix = "Failed to run ExifTool: ";
inline constexpr char const* app_quitting = "the app is quitting";
// Followed by the status text when a failed run left only white space on standard error.
inline constexpr char const* failed_with_status_prefix = "ExifTool failed with status ";
// Wraps the answer limit in seconds: "ExifTool did not answer within 2 s; it was stopped and will
// be started afresh".
inline constexpr char const* no_answer_prefix = "ExifTool did not answer within ";
inline constexpr char const* no_answer_suffix = " s; it was stopped and will be started afresh";
// Wraps the output limit in MiB, e.g. 128 for the default limit of 128 << 20 bytes.
inline constexpr char const* too_much_output_prefix = "ExifTool printed more than ";
inline constexpr char const* too_much_output_suffix = " MiB for one request; it was stopped";
inline constexpr char const* parse_failed_prefix = "Failed to parse ExifTool output: ";

inline constexpr char const* read_task_failed = "ExifTool read task failed: ";
inline constexpr char const* batch_task_failed = "ExifTool batch read task failed: ";
inline constexpr char const* write_task_failed = "ExifTool write task failed: ";
inline constexpr char const* write_not_confirmed = "ExifTool did not confirm that the files were updated";
inline constexpr char const* replaced_while_written = "It was replaced while it was being written";
inline constexpr char const* latitude_out_of_range = "Cannot write metadata: a latitude must be between -90 and 90 degrees";
inline constexpr char const* longitude_out_of_range = "Cannot write metadata: a longitude must be between -180 and 180 degrees";
// Wraps a page count: "It has more than N pages, too many to read".
inline constexpr char const* too_many_pages_prefix = "It has more than ";
inline constexpr char const* too_many_pages_suffix = " pages, too many to read";
inline constexpr char const* too_much_packed_metadata = "Its metadata unpacks to more than 16 MiB, too much to read";
inline constexpr char const* preview_task_failed = "Preview read task failed: ";

inline constexpr char const* unsupported_image_type = "Unsupported image type";
inline constexpr char const* image_metadata_unreadable_prefix = "Failed to read image metadata: ";
inline constexpr char const* image_data_unreadable_prefix = "Failed to read image data: ";
// Ends with an open parenthesis, so the text joined after it is written inside it.
inline constexpr char const* source_too_large_prefix = "Preview source is too large (";
inline constexpr char const* preview_too_large_prefix = "Embedded DNG preview is too large (";
inline constexpr char const* no_embedded_preview = "DNG has no embedded preview";
inline constexpr char const* too_large_to_preview_prefix = "Too large to preview: ";
// Followed by why the image's size is unknown (local_files::messages::decode_size_unknown) or that
// it is no image at all (local_files::messages::not_an_image).
inline constexpr char const* cannot_preview_prefix = "Could not preview image: ";

// The largest file or embedded preview that is read into memory and sent as Base64 (25 MiB).
inline constexpr std::uint64_t max_blob_bytes = 26'214'400;

} // namespace velmora::metadata::messages
