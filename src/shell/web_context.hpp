#pragma once
// How our windows set up WebKit: the process environment, the one web context every window
// shares and each view's settings. Only code that links GTK and WebKit includes this (the
// desktop shell's module, and the bare-window benchmark, which must match it exactly).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <malloc.h>

#include <cstdlib>
#include <string>

namespace zel::shell::web {

// WebKit's memory limit for our pages, in MB (it trims caches past half of it).
inline constexpr unsigned memory_limit_mb = 256;

// Blocks from this size up are mapped on their own, and unmapped when freed.
inline constexpr int large_block_bytes = 128 * 1024;

// Before GTK starts, for this process and the WebKit processes it starts (they inherit the
// environment; what the environment already says is kept):
// - our pages draw little, so they are rastered on the CPU and GTK stays off GL: no process
//   loads a GL driver (with a software one, LLVM) for nothing;
// - large blocks go back to the system when freed. glibc otherwise raises its threshold for
//   mapping blocks of their own to the largest block freed so far, and keeps later ones of that
//   size (raster buffers, decoded images, the interface's files) in its heaps after they are
//   freed.
inline void prepare_environment() {
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    ::setenv("GDK_GL", "disable", 0);
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) {
        ::setenv("MALLOC_MMAP_THRESHOLD_", std::to_string(large_block_bytes).c_str(), 0);
        ::mallopt(M_MMAP_THRESHOLD, large_block_bytes);
    }
}

// The web context of an app shell: one persistent website data manager under the two given
// folders (which must exist), the smallest cache model, and memory given back early rather
// than grown like a browser's.
inline WebKitWebContext* make_context(const char* data_dir, const char* cache_dir) {
    auto* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, memory_limit_mb);
    // The strict threshold first: the conservative one must stay below it, and WebKit's
    // default strict threshold (0.5) would refuse a conservative one of 0.5.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    auto* data = webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir,
                                                 nullptr);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

// Every view's settings: developer tools only in development builds, no windows opened by
// script, and no composited layers (they would double the web process's memory).
inline void apply_view_settings(WebKitWebView* view, bool developer_extras) {
    auto* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, developer_extras);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

} // namespace zel::shell::web
