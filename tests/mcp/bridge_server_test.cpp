// The desktop socket server: one request line in, the interface's answer (or an error) out, with
// its limits. Time limits are shortened where a real wait would only make the suite slow.
#include <gtest/gtest.h>
#include <future>
#include <vector>

#include "bridge_harness.hpp"
#include "support/descriptor_limit.hpp"
#include "mcp/desktop_request.hpp"

namespace {

using namespace std::chrono_literals;
using velmora::Json;
using velmora::testing::BridgeHarness;
using velmora::testing::connect_to;
using velmora::testing::exchange_bytes;
using velmora::testing::read_answer;
using velmora::testing::Responder;
using namespace velmora::mcp;

// Builds the exact reply the server sends for a refusal: a JSON object whose only key is "error",
// followed by the line feed that ends every answer.
std::string error_line(std::string const& text) { return velmora::dump_json(Json { { "error", text } }) + "\n"; }

// An envelope around a ReadContext request. It is used wherever only the path through the server's
// checks matters and not what is being asked.
std::string context_line(std::string const& secret) { return envelope_line(ReadContext {}, secret); }

// Shortens the waits so that the read-limit and no-answer cases finish in well under a second. The
// read-limit test below relies on the first value being the 300 ms read limit.
BridgeServerLimits short_limits() { return { 300ms, 400ms, 10ms }; }

TEST(BridgeServer, RealLimitsAreTheDefaults)
{
    BridgeServerLimits limits;
    EXPECT_EQ(limits.read_limit, 5s);
    EXPECT_EQ(limits.answer_limit, 10s);
    EXPECT_EQ(limits.max_connections, 64u);
    // The pending-request cap is a fixed constant rather than a field of BridgeServerLimits, so
    // tests cannot change it.
    EXPECT_EQ(max_pending_requests, 16u);
}

TEST(BridgeServer, CarriesARequestToTheInterfaceAndItsAnswerBack)
{
    BridgeHarness harness;
    ASSERT_TRUE(harness.start());
    auto connection = harness.enable();
    std::vector<bool> active_while_waiting;
    // Records what request_active reports while the interface is being asked. A true here shows
    // the request is registered as pending before its event goes out.
    Responder responder(harness, [&](Json const& payload) {
        active_while_waiting.push_back(*request_active(harness.state, payload["id"].get<std::string>()));
        return Json { { "view", "/library" }, { "accountId", "account-1" }, { "contextRevision", 1 } };
    });
    // A nullopt item id travels as "id":null in the emitted request, as the event payload check
    // shows.
    auto answer = harness.send(envelope_line(OpenItem { "library", std::nullopt }, connection.secret));
    // The keys come back sorted, although the responder listed "view" first. So the reply is the
    // server's own dump_json of the answer, not the responder's text.
    EXPECT_EQ(answer, R"({"accountId":"account-1","contextRevision":1,"view":"/library"})"
                      "\n");

    auto events = harness.platform.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "desktop-mcp-request");
    EXPECT_EQ(events[0].target, velmora::app::EventTarget::MainWindow);
    auto id = events[0].payload["id"].get<std::string>();
    // Each request carries a fresh 36-character id, which is what respond and request_active take.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(velmora::dump_json(events[0].payload["request"]), R"({"arguments":{"id":null,"kind":"library"},"method":"open_desktop_item"})");
    EXPECT_EQ(active_while_waiting, std::vector<bool> { true });
    // Once the answer has been sent back, the id is no longer active; request_active yields an
    // optional, hence the dereference.
    EXPECT_FALSE(*request_active(harness.state, id));
    // A late second answer for the same id is accepted and dropped.
    EXPECT_TRUE(respond(harness.state, id, Json::object()));
}

TEST(BridgeServer, RefusesBadRequestsWithTheirTexts)
{
    BridgeHarness harness;
    ASSERT_TRUE(harness.start(short_limits()));
    auto connection = harness.enable();
    // A complete envelope up to the opening quote of the secret. The "board" kind makes the
    // request invalid, so each case below only has to close the secret.
    std::string const invalid_request = R"({"request":{"arguments":{"kind":"board"},"method":"open_desktop_item"},"secret":")";
    struct Case {
        char const* shows;
        std::string bytes;
        std::string answer;
    };
    // Every case half-closes after writing, so the server sees end of stream. The first case ends
    // after 40 bytes with no line feed. The two invalid-request cases get the same text whether or
    // not the secret is right. "No interface answers" has no Responder, so it ends when the 400 ms
    // answer limit runs out.
    Case const cases[] = {
        { "closed before a line feed", context_line(connection.secret).substr(0, 40), error_line("Invalid or incomplete desktop request") },
        { "an empty line", "\n", error_line("Invalid desktop request") },
        { "not JSON", "hello\n", error_line("Invalid desktop request") },
        { "unknown envelope key", R"({"request":{"arguments":{},"method":"get_desktop_context"},"secret":"s","x":1})"
                                  "\n",
            error_line("Invalid desktop request") },
        { "invalid request with a wrong secret", invalid_request + "wrong\"}\n", error_line("Invalid desktop request") },
        { "invalid request with the right secret", invalid_request + connection.secret + "\"}\n", error_line("Invalid desktop request") },
        { "wrong secret", context_line("wrong"), error_line("Desktop connection revoked") },
        { "no interface answers", context_line(connection.secret), error_line("Desktop did not acknowledge the request") },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        EXPECT_EQ(exchange_bytes(harness.socket_path(), row.bytes, true), row.answer);
    }
    // Once the connection is disabled, the right secret and a wrong one get the same refusal, so
    // the disabled state is checked before the secret.
    ASSERT_TRUE(disable_connection(harness.state));
    EXPECT_EQ(harness.send(context_line(connection.secret)), error_line("Desktop connection is disabled"));
    EXPECT_EQ(harness.send(context_line("any")), error_line("Desktop connection is disabled"));
}

TEST(BridgeServer, AClientThatSendsNothingIsAnsweredAfterTheReadLimit)
{
    BridgeHarness harness;
    ASSERT_TRUE(harness.start(short_limits()));
    harness.enable();
    auto started = std::chrono::steady_clock::now();
    // Sends nothing and does not half-close, so only the server's read limit can end the exchange.
    EXPECT_EQ(harness.send(""), error_line("Invalid or incomplete desktop request"));
    auto waited = std::chrono::steady_clock::now() - started;
    // At least the 300 ms read limit must pass. The 3 s bound rules out waiting for the socket
    // timeout instead.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
}

TEST(BridgeServer, ConnectionsThatSendNothingDoNotKeepARealCallWaiting)
{
    BridgeHarness harness;
    ASSERT_TRUE(harness.start()); // the real limits: 5 s to send a request
    auto connection = harness.enable();
    Responder responder(harness, [](Json const&) { return Json { { "view", "/library" } }; });

    // A descriptor budget that 300 idle connections and the server's side of them would use up,
    // as 10,000 use up a desktop session's.
    velmora::testing::DescriptorLimit budget(400);
    // connect_to is later given this descriptor, so the caller's connection cannot fail because
    // the 400-descriptor budget is already exhausted.
    int const caller = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); // before the flood takes every descriptor
    ASSERT_GE(caller, 0);
    std::vector<int> idle;
    // 300 connections that never send anything. Each also costs the server a descriptor in this
    // process, for 600 against a budget of 400.
    for (int i = 0; i < 300; ++i) {
        int fd = connect_to(harness.socket_path());
        ASSERT_GE(fd, 0) << "idle connection " << i;
        idle.push_back(fd);
    }

    auto const started = std::chrono::steady_clock::now();
    // The timer starts before connecting, so waiting for the server to accept counts toward the
    // bound.
    ASSERT_EQ(connect_to(harness.socket_path(), caller), caller);
    auto const line = context_line(connection.secret);
    ASSERT_EQ(::send(caller, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    // A generous read timeout, so that a slow server shows up in `waited` rather than as a cut-off
    // answer.
    auto const answer = read_answer(caller, 30'000);
    auto const waited = std::chrono::steady_clock::now() - started;
    ::close(caller);
    // The idle sockets are closed only after the answer has been measured, so they stay open for
    // the whole call.
    for (int fd : idle)
        ::close(fd);
    EXPECT_EQ(answer, R"({"view":"/library"})"
                      "\n");
    // Well inside the assistant's 12 s; behind 300 idle connections the call waited for rounds of
    // their 5 s read limit.
    EXPECT_LT(waited, 4s);
}

TEST(BridgeServer, TheRequestLineMayHoldUpTo65536BytesWithItsLineFeed)
{
    BridgeHarness harness;
    ASSERT_TRUE(harness.start(short_limits()));
    harness.enable();
    // A wrong secret of the right length makes an envelope of any size that is read in full.
    auto sized_line = [](std::size_t total) {
        auto bare = context_line("");
        return context_line(std::string(total - bare.size(), 's'));
    };
    ASSERT_EQ(sized_line(65'536).size(), 65'536u);
    // At exactly 65,536 bytes the line is read whole and fails only on the secret. One byte more
    // is refused before the secret is ever compared.
    EXPECT_EQ(harness.send(sized_line(65'536)), error_line("Desktop connection revoked"));
    EXPECT_EQ(harness.send(sized_line(65'537)), error_line("Invalid or incomplete desktop request"));
    // 65,536 bytes with no line feed, followed by end of stream, is treated as incomplete.
    EXPECT_EQ(exchange_bytes(harness.socket_path(), std::string(65'536, ' '), true), error_line("Invalid or incomplete desktop request"));
}

TEST(BridgeServer, AnswersUpTo65536BytesOfJsonTravelAndLargerOnesAreRefused)
{
    BridgeHarness harness;
    ASSERT_TRUE(harness.start(short_limits()));
    auto connection = harness.enable();
    // {"pad":""} dumps to 10 bytes, so padding with json_bytes − 10 'p' characters makes the dump
    // exactly json_bytes long. For 65,536 that is 65,526 of them.
    auto answer_of = [](std::size_t json_bytes) {
        Json answer { { "pad", "" } };
        answer["pad"] = std::string(json_bytes - velmora::dump_json(answer).size(), 'p');
        return answer;
    };
    ASSERT_EQ(velmora::dump_json(answer_of(65'536)).size(), 65'536u);
    std::vector<std::string> refusals;
    Responder responder(harness, [&](Json const& payload) {
        auto id = payload["id"].get<std::string>();
        // First tries an answer one byte over the cap. It is refused, and the request stays
        // pending for the 65,536-byte answer the lambda returns.
        auto refused = respond(harness.state, id, answer_of(65'537));
        refusals.push_back(refused ? "accepted" : refused.error());
        return answer_of(65'536);
    });
    auto line = harness.send(context_line(connection.secret));
    // The 65,536 bytes of JSON plus the line feed.
    EXPECT_EQ(line.size(), 65'537u);
    EXPECT_EQ(line, velmora::dump_json(answer_of(65'536)) + "\n");
    EXPECT_EQ(refusals, std::vector<std::string> { "Desktop result too large" });
    // A result that dump_json cannot serialize is refused, even when its id names no pending
    // request.
    EXPECT_EQ(respond(harness.state, "x", Json(std::string("\xff\xfe"))).error(), "Invalid result");
}

TEST(BridgeServer, SixteenRequestsWaitAndTheSeventeenthIsBusy)
{
    BridgeHarness harness;
    // Long read and answer limits, so none of the sixteen waiting requests times out while the
    // test fills the queue.
    ASSERT_TRUE(harness.start({ 5s, 10s, 10ms }));
    auto connection = harness.enable();
    std::vector<std::future<std::string>> waiting;
    for (int i = 0; i < 16; ++i)
        waiting.push_back(std::async(std::launch::async, [&] { return harness.send(context_line(connection.secret)); }));
    // All sixteen have reached the interface, and so are pending, before the seventeenth is sent.
    ASSERT_TRUE(harness.wait_for_events(16));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(harness.send(context_line(connection.secret)), error_line("Desktop is busy; try again"));
    // The busy refusal comes at once, not after the answer limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    {
        // The scope ends the Responder, joining its thread, before the events are counted.
        Responder responder(harness, [](Json const& payload) { return Json { { "answered", payload["id"] } }; });
        for (auto& answer : waiting)
            EXPECT_TRUE(answer.get().starts_with(R"({"answered":")"));
    }
    // The refused seventeenth request never produced an event.
    EXPECT_EQ(harness.platform.events().size(), 16u);
}

TEST(BridgeServer, RevokingWakesAWaitingRequestAtOnce)
{
    struct Case {
        char const* shows;
        std::function<void(BridgeHarness&)> revoke;
    };
    // Each way of revoking, including enabling again while already enabled.
    Case const cases[] = {
        { "disabled", [](BridgeHarness& harness) { ASSERT_TRUE(disable_connection(harness.state)); } },
        { "account changed", [](BridgeHarness& harness) { account_changed(harness.state, "account-2"); } },
        { "signed out", [](BridgeHarness& harness) { account_changed(harness.state, std::nullopt); } },
        { "enabled anew", [](BridgeHarness& harness) { ASSERT_TRUE(enable_connection(harness.state)); } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        // A fresh harness for each row, since every revocation leaves the state changed.
        BridgeHarness harness;
        ASSERT_TRUE(harness.start({ 5s, 10s, 10ms }));
        auto connection = harness.enable();
        auto answer = std::async(std::launch::async, [&] { return harness.send(context_line(connection.secret)); });
        ASSERT_TRUE(harness.wait_for_events(1));
        auto id = harness.platform.events()[0].payload["id"].get<std::string>();
        EXPECT_TRUE(*request_active(harness.state, id));
        auto started = std::chrono::steady_clock::now();
        row.revoke(harness);
        EXPECT_EQ(answer.get(), error_line("Desktop connection revoked"));
        // Well under the 10 s answer limit, so the waiting call was woken rather than timed out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_FALSE(*request_active(harness.state, id));
        // An answer arriving after revocation is still accepted and dropped.
        EXPECT_TRUE(respond(harness.state, id, Json::object()));
    }
}

TEST(BridgeServer, AStaleSocketFileIsReplacedAtStart)
{
    BridgeHarness harness;
    std::filesystem::create_directories(harness.socket_path().parent_path());
    // A regular file sits where the socket goes; start must still succeed and then serve.
    velmora::testing::write_text(harness.socket_path(), "left over");
    ASSERT_TRUE(harness.start());
    auto connection = harness.enable();
    Responder responder(harness, [](Json const&) { return Json { { "ok", true } }; });
    EXPECT_EQ(harness.send(context_line(connection.secret)), "{\"ok\":true}\n");
}

TEST(BridgeServer, ASocketPathTooLongForALocalSocketIsAClearError)
{
    velmora::testing::TempDir home;
    // A 100-character folder, plus the bridge folders beneath it, makes the socket path longer
    // than sun_path can hold.
    auto deep = home.path() / std::string(100, 'd');
    std::filesystem::create_directories(deep);
    velmora::testing::ConfigHome config(deep);
    velmora::mcp::McpState state;
    velmora::testing::FakePlatform platform;
    velmora::app::Runtime runtime;
    auto started = start_bridge_server(state, runtime, platform);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("too long"), std::string::npos) << started.error();
}

// A platform whose emit_event throws, so the request can never reach a window; the other overrides
// do nothing.
class UnreachableInterface final : public velmora::app::Platform {
public:
    void emit_event(std::string_view, velmora::OrderedJson, velmora::app::EventTarget) override { throw std::runtime_error("no window"); }
    velmora::Result<std::vector<std::filesystem::path>> pick_files(velmora::app::FileFilter const&, velmora::app::Selection) override { return {}; }
    velmora::Result<std::vector<std::filesystem::path>> pick_folders(velmora::app::Selection) override { return {}; }
    velmora::Status open_url(std::string const&) override { return {}; }
    void focus_main_window() override {}
};

TEST(BridgeServer, AnInterfaceThatCannotBeReachedIsReported)
{
    BridgeHarness harness;
    UnreachableInterface platform;
    // The server is started with this platform instead of the harness's FakePlatform.
    ASSERT_TRUE(start_bridge_server(harness.state, harness.runtime.io(), platform, short_limits()));
    auto connection = harness.enable();
    EXPECT_EQ(harness.send(context_line(connection.secret)), error_line("Desktop interface unavailable"));
    // A request that could not be delivered is not left among the pending ones.
    auto pending = harness.state.bridge.with_lock([](Bridge& bridge) { return bridge.pending.size(); });
    EXPECT_EQ(*pending, 0u);
}

} // namespace
