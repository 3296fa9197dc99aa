// The chat's reply in the real GTK window on a private X server, against the fake backend's
// "/chat": a message that searches the transcripts is answered, the answer shows in the chat
// page with the chip of the source it cites, and a screenshot is kept beside Chromium's.
#include "signed_in_window.hpp"

#include "config/app_config.hpp"
#include "fake_backend/ai_routes.hpp"
#include "fake_backend/fake_backend.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

class GtkChatReply : public SignedInWindow {};

TEST_F(GtkChatReply, AnAnswerWithItsSourceShowsInTheWindow) {
    fake::install_ai_routes(backend, std::chrono::milliseconds(20));
    start();
    if (HasFatalFailure()) return;
    auto& tap = *desktop->tap;

    domain::Meeting meeting;
    meeting.id = "gtk-chat-resposta";
    meeting.title = "Compras de março";
    meeting.started_at_ms = desktop->app.clock().now_ms();
    ASSERT_TRUE(store().insert_meeting(meeting));
    ASSERT_TRUE(store().append_segment(meeting.id, domain::SpeakerSource::Them, 65'000,
                                       "O zircônio chega da fornecedora em março.", std::nullopt));
    ASSERT_TRUE(store().chat_create("gtk-chat", std::nullopt, ""));
    desktop->app.emit_json("chats:changed", nullptr);

    // The chat module, then the chat.
    const std::string open_chat = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [data-modulo="chat"]');
  if (rail && !document.querySelector('[data-area="chat"]:not([hidden])')) rail.click();
  var item = document.querySelector('[data-area="chat"] [data-testid="item"][data-id="gtk-chat"] button');
  if (!item) return false;
  if (!document.querySelector('[data-testid="pagina-do-chat"]')) item.click();
  return document.querySelector('[data-testid="pagina-do-chat"]') !== null;
})())JS";
    ASSERT_TRUE(eventually([&] { return page_says(open_chat) == "true"; }, 20s)) << "the chat page never opened";

    // The message, sent as the page sends it, with the transcripts searched.
    shell->run_script("main", R"JS(window.__ZEL_SHELL__.send(JSON.stringify({id: 9501, cmd: "chat_send",
  args: {chatId: "gtk-chat", text: "Quando chega o zircônio?", search: ["transcript"]}}));)JS");
    ASSERT_TRUE(eventually([&] { return tap.payload_of("chat:done").has_value(); }, 20s));
    EXPECT_TRUE(eventually([&] {
        return page_says("document.querySelectorAll('[data-testid=\"mensagem-do-assistente\"] [data-testid=\"fonte-citada\"]').length") ==
               "1";
    }, 20s));
    EXPECT_EQ(page_says("document.querySelector('[data-testid=\"titulo-do-chat\"]').textContent"), "\"Quando chega o zircônio?\"");
    const auto artifacts = artifacts_dir();
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-chat-reply.png"));
    auto messages = store().chat_messages("gtk-chat").value();
    ASSERT_EQ(messages.size(), 2u);
    ASSERT_EQ(messages[1].sources.size(), 1u);
    EXPECT_EQ(messages[1].sources[0].ref_id, meeting.id);
}

} // namespace
} // namespace zel::test
