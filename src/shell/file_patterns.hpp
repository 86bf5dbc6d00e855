#pragma once
// Name patterns for the file dialogs. GTK 3 matches patterns case-sensitively, while cameras write
// upper-case names (IMG_1.JPG, IMG_1.DNG) and other tools mixed ones; every letter of an
// extension therefore becomes a bracket of both cases. Pure; any thread.
#include <string>
#include <string_view>

namespace velmora::shell {

// "jpg" → "*.[jJ][pP][gG]"
[[nodiscard]] std::string case_insensitive_pattern(std::string_view extension);

} // namespace velmora::shell
