// Bounded random input for the two edges that read untrusted lines: the MCP session (through its
// line reader) and the bridge's request reading and validation, alone and through the socket
// server. Seeds are fixed so a failure reproduces. Properties: nothing crashes, and every bad line
// gets its error answer.
#include <gtest/gtest.h>
#include <random>

#include "bridge_harness.hpp"
#include "mcp/desktop_request.hpp"
#include "mcp/line_reader.hpp"
#include "mcp/mcp_protocol.hpp"

namespace {

using namespace std::chrono_literals;
using velmora::Json;
using namespace velmora::mcp;

// Mutates a valid line: flips, inserts, deletes or duplicates bytes; never adds a line feed.
std::string mutate(std::string line, std::mt19937& random)
{
    // JSON syntax characters and digits mixed with non-ASCII and control bytes, so edits give both
    // near-valid JSON and byte-level garbage; it holds no line feed.
    static std::string const alphabet = "{}[]\":,0123456789-.eE \\tnulfasr\x01\xff\xc3\xa9" "abcdef_";
    // 1 to 4 edits; the loop stops early if deletions have emptied the line.
    auto edits = 1 + random() % 4;
    for (unsigned i = 0; i < edits && !line.empty(); ++i) {
        auto at = random() % line.size();
        switch (random() % 4) {
        case 0:
            line[at] = alphabet[random() % alphabet.size()];
            break;
        case 1:
            line.insert(line.begin() + at, alphabet[random() % alphabet.size()]);
            break;
        case 2:
            // Deletes 1 to 3 bytes; a count past the end is clamped by std::string::erase.
            line.erase(at, 1 + random() % 3);
            break;
        default:
            // Duplicates up to 11 bytes starting at at; substr stops at the end and a length of 0
            // inserts nothing.
            line.insert(at, line.substr(at, random() % 12));
            break;
        }
    }
    return line;
}

// 0 to 63 bytes of any value except line feed, so the reader always sees exactly one line,
// possibly empty.
std::string random_bytes(std::mt19937& random)
{
    std::string bytes(random() % 64, '\0');
    for (auto& byte : bytes) {
        do
            byte = static_cast<char>(random() % 256);
        while (byte == '\n');
    }
    return bytes;
}

class ImmediateTools final : public protocol::ToolProvider {
public:
    Json tools() const override { return Json::array(); }
    void call_tool(std::string, std::optional<Json>, std::shared_ptr<protocol::Cancellation>, std::function<void(Json)> finish) override
    {
        // Finishing at once means a tools/call answer is sent within the same receive call, so the
        // per-line counts below include it.
        finish(Json { { "content", Json::array() }, { "isError", true } });
    }
};

TEST(RandomInput, EveryMalformedMcpLineGetsOneErrorAnswer)
{
    std::vector<std::string> const seeds {
        R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":"x","method":"tools/list","params":{}})",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_desktop_context","arguments":{}}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})",
    };
    std::mt19937 random(20261213);
    ImmediateTools tools;
    std::vector<std::string> sent;
    protocol::Session session({ "velmora-mcp", "0" }, tools, [&](std::string const& message) { sent.push_back(message); });
    ASSERT_TRUE(session.receive(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
    ASSERT_TRUE(session.receive(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));

    // The ASSERTs inside the callbacks require that, after the handshake, no line ever makes
    // receive end the session.
    LineReader reader(
        4096, [&](std::string_view line) { ASSERT_TRUE(session.receive(line)); },
        [&] { ASSERT_TRUE(session.receive_oversized()); });
    for (int i = 0; i < 4000; ++i) {
        // Every fifth line is random bytes; the rest are mutated seeds.
        auto line = i % 5 == 0 ? random_bytes(random) : mutate(seeds[random() % seeds.size()], random);
        SCOPED_TRACE(line);
        sent.clear();
        reader.feed(line + "\n");
        // Whitespace-only lines get no answer, so they are excepted from the one-error rule.
        bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
        auto parsed = velmora::parse_json_strict(line);
        // A line strict parsing rejects must get exactly one error; a parseable one may get none,
        // as a notification, or one.
        if (!parsed && !blank) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_TRUE(Json::parse(sent[0]).contains("error"));
        } else {
            ASSERT_LE(sent.size(), 1u);
        }
        for (auto const& message : sent)
            EXPECT_FALSE(Json::parse(message, nullptr, false).is_discarded());
    }
}

TEST(RandomInput, RequestReadingAndValidationNeverCrashAndRoundTrip)
{
    std::vector<std::string> const seeds {
        envelope_line(ReadContext {}, "s"),
        envelope_line(OpenItem { "board", "b_1" }, "s"),
        envelope_line(OpenItem { "library", std::nullopt }, "s"),
        envelope_line(SelectItems { { "a", "b-2" }, 7 }, "s"),
    };
    std::mt19937 random(8);
    int valid = 0;
    for (int i = 0; i < 20000; ++i) {
        auto line = mutate(seeds[random() % seeds.size()], random);
        auto envelope = read_envelope(line);
        // Lines that do not read or validate are only required not to crash.
        if (!envelope || !validate(envelope->request))
            continue;
        ++valid;
        // Writing the accepted request back out and reading it again must give the same request.
        auto again = read_envelope(envelope_line(envelope->request, envelope->secret));
        ASSERT_TRUE(again.has_value()) << line;
        EXPECT_EQ(request_to_json(again->request), request_to_json(envelope->request));
    }
    // Fails if no mutation ever yields a valid request, which would leave the round trip untested.
    EXPECT_GT(valid, 0);
}

TEST(RandomInput, TheSocketServerAnswersEveryLineWithOneLine)
{
    velmora::testing::BridgeHarness harness;
    ASSERT_TRUE(harness.start({ 500ms, 20ms, 10ms }));
    auto connection = harness.enable();
    std::vector<std::string> const seeds {
        envelope_line(ReadContext {}, connection.secret),
        envelope_line(OpenItem { "story", "s1" }, connection.secret),
        envelope_line(SelectItems { { "a" }, 1 }, connection.secret),
    };
    std::mt19937 random(99);
    for (int i = 0; i < 150; ++i) {
        auto seed = seeds[random() % seeds.size()];
        // The seed's final byte is cut before mutating and one line feed appended, and mutate adds
        // none, so each send is exactly one line.
        auto line = mutate(seed.substr(0, seed.size() - 1), random) + "\n";
        SCOPED_TRACE(line);
        auto answer = harness.send(line);
        ASSERT_TRUE(answer.ends_with("\n"));
        // Exactly one line comes back: the only line feed is the last byte.
        EXPECT_EQ(answer.find('\n'), answer.size() - 1);
        auto value = Json::parse(answer, nullptr, false);
        ASSERT_TRUE(value.is_object());
        ASSERT_TRUE(value.contains("error"));
        // The bridge reports errors as plain strings, unlike the session's JSON-RPC error objects.
        EXPECT_TRUE(value["error"].is_string());
    }
}

} // namespace
