#include "export/export_state.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <span>
#include <sys/stat.h>
#include <tuple>

#include "app/args.hpp"
#include "common/app_dirs.hpp"
#include "common/atomic_write.hpp"
#include "common/read_file.hpp"
#include "common/set_aside.hpp"
#include "common/text.hpp"
#include "export/destination_state.hpp"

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
        state.records.reserve(records->size());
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

// A record's members in the file's order, the optional ones only when present: the one place
// that order is written down, for the file and for replies alike.
template <typename Member>
void for_each_member(ExportRecord const& record, Member const& member)
{
    member("target", record.target);
    if (record.media_id)
        member("mediaId", *record.media_id);
    member("filter", record.filter);
    member("resolution", record.resolution);
    if (record.path)
        member("path", *record.path);
    if (record.file_name)
        member("fileName", *record.file_name);
    member("exportedAt", record.exported_at);
}

// ---- the file's text: what dump_json(value, 2) prints for the history as one value ----------
// It is written member by member rather than built as one value first: the library's
// insertion-ordered objects look each new key up among all the keys before it, so building the
// records as one such object took minutes for a history near its cap. Written out, a save takes
// time in step with the history's size.

// A line break and the indentation of `depth` levels.
void start_line(std::string& out, std::size_t depth)
{
    out += '\n';
    out.append(2 * depth, ' ');
}

void append_key(std::string& out, std::string const& key)
{
    append_json_string(out, key);
    out += ": ";
}

void append_value(std::string& out, std::string const& text, std::size_t) { append_json_string(out, text); }

void append_value(std::string& out, std::uint64_t number, std::size_t) { out += std::to_string(number); }

// Any JSON value `depth` levels deep: its own two-space text, each line after the first
// indented as far again (a string's line breaks are escaped, so each break is one of the text's).
void append_value(std::string& out, Json const& value, std::size_t depth)
{
    auto const text = dump_json(value, 2);
    std::string_view rest = text;
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        out.append(rest.substr(0, end + 1));
        out.append(2 * depth, ' ');
        rest.remove_prefix(end + 1);
    }
    out.append(rest);
}

void append_record(std::string& out, ExportRecord const& record, std::size_t depth)
{
    char separator = '{'; // a record always has members
    for_each_member(record, [&](char const* key, auto const& value) {
        out += separator;
        separator = ',';
        start_line(out, depth + 1);
        append_key(out, key);
        append_value(out, value, depth + 1);
    });
    start_line(out, depth);
    out += '}';
}

// An object or array `depth` levels deep, each member written by `append_member` after its
// line's indentation.
template <typename Members, typename AppendMember>
void append_container(std::string& out, char open, char close, std::size_t depth, Members const& members, AppendMember const& append_member)
{
    out += open;
    bool first = true;
    for (auto const& member : members) {
        if (!first)
            out += ',';
        first = false;
        start_line(out, depth + 1);
        append_member(member);
    }
    if (!first)
        start_line(out, depth);
    out += close;
}

// About the size of the text, so it is built in one piece rather than copied each time it
// outgrows its room (near the cap that is tens of megabytes, over and over). A record's text is
// its path and file name and under 250 bytes of the rest.
std::size_t estimated_text_bytes(PersistedExportState const& state)
{
    std::size_t bytes = 4096 + 64 * state.confirmed_annotations.size();
    for (auto const& [key, records] : state.records) {
        bytes += key.size() + 16;
        for (auto const& record : records)
            bytes += 250 + (record.path ? record.path->size() : 0) + (record.file_name ? record.file_name->size() : 0);
    }
    return bytes;
}

std::string state_text(PersistedExportState const& state)
{
    std::string out;
    out.reserve(estimated_text_bytes(state));
    out += '{';
    start_line(out, 1);
    append_key(out, "lastDestinationRoot");
    out += state.last_destination_root ? dump_json(Json(*state.last_destination_root)) : "null";
    out += ',';
    start_line(out, 1);
    append_key(out, "records");
    append_container(out, '{', '}', 1, state.records, [&](auto const& photo) {
        append_key(out, photo.first);
        append_container(out, '[', ']', 2, photo.second, [&](ExportRecord const& record) { append_record(out, record, 3); });
    });
    out += ',';
    start_line(out, 1);
    append_key(out, "confirmedAnnotations");
    append_container(out, '{', '}', 1, state.confirmed_annotations, [&](auto const& approval) {
        append_key(out, approval.first);
        append_value(out, approval.second, 2);
    });
    start_line(out, 0);
    out += '}';
    return out;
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
    OrderedJson json = OrderedJson::object();
    for_each_member(record, [&](char const* key, auto const& value) { json[key] = OrderedJson(value); });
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

namespace {

Status save_state_text(std::filesystem::path const& file, std::string const& text)
{
    // A file past what the loads read would be set aside by the next command, and the whole
    // history with it: the old file stays instead.
    if (text.size() > max_export_state_file_bytes)
        return fail(export_history_full);
    return write_file_atomically(file, text, {});
}

// Whether nothing is at `path` any more, on a volume that is there. Only a path is looked at: a
// key that is not one (an escaped one) is never gone.
bool is_gone(std::string const& path)
{
    if (!path.starts_with('/'))
        return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR))
        return false;
    return destination_state(path) == DestinationState::Missing;
}

// A record the history can do without, in the order they are dropped: gone before kept, then
// oldest first.
struct Droppable {
    bool gone = false;
    std::uint64_t exported_at = 0;
    std::size_t text_bytes = 0; // its share of the file's text
    std::vector<ExportRecord>* list = nullptr;
    std::size_t index = 0;
};

std::vector<Droppable> droppable_records(PersistedExportState& state)
{
    std::vector<Droppable> droppable;
    std::string text;
    for (auto& [key, records] : state.records) {
        bool const photo_gone = is_gone(key);
        for (std::size_t i = 0; i < records.size(); ++i) {
            auto const& record = records[i];
            bool const file_gone = record.path && record.file_name && is_gone((std::filesystem::path(*record.path) / *record.file_name).native());
            text.clear();
            append_record(text, record, 3);
            // The record, the comma before it and its line's indentation.
            droppable.push_back({ photo_gone || file_gone, record.exported_at, text.size() + 8, &records, i });
        }
    }
    std::ranges::sort(droppable, [](Droppable const& a, Droppable const& b) {
        return std::tuple(!a.gone, a.exported_at) < std::tuple(!b.gone, b.exported_at);
    });
    return droppable;
}

// Drops records from a history whose text is `text_bytes` long until it takes at most
// `history_after_making_room`, in the order above; how many, or nothing (and nothing dropped) when
// even all of them are not enough.
std::optional<std::size_t> make_room(PersistedExportState& state, std::size_t text_bytes)
{
    auto const droppable = droppable_records(state);
    std::size_t dropping = 0;
    for (auto const& record : droppable) {
        if (!record.gone && text_bytes <= history_after_making_room)
            break;
        text_bytes -= std::min(text_bytes, record.text_bytes);
        ++dropping;
    }
    if (text_bytes > history_after_making_room)
        return std::nullopt;
    std::unordered_map<std::vector<ExportRecord>*, std::vector<bool>> dropped;
    for (auto const& record : std::span(droppable).first(dropping)) {
        auto& marks = dropped[record.list];
        marks.resize(record.list->size());
        marks[record.index] = true;
    }
    for (auto& [list, marks] : dropped) {
        std::size_t index = 0;
        std::erase_if(*list, [&](ExportRecord const&) { return marks[index++]; });
    }
    std::erase_if(state.records, [](auto const& photo) { return photo.second.empty(); });
    return dropping;
}

} // namespace

Status save_export_state(std::filesystem::path const& file, PersistedExportState const& state)
{
    return save_state_text(file, state_text(state));
}

Status save_export_state_making_room(std::filesystem::path const& file, PersistedExportState& state)
{
    auto text = state_text(state);
    if (text.size() > max_export_state_file_bytes) {
        auto const dropped = make_room(state, text.size());
        if (!dropped)
            return fail(export_history_full);
        std::cerr << "[desktop export] the export history reached its cap: " << *dropped
                  << " records of photos or files that are gone, or the oldest, were dropped to make room\n";
        text = state_text(state);
    }
    return save_state_text(file, text);
}

std::string canonical_key(std::filesystem::path const& path)
{
    auto const& bytes = path.native();
    if (is_valid_utf8(bytes))
        return bytes;
    return "escaped:" + escape_invalid_utf8(bytes);
}

namespace {

void append_to(std::unordered_map<std::string, std::vector<ExportRecord>>& records, std::string const& key, ExportRecord record)
{
    auto& list = records[key];
    std::erase_if(list, [&](ExportRecord const& existing) {
        return existing.target == record.target && existing.filter == record.filter && existing.resolution == record.resolution;
    });
    list.push_back(std::move(record));
}

} // namespace

void append_export_record(PersistedExportState& state, std::string const& key, ExportRecord record)
{
    append_to(state.records, key, std::move(record));
}

void append_export_record(UnsavedExports& unsaved, std::string const& key, ExportRecord record)
{
    append_to(unsaved.records, key, std::move(record));
}

void add_unsaved_exports(PersistedExportState& state, UnsavedExports const& unsaved)
{
    for (auto const& [key, records] : unsaved.records) {
        for (auto const& record : records)
            append_to(state.records, key, record);
    }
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
