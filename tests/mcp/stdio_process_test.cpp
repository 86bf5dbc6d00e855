// The MCP mode as a process: its exit statuses, and a whole tool call from standard input through
// the connection file and the real socket server to a responder playing the interface.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include "bridge_harness.hpp"
#include "mcp/desktop_request.hpp"

namespace {

using velmora::Json;
using velmora::testing::BridgeHarness;
using velmora::testing::Responder;
using velmora::testing::TempDir;
using namespace velmora::mcp;

// The program in MCP mode with pipes on standard input and output.
class McpProcess {
public:
    // Pipe in carries the test's writes to the child's standard input, pipe out the child's
    // standard output back; O_CLOEXEC keeps the raw ends from being inherited through exec, while
    // the dup2 copies on descriptors 0 and 1 do not carry the flag.
    explicit McpProcess(std::filesystem::path const& connection_file)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        // In the child: wire the pipes to standard input and output, then run the binary in MCP
        // mode; status 127 reports that exec failed.
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(VELMORA_BINARY, VELMORA_BINARY, "--mcp", "--connection", connection_file.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output = out[0];
    }
    ~McpProcess()
    {
        // Input is closed before waiting, so the child sees end of input and can exit; a process
        // already reaped through exit_status is not waited for again.
        close_input();
        if (m_pid > 0)
            (void)exit_status();
        ::close(m_output);
    }

    void send(std::string const& line)
    {
        // One message per line, the framing the session reads.
        auto text = line + "\n";
        (void)!::write(m_input, text.data(), text.size());
    }
    void send(Json const& message) { send(velmora::dump_json(message)); }

    // The next message, or null after 20 seconds or at the end of output.
    Json next()
    {
        // Reads until a whole line is buffered; bytes past that line stay in m_buffer for the next
        // call.
        while (m_buffer.find('\n') == std::string::npos) {
            pollfd ready { m_output, POLLIN, 0 };
            // poll returns 0 on timeout and a negative value on error; both give null.
            if (::poll(&ready, 1, 20000) <= 0)
                return nullptr;
            char chunk[65536];
            auto count = ::read(m_output, chunk, sizeof(chunk));
            // A read of 0 means the child closed its output.
            if (count <= 0)
                return nullptr;
            m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
        auto end = m_buffer.find('\n');
        auto line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return Json::parse(line);
    }

    void close_input()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }

    int exit_status()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        // -1 when the child did not exit normally, for example when killed by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void initialise()
    {
        send(Json { { "jsonrpc", "2.0" }, { "id", 0 }, { "method", "initialize" },
            { "params", { { "protocolVersion", "2025-06-18" }, { "capabilities", Json::object() }, { "clientInfo", { { "name", "t" }, { "version", "1" } } } } } });
        (void)next();
        send(Json { { "jsonrpc", "2.0" }, { "method", "notifications/initialized" } });
    }

    Json call(int id, std::string const& tool, Json arguments = Json::object())
    {
        // Assumes the answer to this request is the next message the process writes.
        send(Json { { "jsonrpc", "2.0" }, { "id", id }, { "method", "tools/call" }, { "params", { { "name", tool }, { "arguments", arguments } } } });
        return next();
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
};

std::string text_of(Json const& answer) { return answer["result"]["content"][0]["text"].get<std::string>(); }

TEST(StdioProcess, ExitStatusesFollowTheHandshake)
{
    TempDir folder;
    auto file = folder / "connection.json";
    struct Case {
        char const* shows;
        std::vector<std::string> lines;
        int status;
    };
    std::string const initialize
        = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
    std::string const initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    // Only a complete handshake before input closes gives status 0, and a tool call after it does
    // not change that.
    Case const cases[] = {
        { "input closed at once", {}, 1 },
        { "no initialisation", { R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" }, 1 },
        { "garbage first", { "hello" }, 1 },
        { "initialize never confirmed", { initialize }, 1 },
        { "complete handshake", { initialize, initialized }, 0 },
        { "complete handshake and a call", { initialize, initialized, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_desktop_context"}})" }, 0 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        McpProcess process(file);
        for (auto const& line : row.lines)
            process.send(line);
        // Closing input is the end of input that decides the exit status.
        process.close_input();
        EXPECT_EQ(process.exit_status(), row.status);
    }
}

TEST(StdioProcess, RelaysToolCallsThroughTheConnectionFileReadAtEveryCall)
{
    BridgeHarness harness;
    ASSERT_TRUE(harness.start());
    auto connection = harness.enable();
    Responder responder(harness, [](Json const& payload) {
        // The responder echoes the method it was sent, so the structured result shows which
        // request reached it.
        return Json { { "contextRevision", 1 }, { "method", payload["request"]["method"] } };
    });
    // The file's content is kept to restore a working connection later.
    auto const saved = velmora::testing::read_text(connection.file);
    McpProcess process(connection.file);
    process.initialise();

    auto answer = process.call(1, "get_desktop_context");
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["result"]["isError"], false);
    EXPECT_EQ(answer["result"]["structuredContent"], (Json { { "contextRevision", 1 }, { "method", "get_desktop_context" } }));
    // The last event the platform saw carries the ReadContext request that get_desktop_context was
    // turned into.
    EXPECT_EQ(harness.platform.events().back().payload["request"], request_to_json(ReadContext {}));

    // An old secret in the file is refused by the windowed side.
    auto stale = Json::parse(saved);
    stale["secret"] = std::string(72, '0');
    // The process is not restarted; the changed file takes effect at call 2 because it is read
    // again at every call.
    velmora::testing::write_text(connection.file, velmora::dump_json(stale));
    EXPECT_EQ(text_of(process.call(2, "get_desktop_context")), "Desktop connection revoked");

    velmora::testing::write_text(connection.file, saved);
    EXPECT_EQ(process.call(3, "open_desktop_item", { { "kind", "library" } })["result"]["isError"], false);

    // Disabling deletes the file: the next call says how to get going again.
    ASSERT_TRUE(disable_connection(harness.state));
    EXPECT_EQ(text_of(process.call(4, "get_desktop_context")), "Desktop connection unavailable; enable it in desktop settings");
    // The windowed side refuses this call with a message other than the one for a missing file.
    velmora::testing::write_text(connection.file, saved);
    EXPECT_EQ(text_of(process.call(5, "get_desktop_context")), "Desktop connection is disabled");

    process.close_input();
    // Exit status 0, since the handshake completed before input closed.
    EXPECT_EQ(process.exit_status(), 0);
}

} // namespace
