/*
 * Builds the desktop sign-in configuration and the sign-in page address. The protocol comes from
 * the environment, else from the build, else the call fails; the other fields come through
 * env_value with a build value and a local default. desktop_auth_config is the entry point,
 * to_json turns its result into camelCase keys, and sign_in_page_url adds the callback and state
 * to its sign-in page.
 */
#include "auth/settings.hpp"

#include "auth/messages.hpp"
#include "common/build_info.hpp"
#include "common/env.hpp"
#include "common/text.hpp"

namespace velmora::auth {
namespace {

// The sign-in service of a developer's machine.
constexpr std::string_view local_sign_in_origin = "http://localhost:3001";
constexpr std::string_view sign_in_path = "/sign-in";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A URI scheme name is a letter followed by letters, digits, '+', '-' or '.'. For example,
// "my-app" passes, while "1app" and the empty name fail.
bool is_scheme_name(std::string_view name)
{
    if (name.empty() || !is_ascii_letter(name.front()))
        return false;
    for (char c : name) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// The build's sign-in page: its own value, else its sign-in origin followed by "/sign-in".
std::string built_sign_in_page()
{
    if (auto page = trim(build_info::sign_in_url); !page.empty())
        return std::string(page);
    auto origin = trim(build_info::auth_url);
    // Trailing slashes are stripped so that joining "/sign-in" never doubles a slash. An origin
    // made only of slashes ends up empty.
    while (origin.ends_with('/'))
        origin.remove_suffix(1);
    if (origin.empty())
        return {};
    return std::string(origin) + std::string(sign_in_path);
}

std::string percent_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Keeps the unreserved characters and writes every other byte as '%' plus two uppercase hex
    // digits, high nibble first. For example, a space (0x20) becomes %20 and '/' (0x2F) becomes
    // %2F.
    for (unsigned char byte : text) {
        char c = static_cast<char>(byte);
        if (is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace

std::string brand_name() { return env_value("BRAND_NAME", build_info::brand_name, "Velmora"); }

Result<DesktopAuthConfig> desktop_auth_config()
{
    std::string protocol;
    if (auto from_environment = env_text("VL_DESKTOP_APP_PROTOCOL"))
        protocol = *from_environment;
    else if (auto built = trim(build_info::app_protocol); !built.empty())
        protocol = std::string(built);
    else
        return fail(std::string(messages::protocol_missing));
    // A colon is appended when missing, so "velmora" and "velmora:" both become "velmora:".
    if (!protocol.ends_with(':'))
        protocol += ':';

    std::string_view scheme = protocol;
    // The scheme is checked without its trailing colons. For example, "my app:" fails on the space
    // and returns protocol_invalid.
    while (scheme.ends_with(':'))
        scheme.remove_suffix(1);
    if (!is_scheme_name(scheme))
        return fail(std::string(messages::protocol_invalid));

    DesktopAuthConfig config;
    config.redirect_url = protocol + "//auth/callback";
    config.protocol = std::move(protocol);
    config.auth_url = env_value("VL_AUTH_URL", build_info::auth_url, local_sign_in_origin);
    config.sign_in_url = env_value("VL_SIGN_IN_URL", built_sign_in_page(), std::string(local_sign_in_origin) + std::string(sign_in_path));
    config.brand_name = brand_name();
    return config;
}

OrderedJson to_json(DesktopAuthConfig const& config)
{
    return OrderedJson {
        { "authUrl", config.auth_url },
        { "signInUrl", config.sign_in_url },
        { "protocol", config.protocol },
        { "redirectUrl", config.redirect_url },
        { "brandName", config.brand_name },
    };
}

std::string sign_in_page_url(DesktopAuthConfig const& config, std::string_view state)
{
    // Joins with '&' when the configured page already has a query, and with '?' otherwise. Both
    // values are percent-encoded, so their ':' and '/' stay inside a single parameter each.
    char join = config.sign_in_url.find('?') == std::string::npos ? '?' : '&';
    return config.sign_in_url + join + "redirect_url=" + percent_encode(config.redirect_url) + "&state=" + percent_encode(state);
}

} // namespace velmora::auth
