// The windows under a window manager (openbox on the private X server), as people use them on a
// desktop: the main window shows one title bar, its page's own (the manager frames ordinary
// windows, not this one), the page's top-left corner is where the program says its inside is, and
// the document viewer lies over the page and follows the main window when it moves. Then the
// keyboard focus after each thing the floating windows do: the mascot shows when another
// application takes the focus and hides when the main window gets it back, with or without a
// recording; neither it nor the invitation ever takes the focus; a click on it gives the focus
// to the main window, minimised or not. Screenshots are kept with the others.
#include "desktop.hpp"
#include "program.hpp"

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "fake_backend/fake_backend.hpp"
#include "overlay/overlay.hpp"
#include "overlay/watcher.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"
#include "viewer/viewer.hpp"
#include "support/build_paths.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <tuple>

namespace zel::test {
namespace {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// Another application's window, at the bottom left of the screen, clear of the main window and
// the mascot's corner: xmessage, whose X id is its ready line.
class AnotherApplication {
public:
    explicit AnotherApplication(const std::string& display)
        : app_("/bin/sh", {"sh", "-c", script, "zel-other-application", display}) {}
    std::string xid() const { return app_.line(); }

private:
    static constexpr const char* script = R"SH(
export DISPLAY="$1"
command -v xmessage >/dev/null || exit 1
xmessage -geometry 320x90+40+880 -title Outra "Outra aplicação" &
app=$!
trap 'kill $app; wait $app; exit 0' TERM
xdotool search --sync --onlyvisible --name '^Outra$' | head -n 1 >&5 || exit 1
wait $app
)SH";
    Daemon app_;
};

std::string describe(const std::optional<Rect>& r) {
    if (!r) return "nowhere";
    return std::to_string(r->x) + "," + std::to_string(r->y) + " " + std::to_string(r->width) + "×" + std::to_string(r->height);
}
std::string describe(const std::optional<lib::Point>& p) {
    return p ? std::to_string(int(p->x)) + "," + std::to_string(int(p->y)) : "nowhere";
}

// The rectangle a window takes on the screen with the frame a window manager put around it.
std::optional<Rect> framed(shell::Backend& shell, std::string_view label) {
    auto at = shell.outer_position(label);
    auto size = shell.outer_size(label);
    if (!at || !size) return std::nullopt;
    return Rect{int(at->x), int(at->y), int(size->width), int(size->height)};
}

// The program's window `xid` is, or the one it holds: a window manager's frame holds the
// window it frames a level or two down. Null for another application's. On the GTK thread.
GdkWindow* ours_in(unsigned long xid, int depth = 3) {
    auto* display = gdk_display_get_default();
    if (auto* gdk = gdk_x11_window_lookup_for_display(GDK_X11_DISPLAY(display), xid)) return gdk;
    if (depth == 0) return nullptr;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // The window may be gone by now: its error is caught here, not GDK's to end the test on.
    gdk_x11_display_error_trap_push(display);
    const bool listed = XQueryTree(GDK_DISPLAY_XDISPLAY(display), xid, &root, &parent, &children, &count) != 0;
    if (gdk_x11_display_error_trap_pop(display) != 0 || !listed) {
        if (children) XFree(children);
        return nullptr;
    }
    GdkWindow* found = nullptr;
    for (unsigned int i = 0; i < count && !found; ++i) found = ours_in(children[i], depth - 1);
    if (children) XFree(children);
    return found;
}

// An X window as the tests name it: one of the program's by its label (a frame around one
// of them by that one's), "other" for another application's.
std::string label_of(shell::Backend& shell, unsigned long xid) {
    std::promise<std::string> answer;
    shell.post([&] {
        auto* gdk = ours_in(xid);
        if (!gdk) return answer.set_value("other");
        GdkRectangle r;
        gdk_window_get_frame_extents(gdk_window_get_toplevel(gdk), &r);
        for (const auto& label : shell.labels())
            if (framed(shell, label) == Rect{r.x, r.y, r.width, r.height}) return answer.set_value(label);
        answer.set_value("ours, unlabelled");
    });
    return answer.get_future().get();
}

// Which window has the X input focus (`label_of`), "none" when nothing has it.
std::string x_focus(shell::Backend& shell, const std::string& display) {
    auto printed = xdotool_output(display, {"getwindowfocus"});
    if (!printed) return "none";
    return label_of(shell, std::strtoul(printed->c_str(), nullptr, 10));
}

// Which window X has under the point (x, y), the pointer moved there (`label_of`), "none" when
// only the desktop is.
std::string x_window_at(shell::Backend& shell, const std::string& display, int x, int y) {
    auto printed = xdotool_output(display, {"mousemove", std::to_string(x), std::to_string(y), "getmouselocation", "--shell"});
    const auto at = printed ? printed->find("WINDOW=") : std::string::npos;
    if (at == std::string::npos) return "none";
    const auto xid = std::strtoul(printed->c_str() + at + 7, nullptr, 10);
    return xid == 0 ? "none" : label_of(shell, xid);
}

// The colour of one pixel of the screen, as "#rrggbb".
std::string pixel(shell::Backend& shell, int x, int y) {
    std::promise<std::string> answer;
    shell.post([&] {
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
        if (!shot) return answer.set_value("none");
        const guchar* p = gdk_pixbuf_get_pixels(shot);
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
        g_object_unref(shot);
        answer.set_value(text);
    });
    return answer.get_future().get();
}

// A window of the test's own, decorated as an ordinary application's: the manager frames it.
Rect plain_window_frame_and_inside(shell::Backend& shell, Rect& inside) {
    std::promise<GtkWidget*> made;
    shell.post([&] {
        auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "Comum");
        gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
        gtk_widget_show(window);
        made.set_value(window);
    });
    auto* window = made.get_future().get();
    Rect frame;
    eventually([&] {
        std::promise<std::pair<Rect, Rect>> read;
        shell.post([&] {
            Rect f, i;
            if (auto* gdk = gtk_widget_get_window(window); gdk && gdk_window_is_viewable(gdk)) {
                GdkRectangle r;
                gdk_window_get_frame_extents(gdk, &r);
                f = {r.x, r.y, r.width, r.height};
                gdk_window_get_origin(gdk, &i.x, &i.y);
                i.width = gdk_window_get_width(gdk), i.height = gdk_window_get_height(gdk);
            }
            read.set_value({f, i});
        });
        std::tie(frame, inside) = read.get_future().get();
        return frame.height > inside.height;
    }, 10s);
    shell.post([window] { gtk_widget_destroy(window); });
    return frame;
}

class GtkUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = use_private_display(true, true)) ZEL_SKIP_OUTSIDE_CI() << *missing;
        wm_.emplace(private_display().display());
        if (!wm_->running()) ZEL_SKIP_OUTSIDE_CI() << "no window manager (openbox and xprop) " << wm_->why();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no notification service: the invitation shows its cards
        ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
        ::setenv("HOME", home.path.c_str(), 1);
        ::setenv("ZEL_KEYCHAIN", "memory", 1);
        ASSERT_TRUE(shell::display_available());
        std::filesystem::create_directories(artifacts);
    }

    TempDir home;
    std::filesystem::path artifacts = test::build_path("artifacts");

private:
    std::optional<WindowManager> wm_;
};

TEST_F(GtkUnderWindowManager, OneTitleBarAndTheViewerFollowsTheMainWindow) {
    if (!config::development_build()) GTEST_SKIP() << "needs a development build (ZEL_VIEWER_CERT)";
    // A document host for the viewer: the stand-in backend's https side.
    fake::FakeBackend backend;
    backend.route("GET", "/doc.pdf", [](const fake::Request&) {
        return fake::Reply::text(200, "<!doctype html><body style='margin:0;background:#00ff00'></body>", "text/html");
    });
    std::ofstream(home.path / "cert.pem") << backend.https_certificate_pem();
    ::setenv("ZEL_VIEWER_CERT", (home.path / "cert.pem").c_str(), 1);
    ::setenv("ZEL_BACKEND_URL", backend.url().c_str(), 1);
    config::install_context(config::build_context());

    DesktopApp desktop(home.path / "app.zel.desktop");
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& tap = *desktop.tap;
    ASSERT_TRUE(eventually([&] { return shell->is_visible("main") == true && framed(*shell, "main").has_value(); }));

    // The manager frames an ordinary window with its title bar...
    Rect plain_inside;
    auto plain = plain_window_frame_and_inside(*shell, plain_inside);
    ASSERT_GT(plain.height, plain_inside.height) << "the window manager put no frame around an ordinary window";

    // ...but not the main window, whose page draws the one title bar with the window's buttons.
    EXPECT_EQ(wait_page(*shell, tap, R"JS(document.querySelector('[data-testid="botoes-da-janela"] button') !== null)JS", "true"),
              "true");
    auto inside = shell->inner_position("main");
    auto inner = shell->inner_size("main");
    auto frame = framed(*shell, "main");
    ASSERT_TRUE(inside && inner && frame);
    EXPECT_LE(inside->y - frame->y, 8) << "something above the page: a title bar of the window manager's";
    EXPECT_LE(frame->height - int(inner->height), 16);
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-main-window-manager.png"));

    // The page's top-left corner is where the program says the inside of the window is.
    shell->run_script("main", "var m = document.createElement('div'); m.id = 'marca-do-canto';"
                              "m.style.cssText = 'position:fixed;left:0;top:0;width:24px;height:24px;background:#ff00ff;z-index:2147483647';"
                              "document.body.appendChild(m)");
    EXPECT_TRUE(eventually([&] {
        inside = shell->inner_position("main");
        return inside && pixel(*shell, int(inside->x) + 2, int(inside->y) + 2) == "#ff00ff" &&
               pixel(*shell, int(inside->x) + 26, int(inside->y) + 26) != "#ff00ff";
    })) << pixel(*shell, int(inside->x) + 2, int(inside->y) + 2);

    // The viewer lies over the page's area, and follows the main window when it moves.
    const viewer::Area area{60, 80, 320, 200};
    ASSERT_TRUE(viewer::open(desktop.app, backend.https_url() + "/doc.pdf", area));
    auto over_the_area = [&] {
        auto main_inside = shell->inner_position("main");
        auto viewer = framed(*shell, "visualizador-1");
        return main_inside && viewer && shell->is_visible("visualizador-1") == true &&
               viewer->x == int(main_inside->x) + 60 && viewer->y == int(main_inside->y) + 80 && viewer->width == 320 &&
               viewer->height == 200 && pixel(*shell, viewer->x + 10, viewer->y + 10) == "#00ff00";
    };
    EXPECT_TRUE(eventually(over_the_area)) << "the viewer is not over the page's area";
    auto before = framed(*shell, "visualizador-1");
    auto main_at = shell->outer_position("main");
    ASSERT_TRUE(before && main_at);
    ASSERT_TRUE(shell->set_position("main", {main_at->x + 40, main_at->y + 30}));
    EXPECT_TRUE(eventually([&] {
        auto now = framed(*shell, "visualizador-1");
        return now && now->x == before->x + 40 && now->y == before->y + 30 && over_the_area();
    })) << "the viewer did not follow the main window: it is at " << describe(framed(*shell, "visualizador-1")) << ", was at "
         << describe(before) << "; the main window's inside at " << describe(shell->inner_position("main"));
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-viewer-window-manager.png"));
    EXPECT_EQ(desktop.stop(), 0);
}

TEST_F(GtkUnderWindowManager, TheFocusAfterEachActionOfTheFloatingWindows) {
    auto display = private_display().display();
    config::install_context(config::build_context());
    std::atomic<bool> recording{false};
    DesktopApp desktop(home.path / "app.zel.desktop", [&](const lib::AppHandle& app) {
        overlay::watcher(app).set_recording_source([&] { return recording.load(); });
        overlay::watcher(app).mascot_enabled = true; // as a new user has it
    });
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& app = desktop.app;
    auto focus = [&] { return x_focus(*shell, display); };
    // The main window with the focus, as the program and the X server both see it.
    auto main_in_front = [&] { return focus() == "main" && shell->is_focused("main") == true; };
    auto mascot_shown = [&] { return shell->is_visible("buddy") == true; };
    auto click_main = [&] {
        auto inside = shell->inner_position("main");
        return inside && click_at(display, int(inside->x) + 120, int(inside->y) + 300);
    };

    ASSERT_TRUE(eventually(main_in_front)) << "the main window never had the focus: " << focus();
    EXPECT_FALSE(mascot_shown()) << "the mascot shows over the main window the user works in";

    // Another application takes the focus and gives it back, three times, with nothing
    // recording: the mascot shows while the other one is in front, and never takes the focus.
    AnotherApplication other(display);
    ASSERT_FALSE(other.xid().empty()) << "no other application (xmessage)";
    for (int cycle = 1; cycle <= 3; ++cycle) {
        ASSERT_TRUE(xdotool(display, {"windowactivate", "--sync", other.xid()}));
        EXPECT_TRUE(eventually([&] { return focus() == "other" && mascot_shown(); }))
            << "cycle " << cycle << ": focus on " << focus() << ", mascot shown " << mascot_shown();
        EXPECT_EQ(shell->is_focused("main"), false);
        ASSERT_TRUE(click_main());
        EXPECT_TRUE(eventually([&] { return main_in_front() && !mascot_shown(); }))
            << "cycle " << cycle << ": focus on " << focus() << ", mascot shown " << mascot_shown();
    }

    // A recording: in front, no mascot; another application in front, the mascot and the tips
    // column (hidden until a tip) come without taking the focus.
    recording = true;
    overlay::on_recording(app, true);
    EXPECT_TRUE(eventually([&] { return main_in_front() && !mascot_shown(); }));
    ASSERT_TRUE(xdotool(display, {"windowactivate", "--sync", other.xid()}));
    EXPECT_TRUE(eventually([&] { return mascot_shown() && shell->exists("copilot-toasts"); }));
    EXPECT_EQ(focus(), "other");
    EXPECT_TRUE(screenshot(*shell, "buddy", artifacts / "gtk-buddy-window-manager.png"));

    // The invitation shows its question while the other application keeps the focus.
    nlohmann::ordered_json question{{"id", 1}, {"meetingId", "m1"}, {"motivo", "silencio"},
                                    {"prazoMs", app.clock().now_ms() + 60'000}};
    EXPECT_TRUE(eventually([&] {
        app.emit_json("recording:question", question);
        return within([&] { return shell->is_visible("invite") == true; }, 1s);
    })) << "the invitation never showed";
    EXPECT_EQ(focus(), "other");
    app.emit_json("recording:question", nullptr);
    EXPECT_TRUE(eventually([&] { return shell->is_visible("invite") == false; }));

    // A click on the mascot brings the main window back with the focus and sends the mascot away.
    // A mascot just shown may not be placed yet: the click waits until X has it where the
    // program says it is.
    auto click_mascot = [&] {
        int x = 0, y = 0;
        std::string under;
        const bool placed = eventually([&] {
            auto mascot = framed(*shell, "buddy");
            if (!mascot) return false;
            x = mascot->x + mascot->width / 2;
            y = mascot->y + mascot->height / 2;
            under = x_window_at(*shell, display, x, y);
            return under == "buddy";
        });
        if (!placed) ADD_FAILURE() << "at the mascot's middle (" << x << "," << y << ") X has " << under;
        return placed && click_at(display, x, y);
    };
    ASSERT_TRUE(click_mascot());
    EXPECT_TRUE(eventually([&] { return main_in_front() && !mascot_shown(); }))
        << "after the click the focus is on " << focus() << ", mascot shown " << mascot_shown();

    // Minimised: the mascot shows; its click gives the main window back, in front.
    ASSERT_TRUE(shell->minimize("main"));
    EXPECT_TRUE(eventually([&] { return shell->is_minimized("main") == true && mascot_shown(); }));
    EXPECT_NE(focus(), "buddy");
    ASSERT_TRUE(click_mascot());
    EXPECT_TRUE(eventually([&] { return shell->is_minimized("main") == false && main_in_front() && !mascot_shown(); }))
        << "after the click the focus is on " << focus() << ", mascot shown " << mascot_shown();

    // The recording ends with another application in front: the mascot stays, as it is turned on.
    ASSERT_TRUE(xdotool(display, {"windowactivate", "--sync", other.xid()}));
    EXPECT_TRUE(eventually(mascot_shown));
    recording = false;
    overlay::sync(app);
    EXPECT_TRUE(eventually([&] { return mascot_shown() && shell->is_visible("copilot-toasts") != true; }));
    EXPECT_EQ(focus(), "other");
    EXPECT_EQ(desktop.stop(), 0);
}

} // namespace
} // namespace zel::test
