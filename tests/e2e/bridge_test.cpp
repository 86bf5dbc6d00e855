// The assistant bridge end to end: the real windowed app under Xvfb, signed in through the page's
// commands, its connection enabled, a test responder in the page standing in for the interface's
// request handler, and the official MCP SDK client starting our program from the configuration
// that the app hands out. Tool calls travel SDK client → stdio server → bridge socket → page event
// → mcp_respond → back; signing out must cut that path at once.
#include <gtest/gtest.h>
#include <iostream>
#include <regex>

#include "e2e/app_driver.hpp"
#include "e2e/assistant_client.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::AssistantClient;
using velmora::testing::RunningApp;
using velmora::testing::tool_error_text;

Json sign_in_input(std::string const& account_id)
{
    return Json { { "input", { { "account", { { "id", account_id }, { "name", "E2E Photographer" } } }, { "jwt", "e2e-session-token" } } } };
}

Json requests_seen(RunningApp& app)
{
    auto seen = app.eval("return window.__bridgeResponder.requests");
    return seen ? *seen : Json::array();
}


struct AssistantConfig {
    std::string command;
    std::vector<std::string> args;
    std::filesystem::path connection_file;
};

AssistantConfig server_config(Json const& status)
{
    auto const& server = status["config"]["mcpServers"]["velmora-desktop"];
    AssistantConfig config { server["command"].get<std::string>(), server["args"].get<std::vector<std::string>>(), {} };
    if (config.args.size() == 3)
        config.connection_file = config.args[2];
    return config;
}

TEST(AssistantBridge, TheSdkClientReadsTheDesktopThroughTheAppAndSigningOutRevokes)
{
    // An unlocked keyring on the app's private bus: one that is installed but locked would wait
    // on a prompt nobody answers under Xvfb.
    RunningApp::Options options;
    options.keyring = true;
    START_APP(app, std::move(options));
    auto signed_in = invoke(app, "set_auth_jwt", sign_in_input("account-e2e"));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error() << "\napp stderr:\n" << app.standard_error();
    auto status = invoke(app, "mcp_enable");
    ASSERT_TRUE(status.has_value()) << status.error() << "\napp stderr:\n" << app.standard_error();
    ASSERT_EQ((*status)["enabled"], true);
    auto config = server_config(*status);
    ASSERT_EQ(config.args.size(), 3u);
    EXPECT_EQ(config.args[0], "--mcp");
    EXPECT_EQ(config.args[1], "--connection");
    EXPECT_EQ(std::filesystem::path(config.command), std::filesystem::canonical(VELMORA_BINARY));
    // The bridge folder lives in the app's own configuration folder, not the user's.
    EXPECT_EQ(config.connection_file.parent_path(), app.folder() / "config" / "com.velmora.desktop" / "mcp");
    auto const secret = velmora::parse_json(velmora::testing::read_text(config.connection_file)).value()["secret"].get<std::string>();

    // An assistant whose configuration still points at a copy of this connection reaches the
    // socket with this secret after the original file is gone.
    auto const kept_file = app.folder() / "kept-connection.json";
    std::filesystem::copy_file(config.connection_file, kept_file);
    auto kept_args = config.args;
    kept_args[2] = kept_file.string();

    auto responder = app.eval(velmora::testing::read_text(VELMORA_E2E_FOLDER "/bridge_responder.js"));
    ASSERT_TRUE(responder.has_value()) << responder.error();

    auto assistant = AssistantClient::start(config.command, config.args, app.environment());
    ASSERT_TRUE(assistant.has_value()) << assistant.error();
    auto& client = **assistant;
    EXPECT_EQ(client.greeting()["server"]["name"], "velmora-mcp");
    EXPECT_EQ(client.greeting()["tools"], Json::parse(R"(["get_desktop_context","open_desktop_item","set_desktop_selection"])"));

    // A read goes all the way to the page and back with what the page answered.
    auto read = client.call("get_desktop_context", Json::object());
    ASSERT_TRUE(read.has_value()) << read.error();
    auto const context = Json::parse(R"({"accountId":"account-e2e","contextRevision":1,"pendingEdits":false,
        "savedRevision":3,"selectedIds":[],"subject":null,"view":"library"})");
    EXPECT_EQ((*read)["isError"], false) << read->dump();
    EXPECT_EQ((*read)["structuredContent"], context);
    auto seen = requests_seen(app);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["payload"]["request"], Json::parse(R"({"arguments":{},"method":"get_desktop_context"})"));
    EXPECT_TRUE(std::regex_match(seen[0]["payload"]["id"].get<std::string>(),
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(seen[0]["activeOnArrival"], true);

    // Signing out while the page still works on a request ends that request at once.
    ASSERT_TRUE(app.eval("window.__bridgeResponder.hold = true; return true").has_value());
    auto waiting = client.send_call("get_desktop_context", Json::object());
    ASSERT_TRUE(waiting.has_value()) << waiting.error();
    ASSERT_TRUE(velmora::testing::wait_until([&] {
        auto now = requests_seen(app);
        return now.size() == 2 && now[1]["activeOnArrival"] == true;
    }, std::chrono::seconds(10), std::chrono::milliseconds(50))) << requests_seen(app).dump();
    auto const held_id = requests_seen(app)[1]["payload"]["id"];
    auto const signed_out_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(invoke(app, "clear_auth_jwt").has_value());
    // Well inside the 10 seconds after which an unanswered request reads "did not acknowledge".
    EXPECT_EQ(tool_error_text(client.answer(*waiting, 8000)), "Desktop connection revoked");
    EXPECT_LT(std::chrono::steady_clock::now() - signed_out_at, std::chrono::seconds(8));
    EXPECT_EQ(invoke(app, "mcp_request_active", Json { { "id", held_id } }).value_or(Json()), false);
    EXPECT_EQ(invoke(app, "mcp_connection_status").value_or(Json()), Json::parse(R"({"config":null,"enabled":false})"));
    EXPECT_FALSE(std::filesystem::exists(config.connection_file));

    // The next call of the same session finds its connection file gone.
    EXPECT_EQ(tool_error_text(client.call("get_desktop_context", Json::object())),
        "Desktop connection unavailable; enable it in desktop settings");

    // The old secret through the socket: refused while disabled, and still refused once the user
    // signs in again and enables a new connection.
    auto kept = AssistantClient::start(config.command, kept_args, app.environment());
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(tool_error_text((*kept)->call("get_desktop_context", Json::object())), "Desktop connection is disabled");
    ASSERT_TRUE(invoke(app, "set_auth_jwt", sign_in_input("account-e2e")).has_value());
    auto renewed = invoke(app, "mcp_enable");
    ASSERT_TRUE(renewed.has_value()) << renewed.error();
    EXPECT_NE(server_config(*renewed).connection_file, config.connection_file);
    EXPECT_EQ(tool_error_text((*kept)->call("get_desktop_context", Json::object())), "Desktop connection revoked");
    EXPECT_EQ(requests_seen(app).size(), 2u) << "refused calls must not reach the page";

    for (auto* session : { &client, kept->get() }) {
        auto closed = session->close();
        ASSERT_TRUE(closed.has_value()) << closed.error();
        EXPECT_EQ((*closed)["exitStatus"], 0) << (*closed)["stderr"];
        EXPECT_EQ((*closed)["stderr"].get<std::string>().find(secret), std::string::npos) << "the secret must never be logged";
    }
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
