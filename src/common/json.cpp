#include "common/json.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace velmora {
namespace {

// Counted on the text, before the library builds anything: a string's brackets do not count.
bool nests_deeper_than(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// The first key that an object of `text` holds twice; empty when none does.
template <typename J>
std::string first_repeated_key(std::string_view text)
{
    std::vector<std::set<std::string>> keys_per_object;
    std::string repeated;
    typename J::parser_callback_t watch_keys = [&](int, typename J::parse_event_t event, J& parsed) {
        using Event = typename J::parse_event_t;
        if (event == Event::object_start) {
            keys_per_object.emplace_back();
        } else if (event == Event::object_end) {
            if (!keys_per_object.empty())
                keys_per_object.pop_back();
        } else if (event == Event::key && !keys_per_object.empty()) {
            auto key = parsed.template get<std::string>();
            if (!keys_per_object.back().insert(key).second && repeated.empty())
                repeated = key;
        }
        return true;
    };
    J const walked = J::parse(text.begin(), text.end(), watch_keys, false);
    return walked.is_discarded() ? std::string() : repeated;
}

template <typename J>
Result<J> parse_impl(std::string_view text, bool refuse_duplicates)
{
    if (nests_deeper_than(text, max_json_depth))
        return fail("nested deeper than " + std::to_string(max_json_depth) + " levels");
    // A key given twice leaves its object with fewer members than keys read, so counting finds
    // one without keeping every key (a history of a quarter of a million photos has that many in
    // one object); only then is the text read again to name it.
    std::vector<std::size_t> keys_per_object;
    bool repeated = false;
    typename J::parser_callback_t count_keys = [&](int, typename J::parse_event_t event, J& parsed) {
        using Event = typename J::parse_event_t;
        if (event == Event::object_start) {
            keys_per_object.push_back(0);
        } else if (event == Event::key && !keys_per_object.empty()) {
            ++keys_per_object.back();
        } else if (event == Event::object_end && !keys_per_object.empty()) {
            repeated = repeated || parsed.size() != keys_per_object.back();
            keys_per_object.pop_back();
        }
        return true;
    };
    J value = J::parse(text.begin(), text.end(), refuse_duplicates ? count_keys : nullptr, false);
    if (value.is_discarded())
        return fail("invalid JSON");
    if (repeated)
        return fail("duplicate key `" + first_repeated_key<J>(text) + "`");
    return value;
}

// A string that JSON takes as it is: printable ASCII without quote or backslash (ids, Base64).
bool needs_no_escaping(std::string const& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

template <typename J>
void append_string(std::string& out, std::string const& text)
{
    if (!needs_no_escaping(text)) {
        out += J(text).dump(-1, ' ', false, J::error_handler_t::replace);
        return;
    }
    // Room for what usually follows a long string too, so a reply is not copied once more.
    if (text.size() > 64 * 1024)
        out.reserve(out.size() + text.size() + 4096);
    out += '"';
    out += text;
    out += '"';
}

// The library's compact text, but each string that needs no escaping is copied as it is: the
// library writes a string byte by byte, which costs far more for a preview's Base64 (tens of
// megabytes) than the whole rest of its reply.
template <typename J>
void append_compact(std::string& out, J const& value)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (auto const& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            append_string<J>(out, key);
            out += ':';
            append_compact(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (auto const& member : value) {
            if (!first)
                out += ',';
            first = false;
            append_compact(out, member);
        }
        out += ']';
    } else if (value.is_string()) {
        append_string<J>(out, value.template get_ref<std::string const&>());
    } else {
        out += value.dump(-1, ' ', false, J::error_handler_t::replace);
    }
}

template <typename J>
std::string dump_impl(J const& value, int indent)
{
    if (indent >= 0)
        return value.dump(indent, ' ', false, J::error_handler_t::replace);
    std::string out;
    append_compact(out, value);
    return out;
}

} // namespace

Result<Json> parse_json(std::string_view text) { return parse_impl<Json>(text, false); }
Result<OrderedJson> parse_ordered_json(std::string_view text) { return parse_impl<OrderedJson>(text, false); }
Result<Json> parse_json_strict(std::string_view text) { return parse_impl<Json>(text, true); }
Result<OrderedJson> parse_ordered_json_strict(std::string_view text) { return parse_impl<OrderedJson>(text, true); }

void append_json_string(std::string& out, std::string const& text) { append_string<Json>(out, text); }

std::string dump_json(Json const& value, int indent) { return dump_impl(value, indent); }

std::string dump_json(OrderedJson const& value, int indent) { return dump_impl(value, indent); }

} // namespace velmora
