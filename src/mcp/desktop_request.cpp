/*
 * Turns request lines into typed desktop requests and back again. `read_envelope` parses the line
 * strictly, accepts only the keys request and secret, and hands the request to `read_request`.
 * That function picks the variant by method name and reads its arguments through `read_open` or
 * `read_selection`, which check only shapes. `validate` then applies the content rules on ids and
 * destinations. `request_to_json` and `envelope_line` write the form that `read_envelope` reads
 * back, so a written request reads back to the same value.
 */
#include "mcp/desktop_request.hpp"

#include <algorithm>
#include <initializer_list>

#include "mcp/messages.hpp"

namespace velmora::mcp {
namespace {

// A selection holds at most 100 ids, and each id is 1 to 100 bytes long.
constexpr std::size_t max_ids = 100;
constexpr std::size_t max_id_bytes = 100;

// Refuses every key of `object` that is not in `allowed`.
Status only_keys(Json const& object, std::initializer_list<std::string_view> allowed)
{
    for (auto const& item : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end())
            return fail("unknown key `" + item.key() + "`");
    }
    return {};
}

// `kind` is not compared with the known kinds here, since `validate` does that. An absent `id` and
// a null one both give no id, so {"kind":"library"} and {"kind":"library","id":null} read the
// same.
Result<OpenItem> read_open(Json const& arguments)
{
    if (auto keys = only_keys(arguments, { "kind", "id" }); !keys)
        return std::unexpected(keys.error());
    auto kind = arguments.find("kind");
    if (kind == arguments.end() || !kind->is_string())
        return fail("`kind` must be text");
    OpenItem open { kind->get<std::string>(), std::nullopt };
    if (auto id = arguments.find("id"); id != arguments.end() && !id->is_null()) {
        if (!id->is_string())
            return fail("`id` must be text or null");
        open.id = id->get<std::string>();
    }
    return open;
}

// An empty `ids` list is accepted here and also by `validate`: zero ids is within the limit, and
// every id of an empty list counts as acceptable.
Result<SelectItems> read_selection(Json const& arguments)
{
    if (auto keys = only_keys(arguments, { "ids", "expectedContextRevision" }); !keys)
        return std::unexpected(keys.error());
    auto ids = arguments.find("ids");
    if (ids == arguments.end() || !ids->is_array())
        return fail("`ids` must be a list of texts");
    SelectItems selection;
    for (auto const& id : *ids) {
        if (!id.is_string())
            return fail("`ids` must be a list of texts");
        selection.ids.push_back(id.get<std::string>());
    }
    // The JSON reader keeps a number written without sign, point or exponent that fits 64 bits as
    // unsigned; a negative, fractional, exponent or larger number arrives as another kind.
    auto revision = arguments.find("expectedContextRevision");
    if (revision == arguments.end() || !revision->is_number_unsigned())
        return fail("`expectedContextRevision` must be a non-negative integer");
    selection.expected_context_revision = revision->get<std::uint64_t>();
    return selection;
}

// Only ASCII letters, digits, '-' and '_' pass, because the comparisons are on single bytes.
// "board_12-a" passes, while "a b", an empty id and any id holding bytes of a multi-byte UTF-8
// character fail.
bool is_acceptable_id(std::string_view id)
{
    if (id.empty() || id.size() > max_id_bytes)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool is_view_kind(std::string_view kind)
{
    return kind == "library" || kind == "selects" || kind == "in-work" || kind == "archive";
}

} // namespace

// The index follows the order of the alternatives in DesktopRequest: 0 is ReadContext, 1 is
// OpenItem and 2 is SelectItems. Every index past 1 is named set_desktop_selection.
std::string_view method_name(DesktopRequest const& request)
{
    switch (request.index()) {
    case 0:
        return "get_desktop_context";
    case 1:
        return "open_desktop_item";
    default:
        return "set_desktop_selection";
    }
}

// `arguments` is required for every method, and for get_desktop_context it must be {}. Method
// names must match exactly.
Result<DesktopRequest> read_request(Json const& value)
{
    if (!value.is_object())
        return fail("a request must be an object");
    if (auto keys = only_keys(value, { "method", "arguments" }); !keys)
        return std::unexpected(keys.error());
    auto method = value.find("method");
    auto arguments = value.find("arguments");
    if (method == value.end() || !method->is_string())
        return fail("`method` must be text");
    if (arguments == value.end() || !arguments->is_object())
        return fail("`arguments` must be an object");
    auto const& name = method->get_ref<std::string const&>();
    if (name == "get_desktop_context") {
        if (!arguments->empty())
            return fail("get_desktop_context takes no arguments");
        return DesktopRequest { ReadContext {} };
    }
    if (name == "open_desktop_item") {
        auto open = read_open(*arguments);
        if (!open)
            return std::unexpected(open.error());
        return DesktopRequest { std::move(*open) };
    }
    if (name == "set_desktop_selection") {
        auto selection = read_selection(*arguments);
        if (!selection)
            return std::unexpected(selection.error());
        return DesktopRequest { std::move(*selection) };
    }
    return fail("unknown method");
}

// `secret` is only checked to be text here; it is not compared with any connection's secret.
Result<Envelope> read_envelope(std::string_view line)
{
    auto value = parse_json_strict(line);
    if (!value)
        return std::unexpected(value.error());
    if (!value->is_object())
        return fail("an envelope must be an object");
    if (auto keys = only_keys(*value, { "request", "secret" }); !keys)
        return std::unexpected(keys.error());
    auto secret = value->find("secret");
    auto request = value->find("request");
    if (secret == value->end() || !secret->is_string())
        return fail("`secret` must be text");
    if (request == value->end())
        return fail("`request` is missing");
    auto read = read_request(*request);
    if (!read)
        return std::unexpected(read.error());
    return Envelope { std::move(*read), secret->get<std::string>() };
}

// Board and story need an acceptable id, the four view kinds must carry none, and any other kind
// fails. For example, {"kind":"story","id":"s1"} passes, while {"kind":"library","id":"x"} and
// {"kind":"board"} fail. Every failure gives the same message, so the peer cannot tell which rule
// failed.
Status validate(DesktopRequest const& request)
{
    bool valid = true;
    if (auto const* open = std::get_if<OpenItem>(&request)) {
        if (open->kind == "board" || open->kind == "story")
            valid = open->id.has_value() && is_acceptable_id(*open->id);
        else
            valid = is_view_kind(open->kind) && !open->id.has_value();
    } else if (auto const* selection = std::get_if<SelectItems>(&request)) {
        valid = selection->ids.size() <= max_ids && std::all_of(selection->ids.begin(), selection->ids.end(), is_acceptable_id);
    }
    if (!valid)
        return fail(messages::invalid_request);
    return {};
}

Json request_to_json(DesktopRequest const& request)
{
    // A ReadContext leaves `arguments` as {}, which is the only form `read_request` accepts for
    // get_desktop_context.
    Json arguments = Json::object();
    if (auto const* open = std::get_if<OpenItem>(&request)) {
        arguments["kind"] = open->kind;
        arguments["id"] = open->id ? Json(*open->id) : Json(nullptr);
    } else if (auto const* selection = std::get_if<SelectItems>(&request)) {
        arguments["ids"] = selection->ids;
        arguments["expectedContextRevision"] = selection->expected_context_revision;
    }
    return Json { { "arguments", std::move(arguments) }, { "method", method_name(request) } };
}

std::string envelope_line(DesktopRequest const& request, std::string_view secret)
{
    Json envelope { { "request", request_to_json(request) }, { "secret", secret } };
    return dump_json(envelope) + "\n";
}

} // namespace velmora::mcp
