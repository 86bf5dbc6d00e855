/*
 * Routes both stores' notices into one warning event sent to all windows.
 */
#include "app/notices.hpp"

#include "app/platform.hpp"
#include "export/export_state.hpp"
#include "local_files/local_file_store.hpp"

namespace velmora::app {

void send_notices_to_page(AppContext& context)
{
    // Captures the platform by reference, so the platform must outlive both stores.
    auto warn = [&platform = context.platform](std::string const& text) {
        platform.emit_event(notice_event, OrderedJson { { "kind", "warning" }, { "text", text } }, EventTarget::AllWindows);
    };
    context.local_files.report_notice = warn;
    context.export_state.report_notice = warn;
}

} // namespace velmora::app
