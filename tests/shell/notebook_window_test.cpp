// The notes module in the real GTK window (WebKitGTK) on a private X server: the column shows a
// folder and a note made by the commands, a drag through the X server moves the note into the
// folder with WebKitGTK's own drag and drop, and a screenshot of the module is kept.
#include "signed_in_window.hpp"

#include "shell/backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zel::test {
namespace {

// The centre of the first element that `selector` finds in the notes column, in page pixels.
std::optional<std::pair<int, int>> centre(shell::Backend& shell, Tap& tap, const std::string& name, const std::string& selector) {
    auto where = ask_page(shell, tap, name, R"JS((function () {
  var r = document.querySelector('[data-area="notes"] )JS" + selector + R"JS(').getBoundingClientRect();
  return Math.round(r.left + r.width / 3) + "," + Math.round(r.top + r.height / 2);
})())JS");
    if (!where || where->size() < 3) return std::nullopt;
    auto text = where->substr(1, where->size() - 2);
    return std::pair{std::stoi(text.substr(0, text.find(','))), std::stoi(text.substr(text.find(',') + 1))};
}

class GtkNotebook : public SignedInTypedWindow {};

TEST_F(GtkNotebook, ColumnAndDragAndDrop) {
    start_on_light_theme();
    if (HasFatalFailure()) return;
    auto& x = private_display();
    auto& tap = this->tap();

    shell->run_script("main", R"JS(window.__ZEL_SHELL__.send(JSON.stringify({id: 9401, cmd: "notebook_create_folder", args: {parentId: null, name: "Projetos"}}));
window.__ZEL_SHELL__.send(JSON.stringify({id: 9402, cmd: "notebook_create_note", args: {folderId: null, title: "Plano no GTK"}}));)JS");
    const std::string open_notes = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [aria-label="Notes"], [data-testid="barra-dos-modulos"] [aria-label="Anotações"]');
  if (rail && !document.querySelector('[data-testid="inicio-das-notas"]')) rail.click();
  if (!document.querySelector('[data-testid="inicio-das-notas"]')) return -1;
  return document.querySelectorAll('[data-area="notes"] [data-testid="pasta"], [data-area="notes"] [data-testid="item"]').length;
})())JS";
    EXPECT_EQ(wait_page(*shell, tap, open_notes, "2"), "2") << "the column never showed the folder and the note";

    auto from = centre(*shell, tap, "probe:note-at", "[data-testid=\"item\"]");
    auto to = centre(*shell, tap, "probe:folder-at", "[data-testid=\"pasta\"]");
    auto window = shell->outer_position("main");
    ASSERT_TRUE(from && to && window);
    const int ox = int(window->x), oy = int(window->y);
    auto move = [&](int px, int py) {
        return xdotool(x.display(), {"mousemove", std::to_string(ox + px), std::to_string(oy + py)});
    };
    // The page tells when WebKitGTK has started the drag and when the folder is under it: the
    // pointer goes on only then, however long the window takes to follow it.
    shell->run_script("main", R"JS(window.__zelDrag = {started: false, over: false};
document.addEventListener("dragstart", function () { window.__zelDrag.started = true; }, true);
document.addEventListener("dragover", function (e) {
  if (e.target.closest && e.target.closest('[data-area="notes"] [data-testid="pasta"]')) window.__zelDrag.over = true;
}, true);)JS");
    ASSERT_EQ(wait_page(*shell, tap, "typeof window.__zelDrag", "\"object\""), "\"object\"");
    int probes = 0;
    auto drag_says = [&](const char* field) {
        return ask_page(*shell, tap, "probe:drag" + std::to_string(++probes), std::string("window.__zelDrag.") + field) == "true";
    };
    // Towards the folder one tenth at a time, and to and fro by a pixel once there: every attempt
    // is a motion the window sees.
    int step = 0;
    auto walk = [&] {
        ++step;
        const int at = std::min(step, 10), nudge = step > 10 ? (step % 2 ? 1 : -1) : 0;
        return move(from->first + (to->first - from->first) * at / 10 + nudge, from->second + (to->second - from->second) * at / 10);
    };
    ASSERT_TRUE(move(from->first, from->second));
    ASSERT_TRUE(xdotool(x.display(), {"mousedown", "1"}));
    // WebKitGTK starts a drag after a few pixels of movement; then the pointer walks to the folder.
    EXPECT_TRUE(eventually([&] { return walk() && drag_says("started"); })) << "the drag never started";
    EXPECT_TRUE(eventually([&] { return walk() && step >= 10 && drag_says("over"); })) << "the folder never had the drag over it";
    ASSERT_TRUE(xdotool(x.display(), {"mouseup", "1"}));

    // The note now sits inside the opened folder, one level deeper.
    EXPECT_EQ(wait_page(*shell, tap, R"JS((function () {
  var row = document.querySelector('[data-area="notes"] [data-testid="pasta"][aria-expanded="true"]');
  var inside = row && row.nextElementSibling;
  return inside && inside.matches('[data-testid="item"][aria-level="2"]') ? inside.textContent : null;
})())JS",
                        "\"Plano no GTK\""),
              "\"Plano no GTK\"")
        << "the drop did not move the note into the folder";

    const auto artifacts = artifacts_dir();
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-notebook.png"));
}

} // namespace
} // namespace zel::test
