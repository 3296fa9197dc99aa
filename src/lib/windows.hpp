#pragma once
// What the core asks of the window shell's windows, by label. The shell implements it
// (GTK windows, or the headless loopback shell) and hands it to the application handle;
// commands, tasks and handlers reach windows only through it. Every operation may be
// called from any thread; the shell posts the work to its main thread where it must.
// An operation on a label that names no window does nothing and answers false / empty.
#include "domain/json/describe.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::lib {

struct Point {
    double x = 0;
    double y = 0;
};
constexpr auto describe(json::Tag<Point>) {
    return json::record<Point>("Point", json::required("x", &Point::x), json::required("y", &Point::y));
}

struct Extent {
    double width = 0;
    double height = 0;
};
constexpr auto describe(json::Tag<Extent>) {
    return json::record<Extent>("Extent", json::required("width", &Extent::width),
                                json::required("height", &Extent::height));
}

// A screen: its whole area and the part that windows may use (without panels and docks),
// in logical pixels, with its scale factor.
struct Screen {
    std::string name;
    Point position;
    Extent size;
    Point work_position;
    Extent work_size;
    double scale = 1;
};

// A page started or finished loading.
enum class PageLoadStage { Started, Finished };

// Why a remote page's top frame could not be loaded, as far as the web engine tells.
enum class LoadFailure { Offline, HostNotFound, Refused, TimedOut, Insecure, Other };
constexpr auto describe(json::Tag<LoadFailure>) {
    return json::enumeration<LoadFailure>("LoadFailure", {{LoadFailure::Offline, "sem_rede"},
                                                          {LoadFailure::HostNotFound, "endereco_nao_encontrado"},
                                                          {LoadFailure::Refused, "conexao_recusada"},
                                                          {LoadFailure::TimedOut, "tempo_esgotado"},
                                                          {LoadFailure::Insecure, "conexao_insegura"},
                                                          {LoadFailure::Other, "erro"}});
}

// A navigation (or a request for a new window) that a remote page asks for.
struct Navigation {
    std::string_view url;      // the full address
    bool user_gesture = false; // a click or key press of the person started it
};

// What a window that shows a remote page is given beyond its address. Such a window never has
// the command bridge and never reaches the application's scheme, whatever is given here.
struct RemotePage {
    std::string user_agent;       // empty: the web view's own
    std::string top_frame_script; // run at document start, in the top frame only
    // Asked for every navigation of the page and its frames; false refuses it. None: all load.
    std::function<bool(const Navigation&)> navigation;
    // Told of every request for a new window (a link with a target, window.open); the request
    // itself is always refused.
    std::function<void(const Navigation&)> new_window;
    std::function<void(PageLoadStage)> page_load;
    // The top frame's load failed (not a load the page or a handler stopped): the engine shows
    // no error page of its own; `detail` is its message, for the log.
    std::function<void(LoadFailure, std::string_view detail)> load_failed;
};

// How a window the core creates at run time looks (floating windows, document viewers).
struct WindowSpec {
    std::string label;
    std::string url;  // a page of the interface assets ("/buddy.html") or a remote https address
    std::string title;
    Extent size{400, 300};
    std::optional<Point> position;
    bool visible = false;
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool all_workspaces = false;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool shadow = true;
    bool focusable = true;
    bool skip_taskbar = false;
    // false: showing the window does not give it the focus (it still takes focus when clicked).
    bool focus_on_show = true;
    std::optional<std::string> parent; // label of the owning window
    // Our own pages: asked before the window's page goes to an address (its full text); false
    // refuses it. None: the shell's own rules only.
    std::function<bool(std::string_view url)> navigation;
    // A remote page (`url` an https address): its handlers, user agent and script.
    std::optional<RemotePage> remote;
};

class Windows {
public:
    virtual ~Windows() = default;

    virtual bool exists(std::string_view label) = 0;
    virtual std::vector<std::string> labels() = 0;
    // False when the window could not be created; an existing label is left unchanged (false).
    virtual bool create(const WindowSpec& spec) = 0;
    virtual bool close(std::string_view label) = 0;

    virtual bool show(std::string_view label) = 0;
    virtual bool hide(std::string_view label) = 0;
    virtual bool focus(std::string_view label) = 0;
    virtual bool unminimize(std::string_view label) = 0;
    virtual bool set_size(std::string_view label, Extent size) = 0;         // logical pixels
    virtual bool set_position(std::string_view label, Point position) = 0;  // logical pixels
    virtual bool set_always_on_top(std::string_view label, bool on) = 0;
    virtual bool set_all_workspaces(std::string_view label, bool on) = 0;

    virtual std::optional<bool> is_visible(std::string_view label) = 0;
    virtual std::optional<bool> is_minimized(std::string_view label) = 0;
    virtual std::optional<bool> is_focused(std::string_view label) = 0;
    virtual std::optional<Point> outer_position(std::string_view label) = 0; // logical pixels
    virtual std::optional<Extent> outer_size(std::string_view label) = 0;    // logical pixels
    virtual std::optional<double> scale_factor(std::string_view label) = 0;

    // Placement in physical pixels (a logical pixel is `scale_factor` physical ones): the
    // top-left corner of the window's content area, and the window's position and size.
    virtual std::optional<Point> inner_position(std::string_view label) = 0;
    virtual bool set_physical_position(std::string_view label, std::int32_t x, std::int32_t y) = 0;
    virtual bool set_physical_size(std::string_view label, std::uint32_t width, std::uint32_t height) = 0;

    virtual std::vector<Screen> screens() = 0;
    // The pointer position on the desktop, in logical pixels.
    virtual std::optional<Point> cursor_position() = 0;
};

} // namespace zel::lib
