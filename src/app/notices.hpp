#pragma once
// What the concerns must tell the user outside any command's reply (an unreadable state file set
// aside, and where it is) reaches the page as the event "desktop-notice" {kind, text}, which the
// interface shows until the user closes it. Called once, before the first command.
#include "app/app_context.hpp"

namespace velmora::app {

inline constexpr char const* notice_event = "desktop-notice";

void send_notices_to_page(AppContext& context);

} // namespace velmora::app
