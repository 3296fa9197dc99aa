// The Boards module in the real GTK window (WebKitGTK) on a private X server, against the fake
// backend's boards: the sidebar with the server's boards, the home with the user's notices and
// the board page, each kept as a screenshot in the light and the dark theme (beside Chromium's
// of the end-to-end run).
#include "signed_in_window.hpp"

#include "fake_backend/board_routes.hpp"
#include "fake_backend/object_storage.hpp"

#include "lib/base64.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

namespace zel::test {
namespace {

// The signed-in window with the fake backend's boards and their object storage, the suite's as
// the window is: each test adds boards of its own ids.
class GtkBoards : public SignedInWindow {
protected:
    // The order of the members matters: the board server is built with the bucket, so the bucket
    // has to be declared first. Destruction runs the other way round, and the board server goes
    // before the bucket it was given.
    struct Servers {
        explicit Servers(fake::FakeBackend& backend) : bucket(backend), boards(backend, bucket) {}
        fake::ObjectStorage bucket;
        fake::BoardServer boards;
    };
    // This hides the base class's static function of the same name, so the base set-up runs only
    // because it is called here. It comes first because the servers are built on the suite's
    // backend.
    static void SetUpTestSuite() {
        SignedInWindow::SetUpTestSuite();
        servers_.emplace(suite_backend());
    }
    // The reverse of the set-up: the program ends before the servers it talks to are destroyed,
    // and they go before the base class tears down the backend they were built on.
    static void TearDownTestSuite() {
        end_program();
        servers_.reset();
        SignedInWindow::TearDownTestSuite();
    }

    // Bound anew for each test object. GoogleTest constructs those after SetUpTestSuite, so the
    // optional already holds its servers when it is dereferenced here.
    fake::BoardServer& boards = servers_->boards;

private:
    // Shared by the whole suite: boards added by one test are still there in the next. The
    // optional allows the servers to be built and destroyed at the suite's set-up and tear-down
    // instead of with the program's static objects.
    static inline std::optional<Servers> servers_;
};

TEST_F(GtkBoards, SidebarHomeAndBoardPageInBothThemes) {
    const fake::BoardServer::Member ana{"ana.souza@zel.app", "Ana Souza"};
    const fake::BoardServer::Member bruno{"bruno.lima@zel.app", "Bruno Lima"};
    boards.add_board({.id = "b-portal", .kind = "kanban", .title = "Lançamento do portal", .owner = ana, .others = {bruno}});
    boards.add_board({.id = "b-ideias", .kind = "lousa", .title = "Mapa de ideias", .owner = ana});
    // The notice is addressed to Ana and has to show in the window, which makes her address the
    // one that matters here. It carries its own titles and snippet; this test stores no document
    // with a card "c1".
    boards.add_notice({.to = ana.email, .kind = "mention", .actor_name = "Bruno Lima", .actor_email = bruno.email,
                       .board_id = "b-portal", .board_title = "Lançamento do portal", .card_id = "c1",
                       .card_title = "Revisar o contrato", .snippet = "@Ana pode conferir?"});
    start_on_light_theme();
    // A failed ASSERT inside a called function returns from that function only, so the test has to
    // look for the failure itself before it uses the window.
    if (HasFatalFailure()) return;
    // Written to be run again and again while the page loads: the rail is clicked only as long as
    // the home is missing. The result packs two counts into one number, ten for each of this
    // test's boards and one for each notice, so 2 boards and 1 notice give 21. Boards are looked
    // up by id because other tests of the suite add theirs to the same server.
    const std::string open_home = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [data-modulo="boards"]');
  if (rail && !document.querySelector('[data-testid="inicio-dos-boards"]')) rail.click();
  var own = ["b-portal", "b-ideias"].filter(function (id) {
    return document.querySelector('[data-area="boards"] [data-testid="item"][data-id="' + id + '"]') !== null; });
  return own.length * 10 + document.querySelectorAll('[data-testid="aviso"]').length;
})())JS";
    // The click happens only while no board page is open. If the page is drawn after the click,
    // this run still says false and a later one says true.
    const std::string open_board = R"JS((function () {
  var row = document.querySelector('[data-area="boards"] [data-testid="item"][data-id="b-portal"] button');
  if (row && !document.querySelector('[data-testid="pagina-do-board"]')) row.click();
  return document.querySelector('[data-testid="pagina-do-board"]') !== null;
})())JS";
    // The element type is std::string on purpose of use: the literals are converted, so the
    // comparison and the file names below work on strings and not on pointers.
    for (const std::string theme : {"light", "dark"}) {
        if (theme == "dark") {
            // The theme is stored before the reload so that the page finds it when it loads again.
            // A failure ends the test here, as the pictures that follow would carry the wrong
            // theme's name.
            ASSERT_TRUE(reload_main(*shell, tap(), "localStorage.setItem('zel.theme', 'dark'); location.reload()"));
        }
        EXPECT_EQ(wait_page(*shell, tap(), open_home, "21"), "21") << "the boards home never showed two boards and the notice";
        EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / ("gtk-boards-home-" + theme + ".png")));
        EXPECT_EQ(wait_page(*shell, tap(), open_board, "true"), "true") << "the board page never opened";
        EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / ("gtk-boards-page-" + theme + ".png")));
        // Leaves the board page, so that the next round looks for the home and its notice again
        // before it opens the board.
        shell->run_script("main", R"JS(document.querySelector('[data-area="boards"] [data-testid="inicio-dos-boards-na-coluna"]').click())JS");
    }
}

// A kanban board with a stored document: its columns and cards drawn on the live document, the
// header live with the one person present.
TEST_F(GtkBoards, LiveKanbanBoard) {
    boards.add_board({.id = "b-ao-vivo", .kind = "kanban", .title = "Lançamento do portal", .owner = {"ana.souza@zel.app", "Ana Souza"}});
    // Three columns and two cards, as the interface's document library writes them.
    boards.add_document_update(
        "b-ao-vivo",
        "ARYqACcBB2NvbHVuYXMCYzEBKAAqAAZ0aXR1bG8BdwVUbyBkbygAKgAFb3JkZW0BfQEnAQdjb2x1bmFzAmMyASgAKgMGdGl0dWxvAXcFRG9pbmcoACoDBW"
        "9yZGVtAX0CJwEHY29sdW5hcwJjMwEoACoGBnRpdHVsbwF3BERvbmUoACoGBW9yZGVtAX0DJwEHY2FydG9lcwJrMQEoACoJBXRleHRvAXcTRXNjcmV2ZXIg"
        "byBicmllZmluZygAKgkFZmVpdG8BeSgAKgkGY29sdW5hAXcCYzEoACoJBW9yZGVtAX0BKAAqCQZudW1lcm8BfQEnAQdjYXJ0b2VzAmsyASgAKg8FdGV4dG"
        "8Bdw9QdWJsaWNhciBvIHNpdGUoACoPBWZlaXRvAXkoACoPBmNvbHVuYQF3AmMyKAAqDwVvcmRlbQF9ASgAKg8GbnVtZXJvAX0CKAEEbWV0YQx1bHRpbW9O"
        "dW1lcm8BfQIA");
    start_on_light_theme();
    if (HasFatalFailure()) return;

    // One number for three facts: ten for each column, one for each card and 100 once the header
    // says it is live. Three columns and two cards give 32 from the document alone and 132 with
    // the live connection, so the wait does not end on a board that is drawn but not yet live.
    const std::string open_board = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [data-modulo="boards"]');
  if (rail && !document.querySelector('[data-area="boards"]')) rail.click();
  var row = document.querySelector('[data-area="boards"] [data-testid="item"][data-id="b-ao-vivo"] button');
  if (row && !document.querySelector('[data-testid="pagina-do-board"]')) row.click();
  var live = document.querySelector('[data-testid="estado-ao-vivo"][data-state="ao-vivo"]') !== null;
  return document.querySelectorAll('[data-testid="coluna"]').length * 10 +
         document.querySelectorAll('[data-testid="cartao"]').length + (live ? 100 : 0);
})())JS";
    EXPECT_EQ(wait_page(*shell, tap(), open_board, "132"), "132") << "the kanban never showed live with its columns and cards";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-live-kanban.png"));
}


// A kanban document with two properties ("Fase", a select shown on cards, and "Sprint", a period),
// five cards and a table grouped by status, a timeline and a calendar by the period and a chart
// by the select, as the interface's document library writes them. Its dates are in January 2099;
// `this_month` moves them into the current month (same length, so the update stays valid).
constexpr const char* kViewsDocument =
        "AW7nyvU+ACcBB2NvbHVuYXMCYzEBKADnyvU+AAZ0aXR1bG8BdwVUbyBkbygA58r1PgAFb3JkZW0BfQEnAQdjb2x1bmFzAmMyASgA58r1PgMGdGl0dWxv"
        "AXcFRG9pbmcoAOfK9T4DBW9yZGVtAX0CJwEHY29sdW5hcwJjMwEoAOfK9T4GBnRpdHVsbwF3BERvbmUoAOfK9T4GBW9yZGVtAX0DJwEMcHJvcHJpZWRh"
        "ZGVzAnAxASgA58r1PgkEbm9tZQF3BEZhc2UoAOfK9T4JBHRpcG8BdwdzZWxlY2FvKADnyvU+CQhub0NhcnRhbwF4KADnyvU+CQVvcmRlbQF9AScA58r1"
        "PgkGb3Bjb2VzAScA58r1Pg4CbzEBKADnyvU+DwRub21lAXcEQWx0YSgA58r1Pg8DY29yAXcIdmVybWVsaG8oAOfK9T4PBW9yZGVtAX0BJwDnyvU+DgJv"
        "MgEoAOfK9T4TBG5vbWUBdwVCYWl4YSgA58r1PhMDY29yAXcFdmVyZGUoAOfK9T4TBW9yZGVtAX0CJwEMcHJvcHJpZWRhZGVzAnAyASgA58r1PhcEbm9t"
        "ZQF3BlNwcmludCgA58r1PhcEdGlwbwF3B3BlcmlvZG8oAOfK9T4XCG5vQ2FydGFvAXkoAOfK9T4XBW9yZGVtAX0CJwDnyvU+FwZvcGNvZXMBJwEHY2Fy"
        "dG9lcwJrMQEoAOfK9T4dBXRleHRvAXcTRXNjcmV2ZXIgbyBicmllZmluZygA58r1Ph0GY29sdW5hAXcCYzEoAOfK9T4dBW9yZGVtAX0BKADnyvU+HQZu"
        "dW1lcm8BfQEoAOfK9T4dBWZlaXRvAXkoAOfK9T4dBXByYXpvAXcKMjA5OS0wMS0wOCgA58r1Ph0EdjpwMQF3Am8xKADnyvU+HQR2OnAyAXcKMjA5OS0w"
        "MS0wNSgA58r1Ph0EZjpwMgF3CjIwOTktMDEtMDknAQdjYXJ0b2VzAmsyASgA58r1PicFdGV4dG8BdxJSZXZpc2FyIG8gY29udHJhdG8oAOfK9T4nBmNv"
        "bHVuYQF3AmMyKADnyvU+JwVvcmRlbQF9AigA58r1PicGbnVtZXJvAX0CKADnyvU+JwVmZWl0bwF5KADnyvU+JwVwcmF6bwF3CjIwOTktMDEtMTQoAOfK"
        "9T4nBHY6cDEBdwJvMigA58r1PicEdjpwMgF3CjIwOTktMDEtMDgoAOfK9T4nBGY6cDIBdwoyMDk5LTAxLTE2JwEHY2FydG9lcwJrMwEoAOfK9T4xBXRl"
        "eHRvAXcPUHJlcGFyYXIgYSBkZW1vKADnyvU+MQZjb2x1bmEBdwJjMigA58r1PjEFb3JkZW0BfQMoAOfK9T4xBm51bWVybwF9AygA58r1PjEFZmVpdG8B"
        "eSgA58r1PjEFcHJhem8BdwoyMDk5LTAxLTEyKADnyvU+MQR2OnAxAXcCbzEoAOfK9T4xBHY6cDIBdwoyMDk5LTAxLTEyJwEHY2FydG9lcwJrNAEoAOfK"
        "9T46BXRleHRvAXcPUHVibGljYXIgbyBzaXRlKADnyvU+OgZjb2x1bmEBdwJjMygA58r1PjoFb3JkZW0BfQQoAOfK9T46Bm51bWVybwF9BCgA58r1PjoF"
        "ZmVpdG8BeCgA58r1PjoFcHJhem8BdwoyMDk5LTAxLTIyKADnyvU+OgR2OnAxAXcCbzIoAOfK9T46BHY6cDIBdwoyMDk5LTAxLTE5KADnyvU+OgRmOnAy"
        "AXcKMjA5OS0wMS0yMycBB2NhcnRvZXMCazUBKADnyvU+RAV0ZXh0bwF3E0ZlY2hhciBvIGNyb25vZ3JhbWEoAOfK9T5EBmNvbHVuYQF3AmMxKADnyvU+"
        "RAVvcmRlbQF9BSgA58r1PkQGbnVtZXJvAX0FKADnyvU+RAVmZWl0bwF5JwEGdmlzb2VzBnF1YWRybwEoAOfK9T5KBG5vbWUBdwAoAOfK9T5KBHRpcG8B"
        "dwZxdWFkcm8oAOfK9T5KBW9yZGVtAX0BJwDnyvU+Sgljb25kaWNvZXMBJwEGdmlzb2VzCHYtdGFiZWxhASgA58r1Pk8Ebm9tZQF3BVRhYmxlKADnyvU+"
        "TwR0aXBvAXcGdGFiZWxhKADnyvU+TwVvcmRlbQF9AicA58r1Pk8JY29uZGljb2VzASgA58r1Pk8HYWdydXBhcgF3BnN0YXR1cycA58r1Pk8HY29sdW5h"
        "cwEoAOfK9T5VBnN0YXR1cwF9ASgA58r1PlUMcmVzcG9uc2F2ZWlzAX0CKADnyvU+VQlldGlxdWV0YXMBfQMoAOfK9T5VBXByYXpvAX0EKADnyvU+VQJw"
        "MQF9BScBBnZpc29lcwd2LWxpbmhhASgA58r1PlsEbm9tZQF3CFRpbWVsaW5lKADnyvU+WwR0aXBvAXcMbGluaGFEb1RlbXBvKADnyvU+WwVvcmRlbQF9"
        "AycA58r1PlsJY29uZGljb2VzASgA58r1PlsEZGF0YQF3AnAyJwEGdmlzb2VzBXYtY2FsASgA58r1PmEEbm9tZQF3CENhbGVuZGFyKADnyvU+YQR0aXBv"
        "AXcKY2FsZW5kYXJpbygA58r1PmEFb3JkZW0BfQQnAOfK9T5hCWNvbmRpY29lcwEoAOfK9T5hBGRhdGEBdwJwMicBBnZpc29lcwZ2LWdyYWYBKADnyvU+"
        "ZwRub21lAXcFQ2hhcnQoAOfK9T5nBHRpcG8BdwdncmFmaWNvKADnyvU+ZwVvcmRlbQF9BScA58r1PmcJY29uZGljb2VzASgA58r1PmcDcG9yAXcCcDEo"
        "AQRtZXRhDHVsdGltb051bWVybwF9BQA=";

// The dates are replaced in the decoded bytes, because Base64 packs three bytes into four
// characters and the same date reads differently depending on where it falls in a group.
std::string this_month(const char* update) {
    auto bytes = lib::base64_decode<std::string>(update);
    EXPECT_TRUE(bytes.has_value());
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Local time, since around midnight at the end of a month the local month and the UTC one
    // differ.
    localtime_r(&now, &local);
    // Seven characters such as "2031-03" and the terminating zero: strftime needs room for both.
    char month[8];
    std::strftime(month, sizeof month, "%Y-%m", &local);
    // Only the year and the month are overwritten and the day stays: in March 2031, "2099-01-08"
    // becomes "2031-03-08".
    for (auto at = bytes->find("2099-01"); at != std::string::npos; at = bytes->find("2099-01", at)) bytes->replace(at, 7, month);
    return lib::base64_encode(*bytes);
}

// The kanban's views in the real window: the table grouped by status, the timeline and the
// calendar of this month, the chart and a card's panel, each kept as a screenshot.
TEST_F(GtkBoards, KanbanViewsAndCardPanel) {
    boards.add_board({.id = "b-visoes", .kind = "kanban", .title = "Lançamento do portal", .owner = {"ana.souza@zel.app", "Ana Souza"},
                      .others = {{"bruno.lima@zel.app", "Bruno Lima"}}});
    // The document is stored before the window starts, with its dates already moved, because the
    // timeline and the calendar are checked on the current month.
    boards.add_document_update("b-visoes", this_month(kViewsDocument));
    start_on_light_theme();
    if (HasFatalFailure()) return;

    // Opens the module, then the board, each click only while its result is missing, and returns
    // the number of view tabs. Before the board is open that number is 0.
    const std::string open_board = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [data-modulo="boards"]');
  if (rail && !document.querySelector('[data-area="boards"]')) rail.click();
  var row = document.querySelector('[data-area="boards"] [data-testid="item"][data-id="b-visoes"] button');
  if (row && !document.querySelector('[data-testid="pagina-do-board"]')) row.click();
  return document.querySelectorAll('[data-testid="barra-de-visoes"] [role="tab"]').length;
})())JS";
    // An ASSERT, because the scripts below take tabs by index without checking that they exist.
    ASSERT_EQ(wait_page(*shell, tap(), open_board, "5"), "5") << "the kanban never showed its five views";
    // Chooses the n-th tab, then counts what the view drew.
    auto view = [](int n, const std::string& count) {
        // The index starts at zero and tab 0 is the board itself, so the table, timeline, calendar
        // and chart are 1 to 4. A tab already selected is not clicked again, which lets the script
        // be repeated until the count is right. The count is a JavaScript expression pasted in as
        // it stands.
        return "(function () { var tab = document.querySelectorAll('[data-testid=\"barra-de-visoes\"] [role=\"tab\"]')[" +
               std::to_string(n) + "]; if (tab.getAttribute('aria-selected') !== 'true') tab.click(); return " + count + "; })()";
    };
    // From here on a view that fails its check does not end the test, so the remaining views are
    // still tried and pictured.
    EXPECT_EQ(wait_page(*shell, tap(), view(1, "document.querySelectorAll('[data-testid=\"linha-da-tabela\"]').length"), "5"), "5")
        << "the table never showed the five cards";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-kanban-table.png"));
    // Four is the number of elements drawn by date, not of cards on the board, which has five.
    EXPECT_EQ(wait_page(*shell, tap(), view(2, "document.querySelectorAll('[data-testid=\"cartao-por-data\"]').length"), "4"), "4")
        << "the timeline never showed this month's four cards";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-kanban-timeline.png"));
    // Two conditions in one answer, hence "true" and not a number. The bars have a lower bound
    // only: the weekdays the dates fall on change with the month of the run, so no exact count is
    // fixed.
    EXPECT_EQ(wait_page(*shell, tap(),
                        view(3, "document.querySelector('[data-testid=\"calendario\"] [aria-current=\"date\"]') !== null && "
                                "document.querySelectorAll('[data-testid=\"cartao-no-calendario\"]').length >= 4"),
                        "true"),
              "true")
        << "the calendar never showed today and the cards' bars";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-kanban-calendar.png"));
    // Slices stand for groups, not cards: five cards fall into the two options and the group
    // without a value.
    EXPECT_EQ(wait_page(*shell, tap(), view(4, "document.querySelectorAll('[data-testid=\"fatia\"]').length"), "3"), "3")
        << "the chart never showed Alta, Baixa and the empty group";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-kanban-chart.png"));
    // The chart is still selected at this point, so the first run goes back to the table. Its rows
    // may not be drawn yet, in which case find gives undefined and the click waits for a later
    // run. The row is recognised by its card's text, and it is not clicked again once the panel is
    // open.
    const std::string open_panel = R"JS((function () {
  var tabs = document.querySelectorAll('[data-testid="barra-de-visoes"] [role="tab"]');
  if (tabs[1].getAttribute('aria-selected') !== 'true') tabs[1].click();
  var row = Array.from(document.querySelectorAll('[data-testid="linha-da-tabela"]')).find(function (r) { return r.textContent.indexOf('Preparar a demo') >= 0; });
  if (row && !document.querySelector('[data-testid="painel-do-cartao"]')) row.click();
  return document.querySelector('[data-testid="painel-do-cartao"]') !== null;
})())JS";
    EXPECT_EQ(wait_page(*shell, tap(), open_panel, "true"), "true") << "the card panel never opened";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-kanban-panel.png"));
}

} // namespace
} // namespace zel::test
