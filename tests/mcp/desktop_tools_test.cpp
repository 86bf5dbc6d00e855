// The desktop tools of the MCP mode against a scripted windowed side: what a call sends, how each
// answer or failure becomes a tool result, the answer size boundary, the 12-second limit
// (shortened here) and cancellation.
#include <gtest/gtest.h>
#include <asio/executor_work_guard.hpp>
#include <condition_variable>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "bridge_harness.hpp"
#include "mcp/desktop_tools.hpp"

namespace {

using namespace std::chrono_literals;
using velmora::Json;
using velmora::testing::TempDir;
using velmora::testing::write_text;
using namespace velmora::mcp;

// A windowed side that reads one line per connection and answers with scripted bytes (the same
// for every request, or made from the line read); with no answer it holds the connection open
// until `let_go` gives one, or until it is destroyed.
class ScriptedPeer {
public:
    using Reply = std::function<std::string(std::string const& line)>;

    // Runs DesktopTools over a real local socket against ScriptedPeer, a thread that records each
    // request line and either answers with scripted bytes or holds the connection. ToolsUnderTest
    // owns the temporary folder, the connection file, an io_context kept running on its own thread
    // and the tools, with a timeout that tests can shorten; call blocks on a promise until the
    // completion callback fires. The tests cover the tool list and schemas, how answers and
    // failures become tool results, bad arguments and bad connection files failing before anything
    // is sent, the 64 KiB answer limit, timeout and cancellation, and the limits on calls at once
    // and waiting calls.
    ScriptedPeer(std::filesystem::path const& path, std::optional<std::string> reply)
        : ScriptedPeer(path, reply ? Reply([bytes = *reply](std::string const&) { return bytes; }) : Reply {})
    {
    }
    // An empty reply means every connection is held until let_go; the socket is listening before
    // the thread starts, so a client connecting right after construction is queued.
    ScriptedPeer(std::filesystem::path const& path, Reply reply) : m_reply(std::move(reply))
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        auto text = path.string();
        std::copy(text.begin(), text.end(), address.sun_path);
        ::bind(m_listener, reinterpret_cast<sockaddr const*>(&address), sizeof(address));
        ::listen(m_listener, 64);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting the listener down makes the blocked accept fail, so serve returns and the thread
    // can be joined; held connections are then closed without any reply.
    ~ScriptedPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
        for (auto const& [fd, line] : m_held)
            ::close(fd);
    }

    // The request lines in arrival order, line feeds included.
    std::vector<std::string> lines()
    {
        // A copy is returned under the lock because serve appends from its own thread.
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }

    // Answers the held connections and every later one with `reply`.
    void let_go(Reply reply)
    {
        // This takes the same lock as serve, so a connection accepted during the switch is either
        // already held and answered here, or answered by serve with the new reply.
        std::scoped_lock lock(m_mutex);
        m_reply = std::move(reply);
        for (auto const& [fd, line] : m_held)
            answer(fd, line);
        m_held.clear();
    }

private:
    // Called with m_mutex held; MSG_NOSIGNAL stops a departed client from raising SIGPIPE, and
    // closing after the send marks the end of the answer.
    void answer(int fd, std::string const& line)
    {
        auto bytes = m_reply(line);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    // The request is read one byte at a time up to and including the first line feed, or until the
    // client closes, so nothing past the line is consumed.
    void serve()
    {
        while (true) {
            int fd = ::accept(m_listener, nullptr, nullptr);
            // accept fails once the destructor shuts the listener down, which ends the loop.
            if (fd < 0)
                return;
            std::string line;
            char c = 0;
            while (::recv(fd, &c, 1, 0) == 1) {
                line += c;
                if (c == '\n')
                    break;
            }
            // Recording and deciding under one lock keeps the lines in arrival order and lets
            // let_go and serve agree on which connections are held.
            std::scoped_lock lock(m_mutex);
            m_lines.push_back(line);
            if (m_reply)
                answer(fd, line);
            else
                m_held.emplace_back(fd, line);
        }
    }

    Reply m_reply;
    int m_listener = -1;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Connections still waiting for an answer, each with the line read from it.
    std::vector<std::pair<int, std::string>> m_held;
    std::thread m_thread;
};

// Members start in declaration order: folder comes before file and endpoint, which use it, and the
// io thread is running before tools is built from file, io and the limit.
struct ToolsUnderTest {
    TempDir folder;
    std::filesystem::path file = folder / "connection.json";
    std::string endpoint = (folder / "bridge.sock").string();
    std::string secret = std::string(72, 's');
    asio::io_context io;
    // The work guard keeps io.run from returning while no operation is pending.
    asio::executor_work_guard<asio::io_context::executor_type> keep { io.get_executor() };
    std::thread thread { [this] { io.run(); } };
    DesktopTools tools;

    // The connection file is written after the tools are built; a later test shows it is read at
    // each call rather than here.
    explicit ToolsUnderTest(std::chrono::milliseconds limit = 12s) : tools(file, io, limit)
    {
        write_text(file, velmora::dump_json(Json { { "endpoint", endpoint }, { "secret", secret }, { "file", file.string() } }));
    }
    ~ToolsUnderTest()
    {
        // Releasing the guard and stopping the loop lets run return, so the thread can be joined.
        keep.reset();
        io.stop();
        thread.join();
    }

    Json call(std::string name, std::optional<Json> arguments = std::nullopt,
        std::shared_ptr<protocol::Cancellation> cancellation = std::make_shared<protocol::Cancellation>())
    {
        // Blocks until the completion callback sets the promise, so each call here runs one tool
        // call to its end.
        std::promise<Json> result;
        tools.call_tool(std::move(name), std::move(arguments), cancellation, [&](Json value) { result.set_value(std::move(value)); });
        return result.get_future().get();
    }
};

// Builds the expected form of a failed tool result from its text.
Json error_result(std::string const& text) { return tool_result(velmora::fail(text)); }

TEST(DesktopTools, ListsTheThreeToolsWithClosedSchemas)
{
    auto tools = desktop_tool_list();
    // There are exactly three tools in this order; every input schema forbids extra properties,
    // and no tool has a title or output schema.
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0]["name"], "get_desktop_context");
    EXPECT_EQ(tools[1]["name"], "open_desktop_item");
    EXPECT_EQ(tools[2]["name"], "set_desktop_selection");
    for (auto const& tool : tools) {
        EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false);
        EXPECT_FALSE(tool.contains("title"));
        EXPECT_FALSE(tool.contains("outputSchema"));
    }
    EXPECT_EQ(velmora::dump_json(tools[2]["inputSchema"]),
        R"({"additionalProperties":false,"properties":{"expectedContextRevision":{"minimum":0,"type":"integer"},"ids":{"items":{"type":"string"},"maxItems":100,"type":"array"}},"required":["ids","expectedContextRevision"],"type":"object"})");
    // The context tool takes no arguments, so its schema lists none as required.
    EXPECT_FALSE(tools[0]["inputSchema"].contains("required"));
}

TEST(DesktopTools, TurnsAnswersIntoToolResults)
{
    Json const context { { "view", "/library" }, { "contextRevision", 2 } };
    // A successful answer becomes one text item holding the compact sorted JSON, plus the same
    // object as structured content, with isError false.
    EXPECT_EQ(tool_result(context),
        (Json { { "content", Json::array({ { { "text", R"({"contextRevision":2,"view":"/library"})" }, { "type", "text" } } }) },
            { "isError", false }, { "structuredContent", context } }));
    // A text error in the answer becomes an error result with that text; a non-text error falls
    // back to a fixed text.
    EXPECT_EQ(tool_result(Json { { "error", "Board unavailable" } }), error_result("Board unavailable"));
    EXPECT_EQ(tool_result(Json { { "error", 42 } }), error_result("Desktop request failed"));
    EXPECT_EQ(error_result("x")["isError"], true);
    EXPECT_FALSE(error_result("x").contains("structuredContent"));
    // Structured content must be an object; any other answer travels as text only.
    EXPECT_FALSE(tool_result(Json::array({ 1 })).contains("structuredContent"));
}

TEST(DesktopTools, RefusesBadCallsBeforeTouchingTheConnection)
{
    ToolsUnderTest test;
    // The file is removed first, so every row that fails for another reason shows that its check
    // runs before the connection is needed.
    std::filesystem::remove(test.file);
    struct Case {
        char const* shows;
        std::string name;
        std::optional<Json> arguments;
        char const* text;
    };
    // Argument parsing failures share one text, while a call that parses but breaks a validation
    // rule gets validate's own text; only the last row gets far enough to miss the file.
    Case const cases[] = {
        { "unknown tool", "delete_desktop", std::nullopt, "Invalid desktop tool arguments" },
        { "extra argument", "open_desktop_item", Json { { "kind", "library" }, { "extra", 1 } }, "Invalid desktop tool arguments" },
        { "revision as text", "set_desktop_selection", Json { { "ids", Json::array() }, { "expectedContextRevision", "1" } }, "Invalid desktop tool arguments" },
        { "arguments not an object", "get_desktop_context", Json::array(), "Invalid desktop tool arguments" },
        { "board without id", "open_desktop_item", Json { { "kind", "board" } }, "Invalid desktop request" },
        { "valid call, file missing", "get_desktop_context", std::nullopt, "Desktop connection unavailable; enable it in desktop settings" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        EXPECT_EQ(test.call(row.name, row.arguments), error_result(row.text));
    }
}

TEST(DesktopTools, ReadsTheConnectionFileAtEveryCall)
{
    ToolsUnderTest test;
    // The peer gives every request the same answer, so every readable file leads to the same ok
    // result.
    ScriptedPeer peer(test.endpoint, R"({"ok":true})"
                                     "\n");
    struct Case {
        char const* shows;
        std::string file_text;
        Json expected;
    };
    // Builds a valid connection record and lets each row replace or add keys.
    auto record = [&](Json extra) {
        Json value { { "endpoint", test.endpoint }, { "secret", test.secret }, { "file", test.file.string() } };
        value.update(extra);
        return velmora::dump_json(value);
    };
    Json const ok = tool_result(Json { { "ok", true } });
    // Each row rewrites the file before its call, so the last row shows that a fixed file works
    // again; an endpoint too long for a socket is reported like an absent listener.
    Case const cases[] = {
        { "valid", record(Json::object()), ok },
        { "other keys are ignored", record({ { "note", 1 } }), ok },
        { "not JSON", "{", error_result("Invalid desktop connection") },
        { "secret missing", R"({"endpoint":"/x","file":"/y"})", error_result("Invalid desktop connection") },
        { "secret not text", record({ { "secret", 7 } }), error_result("Invalid desktop connection") },
        { "nobody listening", record({ { "endpoint", (test.folder / "nothing.sock").string() } }), error_result("Desktop is not running") },
        { "endpoint too long for a socket", record({ { "endpoint", "/" + std::string(200, 'x') } }), error_result("Desktop is not running") },
        { "valid again", record(Json::object()), ok },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        write_text(test.file, row.file_text);
        EXPECT_EQ(test.call("get_desktop_context"), row.expected);
    }
    auto lines = peer.lines();
    // Only the three rows that reached the peer sent a line, each the context request carrying the
    // file's secret.
    ASSERT_EQ(lines.size(), 3u);
    for (auto const& line : lines)
        EXPECT_EQ(line, envelope_line(ReadContext {}, test.secret));

    // Only a regular file is read: nothing waits on a FIFO or reads a device, and no link is
    // followed, even to a valid connection.
    auto const valid = test.folder / "valid.json";
    write_text(valid, record(Json::object()));
    struct Replacement {
        char const* shows;
        std::function<void()> place;
        char const* text;
    };
    // Each replacement must be refused before any request is sent; a 65,537-byte file gets the
    // invalid text rather than the unavailable one.
    Replacement const replacements[] = {
        { "a FIFO", [&] { ASSERT_EQ(::mkfifo(test.file.c_str(), 0600), 0); }, "Desktop connection unavailable; enable it in desktop settings" },
        { "a link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", test.file); },
            "Desktop connection unavailable; enable it in desktop settings" },
        { "a link to a valid connection", [&] { std::filesystem::create_symlink(valid, test.file); },
            "Desktop connection unavailable; enable it in desktop settings" },
        { "one byte over 64 KiB", [&] { write_text(test.file, record({ { "note", std::string(65'537, 'n') } }).substr(0, 65'537)); },
            "Invalid desktop connection" },
    };
    for (auto const& row : replacements) {
        SCOPED_TRACE(row.shows);
        std::filesystem::remove(test.file);
        row.place();
        EXPECT_EQ(test.call("get_desktop_context"), error_result(row.text));
    }
    // The peer still holds three lines, so none of the replacements sent anything.
    EXPECT_EQ(peer.lines().size(), 3u);
}

TEST(DesktopTools, ReadsAnswersUpTo65536BytesOfJsonPlusTheLineFeed)
{
    // Pads a one-key object so that its compact JSON is exactly json_bytes long; for 65,536, the
    // empty-pad form is 10 bytes, so pad gets 65,526 characters.
    auto answer_of = [](std::size_t json_bytes) {
        Json answer { { "pad", "" } };
        answer["pad"] = std::string(json_bytes - velmora::dump_json(answer).size(), 'p');
        return answer;
    };
    struct Case {
        char const* shows;
        std::string reply;
        Json expected;
    };
    // Exactly 65,536 bytes plus a line feed is accepted; one byte more counts as incomplete even
    // though the peer sends a line feed after it; a close before any line feed is incomplete too,
    // and a malformed line gives the parser's text.
    Case const cases[] = {
        { "65,536 bytes of JSON", velmora::dump_json(answer_of(65'536)) + "\n", tool_result(answer_of(65'536)) },
        { "65,537 bytes without a line feed", velmora::dump_json(answer_of(65'537)) + "\n", error_result("Incomplete desktop response") },
        { "closed without a line feed", R"({"ok":true})", error_result("Incomplete desktop response") },
        { "malformed line", "{oops\n", error_result("invalid JSON") },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        // Each row gets a fresh harness and peer, since each peer keeps a single scripted reply.
        ToolsUnderTest test;
        ScriptedPeer peer(test.endpoint, row.reply);
        EXPECT_EQ(test.call("get_desktop_context"), row.expected);
    }
}

TEST(DesktopTools, AWindowedSideThatNeverAnswersTimesOutAndCancellationEndsTheWait)
{
    // With a 300 ms limit and a peer that never answers, the call must end with the timeout text,
    // and no sooner than the limit.
    ToolsUnderTest test(300ms);
    ScriptedPeer peer(test.endpoint, std::nullopt);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(test.call("get_desktop_context"), error_result("Desktop request timed out"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

    // The 30-second limit is far above the 5-second check, so only cancellation can end this wait
    // in time.
    ToolsUnderTest patient(30s);
    ScriptedPeer held(patient.endpoint, std::nullopt);
    auto cancellation = std::make_shared<protocol::Cancellation>();
    auto result = std::async(std::launch::async, [&] { return patient.call("get_desktop_context", std::nullopt, cancellation); });
    // Cancelling only after the peer has read the line makes sure the call is waiting for an
    // answer, not still connecting.
    while (held.lines().empty())
        std::this_thread::sleep_for(2ms);
    started = std::chrono::steady_clock::now();
    cancellation->cancel();
    EXPECT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(DesktopTools, CallsPastWhatTheDesktopTakesAtOnceWaitInOrderAndOnlyTheOverflowIsBusy)
{
    ToolsUnderTest test(30s);
    // An empty Reply makes the peer hold every connection it accepts until let_go.
    ScriptedPeer peer(test.endpoint, ScriptedPeer::Reply {});
    // Twelve calls more than can be sent or queued; for example, if the two limits were 4 and 8,
    // 24 calls would go in, 4 be sent, 8 wait and 12 be refused.
    constexpr std::size_t sent = max_calls_at_once + max_waiting_calls + 12;
    std::mutex mutex;
    std::vector<std::optional<Json>> results(sent);
    std::size_t answered = 0;
    std::condition_variable changed;
    // Each call asks for a selection of its own number, so the lines tell the calls apart.
    auto arguments = [](std::size_t n) { return Json { { "ids", Json::array({ std::to_string(n) }) }, { "expectedContextRevision", 0u } }; };
    for (std::size_t n = 0; n < sent; ++n) {
        test.tools.call_tool("set_desktop_selection", arguments(n), std::make_shared<protocol::Cancellation>(), [&, n](Json result) {
            std::scoped_lock lock(mutex);
            results[n] = std::move(result);
            ++answered;
            changed.notify_all();
        });
    }
    auto wait_for_answers = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return answered >= count; });
    };
    // The overflow is refused at once, with the windowed side's own text.
    ASSERT_TRUE(wait_for_answers(12));
    auto const deadline = std::chrono::steady_clock::now() + 20s;
    // Waits for the first max_calls_at_once lines to reach the peer, giving up after 20 seconds.
    while (peer.lines().size() < max_calls_at_once && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    {
        std::scoped_lock lock(mutex);
        // The first call must still be pending, since the held peer has not answered it.
        ASSERT_FALSE(results[0]) << "answered before the desktop did: " << results[0]->dump();
    }
    // The pause gives any extra send time to show up before the count is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(peer.lines().size(), max_calls_at_once) << "no more go out than the desktop lets wait";
    {
        std::scoped_lock lock(mutex);
        EXPECT_EQ(answered, 12u);
        // The refused calls must be the last twelve issued, each with the busy text.
        for (std::size_t n = sent - 12; n < sent; ++n)
            EXPECT_EQ(results[n], error_result("Desktop is busy; try again")) << n;
    }

    // Each answer echoes the request line, so every result can be matched to its call.
    auto echo = [](std::string const& line) { return velmora::dump_json(Json { { "echo", line } }) + "\n"; };
    // Releasing answers the held calls and every later one, so the waiting calls can go out.
    peer.let_go(echo);
    ASSERT_TRUE(wait_for_answers(sent));
    auto lines = peer.lines();
    // No refused call ever sent a line.
    ASSERT_EQ(lines.size(), sent - 12);
    for (std::size_t n = 0; n < sent - 12; ++n) {
        // The expected line is rebuilt from the same arguments through read_request and
        // envelope_line.
        auto sent_line = envelope_line(*read_request(Json { { "method", "set_desktop_selection" }, { "arguments", arguments(n) } }), test.secret);
        // The first ones went out together; the waiting ones in the order they came.
        if (n >= max_calls_at_once) {
            EXPECT_EQ(lines[n], sent_line) << n;
        }
        // Every result, including those sent together, must carry the echo of its own line, so no
        // answer reached the wrong call.
        EXPECT_EQ(results[n], tool_result(Json { { "echo", sent_line } })) << n;
    }
}

} // namespace
