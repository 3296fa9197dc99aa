#pragma once
// The document viewer: one native window at a time, with no frame, made a child of the main
// window and laid exactly over an area of its content (the viewer modal's body). It loads the
// document and the sign-in pages of its services; other addresses go to the system's handler
// only when the person clicked for them; Escape closes it.
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include "viewer/error.hpp"
#include "viewer/types.hpp"

#include <boost/system/result.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zel::viewer {

// The open viewer's record and the count of viewers opened in this run. The lock guards one
// read or change of the record; no window operation runs under it.
class Viewer {
public:
    struct OpenViewer {
        Area area;
        std::uint64_t number = 0;
    };

    std::optional<OpenViewer> open_viewer() const;
    void keep(OpenViewer open_viewer);
    // Stores a new area for the open viewer; none when no viewer is open.
    std::optional<OpenViewer> set_area(const Area& area);
    void forget();
    // Viewer `numero`'s window is gone: the record is cleared only when it is that viewer's.
    void forget_if(std::uint64_t number);
    // The next viewer's number: 1 for the first, never reused in a run.
    std::uint64_t next() { return ++counter_; }

private:
    mutable std::mutex mutex_;
    std::optional<OpenViewer> open_;
    std::atomic<std::uint64_t> counter_{0};
};

// "visualizador-<numero>".
std::string window_label(std::uint64_t number);

template <class T>
using ViewerResult = zel::Result<T, ViewerError>;

// Opens `endereco` (absolute https with a host) over `area`, after closing every viewer;
// answers the new viewer's number.
ViewerResult<std::uint64_t> open(const lib::AppHandle& app, std::string_view address, const Area& area);

// Keeps `area` for the open viewer and lays it there; only an invalid area fails.
ViewerResult<void> move(const lib::AppHandle& app, const Area& area);

// Forgets the open viewer, then closes every viewer window.
void close(const lib::AppHandle& app);

// Closes viewer `numero`'s window, if it exists; its destruction clears the record.
void close_number(const lib::AppHandle& app, std::uint64_t number);

// Lays the open viewer over its area again (the main window moved or was resized).
void reposition(const lib::AppHandle& app);

// Start-up: registers the state (no viewer, counter at 0) and gives the window shell's
// handlers of the main window and of viewer windows their work.
void register_state(const lib::AppHandle& app);

} // namespace zel::viewer
