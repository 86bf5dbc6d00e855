/*
 * Builds the glob patterns, starting folders and pictures-or-documents choice that the file
 * dialogs use; all of it is pure string and path work except starting_folder, which asks the file
 * system whether each candidate is still a folder.
 */
#include "shell/file_patterns.hpp"

namespace velmora::shell {

std::string case_insensitive_pattern(std::string_view extension)
{
    std::string pattern = "*.";
    for (char c : extension) {
        char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        // Characters without a case (digits, '-') map to themselves and go in unbracketed, so
        // "mp4" becomes "*.[mM][pP]4".
        if (lower == upper)
            pattern += c;
        else
            pattern += std::string("[") + lower + upper + "]";
    }
    return pattern;
}

std::filesystem::path starting_folder(
    std::filesystem::path const& last, std::filesystem::path const& home, std::vector<std::filesystem::path> const& user_folders)
{
    std::error_code error;
    // The error_code overload keeps a missing or unreadable folder from throwing; such a folder
    // just counts as not being one.
    if (!last.empty() && std::filesystem::is_directory(last, error))
        return last;
    for (auto const& folder : user_folders) {
        if (!folder.empty() && std::filesystem::is_directory(folder, error))
            return folder;
    }
    return home;
}

bool is_pictures_file(std::string_view file_name)
{
    // Only the last dot counts, so "trip.tar.ZIP" gives "zip" (a picture), and a name without a
    // dot is never a picture.
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension;
    for (char c : file_name.substr(dot + 1))
        extension += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (auto const* pictures : { "zip", "jpg", "jpeg", "png", "svg", "webp" }) {
        if (extension == pictures)
            return true;
    }
    return false;
}

std::filesystem::path folder_of_pick(std::vector<std::filesystem::path> const& picked, bool folders)
{
    if (picked.empty())
        return {};
    return folders ? picked.front() : picked.front().parent_path();
}

} // namespace velmora::shell
