// The meeting page's enhanced tab and its side area in the real GTK window on a private X server,
// against the fake backend's AI routes: the enhanced notes in their editor, "Where we left off"
// written from the previous meeting of the same kind, and the copilot's panel taking its place.
// Screenshots are kept beside Chromium's.
#include "signed_in_window.hpp"

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "fake_backend/ai_routes.hpp"
#include "fake_backend/fake_backend.hpp"
#include "lib/clock.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zel::test {
namespace {

class GtkMeetingSide : public SignedInWindow {
protected:
    bool shown(const std::string& test_id) {
        return page_says("document.querySelector('[data-testid=\"" + test_id + "\"]') !== null") == "true";
    }

    bool click(const std::string& selector) {
        return page_says("(function () { var e = document.querySelector('" + selector +
                         "'); if (!e) return false; e.click(); return true; })()") == "true";
    }
};

TEST_F(GtkMeetingSide, EnhancedTabRecapAndCopilotPanels) {
    fake::install_ai_routes(backend, 10ms);
    start();
    if (HasFatalFailure()) return;

    // Yesterday's weekly with its open items in the shared note, and today's, enhanced already.
    const auto now = desktop->app.clock().now_ms();
    domain::Meeting before;
    before.id = "gtk-semanal-antes";
    before.title = "Semanal de ontem";
    before.started_at_ms = now - 86'400'000;
    before.project_id = "p-gtk";
    before.meeting_type_id = "t-gtk";
    before.shared_notes = "- Ana: enviar a proposta\n- revisar o contrato\n- marcar a revisão";
    domain::Meeting today = before;
    today.id = "gtk-semanal-hoje";
    today.title = "Semanal de hoje";
    today.started_at_ms = now;
    today.shared_notes = "Pauta: proposta e contrato";
    today.enhanced_notes = "## Resumo\n\nA proposta sai esta semana.\n\n## Pontos\n\n- decidir o prazo\n- fechar o escopo\n";
    today.enhanced_at_ms = now;
    ASSERT_TRUE(store().insert_meeting(before));
    ASSERT_TRUE(store().insert_meeting(today));
    desktop->app.emit_json("meetings:changed", nullptr);

    ASSERT_TRUE(eventually([&] {
        return page_says("(function () { var e = Array.from(document.querySelectorAll('*')).find(function (n) { return "
                         "n.textContent.trim() === 'Semanal de hoje'; }); if (!e) return false; e.click(); return true; })()") ==
               "true";
    }, 20s));
    ASSERT_TRUE(eventually([&] { return shown("pagina-reuniao"); }));

    const auto artifacts = artifacts_dir();

    // The enhanced tab: its dot, and the notes in the editor.
    EXPECT_TRUE(eventually([&] { return shown("ponto-da-melhorada"); }));
    // The third tab (the window's language may be either).
    page_says("(function () { var t = document.querySelectorAll('[data-testid=\"abas-do-caderno\"] [role=\"tab\"]')[2]; "
              "t.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0})); return true; })()");
    EXPECT_TRUE(eventually([&] { return shown("editor-da-melhorada"); }));
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-enhanced-tab.png"));

    // Where we left off: opening it writes the recap of yesterday's meeting.
    ASSERT_TRUE(eventually([&] { return click("[data-testid=\"botao-do-recap\"]"); }));
    EXPECT_TRUE(eventually([&] {
        return page_says("document.querySelectorAll('[data-testid=\"painel-do-recap\"] input[type=\"checkbox\"]').length") == "3";
    }, 20s));
    // The items have slid in (the page answers a text as JSON).
    EXPECT_TRUE(eventually([&] {
        return page_says("getComputedStyle(document.querySelector('[data-testid=\"painel-do-recap\"] li:last-child')).opacity") ==
               "\"1\"";
    }));
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-recap-panel.png"));

    // The copilot's panel takes the side area's place.
    ASSERT_TRUE(click("[data-testid=\"pilula-do-copiloto\"] button:last-child"));
    EXPECT_TRUE(eventually([&] { return shown("painel-do-copiloto"); }));
    EXPECT_FALSE(shown("painel-do-recap"));
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-copilot-panel.png"));
}

} // namespace
} // namespace zel::test
