#pragma once
// How an exported file is named in its destination folder. A photo's file is named after the
// photo: its stem and the rendered extension. Cameras repeat names ("IMG_0001.jpg" on every card),
// so when that name is taken by a file this photo did not export, the photo takes the next free
// one ("IMG_0001-2.jpg"); a file the same photo exported there before is its own, skipped unless
// overwriting, and is never taken for another photo's. What each photo exported where is known
// from the export state's records, which keep the names of the files. `EarlierExports` never
// changes once made (any thread); `OutputNames` belongs to the run's writer thread.
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "export/export_state.hpp"
#include "export/write_export_file.hpp"

namespace velmora::exports {

// The photo an exported file is named for.
struct OutputPhoto {
    std::string key;              // canonical key of the primary
    std::string stem;             // output_stem of the primary
    std::string source_extension; // the primary's extension, lower-cased
};

// The files earlier exports recorded in one destination folder, taken when a run starts.
class EarlierExports {
public:
    EarlierExports(PersistedExportState const& state, std::string const& destination);

    // The names the photo exported into the destination. A record kept before names were names
    // the ones the photo's file could have had then: its stem with ".jpg", or with the source's
    // own extension when that is "jpg" or "jpeg".
    [[nodiscard]] std::vector<std::string> own_names(OutputPhoto const& photo) const;

    // Whether another photo than `key`'s exported a file of this name into the destination.
    [[nodiscard]] bool names_another(std::string const& name, std::string const& key) const;

private:
    std::unordered_map<std::string, std::vector<std::optional<std::string>>> m_names_by_key;
    std::unordered_map<std::string, std::string> m_key_by_name;
};

// Whether `folder`/`name` is a regular file, links not followed.
[[nodiscard]] bool holds_file(std::filesystem::path const& folder, std::string const& name);

// The name of the photo's earlier export when it is still in the destination, so a run that
// does not overwrite can skip the photo before reading a pixel of it; nothing when it is not.
[[nodiscard]] std::optional<std::string> own_export_in(EarlierExports const& earlier, std::filesystem::path const& destination, OutputPhoto const& photo);

// The names a run gives its files, in request order.
class OutputNames {
public:
    OutputNames(EarlierExports const& earlier, std::filesystem::path destination, Overwrite overwrite);

    struct Chosen {
        std::string name;
        Overwrite overwrite = Overwrite::No; // Yes: the file there is replaced
    };

    // The name for the photo's file with this extension, taken for it from now on in this run;
    // nothing when the photo is to be skipped (its own file is there and overwriting is off).
    // Fails when the photo's name and every numbered one after it are taken.
    [[nodiscard]] Result<std::optional<Chosen>> choose(OutputPhoto const& photo, std::string const& extension);

    // A file appeared under `name` after it was chosen: it is another's from now on.
    void mark_taken(std::string const& name);

private:
    EarlierExports const& m_earlier;
    std::filesystem::path m_destination;
    Overwrite m_overwrite;
    std::unordered_map<std::string, std::string> m_taken; // name → key of the photo that took it ("" for a file not ours)
};

// The note of an entry whose file has another name than the photo's own; nothing when it has it.
[[nodiscard]] std::optional<std::string> renamed_note(OutputPhoto const& photo, std::string const& extension, std::string const& name);

// The note of a skipped entry whose earlier file `name` has another name than the photo's own
// (it was saved under the next free one): the row names the file on disk, not the photo's name,
// which in that folder is another photo's file. Nothing when the file has the photo's name.
[[nodiscard]] std::optional<std::string> kept_note(OutputPhoto const& photo, std::string const& name);

} // namespace velmora::exports
