#pragma once
// JSON types of the native side.
// - Json keeps keys sorted: the assistant bridge's objects are emitted in sorted key order.
// - OrderedJson keeps insertion order: records whose key order is part of a file or reply format
//   (state files, sign-in records) are built with it.
// - parse_json_strict refuses duplicate keys, for inputs where a repeated key must not silently win.
// - Every parse refuses arrays and objects nested deeper than `max_json_depth`: copying, comparing,
//   converting or printing a value walks it recursively, so a file of a million "[" would end the
//   program on a full stack long after the parse itself succeeded.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velmora {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Far deeper than anything the program reads or writes, far shallower than a thread's stack allows.
inline constexpr std::size_t max_json_depth = 256;

// Parses text that must be one JSON value. Fails with a short description of the fault
// ("invalid JSON", "nested deeper than 256 levels").
[[nodiscard]] Result<Json> parse_json(std::string_view text);
[[nodiscard]] Result<OrderedJson> parse_ordered_json(std::string_view text);

// As parse_json, but an object holding the same key twice is an error ("duplicate key `k`").
[[nodiscard]] Result<Json> parse_json_strict(std::string_view text);
[[nodiscard]] Result<OrderedJson> parse_ordered_json_strict(std::string_view text);

// Appends `text` as a JSON string, as dump_json writes one.
void append_json_string(std::string& out, std::string const& text);

// Serialises without throwing: invalid UTF-8 in strings is replaced by U+FFFD.
[[nodiscard]] std::string dump_json(Json const& value, int indent = -1);
[[nodiscard]] std::string dump_json(OrderedJson const& value, int indent = -1);

} // namespace velmora
