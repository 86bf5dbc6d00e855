#pragma once
// Reading a command's JSON arguments into typed values, with the wording the interface relies on:
//   invalid args `<key>` for command `<name>`: <reason>
// where a missing key reads "command <name> missing required key <key>" and a wrong type reads
// "invalid type: <found>, expected <wanted>". Absent and null are alike for optional values;
// unknown keys are ignored. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::app {

// How a wrong value is described after "invalid type: " ("integer `5`", "string \"x\"", "map", ...).
[[nodiscard]] std::string describe_json_value(Json const& value);

// "invalid type: <found>, expected <wanted>"
[[nodiscard]] std::string invalid_type_reason(Json const& found, std::string_view wanted);

// A whole number from 0 to `max` (JSON keeps small positive numbers as signed or unsigned
// depending on where they came from; both are accepted). Fails with the wrong-type reason.
[[nodiscard]] Result<std::uint64_t> unsigned_value(Json const& value, std::uint64_t max, std::string_view wanted);

// Reading the fields of a record (an argument's object, an entry of a state file) with the same
// reasons: "missing field `<key>`" and the wrong-type reason. Absent and null are alike for
// optional fields; unknown fields are ignored. Works on sorted and insertion-ordered JSON.
template <typename J>
class RecordFields {
public:
    explicit RecordFields(J const& record) : m_record(record) {}

    [[nodiscard]] Result<J const*> value(std::string_view key) const
    {
        auto it = m_record.find(key);
        if (it == m_record.end())
            return fail("missing field `" + std::string(key) + "`");
        return &*it;
    }

    [[nodiscard]] Result<std::string> text(std::string_view key) const
    {
        auto found = value(key);
        if (!found)
            return fail(found.error());
        if (!(*found)->is_string())
            return fail(invalid_type_reason(Json(**found), "a string"));
        return (*found)->template get<std::string>();
    }

    [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const
    {
        auto it = m_record.find(key);
        if (it == m_record.end() || it->is_null())
            return std::optional<std::string> {};
        if (!it->is_string())
            return fail(invalid_type_reason(Json(*it), "a string"));
        return std::optional(it->template get<std::string>());
    }

    [[nodiscard]] Result<bool> boolean(std::string_view key) const
    {
        auto found = value(key);
        if (!found)
            return fail(found.error());
        if (!(*found)->is_boolean())
            return fail(invalid_type_reason(Json(**found), "a boolean"));
        return (*found)->template get<bool>();
    }

    [[nodiscard]] Result<std::uint64_t> whole_number(std::string_view key, std::uint64_t max, std::string_view wanted) const
    {
        auto found = value(key);
        if (!found)
            return fail(found.error());
        return unsigned_value(Json(**found), max, wanted);
    }

    [[nodiscard]] Result<std::optional<std::uint64_t>> optional_whole_number(std::string_view key, std::uint64_t max, std::string_view wanted) const
    {
        auto it = m_record.find(key);
        if (it == m_record.end() || it->is_null())
            return std::optional<std::uint64_t> {};
        auto number = unsigned_value(Json(*it), max, wanted);
        if (!number)
            return fail(number.error());
        return std::optional(*number);
    }

private:
    J const& m_record;
};

class CommandArgs {
public:
    // `args` may be null (no argument object at all), which reads as an empty object.
    CommandArgs(std::string_view command, Json const& args);

    [[nodiscard]] Result<std::string> string(std::string_view key) const;
    [[nodiscard]] Result<std::optional<std::string>> optional_string(std::string_view key) const;
    [[nodiscard]] Result<bool> boolean(std::string_view key) const;
    [[nodiscard]] Result<std::vector<std::string>> string_list(std::string_view key) const;
    // Any JSON value, null included; only a missing key fails.
    [[nodiscard]] Result<Json> value(std::string_view key) const;

    // A record argument: `parse` turns the value into T or fails with the reason.
    template <typename T, typename Parse>
    [[nodiscard]] Result<T> record(std::string_view key, Parse&& parse) const
    {
        auto const* found = find(key);
        if (found == nullptr)
            return fail(invalid(key, missing_reason(key)));
        Result<T> parsed = parse(*found);
        if (!parsed)
            return fail(invalid(key, parsed.error()));
        return parsed;
    }

    template <typename T, typename Parse>
    [[nodiscard]] Result<std::optional<T>> optional_record(std::string_view key, Parse&& parse) const
    {
        auto const* found = find(key);
        if (found == nullptr || found->is_null())
            return std::optional<T> {};
        Result<T> parsed = parse(*found);
        if (!parsed)
            return fail(invalid(key, parsed.error()));
        return std::optional<T>(std::move(*parsed));
    }

    // The full invalid-args text for `key` with `reason`.
    [[nodiscard]] std::string invalid(std::string_view key, std::string_view reason) const;

    [[nodiscard]] std::string_view command() const { return m_command; }

private:
    [[nodiscard]] Json const* find(std::string_view key) const;
    [[nodiscard]] std::string missing_reason(std::string_view key) const;

    std::string_view m_command;
    Json const& m_args;
};

} // namespace velmora::app
