/*
 * Picks the name each photo's exported file takes in a destination folder, and says when a photo
 * is to be skipped. EarlierExports is built once from the persisted records of local exports into
 * the same folder, indexing recorded names by photo key and keys by name. OutputNames::choose then
 * tries the photo's own files that are still present first and the numbered names after. It checks
 * each against the disk and against the names already reserved in this run. Every name choose
 * returns stays reserved for that photo in m_taken, and mark_taken reserves a name for no photo at
 * all.
 */
#include "export/output_names.hpp"

#include <algorithm>
#include <sys/stat.h>

#include "local_files/image_ids.hpp"

namespace velmora::exports {
namespace {

// How many numbered names ("-2" to "-999") a photo may try after its own.
constexpr int most_numbered_names = 999;

// The folder as written, without the trailing separators and "." steps that do not change which
// folder it is, so "out/" and "out" compare equal.
std::filesystem::path folder_form(std::string const& folder)
{
    auto normal = std::filesystem::path(folder).lexically_normal();
    // A trailing separator leaves an empty filename: "out/" normalises to "out/", and this loop
    // makes it "out". A root such as "/" has no relative path and is kept.
    while (normal.has_relative_path() && normal.filename().empty())
        normal = normal.parent_path();
    return normal;
}

std::string numbered(OutputPhoto const& photo, std::string const& extension, int number)
{
    // Number 1 is the bare name; stem "IMG_0001", extension "jpg" and number 2 give
    // "IMG_0001-2.jpg".
    return number == 1 ? photo.stem + "." + extension : photo.stem + "-" + std::to_string(number) + "." + extension;
}

} // namespace

EarlierExports::EarlierExports(PersistedExportState const& state, std::string const& destination)
{
    auto const folder = folder_form(destination);
    for (auto const& [key, records] : state.records) {
        for (auto const& record : records) {
            // Only local records with a path into the same folder count, so exports elsewhere
            // never own or reserve a name here.
            if (record.target != "local" || !record.path || folder_form(*record.path) != folder)
                continue;
            // A record without a file name is kept as nullopt, which own_names turns into the
            // names the file could have had. When two records share a name, the later one in
            // iteration order sets its key.
            m_names_by_key[key].push_back(record.file_name);
            if (record.file_name)
                m_key_by_name[*record.file_name] = key;
        }
    }
}

std::vector<std::string> EarlierExports::own_names(OutputPhoto const& photo) const
{
    std::vector<std::string> names;
    auto found = m_names_by_key.find(photo.key);
    if (found == m_names_by_key.end())
        return names;
    auto add = [&](std::string name) {
        if (std::ranges::find(names, name) == names.end())
            names.push_back(std::move(name));
    };
    for (auto const& name : found->second) {
        if (name) {
            add(*name);
            continue;
        }
        // add skips duplicates, so several old records give each guessed name once.
        add(photo.stem + ".jpg");
        if (photo.source_extension == "jpeg")
            add(photo.stem + ".jpeg");
    }
    return names;
}

bool EarlierExports::names_another(std::string const& name, std::string const& key) const
{
    auto found = m_key_by_name.find(name);
    // A name no record holds, or one recorded for this same key, is not another's.
    return found != m_key_by_name.end() && found->second != key;
}

bool holds_file(std::filesystem::path const& folder, std::string const& name)
{
    struct stat info {};
    return ::lstat((folder / name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> own_export_in(EarlierExports const& earlier, std::filesystem::path const& destination, OutputPhoto const& photo)
{
    for (auto& name : earlier.own_names(photo)) {
        if (holds_file(destination, name))
            return std::move(name);
    }
    return std::nullopt;
}

OutputNames::OutputNames(EarlierExports const& earlier, std::filesystem::path destination, Overwrite overwrite)
    : m_earlier(earlier)
    , m_destination(std::move(destination))
    , m_overwrite(overwrite)
{
}

Result<std::optional<OutputNames::Chosen>> OutputNames::choose(OutputPhoto const& photo, std::string const& extension)
{
    auto const own = m_earlier.own_names(photo);
    auto is_own = [&](std::string const& name) { return std::ranges::find(own, name) != own.end(); };
    // The photo's own earlier file comes first, wherever its number: it is the one to skip or replace.
    std::vector<std::string> candidates;
    for (auto const& name : own) {
        // Only present files of the requested extension come first. A name repeated among the
        // numbered ones later meets the same checks and gets the same answer.
        if (local_files::extension_of_name(name) == extension && holds_file(m_destination, name))
            candidates.push_back(name);
    }
    for (int number = 1; number <= most_numbered_names; ++number)
        candidates.push_back(numbered(photo, extension, number));

    for (auto const& name : candidates) {
        if (auto taken = m_taken.find(name); taken != m_taken.end()) {
            // The same photo asked for twice in one run: its second turn finds its own file.
            if (taken->second == photo.key)
                return m_overwrite == Overwrite::Yes ? std::optional(Chosen { name, Overwrite::Yes }) : std::nullopt;
            // A name reserved for another photo, or for a file not ours, is never reused in this
            // run.
            continue;
        }
        // A name that cannot be looked at is tried: writing without replacing fails on it as it should.
        struct stat info {};
        bool const exists = ::lstat((m_destination / name).c_str(), &info) == 0;
        bool const own_file = exists && S_ISREG(info.st_mode) && is_own(name);
        std::optional<Chosen> chosen;
        if (!exists)
            chosen = Chosen { name, Overwrite::No };
        else if (own_file && m_overwrite == Overwrite::No)
            return std::optional<Chosen> {};
        else if (m_overwrite == Overwrite::Yes && (own_file || !m_earlier.names_another(name, photo.key)))
            chosen = Chosen { name, Overwrite::Yes };
        if (chosen) {
            m_taken[name] = photo.key;
            return chosen;
        }
    }
    return fail("Could not export: " + numbered(photo, extension, 1) + " and the names numbered up to -" + std::to_string(most_numbered_names)
        + " are all taken in the folder");
}

void OutputNames::mark_taken(std::string const& name)
{
    // The empty key differs from any photo's key, so choose treats the name as another's and
    // passes over it.
    m_taken[name] = "";
}

std::optional<std::string> renamed_note(OutputPhoto const& photo, std::string const& extension, std::string const& name)
{
    auto const own = numbered(photo, extension, 1);
    if (name == own)
        return std::nullopt;
    return "Saved as " + name + ", since another file already has the name " + own;
}

std::optional<std::string> kept_note(OutputPhoto const& photo, std::string const& name)
{
    // The extension is the kept file's own, so "IMG_0001.jpeg" kept for stem "IMG_0001" gets no
    // note.
    if (name == numbered(photo, local_files::extension_of_name(name), 1))
        return std::nullopt;
    return "Already exported as " + name;
}

} // namespace velmora::exports
