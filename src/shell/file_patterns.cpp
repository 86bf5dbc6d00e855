#include "shell/file_patterns.hpp"

namespace velmora::shell {

std::string case_insensitive_pattern(std::string_view extension)
{
    std::string pattern = "*.";
    for (char c : extension) {
        char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (lower == upper)
            pattern += c;
        else
            pattern += std::string("[") + lower + upper + "]";
    }
    return pattern;
}

} // namespace velmora::shell
