#include "overlay/boneco.hpp"

#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "overlay/events.hpp"
#include "overlay/overlay.hpp"
#include "overlay/watcher.hpp"

namespace zel::overlay::boneco {

namespace {

constexpr std::string_view tag = "zel::overlay";
constexpr lib::Extent tamanho{92, 62};

} // namespace

void atualizar(const lib::AppHandle& app, const Vista& vista) {
    auto& watcher = overlay::watcher(app);
    auto& w = app.windows();
    bool ligado = watcher.boneco_ligado.load();
    bool mostrando = mostra_boneco(vista, ligado);
    if (watcher.boneco_mostrando.exchange(mostrando) != mostrando)
        log::info(tag, "boneco",
                  {{"gravando", vista.gravando},
                   {"ligado", ligado},
                   {"minimizada", vista.minimizada},
                   {"invisivel", vista.invisivel},
                   {"sem_foco", vista.sem_foco},
                   {"mostrando", mostrando}});
    // The page asks for the state when it loads; until then the event reaches nobody.
    if (watcher.boneco_gravando.exchange(vista.gravando) != vista.gravando)
        lib::emit_to(app, boneco_label, buddy_recording_changed, vista.gravando);

    if (!mostrando) {
        if (w.exists(boneco_label)) w.hide(boneco_label);
        return;
    }
    if (!w.exists(boneco_label)) {
        if (!criar_flutuante(app, boneco_label, "boneco", tamanho, "não deu para abrir o boneco")) return;
        // Placed only when made: afterwards it stays where it is or where the user drags it.
        if (auto t = tela(app)) w.set_position(boneco_label, logico(canto_do_boneco(*t), t->escala));
        w.set_size(boneco_label, tamanho);
    }
    if (!w.is_visible(boneco_label).value_or(false)) w.show(boneco_label);
    w.set_always_on_top(boneco_label, true);
}

} // namespace zel::overlay::boneco
