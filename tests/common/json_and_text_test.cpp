/*
 * Checks the JSON helpers and text utilities. The strict readers refuse a duplicate key at any
 * depth while parse_json lets the last one win, and every reader stops at max_json_depth.
 * dump_json must match the library's own compact output, and invalid UTF-8 is either replaced or
 * percent-escaped. env_value picks the first non-blank of three sources, and Guarded stops serving
 * after a use throws. Each table-driven test runs its cases under SCOPED_TRACE, so a failure names
 * its case.
 */
#include <gtest/gtest.h>

#include "common/env.hpp"
#include "common/guarded.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace velmora {
namespace {

TEST(StrictJson, RefusesADuplicateKeyAtAnyDepth)
{
    struct Case {
        char const* shows;
        char const* text;
        std::string error; // empty: parses
    };
    // Keys in different objects may match; only a repeat within one object is an error, and the
    // escaped spelling in the fifth case is reported as the same key as the plain one.
    Case const cases[] = {
        { "the same key in two objects", R"({"a":1,"b":{"a":2}})", "" },
        { "at the top", R"({"a":1,"a":2})", "duplicate key `a`" },
        { "deep in an array", R"([{"x":{"k":1,"k":1}}])", "duplicate key `k`" },
        { "the first of two, after other keys", R"({"a":1,"b":2,"c":{"d":1,"d":2},"b":3})", "duplicate key `d`" },
        { "spelled with an escape", R"({"a":1,"\u0061":2})", "duplicate key `a`" },
        { "in an object that holds only it", R"({"k":{"z":1,"z":{}}})", "duplicate key `z`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // The sorted and the insertion-ordered strict readers must agree on success and on the
        // exact error text.
        auto sorted = parse_json_strict(c.text);
        auto ordered = parse_ordered_json_strict(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(sorted) << sorted.error();
            EXPECT_TRUE(ordered) << ordered.error();
        } else {
            ASSERT_FALSE(sorted);
            EXPECT_EQ(sorted.error(), c.error);
            ASSERT_FALSE(ordered);
            EXPECT_EQ(ordered.error(), c.error);
        }
    }
    // The ordinary reader lets the last one win.
    EXPECT_EQ((*parse_json(R"({"a":1,"a":2})"))["a"], 2);
    // An unterminated object fails even in the lenient reader.
    EXPECT_FALSE(parse_json("{"));
}

TEST(JsonDepth, RefusesNestingPastTheLimitWhateverTheReader)
{
    // Builds depth opening characters followed by depth closing ones, e.g. nested(2, '[', ']')
    // gives [[]].
    auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    struct Case {
        char const* shows;
        std::string text;
        bool parses;
    };
    Case const cases[] = {
        { "arrays at the limit", nested(max_json_depth, '[', ']'), true },
        { "arrays one past it", nested(max_json_depth + 1, '[', ']'), false },
        { "a million arrays", nested(1'000'000, '[', ']'), false },
        { "objects past it", [] {
             std::string text;
             // The loop runs max_json_depth + 1 times (i from 0 up to the limit inclusive), so the
             // innermost value sits one level past the limit and needs that many closing braces.
             for (std::size_t i = 0; i <= max_json_depth; ++i)
                 text += "{\"a\":";
             return text + "1" + std::string(max_json_depth + 1, '}');
         }(),
            false },
        { "brackets inside strings do not count", "[\"" + nested(1000, '[', '{') + "\\\"[\"]", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // The lenient and the strict sorted readers must give the same outcome, and on refusal the
        // same fixed message.
        for (auto const& parsed : { parse_json(c.text), parse_json_strict(c.text) }) {
            EXPECT_EQ(parsed.has_value(), c.parses);
            if (!c.parses) {
                EXPECT_EQ(parsed.error(), "nested deeper than 256 levels");
            }
        }
        auto ordered = parse_ordered_json_strict(c.text);
        EXPECT_EQ(ordered.has_value(), c.parses);
        // What crashed before: a recursive walk over a parsed value.
        if (ordered) {
            // The ordered value is converted to Json and dumped, so every accepted value must also
            // survive that walk.
            EXPECT_FALSE(dump_json(Json(*ordered)).empty());
        }
    }
}

TEST(OrderedJson, KeepsInsertionOrderWhileJsonSortsKeys)
{
    OrderedJson ordered;
    ordered["z"] = 1;
    ordered["a"] = 2;
    EXPECT_EQ(dump_json(ordered), R"({"z":1,"a":2})");
    // Json writes object keys sorted, while OrderedJson keeps the order they were set, here z
    // before a.
    Json sorted;
    sorted["z"] = 1;
    sorted["a"] = 2;
    EXPECT_EQ(dump_json(sorted), R"({"a":2,"z":1})");
}

TEST(OrderedJson, CompactTextIsTheLibrarysOwnWhateverTheStrings)
{
    // dump_json copies strings that need no escaping as they are; every other string and value
    // must come out exactly as the library writes it.
    OrderedJson const values[] = {
        nullptr,
        true,
        -12,
        1.5,
        "",
        std::string(200'000, 'Q') + "+/=",
        "quote \" backslash \\ slash / tab \t",
        std::string("nul \0 and \x1f and del \x7f", 21),
        "caf\xC3\xA9 \xE6\x97\xA5",
        "bad \xFF utf-8",
        OrderedJson::array(),
        OrderedJson::object(),
        { { "z", { 1, "two", nullptr, { { "k\"ey", "v\n" } } } }, { "a", { { "data", std::string(70'000, 'A') }, { "n", 0.25 } } } },
    };
    for (auto const& value : values) {
        SCOPED_TRACE(value.type_name());
        // The reference is the library's compact dump (indent -1) with invalid UTF-8 replaced
        // rather than thrown; the sorted copy must match its own reference the same way.
        EXPECT_EQ(dump_json(value), value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
        Json const sorted = value;
        EXPECT_EQ(dump_json(sorted), sorted.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    // With indent 1 each level adds one space and arrays break onto lines as well, with keys still
    // in insertion order.
    EXPECT_EQ(dump_json(OrderedJson { { "b", 1 }, { "a", { 2 } } }, 1), "{\n \"b\": 1,\n \"a\": [\n  2\n ]\n}");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    };
    Case const cases[] = {
        { "plain ascii", "abc", "abc" },
        { "valid multibyte", "caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5" },
        { "stray continuation", "a\x80z", "a\xEF\xBF\xBDz" },
        { "latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD" },
        { "overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad byte is replaced on its own, so the two-byte overlong case yields two
        // replacements and the three-byte surrogate case yields three.
        EXPECT_EQ(to_valid_utf8(c.input), c.expected);
        // is_valid_utf8 holds exactly when the conversion leaves the input unchanged.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    }
    // dump_json applies the same replacement to a string it writes.
    EXPECT_EQ(dump_json(Json("a\xFF")), "\"a\xEF\xBF\xBD\"");
}

// Names that differ only in bytes outside UTF-8 (or that spell out an escape) stay apart, and
// valid text stays as it is.
TEST(Text, EscapingInvalidUtf8TellsEveryByteStringApart)
{
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    };
    Case const cases[] = {
        { "plain ascii", "/lib/a/one.jpg", "/lib/a/one.jpg" },
        { "valid multibyte", "/lib/caf\xC3\xA9/\xE6\x97\xA5.jpg", "/lib/caf\xC3\xA9/\xE6\x97\xA5.jpg" },
        { "one latin-1 byte", "/lib/a\xFF/one.jpg", "/lib/a%FF/one.jpg" },
        { "another latin-1 byte", "/lib/a\xFE/one.jpg", "/lib/a%FE/one.jpg" },
        { "the escape spelled out", "/lib/a%FF/one.jpg", "/lib/a%25FF/one.jpg" },
        { "a sequence cut short", "\xE6\x97", "%E6%97" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Bad bytes become %XX and a literal % becomes %25, so a name already spelling %FF cannot
        // collide with one holding the raw byte.
        EXPECT_EQ(escape_invalid_utf8(c.input), c.expected);
        // The escaped form is valid UTF-8 in every case.
        EXPECT_TRUE(is_valid_utf8(escape_invalid_utf8(c.input)));
    }
}

TEST(EnvValue, EnvironmentThenBuildValueThenFallbackEachTrimmed)
{
    struct Case {
        char const* name;
        char const* environment; // nullptr: unset
        char const* build_value;
        char const* expected;
    };
    Case const cases[] = {
        { "environment wins", "  Acme  ", "Nimbra", "Acme" },
        { "blank environment falls through", "   ", "Nimbra", "Nimbra" },
        { "unset environment", nullptr, " Nimbra ", "Nimbra" },
        { "blank build value falls back", nullptr, "  ", "Velmora" },
        { "no build value", "", "", "Velmora" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or unsets the variable first, so one case's environment cannot leak into
        // the next.
        if (c.environment != nullptr)
            ::setenv("VELMORA_TEST_SETTING", c.environment, 1);
        else
            ::unsetenv("VELMORA_TEST_SETTING");
        // Environment, then build value, then fallback, each taken only if it is non-blank after
        // trimming; an empty environment string counts as blank, like an unset one.
        EXPECT_EQ(env_value("VELMORA_TEST_SETTING", c.build_value, " Velmora "), c.expected);
    }
    ::unsetenv("VELMORA_TEST_SETTING");
}

TEST(Guarded, AUseThatThrowsPoisonsTheLockForEveryLaterUse)
{
    Guarded<int> value(1);
    // with_lock hands the callable a reference to the guarded int and wraps its return value; the
    // increment stays for later calls.
    EXPECT_EQ(*value.with_lock([](int& v) { return ++v; }), 2);
    // The exception still reaches the caller, and the lock is left poisoned.
    EXPECT_THROW((void)value.with_lock([](int&) -> int { throw std::runtime_error("half-done"); }), std::runtime_error);
    EXPECT_TRUE(value.poisoned());
    // Once the lock is poisoned, with_lock gives back an empty result.
    auto later = value.with_lock([](int& v) { return v; });
    EXPECT_FALSE(later.has_value());
}

} // namespace
} // namespace velmora
