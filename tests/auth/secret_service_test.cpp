// The desktop keychain for real: libsecret against gnome-keyring on a private session bus that
// each test starts for itself. Each test runs twice: in the test process, which launches the same
// test again inside a private session (tests/fixtures/auth/with_private_keyring.sh) and checks its
// outcome, and in that inner run, which does the work.
#include <gtest/gtest.h>

#include "auth/session.hpp"
#include "auth_test_support.hpp"
#include "common/random.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace velmora::auth {
namespace {

using testing::ScopedEnv;
using velmora::testing::read_text;
using velmora::testing::TempDir;
using velmora::testing::write_text;

constexpr char const* inside_marker = "VELMORA_TEST_INSIDE_PRIVATE_KEYRING";

using velmora::testing::run_shell;
using velmora::testing::shell_quoted;

// What `secret-tool` finds under our service and account: the item must be where other keychain
// tools look for it.
std::string found_by_secret_tool()
{
    return run_shell("secret-tool lookup service com.velmora.desktop account auth-jwt 2>/dev/null").text;
}

void run_current_test_in_private_keyring()
{
    auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    TempDir home;
    std::filesystem::create_directory(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    auto password = random_uuid_v4();
    ASSERT_TRUE(password);
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    std::string command = std::string("env ") + inside_marker + "=1 HOME=" + shell_quoted(home.path().string())
        + " XDG_DATA_HOME=" + shell_quoted((home / "data").string()) + " XDG_RUNTIME_DIR=" + shell_quoted((home / "run").string())
        + " KEYRING_PASSWORD=" + shell_quoted(*password) + " timeout 120 "
        + shell_quoted(VELMORA_TEST_FIXTURES "/auth/with_private_keyring.sh") + " " + shell_quoted(self.string())
        + " --gtest_filter=" + shell_quoted(std::string(test->test_suite_name()) + "." + test->name()) + " 2>&1";
    auto result = run_shell(command);
    if (result.status == 77)
        GTEST_SKIP() << "no session bus or keyring daemon could start: " << result.text;
    EXPECT_EQ(result.status, 0) << result.text;
    EXPECT_NE(result.text.find("[  PASSED  ] 1 test"), std::string::npos) << result.text;
}

// False inside the private session (run the body). Outside, runs the test there and returns true.
bool ran_in_private_keyring()
{
    if (std::getenv(inside_marker) != nullptr)
        return false;
    run_current_test_in_private_keyring();
    return true;
}

TEST(SecretServiceKeychain, StoresReplacesReadsAndDeletesOneItem)
{
    if (ran_in_private_keyring())
        return;
    auto keychain = make_secret_service_store("com.velmora.desktop", "auth-jwt");
    auto empty = keychain->read();
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_FALSE(*empty);

    ASSERT_TRUE(keychain->store("token-1"));
    ASSERT_TRUE(keychain->store("token-2"));
    auto read = keychain->read();
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "token-2");
    EXPECT_EQ(found_by_secret_tool(), "token-2");

    auto removed = keychain->remove();
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, Removal::Removed);
    auto again = keychain->remove();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, Removal::NotFound);
    EXPECT_EQ(found_by_secret_tool(), "");
}

TEST(SecretServiceKeychain, ASessionSurvivesARestartAndSignOutRemovesIt)
{
    if (ran_in_private_keyring())
        return;
    auto session_file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "com.velmora.desktop" / "auth-session.json";
    Json const account { { "id", "acc-1" } };
    auto ignore = [](std::optional<std::string>) {};
    {
        DesktopAuthState first_run;
        ASSERT_TRUE(set_auth_session(first_run, { "tok-1", account }, ignore));
    }
    EXPECT_EQ(read_text(session_file), R"({"account":{"id":"acc-1"}})");
    EXPECT_EQ(found_by_secret_tool(), "tok-1");

    DesktopAuthState second_run;
    auto session = auth_session(second_run, ignore);
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->jwt, "tok-1");
    EXPECT_EQ(session->account, account);

    ASSERT_TRUE(clear_auth_session(second_run, ignore));
    EXPECT_EQ(found_by_secret_tool(), "");
    DesktopAuthState third_run;
    auto signed_out = auth_session(third_run, ignore);
    ASSERT_TRUE(signed_out) << signed_out.error();
    EXPECT_FALSE(signed_out->jwt);
    EXPECT_FALSE(signed_out->account);
}

TEST(SecretServiceKeychain, ATokenLeftInTheFileMovesIntoTheKeychain)
{
    if (ran_in_private_keyring())
        return;
    auto session_file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "com.velmora.desktop" / "auth-session.json";
    std::filesystem::create_directories(session_file.parent_path());
    write_text(session_file, R"({"jwt":"tok-file","account":{"id":"acc-1"}})");

    DesktopAuthState state;
    auto jwt = auth_jwt(state);
    ASSERT_TRUE(jwt) << jwt.error();
    EXPECT_EQ(*jwt, "tok-file");
    EXPECT_EQ(found_by_secret_tool(), "tok-file");
    EXPECT_EQ(read_text(session_file), R"({"account":{"id":"acc-1"}})");
}

// Without any Secret Service the token falls back to the file, and sign-out says the keychain
// could not be cleared only after removing the file and the session.
TEST(SecretServiceKeychain, WithoutASecretServiceTheFileKeepsTheToken)
{
    TempDir dir;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", dir.path().string());
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    auto session_file = dir / "com.velmora.desktop" / "auth-session.json";
    auto ignore = [](std::optional<std::string>) {};

    DesktopAuthState state;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(set_auth_session(state, { "tok-1", Json { { "id", "acc-1" } } }, ignore));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("tok-1"), std::string::npos);
    EXPECT_EQ(read_text(session_file), R"({"jwt":"tok-1","account":{"id":"acc-1"}})");

    DesktopAuthState next_run;
    auto jwt = auth_jwt(next_run);
    ASSERT_TRUE(jwt) << jwt.error();
    EXPECT_EQ(*jwt, "tok-1");

    auto cleared = clear_auth_session(next_run, ignore);
    ASSERT_FALSE(cleared);
    EXPECT_TRUE(cleared.error().starts_with("Failed to remove the saved session from the keychain: ")) << cleared.error();
    EXPECT_FALSE(std::filesystem::exists(session_file));
    jwt = auth_jwt(next_run);
    ASSERT_TRUE(jwt);
    EXPECT_FALSE(*jwt);
}

} // namespace
} // namespace velmora::auth
