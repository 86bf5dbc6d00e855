// The stand-in child process and the real sign-in steps shared by the end-to-end tests.
#include "e2e/stand_in_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>
#include <unistd.h>

namespace velmora::testing {

Result<std::unique_ptr<StandInProcess>> StandInProcess::start()
{
    int output[2];
    if (::pipe(output) != 0)
        return fail("no pipe for the stand-in");
    std::unique_ptr<StandInProcess> process(new StandInProcess());
    process->m_pid = ::fork();
    // In the child, standard output becomes the pipe's write end and both original ends are
    // closed, leaving the parent's read end as the only reader.
    if (process->m_pid == 0) {
        ::dup2(output[1], 1);
        ::close(output[0]);
        ::close(output[1]);
        // Exit code 126 marks a missing web folder and 127 a failed exec of node.
        if (::chdir(VELMORA_WEB_FOLDER) != 0)
            ::_exit(126);
        // Every port variable is set to "0", so the parent learns the origins only from the
        // printed line.
        for (char const* port : { "STANDIN_API_PORT", "STANDIN_AUTH_PORT", "STANDIN_STORAGE_PORT" })
            ::setenv(port, "0", 1);
        ::setenv("STANDIN_ALLOWED_ORIGINS", "velmora://app", 1);
        // A test's stand-in starts from the fixtures, whatever the shell keeps for the demo.
        ::unsetenv("STANDIN_STATE_DIR");
        ::unsetenv("STANDIN_SESSIONS_FILE");
        ::execlp("node", "node", "--import", "tsx", "stand-in/main.ts", nullptr);
        ::_exit(127);
    }
    ::close(output[1]);
    std::string line;
    // Polls in 100 ms steps until a newline has arrived. `waited` counts poll timeouts rather than
    // measured time, so the wait ends after about 301 steps. A read of 0 or less, such as when the
    // child has closed its output, also ends the wait.
    for (int waited = 0; line.find('\n') == std::string::npos; waited += 100) {
        pollfd readable { output[0], POLLIN, 0 };
        if (waited > 30000 || ::poll(&readable, 1, 100) < 0)
            break;
        // POLLHUP is included so that a closed pipe leads to a read that returns 0 and ends the
        // loop, instead of polling on until the timeout.
        if (readable.revents & (POLLIN | POLLHUP)) {
            char chunk[512];
            auto got = ::read(output[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            line.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(output[0]);
    // Only the text before the first newline is parsed and any later output in the same chunk is
    // dropped. After a timeout or early end, the line is partial or empty, parsing fails and the
    // raw text goes into the error.
    auto origins = parse_json(line.substr(0, line.find('\n')));
    if (!origins || !origins->is_object() || !(*origins)["api"].is_string() || !(*origins)["auth"].is_string())
        return fail("the stand-in did not start: " + line);
    process->m_api_origin = (*origins)["api"].get<std::string>();
    process->m_auth_origin = (*origins)["auth"].get<std::string>();
    return process;
}

Status post_to_stand_in(StandInProcess const& stand_in, std::string const& control_path, Json const& body)
{
    // With curl's -f, an HTTP error status becomes a nonzero exit, so a refused control request
    // turns into a failure carrying curl's output.
    auto sent = run_shell("curl -sf -X POST -H 'Content-Type: application/json' --data " + shell_quoted(dump_json(body)) + " "
        + shell_quoted(stand_in.api_origin() + control_path));
    if (sent.status != 0)
        return fail("the stand-in refused " + control_path + ": " + sent.text);
    return {};
}

std::string call_service_as(StandInProcess const& stand_in, std::string const& account, std::string const& curl_args, std::string const& path)
{
    auto token = run_shell("curl -sf -X POST -H 'Content-Type: application/json' --data " + shell_quoted(dump_json(Json { { "accountId", account } })) + " "
        + shell_quoted(stand_in.api_origin() + "/__standin/auth/tokens"));
    auto reply = parse_json(token.text);
    if (token.status != 0 || !reply || !(*reply)["data"]["token"].is_string())
        return "";
    auto answer = run_shell("curl -sf " + curl_args + " -H " + shell_quoted("Authorization: Bearer " + (*reply)["data"]["token"].get<std::string>()) + " "
        + shell_quoted(stand_in.api_origin() + "/api" + path));
    return answer.status == 0 ? answer.text : "";
}

Status seed_stand_in(StandInProcess const& stand_in, Json const& records)
{
    return post_to_stand_in(stand_in, "/__standin/seed", Json { { "records", records } });
}

StandInProcess::~StandInProcess() { stop_child(m_pid, 5000); }

// Assigning the env map replaces any earlier entries. The auth and sign-in addresses use the auth
// origin, while the app, api and fonts origins all point at the api origin.
AppOptions signed_in_app_options(StandInProcess const& stand_in)
{
    AppOptions options;
    options.env = {
        { "VL_AUTH_URL", stand_in.auth_origin() },
        { "VL_SIGN_IN_URL", stand_in.auth_origin() + "/sign-in" },
        { "VELMORA_TEST_SERVICE_ORIGINS",
            dump_json(Json { { "app", stand_in.api_origin() }, { "api", stand_in.api_origin() }, { "auth", stand_in.auth_origin() },
                { "fonts", stand_in.api_origin() + "/fonts" } }) },
    };
    options.keyring = true;
    return options;
}

namespace {

// Parent folders are created first, since the app folder's data/applications and config subfolders
// may not exist yet.
void write_file(std::filesystem::path const& path, std::string const& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

// Writes a script that appends its first argument as a line to "opened-urls", a desktop entry that
// runs it for http and https, and a mimeapps.list naming that entry as the default for both. An
// address the app hands to the default browser then ends up in a file that read_first_line can
// poll.
void install_recording_browser(RunningApp const& app)
{
    auto script = app.folder() / "recording-browser";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + shell_quoted((app.folder() / "opened-urls").string()) + "\n");
    // owner_all replaces the mode with read, write and execute for the owner, so the desktop
    // entry's Exec can run it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    write_file(app.folder() / "data" / "applications" / "recording-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Recording browser\nNoDisplay=true\nExec=" + script.string()
            + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    write_file(app.folder() / "config" / "mimeapps.list",
        "[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\nx-scheme-handler/https=recording-browser.desktop\n");
}

// Only an evaluation that succeeds and yields exactly JSON true counts. Eval errors, false and any
// other value mean "not yet" until the timeout.
bool wait_for_script(RunningApp& app, std::string const& script, int timeout_ms)
{
    return wait_until([&] {
        auto value = app.eval(script);
        return value && *value == Json(true);
    }, std::chrono::milliseconds(timeout_ms));
}

std::string read_first_line(std::filesystem::path const& path, int timeout_ms)
{
    // If the timeout passes, the last getline has left `line` empty, so callers get "".
    std::string line;
    (void)wait_until([&] {
        std::ifstream file(path);
        return file && std::getline(file, line) && !line.empty();
    }, std::chrono::milliseconds(timeout_ms));
    return line;
}

std::string click_button_script(std::string const& text)
{
    // dump_json turns the text into a JSON string literal, which is also a valid JavaScript
    // string, so quotes in the text cannot break the script. A disabled button counts as absent,
    // so wait_for_script keeps retrying until it is enabled.
    return "const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === "
        + dump_json(Json(text)) + " && !b.disabled); if (!button) return false; button.click(); return true;";
}

std::string button_enabled_script(std::string const& text)
{
    return "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === " + dump_json(Json(text))
        + " && !b.disabled);";
}

std::string click_link_script(std::string const& href)
{
    // The href is quoted twice: once as a JavaScript literal here and again by JSON.stringify in
    // the page, which builds a selector such as a[href="/docs"].
    return "const link = document.querySelector('a[href=' + JSON.stringify(" + dump_json(Json(href))
        + ") + ']'); if (!link) return false; link.click(); return true;";
}

std::string page_has_text_script(std::string const& text)
{
    return "return document.body.innerText.includes(" + dump_json(Json(text)) + ");";
}

bool is_sign_in_page(std::string const& address, StandInProcess const& stand_in)
{
    std::string const page = stand_in.auth_origin() + "/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback&state=";
    // The state must be exactly 32 lowercase hex characters after the fixed prefix. Length 31, a
    // trailing character or uppercase "A" all fail, and the hex check starts at the state only.
    return address.starts_with(page) && address.size() == page.size() + 32
        && address.find_first_not_of("0123456789abcdef", page.size()) == std::string::npos;
}

Status sign_in(RunningApp& app, StandInProcess const& stand_in)
{
    // The recording browser must be in place before Continue is clicked, because that click is
    // what opens the sign-in page.
    install_recording_browser(app);
    if (!wait_for_script(app, click_button_script("Continue"), 15000))
        return fail("no enabled Continue button to click: " + app.standard_error());
    auto opened = read_first_line(app.folder() / "opened-urls", 15000);
    if (!is_sign_in_page(opened, stand_in))
        return fail("the app opened " + opened + " instead of the sign-in page: " + app.standard_error());
    auto callback = run_shell("node " + shell_quoted(VELMORA_E2E_FOLDER "/sign_in_browser.mjs") + " " + shell_quoted(opened) + " 2>&1");
    if (callback.status != 0 || !callback.text.starts_with("nimbra://auth/callback?auth_code="))
        return fail("the sign-in page gave no callback: " + callback.text);
    // The callback reaches the running app as the argument of a second launch of the program.
    auto later = app.launch_again({ callback.text });
    if (later.status != 0)
        return fail("the launch with the callback failed: " + later.standard_error);
    if (!wait_for_script(app, "return document.querySelector('.desktop-app') !== null", 15000))
        return fail("the signed-in frame did not show: " + app.standard_error());
    return {};
}

std::string missing_for_stand_in_case(std::string const& tools)
{
    // Every tool is checked in one `command -v a && command -v b` line. On failure, the message
    // lists all needed tools rather than only the absent ones. For example, "curl" gives "needs
    // node, gnome-keyring-daemon and curl".
    std::vector<std::string> needed { "node", "gnome-keyring-daemon" };
    std::istringstream more(tools);
    for (std::string tool; more >> tool;)
        needed.push_back(tool);
    std::string command;
    for (auto const& tool : needed)
        command += (command.empty() ? "" : " && ") + ("command -v " + shell_quoted(tool));
    if (run_shell(command).status == 0)
        return "";
    std::string missing = "needs " + needed.front();
    for (std::size_t index = 1; index < needed.size(); ++index)
        missing += (index + 1 == needed.size() ? " and " : ", ") + needed[index];
    return missing;
}

Result<StandInCase> start_stand_in_case(StandInCaseOptions const& options)
{
    StandInCase opened;
    auto stand_in = StandInProcess::start();
    if (!stand_in)
        return fail(stand_in.error());
    opened.stand_in = std::move(*stand_in);
    // Null records mean nothing is seeded.
    if (!options.records.is_null())
        if (auto seeded = seed_stand_in(*opened.stand_in, options.records); !seeded)
            return fail(seeded.error());
    auto app_options = signed_in_app_options(*opened.stand_in);
    if (options.adjust)
        options.adjust(app_options);
    auto started = RunningApp::start(app_options);
    if (!started)
        return fail(started.error());
    opened.app = std::move(*started);
    if (options.sign_in)
        if (auto signed_in = sign_in(*opened.app, *opened.stand_in); !signed_in)
            return fail(signed_in.error());
    return opened;
}

} // namespace velmora::testing
