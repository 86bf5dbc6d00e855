/*
 * Answers the interface's questions about export and annotation state for a set of image ids, and
 * records annotation approvals. Each id is turned into a library path, and that path's
 * canonical_key selects its entry in the state that read_export_state returns. The setter instead
 * opens, updates and saves the state while holding the store's writer lock.
 */
#include "export/approvals.hpp"

#include <unordered_set>

#include "local_files/image_ids.hpp"

namespace velmora::exports {

Result<OrderedJson> export_state_for_ids(ExportStateStore& store, local_files::LocalFileStore& library,
    std::filesystem::path const& state_file, std::vector<std::string> const& image_ids)
{
    auto state = read_export_state(store, state_file);
    if (!state)
        return fail(state.error());
    OrderedJson by_id = OrderedJson::object();
    for (auto const& id : image_ids) {
        auto primary = local_files::path_for_id(library, id);
        // Ids without a library path are left out, and a repeated id is looked up only once.
        if (!primary || by_id.contains(id))
            continue;
        auto found = state->records.find(canonical_key(*primary));
        if (found == state->records.end())
            continue;
        OrderedJson list = OrderedJson::array();
        for (auto const& record : found->second)
            list.push_back(export_record_to_json(record));
        by_id[id] = std::move(list);
    }
    OrderedJson result;
    result["lastDestinationRoot"] = state->last_destination_root ? OrderedJson(*state->last_destination_root) : OrderedJson(nullptr);
    result["recordsById"] = std::move(by_id);
    return result;
}

Result<OrderedJson> annotation_state_for_ids(ExportStateStore& store, local_files::LocalFileStore& library,
    std::filesystem::path const& state_file, std::vector<std::string> const& image_ids)
{
    auto state = read_export_state(store, state_file);
    if (!state)
        return fail(state.error());
    OrderedJson confirmed = OrderedJson::array();
    for (auto const& id : image_ids) {
        auto primary = local_files::path_for_id(library, id);
        // The list keeps the order of image_ids; an id without a path is simply not confirmed.
        if (primary && state->confirmed_annotations.contains(canonical_key(*primary)))
            confirmed.push_back(id);
    }
    return OrderedJson { { "confirmedIds", std::move(confirmed) } };
}

Status set_annotation_confirmed(ExportStateStore& store, local_files::LocalFileStore& library,
    std::filesystem::path const& state_file, std::string const& image_id, bool confirmed, std::uint64_t time_ms)
{
    // The open, the update and the save all run while store.writer_lock is held.
    auto done = with_lock_or(store.writer_lock, export_state_poisoned, [&](auto&) -> Status {
        auto state = open_export_state(store, state_file);
        if (!state)
            return fail(state.error());
        // Every write path of the image gets the same confirmed flag and the same time_ms.
        auto targets = local_files::write_paths_for_id(library, image_id);
        if (!targets)
            return fail(targets.error());
        for (auto const& target : *targets)
            update_annotation_approval(*state, canonical_key(target), confirmed, time_ms);
        return save_export_state_making_room(state_file, *state);
    });
    // done carries with_lock_or's own failure; *done is the body's Status, passed on as it is.
    if (!done)
        return fail(done.error());
    return *done;
}

} // namespace velmora::exports
