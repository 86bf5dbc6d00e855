#include "export/export_state.hpp"

#include <chrono>
#include <iostream>

#include "app/args.hpp"
#include "common/app_dirs.hpp"
#include "common/atomic_write.hpp"
#include "common/read_file.hpp"
#include "common/set_aside.hpp"
#include "common/text.hpp"

namespace velmora::exports {
namespace {

Result<PersistedExportState> state_from_json(Json const& value)
{
    if (!value.is_object())
        return fail(app::invalid_type_reason(value, "struct PersistedExportState"));
    PersistedExportState state;
    auto root = app::RecordFields(value).optional_text("lastDestinationRoot");
    if (!root)
        return fail(root.error());
    state.last_destination_root = *root;

    if (auto records = value.find("records"); records != value.end() && !records->is_null()) {
        if (!records->is_object())
            return fail(app::invalid_type_reason(*records, "a map"));
        for (auto const& [key, list] : records->items()) {
            if (!list.is_array())
                return fail(app::invalid_type_reason(list, "a sequence"));
            auto& kept = state.records[key];
            for (auto const& item : list) {
                auto record = export_record_from_json(item);
                if (!record)
                    return fail(record.error());
                kept.push_back(std::move(*record));
            }
        }
    }
    if (auto confirmed = value.find("confirmedAnnotations"); confirmed != value.end() && !confirmed->is_null()) {
        if (!confirmed->is_object())
            return fail(app::invalid_type_reason(*confirmed, "a map"));
        for (auto const& [key, time] : confirmed->items()) {
            auto millis = app::unsigned_value(time, UINT64_MAX, "u64");
            if (!millis)
                return fail(millis.error());
            state.confirmed_annotations[key] = *millis;
        }
    }
    return state;
}

OrderedJson state_to_json(PersistedExportState const& state)
{
    OrderedJson records = OrderedJson::object();
    for (auto const& [key, list] : state.records) {
        OrderedJson items = OrderedJson::array();
        for (auto const& record : list)
            items.push_back(export_record_to_json(record));
        records[key] = std::move(items);
    }
    OrderedJson confirmed = OrderedJson::object();
    for (auto const& [key, time] : state.confirmed_annotations)
        confirmed[key] = time;
    OrderedJson json;
    json["lastDestinationRoot"] = state.last_destination_root ? OrderedJson(*state.last_destination_root) : OrderedJson(nullptr);
    json["records"] = std::move(records);
    json["confirmedAnnotations"] = std::move(confirmed);
    return json;
}

} // namespace

Result<ExportRecord> export_record_from_json(Json const& value)
{
    if (!value.is_object())
        return fail(app::invalid_type_reason(value, "struct ExportRecord"));
    app::RecordFields fields(value);
    auto target = fields.text("target");
    if (!target)
        return fail(target.error());
    auto media_id = fields.optional_text("mediaId");
    if (!media_id)
        return fail(media_id.error());
    auto filter = fields.text("filter");
    if (!filter)
        return fail(filter.error());
    auto resolution = fields.value("resolution");
    if (!resolution)
        return fail(resolution.error());
    auto path = fields.optional_text("path");
    if (!path)
        return fail(path.error());
    auto file_name = fields.optional_text("fileName");
    if (!file_name)
        return fail(file_name.error());
    auto exported_at = fields.whole_number("exportedAt", UINT64_MAX, "u64");
    if (!exported_at)
        return fail(exported_at.error());
    return ExportRecord { *target, *media_id, *filter, **resolution, *path, *file_name, *exported_at };
}

OrderedJson export_record_to_json(ExportRecord const& record)
{
    OrderedJson json;
    json["target"] = record.target;
    if (record.media_id)
        json["mediaId"] = *record.media_id;
    json["filter"] = record.filter;
    json["resolution"] = OrderedJson::parse(record.resolution.dump());
    if (record.path)
        json["path"] = *record.path;
    if (record.file_name)
        json["fileName"] = *record.file_name;
    json["exportedAt"] = record.exported_at;
    return json;
}

Result<std::filesystem::path> export_state_path()
{
    auto dir = app_data_dir();
    if (!dir)
        return fail(dir.error());
    return *dir / "export-state.json";
}

namespace {

// The outcome of reading the file: the state, or why not, and whether what lies there is at
// fault (it is not export state, or not a regular file of a sane size) rather than the reading.
struct Loaded {
    Result<PersistedExportState> state;
    bool unreadable_content = false;
};

Loaded load_from(std::filesystem::path const& file)
{
    auto read = read_state_file(file, max_export_state_file_bytes);
    if (!read)
        return { fail("Failed to read export state: " + read.error()) };
    if (read->found == StateFileRead::Found::Nothing)
        return { PersistedExportState {} };
    if (read->found == StateFileRead::Found::Unusable)
        return { fail("Failed to read export state: " + read->text), true };
    auto const& text = read->text;
    if (!is_valid_utf8(text))
        return { fail("Failed to read export state: stream did not contain valid UTF-8"), true };
    auto json = parse_json_strict(text);
    if (!json)
        return { fail("Failed to parse export state: " + json.error()), true };
    auto state = state_from_json(*json);
    if (!state)
        return { fail("Failed to parse export state: " + state.error()), true };
    return { std::move(*state) };
}

} // namespace

Result<PersistedExportState> load_export_state(std::filesystem::path const& file)
{
    return load_from(file).state;
}

Result<PersistedExportState> open_export_state(ExportStateStore& store, std::filesystem::path const& file)
{
    auto loaded = load_from(file);
    if (loaded.state || !loaded.unreadable_content)
        return std::move(loaded.state);
    auto aside = set_aside_unreadable(file);
    if (!aside) {
        // Gone meanwhile: whoever moved it has told the user; nothing is there to start from.
        std::error_code ignored;
        if (!std::filesystem::exists(file, ignored))
            return PersistedExportState {};
        return fail(loaded.state.error() + " (it could not be set aside: " + aside.error() + ")");
    }
    auto shown = to_valid_utf8(aside->native());
    std::cerr << "[desktop export] " << loaded.state.error() << "; the file was kept as " << shown << "\n";
    store.report_notice("Your export history could not be read, so a new one was started. The old file was kept as " + shown + ".");
    return PersistedExportState {};
}

Result<PersistedExportState> read_export_state(ExportStateStore& store, std::filesystem::path const& file)
{
    auto loaded = load_from(file);
    if (loaded.state || !loaded.unreadable_content)
        return std::move(loaded.state);
    auto opened = with_lock_or(store.writer_lock, export_state_poisoned, [&](auto&) { return open_export_state(store, file); });
    if (!opened)
        return fail(opened.error());
    return std::move(*opened);
}

Status save_export_state(std::filesystem::path const& file, PersistedExportState const& state)
{
    auto bytes = dump_json(state_to_json(state), 2);
    // A file past what the loads read would be set aside by the next command, and the whole
    // history with it: the old file stays instead.
    if (bytes.size() > max_export_state_file_bytes)
        return fail(export_history_full);
    return write_file_atomically(file, bytes, {});
}

std::string canonical_key(std::filesystem::path const& path)
{
    auto const& bytes = path.native();
    if (is_valid_utf8(bytes))
        return bytes;
    return "escaped:" + escape_invalid_utf8(bytes);
}

void append_export_record(PersistedExportState& state, std::string const& key, ExportRecord record)
{
    auto& list = state.records[key];
    std::erase_if(list, [&](ExportRecord const& existing) {
        return existing.target == record.target && existing.filter == record.filter && existing.resolution == record.resolution;
    });
    list.push_back(std::move(record));
}

void update_annotation_approval(PersistedExportState& state, std::string const& key, bool confirmed, std::uint64_t time_ms)
{
    if (confirmed)
        state.confirmed_annotations[key] = time_ms;
    else
        state.confirmed_annotations.erase(key);
}

std::uint64_t now_millis()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0)
        return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

} // namespace velmora::exports
