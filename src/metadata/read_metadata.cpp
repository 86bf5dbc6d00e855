#include "metadata/read_metadata.hpp"

#include <array>
#include <map>
#include <optional>
#include <string_view>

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

// The JSON array a batch run printed, or nothing when the run must be dropped.
std::optional<Json> batch_output_array(ExifTool& exiftool, std::vector<std::string> const& arguments)
{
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

} // namespace

void remove_path_like_fields(Json& value)
{
    if (!value.is_object())
        return;
    for (auto key : path_like_keys)
        value.erase(std::string(key));
}

Json sanitize_read_exif_metadata(Json value)
{
    if (value.is_object()) {
        remove_path_like_fields(value);
        return value;
    }
    if (value.is_array() && !value.empty()) {
        Json first = std::move(value.front());
        remove_path_like_fields(first);
        return first;
    }
    return Json::object();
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

    Json results = Json::object();
    std::vector<std::pair<std::string, Json>> sidecar_elements;
    for (std::size_t start = 0; start < files.size(); start += batch_file_limit) {
        std::vector<std::string> arguments { "-json", "-n", "-q" };
        for (std::size_t i = start; i < files.size() && i < start + batch_file_limit; ++i)
            arguments.push_back(files[i]->native());
        auto array = batch_output_array(exiftool, arguments);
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
                sidecar_elements.emplace_back(*owner->second.id, std::move(element));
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

} // namespace velmora::metadata
