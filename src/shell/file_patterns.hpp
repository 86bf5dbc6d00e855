#pragma once
// Name patterns and starting folders for the file dialogs. GTK 3 matches patterns
// case-sensitively, while cameras write upper-case names (IMG_1.JPG, IMG_1.DNG) and other tools
// mixed ones; every letter of an extension therefore becomes a bracket of both cases. Any thread.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

// "jpg" → "*.[jJ][pP][gG]"
[[nodiscard]] std::string case_insensitive_pattern(std::string_view extension);

// The folder a file dialog opens in: `last` (the folder of the last pick, or of the last save)
// while it is still a folder, else the first of `user_folders` that is one (for a save, the
// user's documents or pictures folder in the order that suits the file), else `home`.
[[nodiscard]] std::filesystem::path starting_folder(
    std::filesystem::path const& last, std::filesystem::path const& home, std::vector<std::filesystem::path> const& user_folders = {});

// Whether a file of this name belongs with the user's pictures rather than documents: an image,
// or a ZIP (the app's ZIPs hold photos and slides).
[[nodiscard]] bool is_pictures_file(std::string_view file_name);

// The folder to open the next dialog in after `picked` was chosen: a picked folder itself, or the
// folder of a picked file. Empty when nothing was picked.
[[nodiscard]] std::filesystem::path folder_of_pick(std::vector<std::filesystem::path> const& picked, bool folders);

} // namespace velmora::shell
