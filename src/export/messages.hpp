#pragma once
// Texts of the export concern's failures that the user sees.

namespace velmora::exports::messages {

inline constexpr char const* too_large_to_export = "Too large to export: ";
// The same for a preview made here.
inline constexpr char const* too_large_to_preview = "Too large to preview: ";
// After too_large_to_export and a count of bytes: a JPEG that runs on past its pictures.
inline constexpr char const* bytes_outside_picture = " bytes of the file are not part of its picture";

// An image not exported, or a render that stopped waiting for its share of the decode budget,
// because the app quits.
inline constexpr char const* app_quitting = "The app is quitting";

} // namespace velmora::exports::messages
