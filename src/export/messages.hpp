#pragma once
// Texts of the export concern's failures that the user sees.

namespace velmora::exports::messages {

inline constexpr char const* too_large_to_export = "Too large to export: ";
// After too_large_to_export and a count of bytes: a JPEG that runs on past its pictures.
inline constexpr char const* bytes_outside_picture = " bytes of the file are not part of its picture";

} // namespace velmora::exports::messages
