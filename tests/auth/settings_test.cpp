/*
 * Checks how desktop_auth_config resolves the sign-in settings and how sign_in_page_url builds the
 * sign-in link. Each value comes from its environment variable when that variable is not blank
 * after trimming. Otherwise it comes from the build, and otherwise from a local fallback. The
 * scheme gains a trailing colon, must be a valid scheme name, and yields the redirect URL.
 * sign_in_page_url appends the percent-encoded redirect and the state to the sign-in page, keeping
 * any query the page already has.
 */
#include <gtest/gtest.h>

#include "auth/settings.hpp"
#include "auth_test_support.hpp"
#include "common/build_info.hpp"

namespace velmora::auth {
namespace {

using testing::ScopedEnv;

// These cases describe the default build (no sign-in origin fixed, scheme "nimbra:", brand "Nimbra").
bool default_build()
{
    // The expectations hard-code the default build's values, so a build with other values skips
    // instead of failing.
    return std::string_view(build_info::auth_url).empty() && std::string_view(build_info::sign_in_url).empty()
        && std::string_view(build_info::app_protocol) == "nimbra:" && std::string_view(build_info::brand_name) == "Nimbra";
}

TEST(AuthSettings, EnvironmentThenBuildThenFallback)
{
    if (!default_build())
        GTEST_SKIP() << "built with other sign-in values";
    struct Case {
        char const* shows;
        std::vector<std::pair<std::string, std::string>> env;
        DesktopAuthConfig expected;
    };
    std::vector<Case> const cases {
        { "nothing set: the build's scheme and brand, the local sign-in service", {},
            { "http://localhost:3001", "http://localhost:3001/sign-in", "nimbra:", "nimbra://auth/callback", "Nimbra" } },
        { "values are trimmed; a changed origin keeps the sign-in page",
            { { "VL_AUTH_URL", "  https://auth.example.test \n" }, { "BRAND_NAME", "\tAcme " } },
            { "https://auth.example.test", "http://localhost:3001/sign-in", "nimbra:", "nimbra://auth/callback", "Acme" } },
        { "blank variables fall through", { { "VL_AUTH_URL", "   " }, { "BRAND_NAME", " " }, { "VL_DESKTOP_APP_PROTOCOL", "  " } },
            { "http://localhost:3001", "http://localhost:3001/sign-in", "nimbra:", "nimbra://auth/callback", "Nimbra" } },
        { "a sign-in page of its own", { { "VL_SIGN_IN_URL", "https://id.example.test/login?lang=en" } },
            { "http://localhost:3001", "https://id.example.test/login?lang=en", "nimbra:", "nimbra://auth/callback", "Nimbra" } },
        { "a scheme without its colon gets one", { { "VL_DESKTOP_APP_PROTOCOL", "velmora" } },
            { "http://localhost:3001", "http://localhost:3001/sign-in", "velmora:", "velmora://auth/callback", "Nimbra" } },
        { "the same scheme with its colon", { { "VL_DESKTOP_APP_PROTOCOL", " velmora: " } },
            { "http://localhost:3001", "http://localhost:3001/sign-in", "velmora:", "velmora://auth/callback", "Nimbra" } },
        { "letters, digits, plus, minus and dot after the first letter", { { "VL_DESKTOP_APP_PROTOCOL", "x-app.v2+beta" } },
            { "http://localhost:3001", "http://localhost:3001/sign-in", "x-app.v2+beta:", "x-app.v2+beta://auth/callback", "Nimbra" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // The ScopedEnv lives inside the loop, so each case's variables are undone before the next
        // case starts.
        ScopedEnv env;
        for (auto const& [name, value] : c.env)
            env.set(name, value);
        auto config = desktop_auth_config();
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->auth_url, c.expected.auth_url);
        EXPECT_EQ(config->sign_in_url, c.expected.sign_in_url);
        EXPECT_EQ(config->protocol, c.expected.protocol);
        EXPECT_EQ(config->redirect_url, c.expected.redirect_url);
        EXPECT_EQ(config->brand_name, c.expected.brand_name);
        // brand_name() must agree with the resolved configuration.
        EXPECT_EQ(brand_name(), c.expected.brand_name);
    }
}

TEST(AuthSettings, RefusesASchemeThatIsNotAValidSchemeName)
{
    // Refused: a leading digit, a space, only colons, an underscore, a slash, and a non-ASCII
    // letter.
    for (char const* scheme : { "1nimbra", "nim bra", ":::", "nim_bra", "nimbra/x", "ñimbra" }) {
        SCOPED_TRACE(scheme);
        ScopedEnv env;
        env.set("VL_DESKTOP_APP_PROTOCOL", scheme);
        auto config = desktop_auth_config();
        ASSERT_FALSE(config);
        // Every refusal gives the same message, naming the variable.
        EXPECT_EQ(config.error(), "VL_DESKTOP_APP_PROTOCOL must be an app protocol such as velmora:");
    }
}

TEST(AuthSettings, SignInPageCarriesThePercentEncodedRedirect)
{
    DesktopAuthConfig config { "", "https://auth.example.test/sign-in", "nimbra:", "nimbra://auth/callback", "" };
    // ":" becomes %3A and "/" becomes %2F, and the state follows the redirect.
    EXPECT_EQ(sign_in_page_url(config, "0af3"), "https://auth.example.test/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback&state=0af3");

    // A page that already has a query gets "&" instead of "?". "+" in the redirect becomes %2B
    // while "~" and "_" stay as they are, and "&" in the state becomes %26.
    config.sign_in_url = "https://auth.example.test/sign-in?lang=en";
    config.redirect_url = "x-app.v2+b~_://auth/callback";
    EXPECT_EQ(sign_in_page_url(config, "a&b"),
        "https://auth.example.test/sign-in?lang=en&redirect_url=x-app.v2%2Bb~_%3A%2F%2Fauth%2Fcallback&state=a%26b");
}

} // namespace
} // namespace velmora::auth
