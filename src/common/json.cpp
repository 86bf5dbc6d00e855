#include "common/json.hpp"

#include <set>
#include <vector>

namespace velmora {
namespace {

template <typename J>
Result<J> parse_impl(std::string_view text, bool refuse_duplicates)
{
    std::vector<std::set<std::string>> keys_per_object;
    std::string duplicate;
    typename J::parser_callback_t watch_keys = [&](int, typename J::parse_event_t event, J& parsed) {
        using Event = typename J::parse_event_t;
        if (event == Event::object_start) {
            keys_per_object.emplace_back();
        } else if (event == Event::object_end) {
            if (!keys_per_object.empty())
                keys_per_object.pop_back();
        } else if (event == Event::key && !keys_per_object.empty()) {
            auto key = parsed.template get<std::string>();
            if (!keys_per_object.back().insert(key).second && duplicate.empty())
                duplicate = key;
        }
        return true;
    };
    J value = J::parse(text.begin(), text.end(), refuse_duplicates ? watch_keys : nullptr, false);
    if (value.is_discarded())
        return fail("invalid JSON");
    if (!duplicate.empty())
        return fail("duplicate key `" + duplicate + "`");
    return value;
}

} // namespace

Result<Json> parse_json(std::string_view text) { return parse_impl<Json>(text, false); }
Result<OrderedJson> parse_ordered_json(std::string_view text) { return parse_impl<OrderedJson>(text, false); }
Result<Json> parse_json_strict(std::string_view text) { return parse_impl<Json>(text, true); }
Result<OrderedJson> parse_ordered_json_strict(std::string_view text) { return parse_impl<OrderedJson>(text, true); }

std::string dump_json(Json const& value, int indent)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json(OrderedJson const& value, int indent)
{
    return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace velmora
