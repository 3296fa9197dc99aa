/*
 * Keeps a map of window records behind the lib::Windows interface, so code that places windows can
 * run without a desktop. A test fills the map through `add`, or lets the code under test call
 * `create`, then reads the outcome back with `get` and `log`. Most commands go through `act`,
 * which logs, looks up and changes a record, and most questions go through `ask`, which leaves no
 * trace in the log. One mutex covers the records, the log and the pending closes, and it is let go
 * before `on_destroyed` runs.
 */
#pragma once
// Windows by label for tests of the code that places them (floating windows, the document
// viewer): each answers from its fields, records the commands it was given, and can be told to
// fail a question, a placement or a creation. A close removes the window and reports its
// destruction to `on_destroyed` (at once, or when the test says with `destroy_later`).
#include "lib/windows.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zel::test {

class FakeWindows final : public lib::Windows {
public:
    // Logical and physical geometry are separate fields and nothing converts between them: a
    // physical move leaves `position` as it was, whatever `scale` says.
    struct Win {
        lib::WindowSpec spec;
        bool visible = false;
        bool minimized = false;
        bool focused = false;
        lib::Point position;
        lib::Extent size;
        lib::Point inner; // physical pixels
        std::int32_t physical_x = 0, physical_y = 0;
        std::uint32_t physical_width = 0, physical_height = 0;
        double scale = 1;
        bool all_workspaces = false;
        bool on_top = false;
    };

    // ---- set-up ----
    Win& add(const std::string& label, bool visible = true, bool focused = false) {
        // The returned reference stays valid until the window is destroyed, since map nodes do not
        // move, but writes through it happen after this lock has ended. Adding a known label again
        // resets only visibility, focus and size, and a focused window added here does not take
        // the focus from another.
        std::lock_guard lock(mutex_);
        auto& w = windows_[label];
        w.visible = visible;
        w.focused = focused;
        w.size = {800, 600};
        return w;
    }
    std::vector<lib::Screen> screens_ = {screen(0, 0, 1920, 1080, 1)};
    std::optional<lib::Point> cursor_;
    bool refuse_creation = false;
    std::set<std::string> failing_questions; // "visible:main", "focused:main", "inner:main", ...
    std::set<std::string> failing_actions;   // "physical_position:visualizador-1", ...
    // Told after a closed window was removed (outside the lock): the shell's destruction.
    std::function<void(const std::string& label)> on_destroyed;
    // Closes wait for `destroy` instead of removing the window at once.
    bool destroy_later = false;

    // `top` is a strip cut from the upper edge of the work area: screen(0, 0, 1920, 1080, 1, 30)
    // keeps the full size but has its work area at (0, 30), 1920 by 1050.
    static lib::Screen screen(double x, double y, double w, double h, double scale, double top = 0) {
        lib::Screen s;
        s.position = {x, y};
        s.size = {w, h};
        s.work_position = {x, y + top};
        s.work_size = {w, h - top};
        s.scale = scale;
        return s;
    }

    // ---- what happened ----
    std::optional<Win> get(const std::string& label) {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        // A copy, so it keeps showing this moment while later commands change the window.
        return it->second;
    }
    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    void clear_log() {
        std::lock_guard lock(mutex_);
        log_.clear();
    }
    // Counts attempts since the last `clear_log`, refused ones included, because `create` logs
    // before it decides.
    int created(const std::string& label) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& entry : log_)
            if (entry == "create " + label) ++n;
        return n;
    }

    // ---- lib::Windows ----
    bool exists(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return windows_.contains(std::string(label));
    }
    std::vector<std::string> labels() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        // In the map's order, sorted by label, not in the order of creation.
        for (const auto& [label, w] : windows_) out.push_back(label);
        return out;
    }
    bool create(const lib::WindowSpec& spec) override {
        std::lock_guard lock(mutex_);
        log_.push_back("create " + spec.label);
        // A label already in use is refused and the existing window stays untouched.
        if (refuse_creation || windows_.contains(spec.label)) return false;
        auto& w = windows_[spec.label];
        w.spec = spec;
        w.visible = spec.visible;
        w.size = spec.size;
        w.on_top = spec.always_on_top;
        // Without a position in the spec the window keeps the default one; no placement is worked
        // out from `screens_`.
        if (spec.position) w.position = *spec.position;
        return true;
    }
    bool close(std::string_view label) override {
        {
            // This scope ends before `destroy` is called, which takes the same non-recursive mutex
            // and would otherwise deadlock.
            std::lock_guard lock(mutex_);
            log_.push_back("close " + std::string(label));
            if (!windows_.contains(std::string(label))) return false;
            if (destroy_later) {
                // The window stays in the map, so it still exists and answers questions until the
                // test calls `destroy`.
                closing_.insert(std::string(label));
                return true;
            }
        }
        destroy(std::string(label));
        return true;
    }
    // Removes a window as the shell destroys it, and reports it.
    void destroy(const std::string& label) {
        {
            std::lock_guard lock(mutex_);
            closing_.erase(label);
            // An unknown or already destroyed label is not reported, so one window gives one
            // report.
            if (windows_.erase(label) == 0) return;
        }
        // With the mutex free and the record gone, the callback may call back into this object,
        // even to create the same label again.
        if (on_destroyed) on_destroyed(label);
    }
    std::set<std::string> closing() {
        std::lock_guard lock(mutex_);
        return closing_;
    }
    bool show(std::string_view label) override { return act("show", label, [](Win& w) { w.visible = true; }); }
    bool hide(std::string_view label) override { return act("hide", label, [](Win& w) { w.visible = false; }); }
    // Does not use `act`, because it also changes the other windows; `failing_actions` is
    // therefore not consulted. An unknown label leaves the focus where it was.
    bool focus(std::string_view label) override {
        std::lock_guard lock(mutex_);
        log_.push_back("focus " + std::string(label));
        auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return false;
        for (auto& [l, w] : windows_) w.focused = false;
        it->second.focused = true;
        return true;
    }
    bool unminimize(std::string_view label) override {
        return act("unminimize", label, [](Win& w) { w.minimized = false; });
    }
    bool set_size(std::string_view label, lib::Extent size) override {
        return act("size", label, [size](Win& w) { w.size = size; });
    }
    bool set_position(std::string_view label, lib::Point p) override {
        return act("position", label, [p](Win& w) { w.position = p; });
    }
    bool set_always_on_top(std::string_view label, bool on) override {
        return act("on_top", label, [on](Win& w) { w.on_top = on; });
    }
    bool set_all_workspaces(std::string_view label, bool on) override {
        return act("all_workspaces", label, [on](Win& w) { w.all_workspaces = on; });
    }
    std::optional<bool> is_visible(std::string_view label) override {
        return ask<bool>("visible", label, [](const Win& w) { return w.visible; });
    }
    std::optional<bool> is_minimized(std::string_view label) override {
        return ask<bool>("minimized", label, [](const Win& w) { return w.minimized; });
    }
    std::optional<bool> is_focused(std::string_view label) override {
        return ask<bool>("focused", label, [](const Win& w) { return w.focused; });
    }
    std::optional<lib::Point> outer_position(std::string_view label) override {
        return ask<lib::Point>("position", label, [](const Win& w) { return w.position; });
    }
    std::optional<lib::Extent> outer_size(std::string_view label) override {
        return ask<lib::Extent>("size", label, [](const Win& w) { return w.size; });
    }
    std::optional<double> scale_factor(std::string_view label) override {
        return ask<double>("scale", label, [](const Win& w) { return w.scale; });
    }
    // No command changes `inner`; it holds what the test wrote through the reference from `add`.
    std::optional<lib::Point> inner_position(std::string_view label) override {
        return ask<lib::Point>("inner", label, [](const Win& w) { return w.inner; });
    }
    bool set_physical_position(std::string_view label, std::int32_t x, std::int32_t y) override {
        return act("physical_position", label, [x, y](Win& w) {
            w.physical_x = x;
            w.physical_y = y;
        });
    }
    bool set_physical_size(std::string_view label, std::uint32_t width, std::uint32_t height) override {
        return act("physical_size", label, [width, height](Win& w) {
            w.physical_width = width;
            w.physical_height = height;
        });
    }
    std::vector<lib::Screen> screens() override {
        std::lock_guard lock(mutex_);
        return screens_;
    }
    std::optional<lib::Point> cursor_position() override {
        std::lock_guard lock(mutex_);
        return cursor_;
    }

private:
    template <class F>
    bool act(const char* what, std::string_view label, F&& f) {
        std::lock_guard lock(mutex_);
        // Logged before any check, so failed commands appear too. The entry has a space, "show
        // main", while the key in `failing_actions` has a colon, "show:main". Arguments are not
        // logged; read them from the record.
        log_.push_back(std::string(what) + " " + std::string(label));
        auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return false;
        if (failing_actions.contains(std::string(what) + ":" + std::string(label))) return false;
        f(it->second);
        return true;
    }
    template <class T, class F>
    std::optional<T> ask(const char* what, std::string_view label, F&& f) {
        std::lock_guard lock(mutex_);
        // A scripted failure and an unknown window give the same empty answer.
        if (failing_questions.contains(std::string(what) + ":" + std::string(label))) return std::nullopt;
        auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return std::nullopt;
        return f(it->second);
    }

    std::mutex mutex_;
    std::map<std::string, Win> windows_;
    // Labels here are also in `windows_`: `close` checks that before inserting, and `destroy`
    // erases from both under one lock.
    std::set<std::string> closing_;
    std::vector<std::string> log_;
};

} // namespace zel::test
