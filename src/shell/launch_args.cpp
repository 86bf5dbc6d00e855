/*
 * Packs a list of arguments into one prefixed hex string and unpacks it again, rejecting anything
 * not of that form.
 */
#include "shell/launch_args.hpp"

#include <string_view>

namespace velmora::shell {
namespace {

constexpr std::string_view prefix = "velmora-launch-args:";
constexpr char hex_digits[] = "0123456789abcdef";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Upper-case digits are rejected, as pack_launch_args only writes lower case.
    return -1;
}

} // namespace

// Each argument as lower-case hex, separated by ".", so any byte (even none) survives.
std::string pack_launch_args(std::vector<std::string> const& args)
{
    std::string packed(prefix);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            packed += '.';
        for (unsigned char byte : args[i]) {
            packed += hex_digits[byte >> 4];
            packed += hex_digits[byte & 0xF];
        }
    }
    return packed;
}

std::optional<std::vector<std::string>> unpack_launch_args(std::string const& packed)
{
    if (!packed.starts_with(prefix))
        return std::nullopt;
    std::vector<std::string> args;
    std::string current;
    std::string_view body = std::string_view(packed).substr(prefix.size());
    // An empty body is an empty list, so packing no arguments round-trips; a single empty argument
    // also packs to the bare prefix and so comes back as no arguments.
    if (body.empty())
        return args;
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] == '.') {
            args.push_back(std::move(current));
            current.clear();
            ++i;
            continue;
        }
        // A lone digit left at the end, as in "414", makes the package invalid.
        if (i + 1 >= body.size())
            return std::nullopt;
        int high = hex_value(body[i]);
        int low = hex_value(body[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        current += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // The last argument has no dot after it: "41.42" yields {"A", "B"}.
    args.push_back(std::move(current));
    return args;
}

} // namespace velmora::shell
