// One state-file write per run, through the functions the commands use, for the crash-injection
// test: it runs this program under strace, kills it at a chosen system call, and then asks a
// fresh run of it to read the file back the way the program does at its next start.
//
//   crash_state_writer <writer> seed|write|read|start [--stale-temporary]
//
// The writers are "import-sources", "export-state", "session", "sign-out", "connection" and
// "export" (an export run whose metadata copies go through the program VELMORA_CRASH_EXIFTOOL
// names, so the test can kill this process in the middle of one; "read" is not used). The
// folders come from XDG_DATA_HOME and XDG_CONFIG_HOME, which the test points at a private folder.
// "start" stops right after start-up, so the test can tell the writer's own system calls from the
// loader's. "read" prints one line: "ok <what was read>" or "refused <the reader's message>",
// after a line "notice <text>" when the program would have told the user something.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "auth/session.hpp"
#include "common/app_dirs.hpp"
#include "common/atomic_write.hpp"
#include "export/copy_metadata.hpp"
#include "export/export_images.hpp"
#include "export/export_state.hpp"
#include "local_files/image_ids.hpp"
#include "local_files/import_sources.hpp"
#include "mcp/bridge_folder.hpp"
#include "mcp/desktop_tools.hpp"
#include "mcp/mcp_state.hpp"

namespace {

using namespace velmora;

int usage()
{
    std::cerr << "usage: crash_state_writer import-sources|export-state|session|sign-out|connection "
                 "seed|write|read|start [--stale-temporary]\n";
    return 2;
}

int refused(std::string const& message)
{
    std::cout << "refused " << message << "\n";
    return 1;
}

// A keychain that refuses every token, so the token goes into the session file as on a desktop
// without a keychain service; nothing here talks to a real one.
class RefusingKeychain final : public auth::CredentialStore {
public:
    Status store(std::string const&) override { return fail("no keychain in the crash test"); }
    Result<std::optional<std::string>> read() override { return std::optional<std::string> {}; }
    Result<auth::Removal> remove() override { return auth::Removal::NotFound; }
    void stop_asking() override {}
};

// A leftover temporary file of an earlier run that had this process's id, as a run killed
// between creating and renaming it leaves behind.
void plant_stale_temporary(std::filesystem::path const& target)
{
    auto temporary = temporary_sibling(target);
    if (!temporary)
        return;
    int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string_view half = "[{\"id\": \"half-writ";
    (void)!::write(fd, half.data(), half.size());
    ::close(fd);
}

// --- import-sources: the remembered folders ---

std::filesystem::path photo_folder(std::string const& name)
{
    auto data = user_data_dir();
    auto folder = (data ? *data : std::filesystem::path(".")).parent_path() / "photos" / name;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// What the program would show the user, printed before the action's own line.
void print_notice(std::string const& text) { std::cout << "notice " << text << "\n"; }

int import_sources(std::string_view action, bool stale)
{
    local_files::LocalFileStore store;
    store.report_notice = print_notice;
    if (action == "read") {
        auto sources = local_files::list_import_sources(store);
        if (!sources)
            return refused(sources.error());
        // By name: the library keeps its sources by their random ids.
        std::vector<std::string> entries;
        for (auto const& source : *sources)
            entries.push_back(source.name + (source.recursive ? "/r " : " ") + source.last_scan_status + ";");
        std::ranges::sort(entries);
        std::string listed;
        for (auto const& entry : entries)
            listed += entry;
        std::cout << "ok " << listed << "\n";
        return 0;
    }
    // "seed" leaves one folder; "write" adds a second one and changes the first one's recursion.
    std::vector<std::filesystem::path> folders { photo_folder("holidays") };
    if (action == "write")
        folders.push_back(photo_folder("portraits"));
    if (stale) {
        if (auto path = local_files::import_sources_path())
            plant_stale_temporary(*path);
    }
    auto remembered = local_files::with_import_lock(store,
        [&] { return local_files::remember_selected_folders(store, folders, action == "write"); });
    if (!remembered)
        return refused(remembered.error());
    return 0;
}

// --- export-state: the export records ---

int export_state(std::string_view action, bool stale)
{
    auto path = exports::export_state_path();
    if (!path)
        return refused(path.error());
    exports::ExportStateStore store;
    store.report_notice = print_notice;
    auto state = exports::open_export_state(store, *path);
    if (!state)
        return refused(state.error());
    if (action == "read") {
        Json records = Json::object();
        for (auto const& [key, list] : state->records) {
            for (auto const& record : list)
                records[key].push_back(Json::parse(dump_json(exports::export_record_to_json(record))));
        }
        Json shown { { "lastDestinationRoot", state->last_destination_root ? Json(*state->last_destination_root) : Json(nullptr) },
            { "records", records }, { "confirmedAnnotations", state->confirmed_annotations } };
        std::cout << "ok " << dump_json(shown) << "\n";
        return 0;
    }
    auto const exported_at = action == "write" ? 1'800'000'000'000u : 1'700'000'000'000u;
    auto const key = action == "write" ? "/photos/b.jpg" : "/photos/a.jpg";
    exports::append_export_record(*state, key,
        exports::ExportRecord { "local", std::nullopt, "original", Json(2048), "/exports/" + std::to_string(exported_at) + ".jpg", std::nullopt, exported_at });
    exports::update_annotation_approval(*state, key, true, exported_at);
    state->last_destination_root = "/exports/" + std::to_string(exported_at);
    if (stale)
        plant_stale_temporary(*path);
    if (auto saved = exports::save_export_state(*path, *state); !saved)
        return refused(saved.error());
    return 0;
}

// --- session / sign-out: the session file ---

int session(std::string_view writer, std::string_view action, bool stale)
{
    if (action == "read") {
        auth::DesktopAuthState state(std::make_unique<RefusingKeychain>());
        auto loaded = auth::auth_session(state, [](std::optional<std::string>) {});
        if (!loaded)
            return refused(loaded.error());
        std::cout << "ok jwt=" << loaded->jwt.value_or("-") << " account=" << (loaded->account ? dump_json(*loaded->account) : "-")
                  << "\n";
        return 0;
    }
    RefusingKeychain keychain;
    std::optional<std::string> token;
    std::optional<Json> account;
    if (action == "seed") {
        token = "token-of-ada";
        account = Json { { "id", "ada" }, { "name", "Ada Lovelace" } };
    } else if (writer == "session") {
        token = "token-of-grace";
        account = Json { { "id", "grace" }, { "name", "Grace Hopper" } };
    }
    if (stale) {
        if (auto path = auth::auth_session_path())
            plant_stale_temporary(*path);
    }
    auto persisted = auth::persist_auth_session(keychain, token, account);
    if (!persisted)
        return refused(persisted.error());
    return 0;
}

// --- connection: the assistant bridge's connection files ---

int connection(std::string_view action)
{
    if (action == "read") {
        auto folder = mcp::bridge_folder_path();
        if (!folder)
            return refused(folder.error());
        // What the assistant's side does with each connection file it may be pointed at; the
        // program's own temporary files are never handed out.
        std::size_t count = 0;
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(*folder, error)) {
            auto name = entry.path().filename().string();
            if (!name.ends_with(".json"))
                continue;
            auto read = mcp::read_connection_file(entry.path());
            if (!read)
                return refused(name + ": " + read.error());
            ++count;
        }
        std::cout << "ok " << count << " connection file(s)\n";
        return 0;
    }
    if (action == "seed")
        return 0;
    mcp::McpState state;
    mcp::account_changed(state, "ada");
    auto enabled = mcp::enable_connection(state, [] { return Result<std::filesystem::path>("/usr/bin/velmora-desktop"); });
    if (!enabled)
        return refused(enabled.error());
    return 0;
}

// --- export: the files and records of an export run ---

// Exports every JPEG of "<home>/photos" to "<home>/out" at 100 pixels (so each is re-encoded and
// gets its metadata copied), one after another, saving the records after each image.
int export_run(std::string_view action)
{
    if (action != "write")
        return 0;
    char const* home = std::getenv("HOME");
    char const* exiftool = std::getenv("VELMORA_CRASH_EXIFTOOL");
    if (!home || !exiftool)
        return refused("HOME and VELMORA_CRASH_EXIFTOOL must be set");
    auto path = exports::export_state_path();
    if (!path)
        return refused(path.error());
    local_files::LocalFileStore library;
    exports::ExportStateStore store;
    std::vector<std::filesystem::path> photos;
    for (auto const& entry : std::filesystem::directory_iterator(std::filesystem::path(home) / "photos")) {
        if (entry.path().extension() == ".jpg")
            photos.push_back(entry.path());
    }
    std::ranges::sort(photos);
    exports::ExportImagesInput input { {}, 100, (std::filesystem::path(home) / "out").string(), "natural", false };
    for (auto const& photo : photos) {
        auto id = local_files::register_primary_path(library, std::filesystem::canonical(photo));
        if (!id)
            return refused(id.error());
        input.image_ids.push_back(*id);
    }
    metadata::ExifToolProcess copier { std::filesystem::path(exiftool) };
    exports::ExportTools tools;
    tools.dng_preview = [](std::filesystem::path const&) -> Result<std::string> { return fail("no DNG here"); };
    tools.copy_metadata = [&](std::filesystem::path const& source, std::filesystem::path const& written) {
        return exports::copy_metadata_tags(copier, source, written);
    };
    tools.report_progress = [](OrderedJson const&) {};
    auto result = exports::export_images(store, library, *path, tools, input, exports::Checkpoints { 1, std::chrono::seconds(0) });
    if (!result)
        return refused(result.error());
    std::cout << "ok " << dump_json(*result) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::string_view writer = argv[1];
    std::string_view action = argv[2];
    bool stale = argc > 3 && std::string_view(argv[3]) == "--stale-temporary";
    if (action != "seed" && action != "write" && action != "read" && action != "start")
        return usage();
    if (action == "start")
        return 0;
    try {
        if (writer == "import-sources")
            return import_sources(action, stale);
        if (writer == "export-state")
            return export_state(action, stale);
        if (writer == "session" || writer == "sign-out")
            return session(writer, action, stale);
        if (writer == "connection")
            return connection(action);
        if (writer == "export")
            return export_run(action);
    } catch (std::exception const& error) {
        std::cout << "crashed " << error.what() << "\n";
        return 3;
    }
    return usage();
}
