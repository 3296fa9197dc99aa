// A chat answer's note proposal in the real GTK window (WebKitGTK) on a private X server: the
// stored answer shows its card, with the folder it would create and its text, and a screenshot of
// the card is kept beside Chromium's.
#include "signed_in_window.hpp"

#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zel::test {
namespace {

class GtkNoteProposal : public SignedInWindow {};

TEST_F(GtkNoteProposal, AStoredAnswerShowsItsCard) {
    start();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(store().chat_create("gtk-proposta", std::nullopt, "Decisões da semana"));
    ASSERT_TRUE(store().chat_append_with_files("gtk-proposta", "user", "Escreva as decisões numa anotação", {}, {}, {}));
    ASSERT_TRUE(store().chat_append_with_files("gtk-proposta", "assistant",
                                               "Proponho esta anotação:\n\n"
                                               "`````zel-anotacao\nacao: criar\ntitulo: Decisões da semana\n"
                                               "pasta: Clientes / Beta\n---\n# Decisões\n\n- Lançar em março\n"
                                               "- Rever o orçamento\n`````\n",
                                               {}, {}, {}));
    desktop->app.emit_json("chats:changed", nullptr);

    auto click_text = [&](const std::string& selector, const std::string& text) {
        return page_says("(function () { var e = Array.from(document.querySelectorAll('" + selector +
                         "')).find(function (n) { return n.textContent.trim() === '" + text +
                         "'; }); if (!e) return false; e.click(); return true; })()");
    };
    // The chat module, then the chat.
    const std::string open_chat = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [data-modulo="chat"]');
  if (rail && !document.querySelector('[data-area="chat"]:not([hidden])')) rail.click();
  var item = document.querySelector('[data-area="chat"] [data-testid="item"][data-id="gtk-proposta"] button');
  if (!item) return false;
  if (!document.querySelector('[data-testid="pagina-do-chat"]')) item.click();
  return document.querySelector('[data-testid="pagina-do-chat"]') !== null;
})())JS";
    ASSERT_TRUE(eventually([&] { return page_says(open_chat) == "true"; }, 20s)) << "the chat page never opened";
    // The window speaks the language of the machine: English or Portuguese.
    std::string folder_line;
    ASSERT_TRUE(eventually([&] {
        folder_line = page_says("(function () { var l = document.querySelector('[data-testid=\"proposta-pasta\"]');"
                                " return l ? l.textContent : null; })()");
        return folder_line == "\"in Clientes › Beta · new folder\"" || folder_line == "\"em Clientes › Beta · pasta nova\"";
    }, 20s)) << "the card never showed the new folder: " << folder_line;
    ASSERT_TRUE(click_text("[data-testid=\"proposta\"] button", "Show the text") == "true" ||
                click_text("[data-testid=\"proposta\"] button", "Ver o texto") == "true");
    EXPECT_TRUE(eventually([&] {
        return page_says("document.querySelector('[data-testid=\"proposta-texto\"] li') !== null") == "true";
    }));

    const auto artifacts = artifacts_dir();
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-note-proposal.png"));
}

} // namespace
} // namespace zel::test
