// Test builds only: when VELMORA_TEST_SERVICE_ORIGINS holds a JSON object of service origins
// ({"app","api","auth","fonts"}, any of them), the page gets it as window.__VELMORA_SERVICE_ORIGINS__
// before its own scripts run; the interface then calls those origins instead of the ones it was
// built against (web/src/lib/api/app-config-origins.ts). End-to-end tests use it to run the
// embedded interface against a stand-in on ports the system picked. Release builds do not
// contain this file. Main thread.
#include <cstdlib>
#include <iostream>

#include "common/json.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {

void install_test_service_origins(WebKitUserContentManager* content)
{
    char const* value = std::getenv("VELMORA_TEST_SERVICE_ORIGINS");
    if (!value || !*value)
        return;
    auto origins = parse_json(value);
    if (!origins || !origins->is_object()) {
        std::cerr << "[desktop test] VELMORA_TEST_SERVICE_ORIGINS is not a JSON object; the built-in origins stay\n";
        return;
    }
    // Re-serialised, so the value is a JSON literal in the script and nothing else.
    auto script = "window.__VELMORA_SERVICE_ORIGINS__ = Object.freeze(" + dump_json(*origins) + ");";
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
}

} // namespace velmora::shell
