#pragma once
// The packaged configuration: who the application is, its one window and the URL scheme it
// registers. Constant data, readable from any thread.
#include <array>
#include <string_view>

namespace velmora::config {

struct Identity {
    std::string_view identifier;
    std::string_view product_name;
    std::string_view version;
    std::string_view package_name;
    std::string_view description;
    std::string_view authors;
};

inline constexpr Identity identity {
    .identifier = "com.velmora.desktop",
    .product_name = "Nimbra",
    .version = "4.16.8",
    .package_name = "velmora-desktop",
    .description = "Velmora desktop app",
    .authors = "Velmora",
};

struct WindowSettings {
    std::string_view label;
    std::string_view start_page;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    // Off so that the page's own drag and drop receives dropped files.
    bool native_drag_drop;
};

inline constexpr WindowSettings main_window {
    .label = "main",
    .start_page = "/index.html",
    .title = "Velmora",
    .width = 1280,
    .height = 860,
    .min_width = 960,
    .min_height = 640,
    .native_drag_drop = false,
};

// The deep-link scheme the desktop registers.
inline constexpr std::string_view deep_link_scheme = "nimbra";

// URL prefixes that the window may hand to the system's opener (mail, phone and web links).
inline constexpr std::array<std::string_view, 4> openable_url_prefixes { "mailto:", "tel:", "http://", "https://" };

// The development server that a development build loads instead of the asset table.
inline constexpr int dev_server_port = 5178;

} // namespace velmora::config
