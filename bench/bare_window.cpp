// The baseline of the desktop's idle memory: one GTK window with one WebKit view showing a tiny
// local page, set up exactly as our windows are (the same environment, web context and view
// settings), and nothing else. bench/startup_memory.py runs it beside the program.
//
//   bare_window <data directory>
#include "shell/web_context.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr const char* page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
                             "<body><p>hello</p></body></html>";

// The main window's size in the embedded configuration.
constexpr int width = 1180, height = 760;

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data directory>\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path data = argv[1];
    std::error_code ec;
    fs::create_directories(data / "webview", ec);
    fs::create_directories(data / "webview-cache", ec);

    zel::shell::web::prepare_environment();
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    auto* context = zel::shell::web::make_context((data / "webview").c_str(), (data / "webview-cache").c_str());
    auto* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    zel::shell::web::apply_view_settings(view, false);

    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(view, page, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
