// The Boards module in the real GTK window (WebKitGTK) on a private X server, against the fake
// backend's boards: the sidebar with the server's boards, the home with the user's notices and
// the board page, each kept as a screenshot in the light and the dark theme (beside Chromium's
// of the end-to-end run).
#include "signed_in_window.hpp"

#include "fake_backend/board_routes.hpp"
#include "fake_backend/object_storage.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zel::test {
namespace {

// The signed-in window with the fake backend's boards and their object storage.
class GtkBoards : public SignedInWindow {
protected:
    fake::ObjectStorage bucket{backend};
    fake::BoardServer boards{backend, bucket};
};

TEST_F(GtkBoards, SidebarHomeAndBoardPageInBothThemes) {
    const fake::BoardServer::Member ana{"ana.souza@zel.app", "Ana Souza"};
    const fake::BoardServer::Member bruno{"bruno.lima@zel.app", "Bruno Lima"};
    boards.add_board({.id = "b-portal", .kind = "kanban", .title = "Lançamento do portal", .owner = ana, .others = {bruno}});
    boards.add_board({.id = "b-ideias", .kind = "lousa", .title = "Mapa de ideias", .owner = ana});
    boards.add_notice({.to = ana.email, .kind = "mention", .actor_name = "Bruno Lima", .actor_email = bruno.email,
                       .board_id = "b-portal", .board_title = "Lançamento do portal", .card_id = "c1",
                       .card_title = "Revisar o contrato", .snippet = "@Ana pode conferir?"});
    start_on_light_theme();
    if (HasFatalFailure()) return;
    const std::string open_home = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [data-modulo="boards"]');
  if (rail && !document.querySelector('[data-testid="inicio-dos-boards"]')) rail.click();
  return document.querySelectorAll('[data-area="boards"] [data-testid="item"]').length * 10 +
         document.querySelectorAll('[data-testid="aviso"]').length;
})())JS";
    const std::string open_board = R"JS((function () {
  var row = document.querySelector('[data-area="boards"] [data-testid="item"][data-id="b-portal"] button');
  if (row && !document.querySelector('[data-testid="pagina-do-board"]')) row.click();
  return document.querySelector('[data-testid="pagina-do-board"]') !== null;
})())JS";
    for (const std::string theme : {"light", "dark"}) {
        if (theme == "dark") {
            shell->run_script("main", "localStorage.setItem('zel.theme', 'dark'); location.reload()");
            ASSERT_TRUE(sign_in(*shell, tap()));
        }
        EXPECT_EQ(wait_page(*shell, tap(), open_home, "21"), "21") << "the boards home never showed two boards and the notice";
        EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / ("gtk-boards-home-" + theme + ".png")));
        EXPECT_EQ(wait_page(*shell, tap(), open_board, "true"), "true") << "the board page never opened";
        EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / ("gtk-boards-page-" + theme + ".png")));
        shell->run_script("main", R"JS(document.querySelector('[data-area="boards"] [data-testid="inicio-dos-boards-na-coluna"]').click())JS");
    }
    EXPECT_EQ(desktop->stop(), 0);
}

// A kanban board with a stored document: its columns and cards drawn on the live document, the
// header live with the one person present.
TEST_F(GtkBoards, LiveKanbanBoard) {
    boards.add_board({.id = "b-portal", .kind = "kanban", .title = "Lançamento do portal", .owner = {"ana.souza@zel.app", "Ana Souza"}});
    // Three columns and two cards, as the interface's document library writes them.
    boards.add_document_update(
        "b-portal",
        "ARYqACcBB2NvbHVuYXMCYzEBKAAqAAZ0aXR1bG8BdwVUbyBkbygAKgAFb3JkZW0BfQEnAQdjb2x1bmFzAmMyASgAKgMGdGl0dWxvAXcFRG9pbmcoACoDBW"
        "9yZGVtAX0CJwEHY29sdW5hcwJjMwEoACoGBnRpdHVsbwF3BERvbmUoACoGBW9yZGVtAX0DJwEHY2FydG9lcwJrMQEoACoJBXRleHRvAXcTRXNjcmV2ZXIg"
        "byBicmllZmluZygAKgkFZmVpdG8BeSgAKgkGY29sdW5hAXcCYzEoACoJBW9yZGVtAX0BKAAqCQZudW1lcm8BfQEnAQdjYXJ0b2VzAmsyASgAKg8FdGV4dG"
        "8Bdw9QdWJsaWNhciBvIHNpdGUoACoPBWZlaXRvAXkoACoPBmNvbHVuYQF3AmMyKAAqDwVvcmRlbQF9ASgAKg8GbnVtZXJvAX0CKAEEbWV0YQx1bHRpbW9O"
        "dW1lcm8BfQIA");
    start_on_light_theme();
    if (HasFatalFailure()) return;

    const std::string open_board = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [data-modulo="boards"]');
  if (rail && !document.querySelector('[data-area="boards"]')) rail.click();
  var row = document.querySelector('[data-area="boards"] [data-testid="item"][data-id="b-portal"] button');
  if (row && !document.querySelector('[data-testid="pagina-do-board"]')) row.click();
  var live = document.querySelector('[data-testid="estado-ao-vivo"][data-estado="ao-vivo"]') !== null;
  return document.querySelectorAll('[data-testid="coluna"]').length * 10 +
         document.querySelectorAll('[data-testid="cartao"]').length + (live ? 100 : 0);
})())JS";
    EXPECT_EQ(wait_page(*shell, tap(), open_board, "132"), "132") << "the kanban never showed live with its columns and cards";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-live-kanban.png"));
    EXPECT_EQ(desktop->stop(), 0);
}

} // namespace
} // namespace zel::test
