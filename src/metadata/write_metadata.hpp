#pragma once
// Writing approved captions, keywords, credits and the like into image files with ExifTool: the
// input record of `write_exif`, which IPTC and XMP tags each field goes to, and the ExifTool runs
// that write an item's targets (the primary and its image companions; the XMP sidecar is never
// written): each target is read through the descriptor it was checked on, written anew beside
// itself and renamed into place. Pure apart from the runs, the files and the backup check; any
// thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "metadata/exiftool_runner.hpp"

namespace velmora::metadata {

struct MetadataLocation {
    std::optional<std::string> name;
    std::optional<std::string> city;
    std::optional<std::string> region;
    std::optional<std::string> country;
    std::optional<double> latitude;
    std::optional<double> longitude;
};

struct WriteMetadataInput {
    std::string image_id {};
    std::string language {};
    std::optional<std::string> caption {};
    std::optional<std::vector<std::string>> keywords {};
    std::optional<std::string> credit {};
    std::optional<std::string> headline {};
    std::optional<std::string> copyright_notice {};
    std::optional<std::uint8_t> rating {};
    std::optional<std::string> label {};
    std::optional<MetadataLocation> location {};
};

// Reads the `input` record; the error is the reason after "invalid args `input` ...: "
// ("missing field `language`", "invalid value: integer `300`, expected u8", ...).
[[nodiscard]] Result<WriteMetadataInput> parse_write_metadata_input(Json const& value);

// A value cut short to fit the one tag that holds fewer bytes than the value has (the IPTC
// tags: a caption of 2,000 bytes, a keyword of 64, a city of 32, ...). The XMP copy of a field
// that has one keeps the whole value.
struct TruncatedValue {
    std::string field; // the input field, as in `written_fields`
    std::string tag;
    std::size_t max_bytes = 0;

    bool operator==(TruncatedValue const&) const = default;
};

struct WriteArguments {
    std::vector<std::string> arguments;
    std::vector<std::string> written_fields; // sorted by bytes, each once
    std::vector<TruncatedValue> truncated;   // in argument order, one per tag
};

// Removes white space as Unicode defines it from both ends.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);

// Appends "-" + tag + "=" + trimmed value and the field's name when the value is present and not
// blank after trimming; otherwise nothing. A value longer than the tag can hold is cut at the last
// whole character within its limit (ExifTool would cut it at a byte, even inside a character)
// and recorded in `truncated`.
void push_string_arg(WriteArguments& out, std::string_view tag, std::optional<std::string> const& value, std::string_view field);

// The ExifTool arguments that write `input`: the tag assignments, after
// "-IPTC:CodedCharacterSet=UTF8" when any IPTC tag is written, so non-Latin text survives. When a value holds a line break or another
// control character, or starts with a space, the list starts with "-ec" and every value is
// written with C escapes, so each argument is one line of ExifTool's argument file and the value
// arrives whole. Fails when a value holds a NUL character, which an argument cannot carry, and
// when a latitude is outside -90 to 90 or a longitude outside -180 to 180 degrees.
[[nodiscard]] Result<WriteArguments> build_write_args(WriteMetadataInput const& input);

struct WriteMetadataResult {
    std::vector<std::string> written_fields;
    bool backup_created = false;
    std::vector<TruncatedValue> truncated;
};

// The photos being written by this program right now, one write of a photo at a time. Two at
// once would both have ExifTool make the same new file beside the photo: the second refuses to
// write over it and, failing, removes it, so both fail. A write claims its targets for as long as
// it runs; a claim waits until every earlier claim on any of its targets has ended, and claims
// are granted in the order they were made (all of a claim's targets are queued at once, so two
// claims never wait for each other). The map of queues is locked only to change it, never while
// a write runs. Any thread.
class WritesInProgress {
public:
    class Claim {
    public:
        Claim(Claim const&) = delete;
        Claim& operator=(Claim const&) = delete;
        ~Claim();

    private:
        friend class WritesInProgress;
        Claim(WritesInProgress& writes, std::uint64_t number, std::set<std::string> targets)
            : m_writes(&writes)
            , m_number(number)
            , m_targets(std::move(targets))
        {
        }
        WritesInProgress* m_writes;
        std::uint64_t m_number;
        std::set<std::string> m_targets;
    };

    // Returns once this claim is the first on each of `targets`; until the claim ends, no other
    // write of this program touches them, so a new file left beside one can only be a killed
    // write's.
    [[nodiscard]] Claim claim(std::vector<std::filesystem::path> const& targets);
    // How many claims hold or wait for `target`; for tests.
    [[nodiscard]] std::size_t claims_on(std::filesystem::path const& target);
    [[nodiscard]] static WritesInProgress& of_this_program();

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::uint64_t m_claims_made = 0;
    // Each target's claims by number, in the order they were made; the first one writes.
    std::map<std::string, std::deque<std::uint64_t>> m_queues;
};

// What is added to a photo's name for the new file written beside it (the name ExifTool gives its
// own work file, so the leftovers of earlier versions that let ExifTool rewrite in place go too).
inline constexpr std::string_view exiftool_temporary_suffix = "_exiftool_tmp";

// Where the new file of `target` is written.
[[nodiscard]] std::filesystem::path exiftool_temporary_of(std::filesystem::path const& target);

// True when ExifTool's summary in `output` says that the one file it was given was written anew.
[[nodiscard]] bool reports_created(std::string_view output);

// Runs ExifTool once per target, after every earlier write of this program to any of them has
// ended (see WritesInProgress). Fails with the argument check's text, "Cannot write " + a
// target's check text, a run's error, when ExifTool's summary does not say the file was written,
// or when the target was replaced while it was written ("Cannot write a.jpg: It was replaced
// while it was being written"); ExifTool's texts name the target by its file name. The targets
// before a failed one keep their new metadata; nothing is rolled back.
[[nodiscard]] Result<WriteMetadataResult> write_metadata(ExifTool& exiftool, WriteMetadataInput const& input, std::vector<std::filesystem::path> const& targets);

// True when a target has an ExifTool backup ("<name>_original") beside it.
[[nodiscard]] bool has_backup_beside(std::vector<std::filesystem::path> const& targets);

// The plain decimal form of a number: shortest that reads back the same, no exponent, no ".0".
[[nodiscard]] std::string decimal_text(double value);

} // namespace velmora::metadata
