// Reading and validating the bridge's request record: the same rules run in both native sides.
#include <gtest/gtest.h>
#include <string>

#include "mcp/desktop_request.hpp"

namespace {

using velmora::Json;
using namespace velmora::mcp;

// Checks the request record in three steps: read_envelope parses a line into a request and a
// secret, validate checks destinations and ids, and envelope_line writes the compact sorted form
// back. Reading is strict: only the known method names, exactly the expected keys, no duplicate
// keys and one JSON value, optionally followed by a line feed. The revision must be a non-negative
// integer that fits in 64 bits. Validation limits ids to 1 to 100 bytes without a slash or
// non-ASCII bytes and selections to 100 ids, always with one fixed refusal text. Every written
// request reads back to the same JSON.
std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// Builds a JSON array of count copies of an id that is length bytes long; for example, ids_of(101,
// 1) gives 101 ids, each a single a, for the count limit.
Json ids_of(std::size_t count, std::size_t length)
{
    Json ids = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(repeated('a', length));
    return ids;
}

TEST(DesktopRequest, ReadingIsStrictAboutKeysAndTypes)
{
    struct Case {
        char const* shows;
        std::string line;
        bool readable;
    };
    std::string const secret = R"("secret":"s")";
    // Wraps a request with a fixed secret so each row varies only the request part; rows that test
    // the envelope itself spell out the whole line.
    auto envelope = [&](std::string request) { return R"({"request":)" + request + "," + secret + "}"; };
    // Arguments are required even when empty, and the context method accepts only an empty object.
    // Method names match case-sensitively. Duplicate keys are refused at any level.
    // 18446744073709551615 is the largest 64-bit unsigned value, so one more is refused, as are a
    // sign, a fraction, an exponent and text. A single trailing line feed is allowed, but a second
    // value after the first is not.
    Case const cases[] = {
        { "context with empty arguments", envelope(R"({"method":"get_desktop_context","arguments":{}})"), true },
        { "keys in either order", envelope(R"({"arguments":{},"method":"get_desktop_context"})"), true },
        { "context without arguments", envelope(R"({"method":"get_desktop_context"})"), false },
        { "context with a key in arguments", envelope(R"({"method":"get_desktop_context","arguments":{"x":1}})"), false },
        { "arguments not an object", envelope(R"({"method":"get_desktop_context","arguments":[]})"), false },
        { "a third request key", envelope(R"({"method":"get_desktop_context","arguments":{},"extra":1})"), false },
        { "a third envelope key", R"({"request":{"method":"get_desktop_context","arguments":{}},"secret":"s","x":1})", false },
        { "no secret", R"({"request":{"method":"get_desktop_context","arguments":{}}})", false },
        { "secret not text", R"({"request":{"method":"get_desktop_context","arguments":{}},"secret":7})", false },
        { "no request", R"({"secret":"s"})", false },
        { "method in other case", envelope(R"({"method":"Get_desktop_context","arguments":{}})"), false },
        { "unknown method", envelope(R"({"method":"delete_everything","arguments":{}})"), false },
        { "duplicate envelope key", R"({"request":{"method":"get_desktop_context","arguments":{}},"secret":"s","secret":"t"})", false },
        { "duplicate argument key", envelope(R"({"method":"open_desktop_item","arguments":{"kind":"library","kind":"board"}})"), false },
        { "open with null id", envelope(R"({"method":"open_desktop_item","arguments":{"kind":"library","id":null}})"), true },
        { "open with numeric id", envelope(R"({"method":"open_desktop_item","arguments":{"kind":"board","id":5}})"), false },
        { "open with numeric kind", envelope(R"({"method":"open_desktop_item","arguments":{"kind":1}})"), false },
        { "open without kind", envelope(R"({"method":"open_desktop_item","arguments":{"id":"a"}})"), false },
        { "open with an extra key", envelope(R"({"method":"open_desktop_item","arguments":{"kind":"library","x":1}})"), false },
        { "selection", envelope(R"({"method":"set_desktop_selection","arguments":{"ids":["a"],"expectedContextRevision":3}})"), true },
        { "largest revision", envelope(R"({"method":"set_desktop_selection","arguments":{"ids":[],"expectedContextRevision":18446744073709551615}})"), true },
        { "revision past 64 bits", envelope(R"({"method":"set_desktop_selection","arguments":{"ids":[],"expectedContextRevision":18446744073709551616}})"), false },
        { "negative revision", envelope(R"({"method":"set_desktop_selection","arguments":{"ids":[],"expectedContextRevision":-1}})"), false },
        { "fractional revision", envelope(R"({"method":"set_desktop_selection","arguments":{"ids":[],"expectedContextRevision":1.5}})"), false },
        { "revision with exponent", envelope(R"({"method":"set_desktop_selection","arguments":{"ids":[],"expectedContextRevision":1e2}})"), false },
        { "revision as text", envelope(R"({"method":"set_desktop_selection","arguments":{"ids":[],"expectedContextRevision":"3"}})"), false },
        { "id not text", envelope(R"({"method":"set_desktop_selection","arguments":{"ids":[1],"expectedContextRevision":3}})"), false },
        { "no revision", envelope(R"({"method":"set_desktop_selection","arguments":{"ids":[]}})"), false },
        { "a request as an array", envelope(R"(["get_desktop_context",{}])"), false },
        { "trailing line feed", envelope(R"({"method":"get_desktop_context","arguments":{}})") + "\n", true },
        { "two values", envelope(R"({"method":"get_desktop_context","arguments":{}})") + "{}", false },
        { "not JSON", "get_desktop_context", false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        // Only whether a value came back is checked; these rows do not show which request was
        // read.
        EXPECT_EQ(read_envelope(row.line).has_value(), row.readable);
    }
}

TEST(DesktopRequest, ValidationChecksDestinationsAndIds)
{
    struct Case {
        char const* shows;
        DesktopRequest request;
        bool valid;
    };
    // Board and story need an id, while library, selects, in-work and archive must have none; the
    // kind matches case-sensitively. The 100-byte and 101-byte rows pin the id length limit, and
    // b_1-X shows that letters, digits, underscores and hyphens pass.
    Case const cases[] = {
        { "context", ReadContext {}, true },
        { "board with id", OpenItem { "board", "b_1-X" }, true },
        { "story with id", OpenItem { "story", "s1" }, true },
        { "board without id", OpenItem { "board", std::nullopt }, false },
        { "board with empty id", OpenItem { "board", "" }, false },
        { "board with 100-byte id", OpenItem { "board", repeated('x', 100) }, true },
        { "board with 101-byte id", OpenItem { "board", repeated('x', 101) }, false },
        { "board id with slash", OpenItem { "board", "a/b" }, false },
        { "board id with non-ASCII", OpenItem { "board", "caf\xc3\xa9" }, false },
        { "library", OpenItem { "library", std::nullopt }, true },
        { "selects", OpenItem { "selects", std::nullopt }, true },
        { "in-work", OpenItem { "in-work", std::nullopt }, true },
        { "archive", OpenItem { "archive", std::nullopt }, true },
        { "library with id", OpenItem { "library", "x" }, false },
        { "Library in other case", OpenItem { "Library", std::nullopt }, false },
        { "unknown kind", OpenItem { "settings", std::nullopt }, false },
        { "empty selection", SelectItems { {}, 0 }, true },
        { "100 ids of 100 bytes", SelectItems { ids_of(100, 100).get<std::vector<std::string>>(), 1 }, true },
        { "101 ids", SelectItems { ids_of(101, 1).get<std::vector<std::string>>(), 1 }, false },
        { "an id of 101 bytes", SelectItems { ids_of(1, 101).get<std::vector<std::string>>(), 1 }, false },
        { "an empty id", SelectItems { { "" }, 1 }, false },
        { "duplicate ids are left to the interface", SelectItems { { "a", "a" }, 1 }, true },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        auto result = validate(row.request);
        EXPECT_EQ(result.has_value(), row.valid);
        if (!result) {
            // Every refusal carries the same text, whichever rule was broken.
            EXPECT_EQ(result.error(), "Invalid desktop request");
        }
    }
}

TEST(DesktopRequest, WrittenFormIsSortedCompactAndReadsBack)
{
    // The largest revision shows that the written form keeps full 64-bit precision.
    DesktopRequest const requests[] = {
        ReadContext {},
        OpenItem { "library", std::nullopt },
        OpenItem { "board", "b1" },
        SelectItems { { "b", "a" }, 18446744073709551615ULL },
    };
    // Keys are sorted at every level, so arguments come before method and request before secret,
    // with no spaces and one trailing line feed.
    EXPECT_EQ(envelope_line(requests[0], "s"), R"({"request":{"arguments":{},"method":"get_desktop_context"},"secret":"s"})"
                                               "\n");
    // A library item still writes its id key, as null.
    EXPECT_EQ(envelope_line(requests[1], "s"), R"({"request":{"arguments":{"id":null,"kind":"library"},"method":"open_desktop_item"},"secret":"s"})"
                                               "\n");
    // The ids keep their given order, b before a; only object keys are sorted.
    EXPECT_EQ(envelope_line(requests[3], "s"),
        R"({"request":{"arguments":{"expectedContextRevision":18446744073709551615,"ids":["b","a"]},"method":"set_desktop_selection"},"secret":"s"})"
        "\n");
    for (auto const& request : requests) {
        // Each written line reads back to an equal request, compared through request_to_json, with
        // the secret intact.
        auto read = read_envelope(envelope_line(request, "secret"));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(request_to_json(read->request), request_to_json(request));
        EXPECT_EQ(read->secret, "secret");
    }
}

} // namespace
