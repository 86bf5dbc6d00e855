#include "export/export_images.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <sched.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "app/args.hpp"
#include "common/text.hpp"
#include "export/dng_orientation.hpp"
#include "export/messages.hpp"
#include "export/output_names.hpp"
#include "export/write_export_file.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/photo_files.hpp"
#include "metadata/write_metadata.hpp"

namespace velmora::exports {
namespace {

constexpr char const* metadata_copy_failed = "Could not copy metadata: ";

struct Outcome {
    std::string status;
    std::optional<std::string> path {};
    std::optional<std::string> note {};
    std::optional<std::string> error {};
    std::optional<std::string> key {};       // canonical key of the primary, when exported
    std::optional<std::string> file_name {}; // the written file's name, when exported
};

Outcome failed_outcome(std::string text)
{
    Outcome outcome { "failed" };
    outcome.error = std::move(text);
    return outcome;
}

Outcome skipped_outcome() { return Outcome { "skipped" }; }

// What the user is told once when an export's records could not be saved.
std::string history_failure(std::string const& cause)
{
    auto text = cause == export_history_full ? cause : messages::history_not_saved + cause;
    return text + messages::files_written_without_history;
}

// Creates the destination. A destination under the last picked root whose root has gone (an
// unplugged drive) is refused rather than recreated on the system disk.
Status create_destination(std::filesystem::path const& destination, std::optional<std::string> const& last_root)
{
    if (last_root && !last_root->empty()) {
        std::filesystem::path root(*last_root);
        auto relative = destination.lexically_relative(root);
        bool inside = !relative.empty() && *relative.begin() != "..";
        // A root that cannot even be looked at (a link loop, no permission) is not available either.
        std::error_code error;
        if (inside && !std::filesystem::is_directory(root, error))
            return fail("Could not create export folder: " + *last_root + " is not available");
    }
    std::error_code error;
    std::filesystem::create_directories(destination, error);
    if (error)
        return fail("Could not create export folder: " + error.message());
    return {};
}

// What every image of a run shares: its request, its tools and the destination's earlier exports.
struct Run {
    local_files::LocalFileStore& library;
    ExportTools const& tools;
    ExportImagesInput const& input;
    std::filesystem::path destination;
    EarlierExports const& earlier;
};

// An image's pixels made ready for writing, or why they need not or could not be.
struct Prepared {
    OutputPhoto photo;
    std::optional<ExportSource> source;
    std::optional<RenderedImage> rendered;
    std::optional<Outcome> settled; // skipped or failed before writing
};

// One image's unexpected failure (memory, a library that throws) is that image's outcome: it
// must never end the run, and with it the export state's lock, by an exception.
template <typename Work>
std::optional<Outcome> guarded(Work&& work)
{
    try {
        work();
        return std::nullopt;
    } catch (std::exception const& error) {
        return failed_outcome(std::string("Export failed: ") + error.what());
    } catch (...) {
        return failed_outcome("Export failed: unexpected failure");
    }
}

// The costly part of an image (finding its pixels, decoding, resizing, encoding), which touches
// nothing outside the image and so runs on any worker. A photo whose earlier export is still in
// the destination is skipped first, without reading a pixel, when the run does not overwrite.
Prepared prepare_one(Run const& run, std::string const& image_id)
{
    Prepared prepared;
    auto failure = guarded([&] {
        auto primary = local_files::path_for_id(run.library, image_id);
        if (!primary) {
            prepared.settled = failed_outcome(primary.error());
            return;
        }
        prepared.photo = OutputPhoto { canonical_key(*primary), output_stem(*primary), local_files::extension(*primary) };
        if (!run.input.overwrite) {
            if (auto kept = own_export_in(run.earlier, run.destination, prepared.photo)) {
                prepared.settled = skipped_outcome();
                prepared.settled->note = kept_note(prepared.photo, *kept);
                return;
            }
        }
        auto source = export_source(run.library, run.tools, image_id);
        if (!source) {
            prepared.settled = failed_outcome(source.error());
            return;
        }
        // The metadata is copied from the photo after the decode; a photo ExifTool is not given
        // (too many pages, too much packed metadata) fails before it is decoded.
        if (auto bounded = metadata::check_metadata_bounds(source->primary); !bounded) {
            prepared.settled = failed_outcome(bounded.error());
            return;
        }
        auto rendered = run.tools.render(*source, run.input.max_edge, { .budget = run.tools.decode_budget, .stop = run.tools.stop });
        if (!rendered) {
            prepared.settled = failed_outcome(rendered.error());
            return;
        }
        prepared.source = std::move(*source);
        prepared.rendered = std::move(*rendered);
    });
    if (failure)
        prepared.settled = std::move(failure);
    return prepared;
}

// A file written under its temporary name. It takes its name in request order, and, when the
// source's metadata is to be copied into it, only once that copy has succeeded.
struct StagedImage {
    std::filesystem::path source;
    StagedFile staged;
    OutputPhoto photo;
    std::string extension;
    OutputNames::Chosen name;
    bool copy_metadata = false;
};

struct Finished {
    Outcome outcome;
    std::optional<StagedImage> staged;
};

// The part that touches the destination, in request order: an image's name can only be taken,
// skipped or replaced after the images before it. The file is left under its temporary name for
// the caller to copy the metadata into, when it needs it, and put in place.
Finished finish_one(Run const& run, std::optional<std::string> const& last_root, OutputNames& names, Prepared prepared)
{
    if (prepared.settled)
        return { std::move(*prepared.settled), std::nullopt };
    Finished finished;
    auto failure = guarded([&] {
        auto const& rendered = *prepared.rendered;
        if (auto created = create_destination(run.destination, last_root); !created) {
            finished.outcome = failed_outcome(created.error());
            return;
        }
        auto name = names.choose(prepared.photo, rendered.extension);
        if (!name) {
            finished.outcome = failed_outcome(name.error());
            return;
        }
        if (!*name) {
            finished.outcome = skipped_outcome();
            return;
        }
        auto staged = rendered.unchanged ? stage_export_file(run.destination, *rendered.unchanged)
                                         : stage_export_file(run.destination, rendered.bytes);
        if (!staged) {
            finished.outcome = failed_outcome(staged.error());
            return;
        }
        finished.staged = StagedImage { prepared.source->primary, std::move(*staged), std::move(prepared.photo), rendered.extension,
            std::move(**name), rendered.copy_metadata };
    });
    if (failure)
        return { std::move(*failure), std::nullopt };
    return finished;
}

// Copies the metadata into a staged file; never throws.
Status copy_one(ExportTools const& tools, std::filesystem::path const& source, std::filesystem::path const& staged) noexcept
{
    try {
        return tools.copy_metadata(source, staged);
    } catch (std::exception const& error) {
        return fail(error.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}

// A staged file whose copy (if any) has ended: in place when the copy succeeded, else removed and
// the image failed with the copy's cause, so no file ever carries the image's name without its
// metadata. A file that appeared under the chosen name meanwhile makes the image take the next
// free name.
Outcome put_in_place(std::filesystem::path const& destination, OutputNames& names, StagedImage& image, Status const& copied)
{
    if (!copied) {
        // A copy stopped halfway (a full disk, a hung ExifTool) can leave ExifTool's own work file
        // beside ours; both names are ours alone.
        ::unlink(metadata::exiftool_temporary_of(image.staged.path()).c_str());
        image.staged.discard();
        std::cerr << "[desktop export] metadata copy failed for " << to_valid_utf8((destination / image.name.name).native()) << ": "
                  << copied.error() << "\n";
        return failed_outcome(metadata_copy_failed + copied.error());
    }
    for (;;) {
        auto target = destination / image.name.name;
        auto placed = image.staged.put_in_place(target, image.name.overwrite);
        if (!placed)
            return failed_outcome(placed.error());
        if (*placed == WriteOutcome::Written) {
            Outcome done { "done", to_valid_utf8(target.native()), renamed_note(image.photo, image.extension, image.name.name) };
            done.key = image.photo.key;
            done.file_name = image.name.name;
            return done;
        }
        names.mark_taken(image.name.name);
        auto again = names.choose(image.photo, image.extension);
        if (!again || !*again) {
            image.staged.discard();
            return again ? skipped_outcome() : failed_outcome(again.error());
        }
        image.name = std::move(**again);
    }
}

// Renders the images of a run ahead of the writer on a pool of workers. At most `window` images
// past the one being written are rendered (or being rendered) at a time, so memory holds at most
// the pool's worth of pixels however long the run. A worker starts another image only while a
// core is idle (see `ExportTools::idle_cores`): images that share a few busy cores all finish
// together at the end, and the progress stands still until then. Once the run stops, no new
// image is started.
class RenderAhead {
public:
    RenderAhead(Run const& run, std::size_t workers)
        : m_run(run)
        , m_window(std::max<std::size_t>(workers, 1))
        , m_slots(run.input.image_ids.size())
    {
        // A worker that cannot be started is simply missing: the writer renders what nobody took.
        try {
            for (std::size_t i = 0; i < workers; ++i)
                m_workers.emplace_back([this] { work(); });
        } catch (...) {
        }
    }
    RenderAhead(RenderAhead const&) = delete;
    RenderAhead& operator=(RenderAhead const&) = delete;
    ~RenderAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
        m_workers.clear();
    }

    // The image at `index`, the one after the last taken or skipped; rendered here when no
    // worker has started it.
    Prepared take(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        m_writing = index;
        if (m_next_claim <= index) {
            m_next_claim = index + 1;
            ++m_rendering;
            lock.unlock();
            m_changed.notify_all();
            auto prepared = prepare_one(m_run, m_run.input.image_ids[index]);
            lock.lock();
            --m_rendering;
            lock.unlock();
            m_changed.notify_all();
            return prepared;
        }
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_slots[index].has_value(); });
        auto prepared = std::move(*m_slots[index]);
        m_slots[index].reset();
        return prepared;
    }

    // The image at `index` will not be written: its render, if any, is dropped.
    void skip(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        m_writing = index;
        if (m_next_claim <= index)
            m_next_claim = index + 1;
        m_slots[index].reset();
        lock.unlock();
        m_changed.notify_all();
    }

private:
    // How long a started render takes to show in the cores' counters; no other starts before.
    static constexpr auto settle_time = std::chrono::milliseconds(250);

    // Whether another render may start now beside the running ones. Called under the lock.
    bool admits_another()
    {
        if (m_rendering == 0 || !m_run.tools.idle_cores)
            return true;
        auto now = std::chrono::steady_clock::now();
        if (now - m_last_start < settle_time)
            return false;
        auto idle = m_run.tools.idle_cores();
        if (idle && *idle < 0.75) {
            m_last_start = now; // measured: look again a settle time later
            return false;
        }
        return true;
    }

    void work()
    {
        auto const& stop = m_run.tools.stop;
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                auto may_claim = [&] {
                    return m_finished || stop.stop_requested()
                        || (m_next_claim < m_slots.size() && m_next_claim < m_writing + m_window && admits_another());
                };
                // Woken by every change of the run, and a settle time after a refusal to look at
                // the cores again.
                while (!may_claim())
                    m_changed.wait_for(lock, settle_time);
                if (m_finished || stop.stop_requested())
                    return;
                index = m_next_claim++;
                ++m_rendering;
                m_last_start = std::chrono::steady_clock::now();
            }
            auto prepared = prepare_one(m_run, m_run.input.image_ids[index]);
            {
                std::lock_guard lock(m_mutex);
                m_slots[index] = std::move(prepared);
                --m_rendering;
            }
            m_changed.notify_all();
        }
    }

    Run const& m_run;
    std::size_t const m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<Prepared>> m_slots;
    std::size_t m_next_claim = 0;
    std::size_t m_writing = 0;
    std::size_t m_rendering = 0;
    std::chrono::steady_clock::time_point m_last_start {};
    bool m_finished = false;
    std::vector<std::jthread> m_workers; // last: joined before the state above goes
};

// The outcome's keys after those `json` already holds: status, then path (and note) or error
// when present.
OrderedJson with_outcome(OrderedJson json, Outcome const& outcome)
{
    json["status"] = outcome.status;
    if (outcome.path)
        json["path"] = *outcome.path;
    if (outcome.note)
        json["note"] = *outcome.note;
    if (outcome.error)
        json["error"] = *outcome.error;
    return json;
}

// Reports a run's images in request order: "started", then the outcome, the entry, the record
// and the periodic saves. With more than one copy at once, the metadata copies into staged files
// run beside the next images; an image's file is put in place and the image reported only once
// its copy has ended, in request order, so names are taken, skipped and replaced, and events,
// entries and records come, as they would if each copy ran straight after its write.
// Marks the store's export as running for its life, however the run ends, so that quitting
// meanwhile names it.
class RunningExportMark {
public:
    RunningExportMark(Guarded<std::optional<ExportProgress>>& running, std::size_t total)
        : m_running(running)
    {
        (void)m_running.with_lock([total](auto& progress) { progress = ExportProgress { 0, total }; });
    }
    ~RunningExportMark()
    {
        (void)m_running.with_lock([](auto& progress) { progress.reset(); });
    }
    RunningExportMark(RunningExportMark const&) = delete;
    RunningExportMark& operator=(RunningExportMark const&) = delete;

private:
    Guarded<std::optional<ExportProgress>>& m_running;
};

class OrderedReport {
public:
    OrderedReport(Run const& run, OutputNames& names, PersistedExportState& state, std::filesystem::path const& state_file,
        Checkpoints checkpoints, Guarded<std::optional<ExportProgress>>& progress)
        : m_tools(run.tools)
        , m_input(run.input)
        , m_destination(run.destination)
        , m_names(names)
        , m_state(state)
        , m_state_file(state_file)
        , m_checkpoints(checkpoints)
        , m_resolution(run.input.max_edge ? Json(*run.input.max_edge) : Json("max"))
        , m_copies_at_once(std::max<std::size_t>(run.tools.copies_at_once, 1))
        , m_last_try(std::chrono::steady_clock::now())
        , m_progress(progress)
    {
    }
    OrderedReport(OrderedReport const&) = delete;
    OrderedReport& operator=(OrderedReport const&) = delete;

    // The image at `index` is next; its "started" goes out at once unless an earlier one waits.
    void begin(std::size_t index)
    {
        Item item;
        item.index = index;
        m_pending.push_back(std::move(item));
        if (m_pending.size() == 1)
            report_started(m_pending.front());
    }

    // The image at `index` is not exported because the app is quitting: an entry, no events.
    void stopped(std::size_t index)
    {
        Item item;
        item.index = index;
        item.quit = true;
        item.finished = true;
        item.outcome = failed_outcome(messages::app_quitting);
        m_pending.push_back(std::move(item));
        report_ready();
    }

    // The image begun last is finished; its metadata copy, if it needs one, runs now.
    void finish(Finished finished)
    {
        auto& item = m_pending.back();
        item.outcome = std::move(finished.outcome);
        item.finished = true;
        if (finished.staged) {
            item.staged = std::move(finished.staged);
            if (item.staged->copy_metadata && m_copies_at_once > 1)
                start_copy(item);
            else if (item.staged->copy_metadata)
                item.copied = copy_one(m_tools, item.staged->source, item.staged->staged.path());
        }
        report_ready();
        auto running = [&] { return std::ranges::count_if(m_pending, [](Item const& i) { return i.copy.valid(); }); };
        while (static_cast<std::size_t>(running()) > 2 * m_copies_at_once)
            report_front();
    }

    // Waits for every copy and reports what is left; the entries of the whole run.
    OrderedJson finish_all()
    {
        while (!m_pending.empty())
            report_front();
        return std::move(m_entries);
    }

    // The records of the images this run exported.
    [[nodiscard]] UnsavedExports const& recorded() const { return m_recorded; }

private:
    struct Item {
        std::size_t index = 0;
        bool quit = false;
        bool finished = false;
        Outcome outcome {};
        bool started = false;
        std::optional<StagedImage> staged {};
        std::future<Status> copy {};
        Status copied {};
    };

    void start_copy(Item& item)
    {
        auto source = item.staged->source;
        auto staged = item.staged->staged.path();
        try {
            item.copy = std::async(std::launch::async, [&tools = m_tools, source, staged] { return copy_one(tools, source, staged); });
        } catch (...) {
            item.copied = copy_one(m_tools, source, staged); // no thread to run it on: run it here
        }
    }

    OrderedJson position(Item const& item) const
    {
        return OrderedJson { { "imageId", m_input.image_ids[item.index] }, { "index", item.index }, { "total", m_input.image_ids.size() } };
    }

    void report_started(Item& item)
    {
        if (item.quit || item.started)
            return;
        item.started = true;
        auto started = position(item);
        started["status"] = "started";
        m_tools.report_progress(started);
    }

    // Reports the leading images that are finished and whose copies have ended.
    void report_ready()
    {
        while (!m_pending.empty() && m_pending.front().finished
            && (!m_pending.front().copy.valid() || m_pending.front().copy.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
            report_front();
    }

    void report_front()
    {
        auto item = std::move(m_pending.front());
        m_pending.pop_front();
        if (item.copy.valid())
            item.copied = item.copy.get();
        if (item.staged)
            item.outcome = put_in_place(m_destination, m_names, *item.staged, item.copied);
        auto const& id = m_input.image_ids[item.index];
        if (!item.quit) {
            report_started(item);
            if (item.outcome.status == "done") {
                ExportRecord record { "local", std::nullopt, m_input.filter_slug, m_resolution, m_input.destination_dir, item.outcome.file_name,
                    m_tools.now_ms() };
                append_export_record(m_recorded, *item.outcome.key, record);
                append_export_record(m_state, *item.outcome.key, std::move(record));
                m_unsaved = true;
                ++m_recorded_since_try;
            }
            (void)m_progress.with_lock([](auto& running) {
                if (running)
                    ++running->done;
            });
            m_tools.report_progress(with_outcome(position(item), item.outcome));
        }
        m_entries.push_back(with_outcome(OrderedJson { { "imageId", id } }, item.outcome));
        if (!item.quit)
            checkpoint();
        if (!m_pending.empty())
            report_started(m_pending.front());
    }

    // Save along the way, so quitting in the middle of a long run keeps what was written. Each
    // save writes the whole history (near its cap, a second or so), so the next one waits at least
    // ten times as long as the last one took: a run of quick images beside a large history spends
    // at most about a tenth of its time saving, not most of it. A failed save waits its interval
    // like a saved one and is tried again at the next checkpoint: a history that cannot be saved
    // (a folder that cannot be written) would otherwise be written out again after every image.
    void checkpoint()
    {
        auto const now = std::chrono::steady_clock::now();
        if (!m_unsaved || now - m_last_try < 10 * m_last_try_took)
            return;
        if (m_recorded_since_try < m_checkpoints.every_images && now - m_last_try < m_checkpoints.every_time)
            return;
        auto const saved = save_export_state_making_room(m_state_file, m_state);
        m_unsaved = !saved;
        m_recorded_since_try = 0;
        m_last_try = std::chrono::steady_clock::now();
        m_last_try_took = m_last_try - now;
    }

    ExportTools const& m_tools;
    ExportImagesInput const& m_input;
    std::filesystem::path const& m_destination;
    OutputNames& m_names;
    PersistedExportState& m_state;
    std::filesystem::path const& m_state_file;
    Checkpoints const m_checkpoints;
    Json const m_resolution;
    std::size_t const m_copies_at_once;
    OrderedJson m_entries = OrderedJson::array();
    UnsavedExports m_recorded;
    bool m_unsaved = false;
    std::size_t m_recorded_since_try = 0;
    std::chrono::steady_clock::time_point m_last_try;
    std::chrono::steady_clock::duration m_last_try_took {};
    Guarded<std::optional<ExportProgress>>& m_progress;
    std::deque<Item> m_pending; // last: its copies end before the rest goes
};

} // namespace

Result<std::optional<std::uint32_t>> optional_max_edge(Json const& record)
{
    auto edge = app::RecordFields(record).optional_whole_number("maxEdge", UINT32_MAX, "u32");
    if (!edge)
        return fail(edge.error());
    if (!*edge)
        return std::optional<std::uint32_t> {};
    return std::optional(static_cast<std::uint32_t>(**edge));
}

Result<ExportImagesInput> export_images_input_from_json(Json const& value)
{
    if (!value.is_object())
        return fail(app::invalid_type_reason(value, "struct ExportImagesInput"));
    ExportImagesInput input;
    app::RecordFields fields(value);
    auto ids = fields.value("imageIds");
    if (!ids)
        return fail(ids.error());
    if (!(*ids)->is_array())
        return fail(app::invalid_type_reason(**ids, "a sequence"));
    for (auto const& id : **ids) {
        if (!id.is_string())
            return fail(app::invalid_type_reason(id, "a string"));
        input.image_ids.push_back(id.get<std::string>());
    }
    auto max_edge = optional_max_edge(value);
    if (!max_edge)
        return fail(max_edge.error());
    input.max_edge = *max_edge;
    for (auto [key, field] : { std::pair { "destinationDir", &input.destination_dir }, std::pair { "filterSlug", &input.filter_slug } }) {
        auto text = fields.text(key);
        if (!text)
            return fail(text.error());
        *field = std::move(*text);
    }
    auto overwrite = fields.boolean("overwrite");
    if (!overwrite)
        return fail(overwrite.error());
    input.overwrite = *overwrite;
    return input;
}

std::string output_stem(std::filesystem::path const& primary)
{
    auto name = primary.filename().native();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return "image";
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

Result<ExportSource> export_source(local_files::LocalFileStore& library, ExportTools const& tools, std::string const& image_id)
{
    auto primary = local_files::path_for_id(library, image_id);
    if (!primary)
        return fail(primary.error());
    ExportSource source { *primary, output_stem(*primary), *primary };
    if (local_files::extension(*primary) != "dng")
        return source;
    auto companion = local_files::jpeg_companion_for_id(library, image_id);
    if (!companion)
        return fail(companion.error());
    if (*companion) {
        source.pixels = **companion;
        return source;
    }
    auto preview = tools.dng_preview(*primary);
    if (!preview)
        return fail(preview.error());
    source.pixels = PreviewBytes { std::move(*preview), dng_orientation(*primary) };
    return source;
}

Result<OrderedJson> export_images(ExportStateStore& store, local_files::LocalFileStore& library, std::filesystem::path const& state_file,
    ExportTools const& tools, ExportImagesInput const& input, Checkpoints checkpoints)
{
    auto finished = with_lock_or(store.writer_lock, export_state_poisoned, [&](UnsavedExports& unsaved) -> Result<OrderedJson> {
        auto state = open_export_state(store, state_file);
        if (!state)
            return fail(state.error());
        // What this app exported since a save failed is its own as much as what the file holds.
        add_unsaved_exports(*state, unsaved);
        // What an export killed on the way left in this folder would otherwise stay there, hidden,
        // for good; the files of runs still going, in this program or another, stay.
        for (auto const& leftover : remove_interrupted_exports(input.destination_dir))
            std::cerr << "[desktop export] removed " << to_valid_utf8(leftover.native()) << ", left by an export that was interrupted\n";
        EarlierExports const earlier(*state, input.destination_dir);
        Run const run { library, tools, input, std::filesystem::path(input.destination_dir), earlier };
        OutputNames names(earlier, run.destination, input.overwrite ? Overwrite::Yes : Overwrite::No);
        auto total = input.image_ids.size();
        auto workers = std::min<std::size_t>(export_workers(), total);
        // libvips' own threads per render while the pool renders, so the two kinds share the cores.
        RenderThreadsAtMost const pool_threads(static_cast<int>(std::max<std::size_t>(1, export_workers() / std::max<std::size_t>(workers, 1))));
        RenderAhead ahead(run, workers);
        RunningExportMark const running(store.running_export, total);
        OrderedReport report(run, names, *state, state_file, checkpoints, store.running_export);
        for (std::size_t index = 0; index < total; ++index) {
            if (tools.stop.stop_requested()) {
                ahead.skip(index);
                report.stopped(index);
                continue;
            }
            report.begin(index);
            auto prepared = ahead.take(index);
            report.finish(finish_one(run, state->last_destination_root, names, std::move(prepared)));
        }
        OrderedJson result { { "entries", report.finish_all() } };
        auto saved = save_export_state_making_room(state_file, *state);
        if (saved) {
            unsaved.records.clear();
            return result;
        }
        // The files are written and reported: the run stands, its records stay with the app.
        for (auto const& [key, records] : report.recorded().records) {
            for (auto const& record : records)
                append_export_record(unsaved, key, record);
        }
        std::cerr << "[desktop export] the export history was not saved: " << saved.error() << "\n";
        result["historyError"] = history_failure(saved.error());
        return result;
    });
    release_render_memory();
    if (!finished)
        return fail(finished.error());
    return *finished;
}

std::size_t export_workers()
{
    // The cores this process may run on (a CPU set or a container gives it fewer than the machine has).
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (::sched_getaffinity(0, sizeof usable, &usable) == 0)
        return std::max(1, CPU_COUNT(&usable));
    return std::max(1u, std::thread::hardware_concurrency());
}

Status remember_destination(ExportStateStore& store, std::filesystem::path const& state_file, std::string const& folder)
{
    auto done = with_lock_or(store.writer_lock, export_state_poisoned, [&](auto&) -> Status {
        auto state = open_export_state(store, state_file);
        if (!state)
            return fail(state.error());
        state->last_destination_root = folder;
        return save_export_state_making_room(state_file, *state);
    });
    if (!done)
        return fail(done.error());
    return *done;
}

} // namespace velmora::exports
