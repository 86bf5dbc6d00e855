// The bridge's state in the windowed application: enabling, revoking, account changes, the
// connection file and the folder it lives in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bridge_harness.hpp"
#include "mcp/mcp_state.hpp"
#include "support/fake_app.hpp"

namespace {

using velmora::Json;
using velmora::testing::BridgeHarness;
using velmora::testing::bridge_folder_in;
using velmora::testing::mode_of;
using velmora::testing::read_text;
using namespace velmora::mcp;

// Drives the bridge state through a BridgeHarness with a temporary home folder and checks each
// outcome through the public operations and the files they leave. Enabling needs a signed-in
// account. It writes a connection file into a private folder and draws a new 72-byte secret each
// time, which authorize then accepts. account_changed keeps the connection only for the same
// account, and disabling can be repeated harmlessly. After a throw inside the shared lock, every
// operation reports one fixed text. Links inside the app's own folders are refused, a linked
// configuration home still works, and folder modes stay private under any umask.
TEST(BridgeState, EnablingNeedsASignedInAccount)
{
    BridgeHarness harness;
    // No account_changed call has been made, so nobody is signed in and enabling must be refused.
    auto status = enable_connection(harness.state);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Sign in before enabling desktop connections");
    // The status still answers while disabled, with a null config and enabled set to false.
    EXPECT_EQ(*connection_status(harness.state), (Json { { "config", nullptr }, { "enabled", false } }));
    // A refused enable must not create the bridge folder.
    EXPECT_FALSE(std::filesystem::exists(bridge_folder_in(harness.home.path())));
}

TEST(BridgeState, EnablingWritesAPrivateConnectionFileAndReportsTheClientConfiguration)
{
    BridgeHarness harness;
    // The returned connection gives the endpoint, secret and file so they can be compared with
    // what is on disk.
    auto connection = harness.enable();
    auto folder = bridge_folder_in(harness.home.path());

    // The socket and the connection file share the bridge folder.
    EXPECT_EQ(connection.endpoint, (folder / "bridge.sock").string());
    EXPECT_EQ(connection.secret.size(), 72u);
    EXPECT_EQ(connection.file.parent_path(), folder);
    EXPECT_EQ(connection.file.extension(), ".json");
    // Mode 0700 on the folder and 0600 on the file keep the secret from other users.
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(connection.file), 0600u);
    // The file holds exactly these three fields, compact, in this order, with no trailing line
    // feed.
    EXPECT_EQ(read_text(connection.file),
        R"({"endpoint":")" + connection.endpoint + R"(","secret":")" + connection.secret + R"(","file":")" + connection.file.string() + R"("})");

    // The executable path is injected so the expected command is fixed; the file path follows the
    // --mcp and --connection arguments.
    auto status = connection_status(harness.state, [] { return std::filesystem::path("/opt/velmora/velmora-desktop"); });
    ASSERT_TRUE(status);
    EXPECT_EQ(velmora::dump_json(*status),
        R"({"config":{"mcpServers":{"velmora-desktop":{"args":["--mcp","--connection",")" + connection.file.string()
            + R"("],"command":"/opt/velmora/velmora-desktop"}}},"enabled":true})");
}

TEST(BridgeState, EnablingAgainReplacesTheConnection)
{
    BridgeHarness harness;
    auto first = harness.enable();
    auto second = harness.enable();
    // Re-enabling deletes the old file and draws a fresh secret.
    EXPECT_FALSE(std::filesystem::exists(first.file));
    EXPECT_TRUE(std::filesystem::exists(second.file));
    EXPECT_NE(first.secret, second.secret);
    // with_lock wraps the lambda's result, hence the extra dereference; the old secret gets the
    // revoked text, not the disabled one.
    auto old_secret = harness.state.bridge.with_lock([&](Bridge& bridge) { return authorize(bridge, first.secret); });
    EXPECT_EQ(old_secret->error(), "Desktop connection revoked");
    auto new_secret = harness.state.bridge.with_lock([&](Bridge& bridge) { return authorize(bridge, second.secret); });
    EXPECT_TRUE(*new_secret);
}

TEST(BridgeState, AuthorisationTexts)
{
    Bridge bridge;
    // A default Bridge has no connection and gives the disabled text; once a connection is stored,
    // every mismatch gives the revoked text instead.
    EXPECT_EQ(authorize(bridge, "anything").error(), "Desktop connection is disabled");
    bridge.account = "a";
    bridge.connection = Connection { "/s", std::string(72, 'x'), "/f.json" };
    // Only all 72 bytes matching passes; a different, shorter, longer or empty secret is refused
    // alike.
    EXPECT_TRUE(authorize(bridge, std::string(72, 'x')));
    EXPECT_EQ(authorize(bridge, std::string(72, 'y')).error(), "Desktop connection revoked");
    EXPECT_EQ(authorize(bridge, std::string(71, 'x')).error(), "Desktop connection revoked");
    EXPECT_EQ(authorize(bridge, std::string(73, 'x')).error(), "Desktop connection revoked");
    EXPECT_EQ(authorize(bridge, "").error(), "Desktop connection revoked");
    // Without an account the stored connection no longer authorizes, although it is still set.
    bridge.account.reset();
    EXPECT_EQ(authorize(bridge, std::string(72, 'x')).error(), "Desktop connection revoked");
}

TEST(BridgeState, AnotherAccountOrSigningOutRevokesTheSameAccountDoesNot)
{
    struct Case {
        char const* shows;
        std::optional<std::string> next;
        bool stays_enabled;
    };
    // Each row enables as account-1 and then reports the next account; only the same identifier
    // keeps the file and the enabled flag.
    Case const cases[] = {
        { "same account reloaded", "account-1", true },
        { "another account", "account-2", false },
        { "signed out", std::nullopt, false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        BridgeHarness harness;
        auto connection = harness.enable("account-1");
        account_changed(harness.state, row.next);
        EXPECT_EQ(std::filesystem::exists(connection.file), row.stays_enabled);
        EXPECT_EQ((*connection_status(harness.state))["enabled"], row.stays_enabled);
        auto account = harness.state.bridge.with_lock([](Bridge& bridge) { return bridge.account; });
        // The stored account always becomes the reported one, including nullopt after signing out.
        EXPECT_EQ(*account, row.next);
    }
}

TEST(BridgeState, DisablingWhileDisabledChangesNothing)
{
    BridgeHarness harness;
    // Disable succeeds before anything was enabled, right after enabling and once more after that,
    // and the status ends disabled.
    EXPECT_TRUE(disable_connection(harness.state));
    harness.enable();
    EXPECT_TRUE(disable_connection(harness.state));
    EXPECT_TRUE(disable_connection(harness.state));
    EXPECT_EQ((*connection_status(harness.state))["enabled"], false);
}

TEST(BridgeState, AFailedLockIsReportedAndAccountChangesAreIgnored)
{
    BridgeHarness harness;
    harness.enable();
    // The test relies on a throw inside with_lock making every later operation fail, which the
    // checks below confirm.
    EXPECT_THROW((void)harness.state.bridge.with_lock([](Bridge&) { throw std::runtime_error("broken"); }), std::runtime_error);
    // Each fallible operation returns the same unavailable text instead of throwing.
    EXPECT_EQ(enable_connection(harness.state).error(), "Desktop connection unavailable");
    EXPECT_EQ(disable_connection(harness.state).error(), "Desktop connection unavailable");
    EXPECT_EQ(connection_status(harness.state).error(), "Desktop connection unavailable");
    EXPECT_EQ(request_active(harness.state, "x").error(), "Desktop connection unavailable");
    EXPECT_EQ(respond(harness.state, "x", Json::object()).error(), "Desktop connection unavailable");
    // account_changed returns nothing, so the only check is that it completes without throwing.
    account_changed(harness.state, "someone-else");
}

TEST(BridgeState, OwnedFoldersAreNeverFollowedThroughSymbolicLinks)
{
    struct Case {
        char const* shows;
        bool link_app_folder; // else the "mcp" folder is the link
    };
    // Either link leads outside the harness home, and enabling must refuse rather than write
    // through it.
    for (auto const& row : { Case { "app folder is a link", true }, Case { "mcp folder is a link", false } }) {
        SCOPED_TRACE(row.shows);
        BridgeHarness harness;
        velmora::testing::TempDir elsewhere;
        auto app_folder = harness.home.path() / "com.velmora.desktop";
        if (row.link_app_folder) {
            std::filesystem::create_symlink(elsewhere.path(), app_folder);
        } else {
            std::filesystem::create_directory(app_folder);
            std::filesystem::create_symlink(elsewhere.path(), app_folder / "mcp");
        }
        // Signing in directly lets enable_connection get past the account check and reach the
        // folder step.
        account_changed(harness.state, "account-1");
        auto status = enable_connection(harness.state);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), "Could not create connection directory");
        // The link target stays empty, so nothing was written through the link.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
        // Starting the bridge fails for the same layout and also leaves the target untouched.
        auto started = harness.start();
        EXPECT_FALSE(started);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    }
}

TEST(BridgeState, ASymlinkedConfigurationHomeKeepsWorkingAndTheFolderIsMadePrivate)
{
    velmora::testing::TempDir real_home;
    // Unlike the owned folders above, the configuration home itself may be a link and is followed.
    BridgeHarness harness;
    // A short name: the socket's whole path must fit a local socket's 107 bytes, also under a
    // long temporary folder.
    auto linked = harness.home.path() / "cfg";
    std::filesystem::create_symlink(real_home.path(), linked);
    velmora::testing::ConfigHome config(linked);
    // The bridge folder is made beforehand with 0755, to show that enabling tightens an existing
    // folder to 0700.
    std::filesystem::create_directories(bridge_folder_in(real_home.path()));
    std::filesystem::permissions(bridge_folder_in(real_home.path()), std::filesystem::perms(0755));

    auto connection = harness.enable();
    EXPECT_TRUE(std::filesystem::exists(bridge_folder_in(real_home.path()) / connection.file.filename()));
    EXPECT_EQ(mode_of(bridge_folder_in(real_home.path())), 0700u);
    auto started = harness.start();
    ASSERT_TRUE(started) << started.error();
    // The socket's mode is masked to its permission bits before it is compared.
    EXPECT_EQ(mode_of(bridge_folder_in(real_home.path()) / "bridge.sock") & 0777, 0600u);
}

TEST(BridgeState, TheBridgesFoldersArePrivateUnderAnyUmask)
{
    // With umask 0, default-created folders would be open to everyone, so private modes here must
    // come from the code setting them.
    auto const old_umask = ::umask(0);
    velmora::testing::TempDir home;
    auto const config = home.path() / "config-made-by-the-app";
    {
        // The inner scope ends the harness and the config override before the umask is restored
        // and the modes are read.
        BridgeHarness harness;
        velmora::testing::ConfigHome same_config(config);
        harness.enable();
    }
    ::umask(old_umask);
    EXPECT_EQ(mode_of(config), 0700u) << "a missing configuration directory is made as XDG asks";
    EXPECT_EQ(mode_of(config / "com.velmora.desktop"), 0700u);
    EXPECT_EQ(mode_of(bridge_folder_in(config)), 0700u);
}

TEST(BridgeState, TheCommandsWrapTheOperations)
{
    velmora::testing::TempDir home;
    velmora::testing::ConfigHome config(home.path());
    // FakeApp routes named commands through app.states.mcp, so the same operations are reached by
    // name with JSON arguments.
    velmora::testing::FakeApp app;
    EXPECT_EQ(app.call("mcp_enable").error(), "Sign in before enabling desktop connections");
    account_changed(app.states.mcp, "account-1");
    auto enabled = app.call("mcp_enable");
    ASSERT_TRUE(enabled) << enabled.error();
    EXPECT_EQ((*enabled)["enabled"], true);
    EXPECT_EQ(*app.call("mcp_connection_status"), *enabled);
    // An unknown request id is reported as not active, and answering it yields null rather than an
    // error.
    EXPECT_EQ(*app.call("mcp_request_active", Json { { "id", "unknown" } }), false);
    EXPECT_EQ(*app.call("mcp_respond", Json { { "id", "unknown" }, { "result", { { "a", 1 } } } }), nullptr);
    // A missing result key is refused while the arguments are parsed, with this exact text.
    EXPECT_EQ(app.call("mcp_respond", Json { { "id", "unknown" } }).error(),
        "invalid args `result` for command `mcp_respond`: command mcp_respond missing required key result");
    // A non-text id is refused as well.
    EXPECT_FALSE(app.call("mcp_request_active", Json { { "id", 5 } }));
    // Disabling through the command answers null, and the status then shows disabled.
    EXPECT_EQ(*app.call("mcp_disable"), nullptr);
    EXPECT_EQ((*app.call("mcp_connection_status"))["enabled"], false);
}

} // namespace
