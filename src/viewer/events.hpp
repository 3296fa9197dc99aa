#pragma once
// The document viewer's event to the main window.
#include "domain/json/describe.hpp"
#include "lib/event.hpp"
#include "lib/windows.hpp"

#include <cstdint>

namespace zel::viewer {

// Viewer `id` could not load its document: its window stays hidden and the modal says why.
struct ViewerLoadFailed {
    std::uint64_t id = 0;
    lib::LoadFailure reason = lib::LoadFailure::Other;
};
constexpr auto describe(json::Tag<ViewerLoadFailed>) {
    return json::record<ViewerLoadFailed>("ViewerLoadFailed", json::required("id", &ViewerLoadFailed::id),
                                          json::required("reason", &ViewerLoadFailed::reason));
}
inline constexpr lib::Event<ViewerLoadFailed> viewer_load_failed{"visualizador:falhou"};

} // namespace zel::viewer
