#include "metadata/read_metadata.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

#include "common/text.hpp"
#include "metadata/messages.hpp"

namespace velmora::metadata {
namespace {

constexpr std::array<std::string_view, 7> path_like_keys = {
    "SourceFile", "Directory", "FileName", "FilePermissions", "FileInodeChangeDate", "FileAccessDate", "FileModifyDate",
};

// A sidecar describes the image, not itself: its own file facts never replace the primary's.
bool is_sidecar_only_key(std::string_view key)
{
    return key.starts_with("File") || key == "MIMEType" || key == "SourceFile" || key == "Directory";
}

// The text form a path takes in ExifTool's "SourceFile": its bytes, made valid text the same way
// as the whole output is.
std::string source_file_text(std::filesystem::path const& path) { return to_valid_utf8(path.native()); }

// nlohmann's parser only reports its message by throwing; this is the one place that catches it.
Result<Json> parse_with_message(std::string const& text)
{
    try {
        return Json::parse(text);
    } catch (Json::exception const& error) {
        return fail(error.what());
    }
}

// The JSON array a batch run over `files` printed, or nothing when the run must be dropped.
std::optional<Json> batch_output_array(ExifTool& exiftool, std::vector<std::string> const& files)
{
    std::vector<std::string> arguments { "-json", "-n", "-q" };
    arguments.insert(arguments.end(), files.begin(), files.end());
    auto output = exiftool.run(arguments);
    if (!output)
        return std::nullopt;
    // Status 1 is what ExifTool reports when some of the files could not be read; the array it
    // still printed holds the others.
    if (!output->succeeded && output->exit_code != 1)
        return std::nullopt;
    auto parsed = Json::parse(to_valid_utf8(output->standard_output), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    return parsed;
}

// The files of each run of a batch, in input order, in runs of at most `batch_file_limit`. When
// `parallel` runs can go on at once, the files are spread evenly over a multiple of that many
// runs, so every process gets an equal share.
std::vector<std::vector<std::string>> batch_runs(std::vector<std::filesystem::path const*> const& files, std::size_t parallel)
{
    std::size_t const count = files.size();
    std::size_t runs = (count + batch_file_limit - 1) / batch_file_limit;
    if (parallel > 1)
        runs = std::min(count, (runs + parallel - 1) / parallel * parallel);
    std::vector<std::vector<std::string>> lists;
    std::size_t next = 0;
    for (std::size_t run = 0; run < runs; ++run) {
        std::size_t const size = parallel > 1 ? count / runs + (run < count % runs ? 1 : 0) : std::min(batch_file_limit, count - next);
        auto& run_files = lists.emplace_back();
        for (std::size_t i = 0; i < size; ++i)
            run_files.push_back(files[next++]->native());
    }
    return lists;
}

// Each run's array (see batch_output_array), in the order of the runs. As many runs as
// `exiftool` takes at once go side by side; the results do not depend on which finishes first.
std::vector<std::optional<Json>> read_runs(ExifTool& exiftool, std::vector<std::vector<std::string>> const& lists)
{
    std::vector<std::optional<Json>> arrays(lists.size());
    std::atomic<std::size_t> next_list { 0 };
    auto work = [&]() noexcept {
        for (std::size_t i = next_list++; i < lists.size(); i = next_list++) {
            try {
                arrays[i] = batch_output_array(exiftool, lists[i]);
            } catch (...) {
                arrays[i].reset(); // out of memory: the run is left out like one that failed
            }
        }
    };
    std::vector<std::jthread> helpers;
    std::size_t const side_by_side = std::min(exiftool.parallel_runs(), lists.size());
    try {
        for (std::size_t i = 1; i < side_by_side; ++i)
            helpers.emplace_back(work);
    } catch (...) {
        // A helper that cannot be started is simply missing: this thread runs what is left.
    }
    work();
    helpers.clear(); // joined before the arrays are handed on
    return arrays;
}

} // namespace

void cut_long_texts(Json& value)
{
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (text.size() > max_metadata_text_bytes)
            text.resize(cut_to_whole_characters(text, max_metadata_text_bytes).size());
    } else if (value.is_structured()) {
        for (auto& member : value)
            cut_long_texts(member);
    }
}

void remove_path_like_fields(Json& value)
{
    if (!value.is_object())
        return;
    for (auto key : path_like_keys)
        value.erase(std::string(key));
}

Json sanitize_read_exif_metadata(Json value)
{
    if (value.is_array() && !value.empty()) {
        Json first = std::move(value.front());
        remove_path_like_fields(first);
        cut_long_texts(first);
        return first;
    }
    if (!value.is_object())
        return Json::object();
    remove_path_like_fields(value);
    cut_long_texts(value);
    return value;
}

Result<Json> read_file_metadata(ExifTool& exiftool, std::filesystem::path const& path)
{
    auto text = run_exiftool(exiftool, { "-json", "-n", path.native() });
    if (!text)
        return std::unexpected(text.error());
    auto parsed = parse_with_message(*text);
    if (!parsed)
        return fail(messages::parse_failed_prefix + parsed.error());
    return sanitize_read_exif_metadata(std::move(*parsed));
}

Json read_batch_metadata(ExifTool& exiftool, std::vector<BatchItem> const& items)
{
    struct Owner {
        std::string const* id;
        bool sidecar;
    };
    std::map<std::string, Owner> owners;
    std::vector<std::filesystem::path const*> files;
    for (auto const& item : items) {
        owners.insert_or_assign(source_file_text(item.primary), Owner { &item.id, false });
        files.push_back(&item.primary);
        for (auto const& sidecar : item.sidecars) {
            owners.insert_or_assign(source_file_text(sidecar), Owner { &item.id, true });
            files.push_back(&sidecar);
        }
    }

    auto const runs = batch_runs(files, exiftool.parallel_runs());
    auto arrays = read_runs(exiftool, runs);
    // A run fails as a whole when one of its files does (its metadata is past the output limit,
    // it hangs or ends ExifTool): each file of it is read again on its own, so only the files at
    // fault go without.
    std::vector<std::vector<std::string>> alone;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!arrays[i] && runs[i].size() > 1) {
            for (auto const& file : runs[i])
                alone.push_back({ file });
        }
    }
    for (auto& array : read_runs(exiftool, alone))
        arrays.push_back(std::move(array));

    Json results = Json::object();
    std::vector<std::pair<std::string, Json>> sidecar_elements;
    for (auto& array : arrays) {
        if (!array)
            continue;
        for (auto& element : *array) {
            if (!element.is_object())
                continue;
            auto source = element.find("SourceFile");
            if (source == element.end() || !source->is_string())
                continue;
            auto owner = owners.find(source->get<std::string>());
            if (owner == owners.end())
                continue;
            if (owner->second.sidecar)
                sidecar_elements.emplace_back(*owner->second.id, sanitize_read_exif_metadata(std::move(element)));
            else
                results[*owner->second.id] = sanitize_read_exif_metadata(std::move(element));
        }
    }

    for (auto& [id, sidecar] : sidecar_elements) {
        if (!results.contains(id))
            results[id] = Json::object();
        auto& merged = results[id];
        if (!merged.is_object())
            continue;
        for (auto& [key, value] : sidecar.items()) {
            if (!is_sidecar_only_key(key))
                merged[key] = std::move(value);
        }
    }
    return results;
}

Result<Json> read_photo_metadata(ExifTool& exiftool, std::filesystem::path const& path)
{
    auto photo = open_photo_file(path);
    if (!photo)
        return std::unexpected(photo.error());
    auto read = read_file_metadata(exiftool, photo->exiftool_name());
    if (!read)
        return fail(photo->named_as_photo(read.error()));
    return read;
}

Json read_photos_metadata(ExifTool& exiftool, std::vector<BatchItem> const& items)
{
    // Enough files for every process to get a full run at once; more would only hold descriptors.
    std::size_t const files_at_once = batch_file_limit * exiftool.parallel_runs();
    Json results = Json::object();
    std::vector<OpenPhoto> open;
    std::vector<BatchItem> group;
    auto read_group = [&] {
        auto read = read_batch_metadata(exiftool, group);
        for (auto& [id, tags] : read.items())
            results[id] = std::move(tags);
        group.clear();
        open.clear();
    };
    for (auto const& item : items) {
        auto primary = open_photo_file(item.primary);
        if (!primary)
            continue;
        BatchItem opened { item.id, primary->exiftool_name(), {} };
        open.push_back(std::move(*primary));
        for (auto const& sidecar_path : item.sidecars) {
            auto sidecar = open_photo_file(sidecar_path);
            if (!sidecar)
                continue;
            opened.sidecars.emplace_back(sidecar->exiftool_name());
            open.push_back(std::move(*sidecar));
        }
        group.push_back(std::move(opened));
        if (open.size() >= files_at_once)
            read_group();
    }
    if (!group.empty())
        read_group();
    return results;
}

} // namespace velmora::metadata
