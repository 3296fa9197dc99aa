// The document viewer in real GTK windows on a private X server, over documents served by a
// loopback HTTPS host: a link clicked in the main window opens the modal and the viewer laid
// exactly over its body, hidden until the page loaded; in the viewer, clicked links to other
// hosts go to the system's opener and the viewer stays, same-host links load, a script's
// redirect or window.open opens nothing; Escape closes it (not inside a frame, not when the
// page takes the key); the viewer follows the main window; and its pages reach no command.
// A document that cannot load leaves the viewer hidden and the modal says why, in the
// interface's language, with "Try again".
#include "desktop.hpp"
#include "program.hpp"

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "fake_backend/fake_backend.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"
#include "support/build_paths.hpp"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace zel::test {
namespace {

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every line the program logged so far (its daily files).
std::string logged(const std::filesystem::path& dir) {
    log::flush_for_tests();
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) all += read_file(entry.path());
    return all;
}

// Gives the X input focus to the top-level window under (x, y) that lies on top (the smallest
// one holding the point), as a click does under a window manager.
void focus_window_at(shell::Backend& shell, int x, int y) {
    std::promise<void> done;
    shell.post([&] {
        GtkWindow* best = nullptr;
        long best_area = 0;
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it; it = it->next) {
            auto* window = GTK_WINDOW(it->data);
            auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
            if (!gdk || !gtk_widget_get_visible(GTK_WIDGET(window))) continue;
            int wx = 0, wy = 0;
            gdk_window_get_origin(gdk, &wx, &wy);
            int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
            if (x < wx || y < wy || x >= wx + w || y >= wy + h) continue;
            if (!best || long(w) * h < best_area) {
                best = window;
                best_area = long(w) * h;
            }
        }
        g_list_free(all);
        if (best) gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(best)), GDK_CURRENT_TIME);
        done.set_value();
    });
    done.get_future().wait();
}

std::string html(const std::string& body) {
    return "<!doctype html><html><head><meta charset=utf-8><style>body{margin:0;font:16px sans-serif}"
           "a{display:block;position:absolute;left:20px;width:240px;height:50px;background:#dde}</style></head><body>" +
           body + "</body></html>";
}

fake::Reply page(const std::string& body) { return fake::Reply::text(200, html(body), "text/html; charset=utf-8"); }

TEST(GtkViewer, OpensOverTheModalFollowsTheMainWindowAndClosesByEscape) {
    auto& x = private_display();
    if (x.display().empty()) ZEL_SKIP_OUTSIDE_CI() << "no Xvfb";
    if (::access("/usr/bin/xdotool", X_OK) != 0) ZEL_SKIP_OUTSIDE_CI() << "no xdotool";
    if (config::interface_assets().script_hashes().empty()) ZEL_SKIP_OUTSIDE_CI() << "the interface is not embedded";
    if (!config::development_build()) GTEST_SKIP() << "needs a development build (ZEL_VIEWER_CERT, ZEL_BROWSER)";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    TempDir home;
    ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
    ASSERT_TRUE(shell::display_available());

    // The program's log, to read its warnings.
    log::Options options;
    options.filter = *log::Filter::parse("info");
    options.console = false;
    options.directory = home.path / "logs";
    std::filesystem::create_directories(*options.directory);
    ASSERT_TRUE(log::install(options));

    // The backend (sign-in) over http, the documents over https from the same stand-in: the
    // document host is 127.0.0.1, and "localhost" is another host on the same server.
    fake::FakeBackend backend;
    auto docs = backend.https_url();
    auto port = docs.substr(docs.rfind(':') + 1);
    auto other = "https://localhost:" + port;
    std::ofstream(home.path / "cert.pem") << backend.https_certificate_pem();
    ::setenv("ZEL_VIEWER_CERT", (home.path / "cert.pem").c_str(), 1);
    ::setenv("ZEL_BACKEND_URL", backend.url().c_str(), 1);
    ::setenv("ZEL_BROWSER", test::build_path("tools/zel-test-browser").c_str(), 1);
    ::setenv("ZEL_KEYCHAIN", "memory", 1);
    ::setenv("HOME", home.path.c_str(), 1);
    std::ofstream(home.path / ".zel-test-browser").flush(); // the stand-in records openings here
    config::install_context(config::build_context());

    // The first document answers only when the test lets it: the viewer must stay hidden until
    // then. The application's clock stands still, so its 4-second fallback never shows it early.
    std::promise<void> release;
    auto released = release.get_future().share();
    // Placeholders for the other host's port.
    auto with_port = [&](std::string text) {
        for (auto at = text.find("PORT"); at != std::string::npos; at = text.find("PORT")) text.replace(at, 4, port);
        return text;
    };
    // An ordinary host's PDF opens in the viewer (what it serves is a page, for the test).
    backend.route("GET", "/doc.pdf", [released, with_port](const fake::Request&) {
        released.wait();
        return page(with_port("<a id=fora href='https://localhost:PORT/fora.html' style='top:20px'>fora</a>"
                              "<a id=dentro href='/segunda.html' style='top:100px'>dentro</a>"));
    });
    // The second: a script that tries to leave without a click, then reports; and a frame that
    // reports the keys it hears.
    backend.route("GET", "/segunda.html", [with_port](const fake::Request&) {
        return page(with_port(
            "<iframe src='/quadro.html' style='position:absolute;left:20px;top:200px;width:300px;height:150px'></iframe>"
            "<a id=terceira href='/terceira.html' style='top:20px'>terceira</a>"
            "<script>window.open('https://localhost:PORT/popup.html');"
            "location.href = 'https://localhost:PORT/redirecionado.html';"
            "setTimeout(function(){ fetch('/tentou'); }, 0);"
            // What a page may try on the bridge: no handler, and our scheme answers nothing.
            "var h = window.webkit && window.webkit.messageHandlers;"
            "fetch('/bridge?handlers=' + (h ? Object.keys(h).length : 'none') + '&shell=' + typeof window.__ZEL_SHELL__);"
            "try { window.webkit.messageHandlers.zel.postMessage('x:{\"id\":1,\"cmd\":\"viewer_close\",\"args\":{}}'); } catch (e) {}"
            "fetch('zel://app/index.html').then(function(){ fetch('/esquema?lido=1'); }, function(){ fetch('/esquema?lido=0'); });"
            "</script>"));
    });
    // Each page that a key is sent to says when it is ready for it (its listener set).
    backend.route("GET", "/quadro.html", [](const fake::Request&) {
        return page("<p>quadro</p><script>document.addEventListener('keydown', function (e) {"
                    " if (e.key === 'Escape') fetch('/esc-no-quadro'); }); fetch('/pronto?quadro');</script>");
    });
    backend.route("GET", "/terceira.html", [](const fake::Request&) {
        return page("<a id=quarta href='/quarta.html' style='top:20px'>quarta</a>"
                    "<script>document.addEventListener('keydown', function (e) {"
                    " if (e.key === 'Escape') { e.preventDefault(); fetch('/esc-tratado'); } }); fetch('/pronto?terceira');</script>");
    });
    backend.route("GET", "/quarta.html", [](const fake::Request&) { return page("<p>quarta</p><script>fetch('/pronto?quarta');</script>"); });
    backend.route("GET", "/medida.pdf", [](const fake::Request&) { return page("<p>medida</p>"); });
    for (const char* path : {"/tentou", "/bridge", "/esquema", "/esc-no-quadro", "/esc-tratado", "/pronto"})
        backend.route("GET", path, [](const fake::Request&) { return fake::Reply::empty(204); });
    auto requested = [&](std::string_view path) { return backend.count("GET", path) > 0; };
    auto ready = [&](std::string_view which) {
        for (const auto& r : backend.requests())
            if (r.path == "/pronto" && r.target.ends_with(which)) return true;
        return false;
    };
    auto query_of = [&](std::string_view path) {
        for (const auto& r : backend.requests())
            if (r.path == path) return r.target.substr(r.target.find('?') + 1);
        return std::string();
    };

    DesktopApp desktop(home.path / "app.zel.desktop", {}, std::make_shared<lib::ManualClock>());
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& tap = desktop.tap;
    int probes = 0;
    auto main_says = [&](const std::string& expression) {
        return ask_page(*shell, *tap, "probe:viewer" + std::to_string(++probes), expression, 2s, 30s).value_or("no answer");
    };

    // Signed in, the main shell.
    ASSERT_TRUE(sign_in(*shell, *tap)) << "the main shell never showed";

    // A link in the page: the modal, and the viewer made hidden while its page loads.
    auto click_in_main = [&](const std::string& url) {
        shell->run_script("main", "var a = document.createElement('a'); a.href = '" + url +
                                      "'; a.textContent = 'doc'; document.body.appendChild(a); a.click(); a.remove();");
    };
    click_in_main(docs + "/doc.pdf");
    ASSERT_TRUE(eventually([&] { return requested("/doc.pdf"); })) << "the document was never asked for";
    ASSERT_TRUE(shell->exists("visualizador-1"));
    EXPECT_EQ(shell->is_visible("visualizador-1"), false);
    release.set_value();
    ASSERT_TRUE(eventually([&] { return shell->is_visible("visualizador-1") == true; }));

    // Laid exactly over the modal's body (scale 1).
    auto body = main_says(R"JS((function () { var r = document.querySelector('[data-testid="visualizador-corpo"]').getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map(Math.round).join(","); })())JS");
    auto placed = [&] {
        auto main_at = shell->inner_position("main");
        auto at = shell->outer_position("visualizador-1");
        auto size = shell->outer_size("visualizador-1");
        if (!main_at || !at || !size) return std::string("none");
        return "\"" + std::to_string(int(at->x - main_at->x)) + "," + std::to_string(int(at->y - main_at->y)) + "," +
               std::to_string(int(size->width)) + "," + std::to_string(int(size->height)) + "\"";
    };
    EXPECT_TRUE(eventually([&] { return placed() == body; })) << placed() << " over " << body;
    const auto artifacts = artifacts_dir();
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-viewer.png"));

    auto viewer_at = *shell->outer_position("visualizador-1");
    auto click = [&](int dx, int dy) {
        return click_at(x.display(), int(viewer_at.x) + dx, int(viewer_at.y) + dy);
    };
    auto key_escape = [&](int dx, int dy) {
        focus_window_at(*shell, int(viewer_at.x) + dx, int(viewer_at.y) + dy);
        return xdotool(x.display(), {"key", "Escape"});
    };

    // A clicked link to another host goes to the opener; the viewer stays.
    ASSERT_TRUE(click(60, 40));
    EXPECT_TRUE(eventually([&] { return read_file(home.path / ".zel-test-browser").find(other + "/fora.html") != std::string::npos; }))
        << read_file(home.path / ".zel-test-browser");
    EXPECT_FALSE(requested("/fora.html"));
    EXPECT_TRUE(shell->exists("visualizador-1"));

    // A same-host link loads in the viewer, whose script cannot leave or open a window, nor
    // reach a command.
    ASSERT_TRUE(click(60, 120));
    ASSERT_TRUE(eventually([&] { return requested("/tentou"); }));
    EXPECT_TRUE(eventually([&] {
        auto lines = logged(home.path / "logs");
        return lines.find("navegação sem clique recusada no visualizador") != std::string::npos &&
               lines.find("janela nova sem clique recusada no visualizador") != std::string::npos;
    })) << logged(home.path / "logs");
    EXPECT_FALSE(requested("/redirecionado.html"));
    EXPECT_FALSE(requested("/popup.html"));
    EXPECT_EQ(read_file(home.path / ".zel-test-browser").find("redirecionado"), std::string::npos);
    EXPECT_EQ(read_file(home.path / ".zel-test-browser").find("popup"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return requested("/bridge") && requested("/esquema"); }));
    EXPECT_EQ(query_of("/bridge"), "handlers=none&shell=undefined");
    EXPECT_EQ(query_of("/esquema"), "lido=0");
    EXPECT_TRUE(desktop.calls->args_of("visualizador-1", "viewer_close").empty());
    EXPECT_TRUE(shell->exists("visualizador-1"));

    // Escape inside the frame does nothing: the next click still loads in the same viewer.
    ASSERT_TRUE(eventually([&] { return ready("quadro"); })) << "the frame never loaded";
    ASSERT_TRUE(click(100, 260));
    ASSERT_TRUE(key_escape(100, 260));
    ASSERT_TRUE(eventually([&] { return requested("/esc-no-quadro"); }));
    ASSERT_TRUE(click(60, 40));
    ASSERT_TRUE(eventually([&] { return requested("/terceira.html"); }));
    EXPECT_TRUE(shell->exists("visualizador-1"));

    // Nor on a page that takes the key itself.
    ASSERT_TRUE(eventually([&] { return ready("terceira"); }));
    ASSERT_TRUE(key_escape(300, 300));
    ASSERT_TRUE(eventually([&] { return requested("/esc-tratado"); }));
    ASSERT_TRUE(click(60, 40));
    ASSERT_TRUE(eventually([&] { return requested("/quarta.html") && ready("quarta"); }));
    EXPECT_TRUE(shell->exists("visualizador-1"));

    // Moving the main window moves the viewer with it.
    auto before = *shell->outer_position("visualizador-1");
    auto main_before = *shell->outer_position("main");
    ASSERT_TRUE(shell->set_position("main", {main_before.x + 40, main_before.y + 30}));
    EXPECT_TRUE(eventually([&] {
        auto now = shell->outer_position("visualizador-1");
        return now && now->x == before.x + 40 && now->y == before.y + 30;
    }));
    EXPECT_TRUE(eventually([&] { return placed() == body; })) << placed() << " over " << body;
    viewer_at = *shell->outer_position("visualizador-1");

    // Escape on an ordinary page closes the viewer; the main window hears of it and its modal goes.
    ASSERT_TRUE(key_escape(300, 300));
    EXPECT_TRUE(eventually([&] { return !shell->exists("visualizador-1"); }));
    EXPECT_TRUE(eventually([&] { return tap->payload_of("visualizador:fechou") == "1"; }));
    EXPECT_EQ(main_says(R"JS(document.querySelector('[data-testid="visualizador"]') === null)JS"), "true");

    // How long a document takes from the click to the viewer shown (reported, not judged).
    auto started = std::chrono::steady_clock::now();
    click_in_main(docs + "/medida.pdf");
    ASSERT_TRUE(eventually([&] { return shell->is_visible("visualizador-2") == true; }));
    std::cout << "[ viewer ] click to viewer shown: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
              << " ms" << std::endl;
    EXPECT_EQ(desktop.stop(), 0);
}

// A loopback port nothing listens on: connecting to it is refused at once.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        return 0;
    ::close(fd);
    return ntohs(at.sin_port);
}

TEST(GtkViewer, ADocumentThatDoesNotLoadLeavesTheViewerHiddenAndTheModalSaysWhy) {
    auto& x = private_display();
    if (x.display().empty()) ZEL_SKIP_OUTSIDE_CI() << "no Xvfb";
    if (config::interface_assets().script_hashes().empty()) ZEL_SKIP_OUTSIDE_CI() << "the interface is not embedded";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    TempDir home;
    ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
    ::setenv("HOME", home.path.c_str(), 1);
    ASSERT_TRUE(shell::display_available());
    fake::FakeBackend backend;
    sign_in_against(backend.url());
    auto port = closed_port();
    ASSERT_NE(port, 0);

    // The clock stands still: the 4-second fallback that shows a slow viewer never runs.
    DesktopApp desktop(home.path / "app.zel.desktop", {}, std::make_shared<lib::ManualClock>());
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& tap = desktop.tap;
    ASSERT_TRUE(sign_in(*shell, *tap)) << "the main shell never showed";
    ASSERT_TRUE(reload_main(*shell, *tap,
                            "localStorage.setItem('zel.lang', 'pt'); localStorage.setItem('zel.theme', 'dark'); location.reload()"));

    auto failed_with = [&](int id) {
        auto payload = tap->payload_of("visualizador:falhou").value_or("");
        return payload.find("\"id\":" + std::to_string(id)) != std::string::npos &&
               payload.find("\"conexao_recusada\"") != std::string::npos;
    };
    const auto alert = R"JS(((document.querySelector('[data-testid="visualizador"] [role="alert"]') || {}).textContent || ""))JS";

    shell->run_script("main", "var a = document.createElement('a'); a.href = 'https://127.0.0.1:" + std::to_string(port) +
                                  "/Plano.pdf'; document.body.appendChild(a); a.click(); a.remove();");
    ASSERT_TRUE(eventually([&] { return failed_with(1); })) << tap->payload_of("visualizador:falhou").value_or("none");
    EXPECT_EQ(wait_page(*shell, *tap, std::string(alert) + ".startsWith('O documento não carregou')", "true"), "true");
    auto said = ask_page(*shell, *tap, "probe:failed-alert", alert).value_or("no answer");
    EXPECT_NE(said.find("O servidor 127.0.0.1 não aceitou a conexão."), std::string::npos) << said;
    EXPECT_NE(said.find("Tentar de novo"), std::string::npos) << said;
    EXPECT_NE(said.find("Abrir no navegador"), std::string::npos) << said;
    // The engine's own error page never shows: the viewer stays hidden over the modal.
    EXPECT_EQ(shell->is_visible("visualizador-1"), false);
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-viewer-failed.png"));

    // "Try again" opens a new viewer, which fails the same way; the modal stays.
    shell->run_script("main", R"JS(Array.from(document.querySelectorAll('[data-testid="visualizador"] button'))
        .find(function (b) { return b.textContent === 'Tentar de novo'; }).click())JS");
    ASSERT_TRUE(eventually([&] { return failed_with(2); })) << tap->payload_of("visualizador:falhou").value_or("none");
    EXPECT_TRUE(eventually([&] { return !shell->exists("visualizador-1"); }));
    EXPECT_EQ(shell->is_visible("visualizador-2"), false);
    EXPECT_EQ(wait_page(*shell, *tap, std::string(alert) + ".startsWith('O documento não carregou')", "true"), "true");
    EXPECT_EQ(desktop.stop(), 0);
}

} // namespace
} // namespace zel::test
