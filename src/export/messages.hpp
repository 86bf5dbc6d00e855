#pragma once
// Texts of the export concern's failures that the user sees.

namespace velmora::exports::messages {

inline constexpr char const* too_large_to_export = "Too large to export: ";
// The same for a preview made here, and for an upload: its render, or the memory its reply takes.
inline constexpr char const* too_large_to_preview = "Too large to preview: ";
inline constexpr char const* too_large_to_upload = "Too large to upload: ";
// After a too_large_to_ prefix and a count of bytes: a JPEG that runs on past its pictures.
inline constexpr char const* bytes_outside_picture = " bytes of the file are not part of its picture";

// An image not exported, or a render that stopped waiting for its share of the decode budget,
// because the app quits.
inline constexpr char const* app_quitting = "The app is quitting";

// The page names a destination by its text and sends that text back to export to it: a folder
// whose path is not valid UTF-8 cannot make that round trip, and an altered path would send the
// photos to another folder.
inline constexpr char const* destination_path_not_text = "Failed to remember export destination: its path is not valid UTF-8 text";

// An export whose files were written but whose records the export history could not take: this,
// the cause, then files_written_without_history. Named once for the whole export.
inline constexpr char const* history_not_saved = "Could not save the export history: ";
inline constexpr char const* files_written_without_history = ". The files were written; exporting them again skips them until the app quits";

} // namespace velmora::exports::messages
