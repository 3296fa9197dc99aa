#include "overlay/mascot.hpp"

#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "overlay/events.hpp"
#include "overlay/overlay.hpp"
#include "overlay/watcher.hpp"

namespace zel::overlay::mascot {

namespace {

constexpr std::string_view tag = "zel::overlay";
} // namespace

void update(const lib::AppHandle& app, const MainWindowState& state) {
    auto& watcher = overlay::watcher(app);
    auto& w = app.windows();
    bool enabled = watcher.mascot_enabled.load();
    bool shown = shows_mascot(state, enabled);
    if (watcher.mascot_shown.exchange(shown) != shown)
        log::info(tag, "boneco",
                  {{"gravando", state.recording},
                   {"ligado", enabled},
                   {"minimizada", state.minimized},
                   {"invisivel", state.hidden},
                   {"sem_foco", state.unfocused},
                   {"mostrando", shown}});
    // The page asks for the state when it loads; until then the event reaches nobody.
    if (watcher.mascot_recording.exchange(state.recording) != state.recording)
        lib::emit_to(app, mascot_label, mascot_recording_changed, state.recording);

    if (!shown) {
        if (w.exists(mascot_label)) w.hide(mascot_label);
        return;
    }
    if (!w.exists(mascot_label)) {
        if (!create_floating(app, mascot_label, "boneco", mascot_size, "não deu para abrir o boneco")) return;
        // Placed only when made: afterwards it stays where it is or where the user drags it.
        if (auto t = work_area_for(app)) w.set_position(mascot_label, logical(mascot_corner(*t), t->scale));
        w.set_size(mascot_label, mascot_size);
    }
    if (!w.is_visible(mascot_label).value_or(false)) {
        w.show(mascot_label);
        // An invitation placed while the mascot was away moves above it.
        place_shown_invitation(app);
    }
    w.set_always_on_top(mascot_label, true);
}

} // namespace zel::overlay::mascot
