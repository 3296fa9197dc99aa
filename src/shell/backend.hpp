#pragma once
// What both window shells (GTK and headless) provide beyond the windows by label: their
// event loop, the page-facing window commands, and the events to the pages.
#include "lib/app_handle.hpp"
#include "lib/events.hpp"
#include "lib/invoke.hpp"
#include "lib/windows.hpp"
#include "shell/dialogs.hpp"
#include "shell/shell.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::shell {

// The main window as both shells make it: the interface's page, with the configured title
// and size, shown.
inline lib::WindowSpec main_window_spec(const ShellOptions& options) {
    lib::WindowSpec spec;
    spec.label = "main";
    spec.url = "/index.html";
    spec.title = options.main_title;
    spec.size = {double(options.main_width), double(options.main_height)};
    spec.visible = true;
    return spec;
}

// How many navigations a window refused so far, and the addresses of the latest (oldest first).
struct RefusedNavigations {
    std::uint64_t count = 0;
    std::vector<std::string> latest;
};

class Backend : public lib::Windows, public lib::EventSink {
public:
    // Runs `fn` on the loop thread (later; in order).
    virtual void post(std::function<void()> fn) = 0;
    virtual bool on_loop_thread() const = 0;
    // Runs the loop until `quit`; returns when it ended.
    virtual void run_loop() = 0;
    virtual void quit() = 0;

    // Creates the main window from the embedded configuration; an error text on failure.
    virtual std::optional<std::string> create_main(const ShellOptions& options) = 0;
    // Start-up is done (setup ran): pages may call from now on.
    virtual void ready() {}

    // Window commands that pages may ask for their own window.
    virtual bool request_close(std::string_view label) = 0; // as the user closing it
    virtual bool minimize(std::string_view label) = 0;
    virtual bool toggle_maximize(std::string_view label) = 0;
    virtual std::optional<bool> is_maximized(std::string_view label) = 0;
    virtual bool start_dragging(std::string_view label) = 0;
    virtual bool set_zoom(std::string_view label, double factor) = 0;
    virtual std::optional<lib::Extent> inner_size(std::string_view label) = 0;
    virtual std::optional<std::string> title(std::string_view label) = 0;

    // The events one page follows: a page is sent only the events it listens to.
    virtual void set_interest(std::uint64_t page, std::string_view event, bool on) = 0;

    // Runs a script in the page of one of our windows (diagnostics and tests); false when the
    // window does not exist or does not show our interface.
    virtual bool run_script(std::string_view label, std::string script) = 0;
    // The navigations one of our windows was kept from (a script, a refresh or a redirect that
    // would have taken its page away): the refusal happens inside the web view and leaves the
    // page as it was, so this is how diagnostics and tests see that it happened.
    virtual RefusedNavigations refused_navigations(std::string_view label) {
        (void)label;
        return {};
    }

    // The save dialog (on the loop thread); `done` is called exactly once.
    virtual void save_dialog(const SaveDialog& dialog, SaveDone done) = 0;
};

// The running shell, or null before `run` made one and after it ended.
Backend* current_backend();
void set_current_backend(Backend* backend);

// Runs `fn` on the loop thread and waits for its result; runs it at once when called there.
// Once `ended()` turns true (the loop has stopped for good) a call still queued never runs: the
// wait gives up and answers nothing, and the queued call is dropped unrun.
template <class T>
std::optional<T> on_loop(Backend& backend, std::function<T()> fn, const std::atomic<bool>& ended);
// The same with the loop's `post`.
template <class T, class Post>
std::optional<T> call_on_loop(Post&& post, std::function<T()> fn, const std::atomic<bool>& ended);

// The desktop shell, from its loadable module; null when it cannot be loaded or has no display.
std::unique_ptr<Backend> make_gtk_backend(const ShellOptions& options);
std::unique_ptr<Backend> make_headless_backend(const ShellOptions& options);

// Hands a page's call to the built-in services ("plugin:<service>|<command>", judged against
// the permission table) or to the application's dispatcher. Called on the loop thread.
void handle_page_call(const lib::AppHandle& app, lib::Call call);

} // namespace zel::shell

#include <chrono>
#include <future>
#include <mutex>

namespace zel::shell {

template <class T, class Post>
std::optional<T> call_on_loop(Post&& post, std::function<T()> fn, const std::atomic<bool>& ended) {
    if (ended) return std::nullopt;
    // The caller may give up on a queued call (the loop ended under it); the call then must not
    // run, since what `fn` refers to is gone. The lock decides between running and giving up.
    struct Queued {
        std::mutex mutex;
        bool abandoned = false;
        std::promise<T> done;
    };
    auto queued = std::make_shared<Queued>();
    auto result = queued->done.get_future();
    post(std::function<void()>([queued, fn = std::move(fn)] {
        std::lock_guard lock(queued->mutex);
        if (queued->abandoned) return;
        try {
            queued->done.set_value(fn());
        } catch (...) {
            queued->done.set_exception(std::current_exception());
        }
    }));
    using namespace std::chrono_literals;
    while (result.wait_for(50ms) != std::future_status::ready) {
        if (!ended) continue;
        std::lock_guard lock(queued->mutex);
        if (result.wait_for(0s) == std::future_status::ready) break;
        queued->abandoned = true;
        return std::nullopt;
    }
    return result.get();
}

template <class T>
std::optional<T> on_loop(Backend& backend, std::function<T()> fn, const std::atomic<bool>& ended) {
    if (backend.on_loop_thread()) return fn();
    return call_on_loop<T>([&backend](std::function<void()> task) { backend.post(std::move(task)); }, std::move(fn),
                           ended);
}

} // namespace zel::shell
