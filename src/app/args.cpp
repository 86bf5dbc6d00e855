/*
 * Reads typed values out of a command's argument object. Each getter finds the key through find,
 * then checks the JSON type, and wraps any failure with invalid, so every error names both the key
 * and the command. Type errors describe the value that was found through describe_json_value.
 */
#include "app/args.hpp"

namespace velmora::app {

// Scalars show their value, with booleans and numbers put in backticks from dump. Sequences and
// maps give only their kind, so the error text stays short whatever their size.
std::string describe_json_value(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + dump_json(value);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::string invalid_type_reason(Json const& found, std::string_view wanted)
{
    return "invalid type: " + describe_json_value(found) + ", expected " + std::string(wanted);
}

// The unsigned branch is checked first. The signed branch casts only after the value is known not
// to be negative, so -1 fails instead of wrapping to a huge number. With max 255, 5 passes either
// way, 300 and -1 fail, and 5.0 fails as a float.
Result<std::uint64_t> unsigned_value(Json const& value, std::uint64_t max, std::string_view wanted)
{
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max)
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return fail(invalid_type_reason(value, wanted));
}

CommandArgs::CommandArgs(std::string_view command, Json const& args)
    : m_command(command)
    , m_args(args)
{
}

Json const* CommandArgs::find(std::string_view key) const
{
    // A null or non-object argument has no keys, so the required getters report the key as missing
    // and the optional ones return empty.
    if (!m_args.is_object())
        return nullptr;
    auto it = m_args.find(key);
    return it == m_args.end() ? nullptr : &*it;
}

std::string CommandArgs::missing_reason(std::string_view key) const
{
    return "command " + std::string(m_command) + " missing required key " + std::string(key);
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(m_command) + "`: " + std::string(reason);
}

Result<std::string> CommandArgs::string(std::string_view key) const
{
    auto const* found = find(key);
    // For example, key `path` missing from command `open` reads "invalid args `path` for command
    // `open`: command open missing required key path".
    if (found == nullptr)
        return fail(invalid(key, missing_reason(key)));
    if (!found->is_string())
        return fail(invalid(key, invalid_type_reason(*found, "a string")));
    return found->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const
{
    auto const* found = find(key);
    if (found == nullptr || found->is_null())
        return std::optional<std::string> {};
    if (!found->is_string())
        return fail(invalid(key, invalid_type_reason(*found, "a string")));
    return std::optional<std::string>(found->get<std::string>());
}

Result<bool> CommandArgs::boolean(std::string_view key) const
{
    auto const* found = find(key);
    if (found == nullptr)
        return fail(invalid(key, missing_reason(key)));
    if (!found->is_boolean())
        return fail(invalid(key, invalid_type_reason(*found, "a boolean")));
    return found->get<bool>();
}

Result<std::vector<std::string>> CommandArgs::string_list(std::string_view key) const
{
    auto const* found = find(key);
    if (found == nullptr)
        return fail(invalid(key, missing_reason(key)));
    if (!found->is_array())
        return fail(invalid(key, invalid_type_reason(*found, "a sequence")));
    std::vector<std::string> items;
    items.reserve(found->size());
    for (auto const& item : *found) {
        // The first non-string item fails and is described by itself, not by the list: ["a", 3]
        // gives "invalid type: integer `3`, expected a string". An empty list succeeds and returns
        // an empty list.
        if (!item.is_string())
            return fail(invalid(key, invalid_type_reason(item, "a string")));
        items.push_back(item.get<std::string>());
    }
    return items;
}

Result<Json> CommandArgs::value(std::string_view key) const
{
    auto const* found = find(key);
    if (found == nullptr)
        return fail(invalid(key, missing_reason(key)));
    return *found;
}

} // namespace velmora::app
