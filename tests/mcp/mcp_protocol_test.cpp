// The generic MCP session: handshake, version negotiation, discovery, default answers,
// cancellation, and line framing — checked against a tool provider that answers on demand.
#include <gtest/gtest.h>
#include <mutex>
#include <random>

#include "mcp/line_reader.hpp"
#include "mcp/mcp_protocol.hpp"

namespace {

using velmora::Json;
using namespace velmora::mcp;
using namespace velmora::mcp::protocol;

// A provider that never finishes a call by itself: each call_tool only records the name,
// arguments, cancellation and finish callback, so a test can inspect a pending call and later
// cancel or finish it by hand.
class HeldTools final : public ToolProvider {
public:
    // Lists a single tool named echo; the tools/list case below expects exactly this array as its
    // result's tools.
    Json tools() const override { return Json::array({ { { "name", "echo" } } }); }
    void call_tool(std::string name, std::optional<Json> arguments, std::shared_ptr<Cancellation> cancellation,
        std::function<void(Json)> finish) override
    {
        // call_tool takes the lock before appending, so calls arriving from more than one thread
        // do not race on the vector.
        std::scoped_lock lock(mutex);
        calls.push_back({ name, arguments, cancellation, std::move(finish) });
    }

    struct Held {
        std::string name;
        std::optional<Json> arguments;
        std::shared_ptr<Cancellation> cancellation;
        std::function<void(Json)> finish;
    };
    std::mutex mutex;
    std::vector<Held> calls;
};

// Pairs a session with its provider and a transcript; every message the session sends is parsed
// back into sent, so tests compare JSON values, not text.
struct SessionUnderTest {
    HeldTools tools;
    std::vector<Json> sent;
    // Members are constructed in declaration order, so tools and sent already exist when session
    // is built with references to them; the name and version here reappear in the expected
    // initialize and discovery answers.
    Session session { { "velmora-mcp", "9.9.9" }, tools, [this](std::string const& message) { sent.push_back(Json::parse(message)); } };

    // Serializes the message and hands the text to receive, the same entry point a raw line from
    // the reader takes.
    velmora::Status send(Json const& message) { return session.receive(velmora::dump_json(message)); }

    // The default version is one the server lists, so the answer echoes it back unchanged.
    velmora::Status initialize(std::string const& version = "2025-06-18")
    {
        return send({ { "jsonrpc", "2.0" }, { "id", 0 }, { "method", "initialize" },
            { "params", { { "protocolVersion", version }, { "capabilities", Json::object() }, { "clientInfo", { { "name", "t" }, { "version", "1" } } } } } });
    }

    // Completes the handshake, initialize and then the initialized notification, and clears the
    // transcript so later checks see only the answers to the test's own messages.
    void ready()
    {
        ASSERT_TRUE(initialize());
        ASSERT_TRUE(send({ { "jsonrpc", "2.0" }, { "method", "notifications/initialized" } }));
        sent.clear();
    }
};

// Builds a JSON-RPC request; when params is null the key is left out entirely, as in request("d",
// "server/discover").
Json request(Json id, std::string const& method, Json params = nullptr)
{
    Json message { { "jsonrpc", "2.0" }, { "id", std::move(id) }, { "method", method } };
    if (!params.is_null())
        message["params"] = std::move(params);
    return message;
}

TEST(McpProtocol, InitializeNegotiatesTheVersionAndDescribesTheServer)
{
    struct Case {
        char const* requested;
        char const* answered;
    };
    // A requested version the server knows is echoed back; any other, newer as 2026-07-28 or older
    // as 1999-01-01, is answered with 2025-11-25.
    Case const cases[] = {
        { "2024-11-05", "2024-11-05" },
        { "2025-03-26", "2025-03-26" },
        { "2025-06-18", "2025-06-18" },
        { "2025-11-25", "2025-11-25" },
        { "2026-07-28", "2025-11-25" },
        { "1999-01-01", "2025-11-25" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.requested);
        SessionUnderTest test;
        ASSERT_TRUE(test.initialize(row.requested));
        ASSERT_EQ(test.sent.size(), 1u);
        // The whole dumped text is compared, so key order counts too; the expected string lists
        // keys alphabetically at every level.
        EXPECT_EQ(velmora::dump_json(test.sent[0]),
            std::string(R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":")") + row.answered
                + R"(","serverInfo":{"name":"velmora-mcp","version":"9.9.9"}}})");
    }
}

TEST(McpProtocol, DiscoveryListsEveryVersionIncludingTheNewest)
{
    SessionUnderTest test;
    // server/discover is sent with no initialize before it and is still answered with a result.
    ASSERT_TRUE(test.send(request("d", "server/discover")));
    ASSERT_EQ(test.sent.size(), 1u);
    // The list includes 2026-07-28, which the initialize table above never answers with.
    EXPECT_EQ(test.sent[0]["result"]["supportedVersions"], Json::array({ "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28" }));
    EXPECT_EQ(test.sent[0]["result"]["capabilities"], (Json { { "tools", Json::object() } }));
    EXPECT_EQ(test.sent[0]["result"]["serverInfo"]["name"], "velmora-mcp");
}

TEST(McpProtocol, TheFirstRequestMustBeAValidInitialize)
{
    struct Case {
        char const* shows;
        std::string line;
        bool session_goes_on;
        // 0 expects a result; any other value is the expected JSON-RPC error code, -32700 parse
        // error, -32600 invalid request or -32602 invalid params.
        int answered_code; // 0: a result
    };
    // Only ping or a well-formed initialize may come first; every other first line gets one error
    // answer and a failed status.
    Case const cases[] = {
        { "ping first is fine", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", true, 0 },
        { "tools/list first", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", false, -32600 },
        { "not JSON", "hello", false, -32700 },
        { "initialize without clientInfo", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{}}})", false, -32602 },
        { "initialize with a numeric version", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"capabilities":{},"clientInfo":{"name":"t","version":"1"}}})", false, -32602 },
        { "wrong jsonrpc version", R"({"jsonrpc":"1.0","id":1,"method":"initialize"})", false, -32600 },
        { "a batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", false, -32600 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        SessionUnderTest test;
        // The returned status says whether the session may go on; in each case exactly one answer
        // is sent either way.
        auto outcome = test.session.receive(row.line);
        EXPECT_EQ(outcome.has_value(), row.session_goes_on);
        ASSERT_EQ(test.sent.size(), 1u);
        if (row.answered_code == 0)
            EXPECT_TRUE(test.sent[0].contains("result"));
        else
            EXPECT_EQ(test.sent[0]["error"]["code"], row.answered_code);
    }
}

TEST(McpProtocol, EndingInputBeforeTheHandshakeCompletesIsAFailure)
{
    SessionUnderTest never;
    // end_of_input succeeds only when initialize has been followed by the initialized
    // notification; an answered initialize alone still fails.
    EXPECT_FALSE(never.session.end_of_input());

    SessionUnderTest unconfirmed;
    ASSERT_TRUE(unconfirmed.initialize());
    EXPECT_FALSE(unconfirmed.session.end_of_input());

    SessionUnderTest complete;
    complete.ready();
    EXPECT_TRUE(complete.session.end_of_input());
}

TEST(McpProtocol, AnswersEveryRequestOnceAndIgnoresNotifications)
{
    SessionUnderTest test;
    test.ready();
    struct Case {
        char const* shows;
        std::string line;
        Json expected; // the whole answer, or null for none
    };
    // After the handshake every line keeps the session going; an invalid id such as 1.5 is
    // answered with id null, while a duplicate key keeps the request's own id 7.
    Case const cases[] = {
        { "ping", R"({"jsonrpc":"2.0","id":"p","method":"ping"})", Json::parse(R"({"id":"p","jsonrpc":"2.0","result":{}})") },
        { "tools/list", R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})", Json::parse(R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"name":"echo"}]}})") },
        { "unknown method", R"({"jsonrpc":"2.0","id":3,"method":"prompts/list"})", Json::parse(R"({"error":{"code":-32601,"message":"Method not found"},"id":3,"jsonrpc":"2.0"})") },
        { "second initialize", R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{}})", Json::parse(R"({"error":{"code":-32600,"message":"Invalid Request: the session is already initialised"},"id":4,"jsonrpc":"2.0"})") },
        { "params not an object", R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":[1]})", Json::parse(R"({"error":{"code":-32602,"message":"Invalid params: params must be an object"},"id":5,"jsonrpc":"2.0"})") },
        { "tool call without name", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{}})", Json::parse(R"({"error":{"code":-32602,"message":"Invalid params: tools/call needs a tool name"},"id":6,"jsonrpc":"2.0"})") },
        { "fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", Json::parse(R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})") },
        { "duplicate key", R"({"jsonrpc":"2.0","id":7,"method":"ping","method":"tools/list"})", Json::parse(R"({"error":{"code":-32600,"message":"Invalid Request: duplicate key `method`"},"id":7,"jsonrpc":"2.0"})") },
        { "not JSON", "{", Json::parse(R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})") },
        { "a notification", R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})", nullptr },
        { "a client's answer", R"({"jsonrpc":"2.0","id":9,"result":{}})", nullptr },
        { "a blank line", "  \r", nullptr },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        // Cleared per case so each comparison sees only the answer to that case's line.
        test.sent.clear();
        EXPECT_TRUE(test.session.receive(row.line));
        if (row.expected.is_null()) {
            EXPECT_TRUE(test.sent.empty());
        } else {
            ASSERT_EQ(test.sent.size(), 1u);
            EXPECT_EQ(test.sent[0], row.expected);
        }
    }
    test.sent.clear();
    // receive_oversized stands in for a line the reader dropped as too long; it gets a -32600
    // error and the session goes on.
    EXPECT_TRUE(test.session.receive_oversized());
    ASSERT_EQ(test.sent.size(), 1u);
    EXPECT_EQ(test.sent[0]["error"]["code"], -32600);
}

TEST(McpProtocol, ToolCallsAnswerWhenTheyFinishAndCancelledOnesStaySilent)
{
    SessionUnderTest test;
    test.ready();
    // Sent without arguments, so the provider receives an empty optional, not an empty object, as
    // checked below.
    ASSERT_TRUE(test.send(request(1, "tools/call", { { "name", "echo" } })));
    ASSERT_TRUE(test.send(request(2, "tools/call", { { "name", "echo" }, { "arguments", { { "a", 1 } } } })));
    // HeldTools keeps both calls pending, so neither has been answered yet.
    ASSERT_EQ(test.tools.calls.size(), 2u);
    EXPECT_FALSE(test.tools.calls[0].arguments.has_value());
    EXPECT_EQ(*test.tools.calls[1].arguments, (Json { { "a", 1 } }));
    // The same id again while the first call runs is refused.
    ASSERT_TRUE(test.send(request(1, "tools/call", { { "name", "echo" } })));
    // Only the refusal is sent; the two held calls still have no answer.
    ASSERT_EQ(test.sent.size(), 1u);
    EXPECT_EQ(test.sent[0]["error"]["code"], -32600);
    test.sent.clear();

    bool cancelled_action_ran = false;
    // Registers an action on the first call's cancellation; the cancelled notification naming
    // requestId 1 must run it before send returns.
    test.tools.calls[0].cancellation->on_cancel([&] { cancelled_action_ran = true; });
    ASSERT_TRUE(test.send({ { "jsonrpc", "2.0" }, { "method", "notifications/cancelled" }, { "params", { { "requestId", 1 } } } }));
    EXPECT_TRUE(cancelled_action_ran);
    // Finishing the cancelled call sends nothing, so the only answer in the transcript is call 2's
    // result.
    test.tools.calls[0].finish(Json { { "late", true } });
    test.tools.calls[1].finish(Json { { "content", Json::array() } });
    ASSERT_EQ(test.sent.size(), 1u);
    EXPECT_EQ(test.sent[0], Json::parse(R"({"id":2,"jsonrpc":"2.0","result":{"content":[]}})"));
    EXPECT_TRUE(test.session.end_of_input());
}

TEST(LineReader, SplitsLinesCapsTheirSizeAndSkipsOversizedOnes)
{
    std::vector<std::string> events;
    // A cap of 8 bytes: "12345678" is delivered, while "123456789" plus "0123" forms one 13-byte
    // line that yields a single oversized event.
    LineReader reader(
        8, [&](std::string_view line) { events.push_back("line:" + std::string(line)); }, [&] { events.push_back("oversized"); });
    reader.feed("one\ntw");
    reader.feed("o\n12345678\n123456789");
    reader.feed("0123\nlast");
    // finish hands over the unterminated tail "last" as a final line.
    reader.finish();
    EXPECT_EQ(events, (std::vector<std::string> { "line:one", "line:two", "line:12345678", "oversized", "line:last" }));
}

TEST(LineReader, AnyChunkingGivesTheSameLines)
{
    // A fixed seed makes both the text and the chunk sizes the same on every run.
    std::mt19937 random(7);
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += std::string(random() % 20, static_cast<char>('a' + random() % 26)) + "\n";
    std::vector<std::string> whole;
    // The reference reads the text in one piece; finish is not needed because the text ends with a
    // line feed.
    LineReader reference(64, [&](std::string_view line) { whole.emplace_back(line); }, [] {});
    reference.feed(text);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::string> pieces;
        LineReader reader(64, [&](std::string_view line) { pieces.emplace_back(line); }, [] {});
        std::string_view rest = text;
        while (!rest.empty()) {
            // Chunks of 1 to 40 bytes split lines at arbitrary points, including just before or
            // after a line feed.
            auto size = std::min<std::size_t>(rest.size(), 1 + random() % 40);
            reader.feed(rest.substr(0, size));
            rest.remove_prefix(size);
        }
        EXPECT_EQ(pieces, whole);
    }
}

} // namespace
