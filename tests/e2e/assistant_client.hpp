#pragma once
// A local AI assistant for end-to-end tests: the official MCP TypeScript SDK client
// (tests/e2e/sdk_client.mts, run with the web packages' tsx) starting the server command that the
// app's assistant configuration names. The test drives it one JSON line at a time; calls may
// overlap (send one, do something in the app, then read its answer). Test thread only.
//
//   auto assistant = AssistantClient::start(command, args, app.environment());
//   auto result = assistant->call("get_desktop_context", Json::object());  // a CallToolResult
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::testing {

class AssistantClient {
public:
    // Starts the client, which starts `command args...` with this process's environment plus
    // `env`, initialises and lists the tools. Fails with what the client reported.
    static Result<std::unique_ptr<AssistantClient>> start(
        std::string const& command, std::vector<std::string> const& args, std::map<std::string, std::string> const& env);
    ~AssistantClient();
    AssistantClient(AssistantClient const&) = delete;
    AssistantClient& operator=(AssistantClient const&) = delete;

    // {"ready":true,"server":{name,version},"tools":[names]}
    [[nodiscard]] Json const& greeting() const { return m_greeting; }

    // Sends a tool call and returns its id without waiting for the answer.
    [[nodiscard]] Result<int> send_call(std::string const& tool, Json const& arguments);

    // Waits for the answer to call `id`: the tool's CallToolResult, or the client's error text.
    [[nodiscard]] Result<Json> answer(int id, int timeout_ms = 20000);

    [[nodiscard]] Result<Json> call(std::string const& tool, Json const& arguments);

    // Closes the session: {"exitStatus": the server's exit status, "stderr": what it logged}.
    [[nodiscard]] Result<Json> close();

private:
    AssistantClient() = default;
    [[nodiscard]] Status send(Json const& order);
    [[nodiscard]] Result<Json> read_line(int timeout_ms);

    int m_pid = -1;
    int m_input_fd = -1;
    int m_output_fd = -1;
    int m_next_id = 1;
    std::string m_buffer;
    std::map<int, Json> m_early_answers;
    Json m_greeting;
};

// The text of a tool's error result, or a description of what came instead.
std::string tool_error_text(Result<Json> const& result);

} // namespace velmora::testing
