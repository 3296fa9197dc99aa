// A meeting's private notes in the real GTK window (WebKitGTK) on a private X server: keys typed
// through the X server reach the note editor, the heading loses its marks off the cursor's line,
// Ctrl+B makes the word bold, "/tab" and Enter insert a table that is drawn once the cursor
// leaves it; a screenshot is kept to compare with Chromium's.
#include "desktop.hpp"
#include "program.hpp"

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "fake_backend/fake_backend.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

constexpr const char* editor_state = R"JS((function () {
  var el = document.querySelector('[data-testid="notas-privadas"] .cm-content');
  var view = el && (el.cmTile || el.cmView).view;
  return view ? view.state.doc.toString() : null;
})())JS";

TEST(GtkNoteEditor, TypingInThePrivateNotes) {
    if (auto missing = use_private_display(true, true)) GTEST_SKIP() << *missing;
    auto& x = private_display();
    TempDir home;
    ASSERT_TRUE(shell::display_available());

    fake::FakeBackend backend;
    sign_in_against(backend.url());

    DesktopApp desktop(home.path / "app.zel.desktop");
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& tap = *desktop.tap;
    ASSERT_TRUE(sign_in_on_light_theme(*shell, tap)) << "the main shell never showed";

    // A new meeting, opened from the meetings home.
    const std::string title = "Notas no GTK";
    shell->run_script("main", R"JS(window.__ZEL_SHELL__.send(JSON.stringify({id: 9301, cmd: "create_meeting", args: {nova: {title: ")JS" +
                                  title + R"JS("}}})))JS");
    const std::string open_meeting = R"JS((function () {
  var hit = Array.from(document.querySelectorAll('[data-testid="inicio-reunioes"] *'))
    .find(function (e) { return e.childElementCount === 0 && e.textContent === ")JS" + title + R"JS("; });
  if (hit) hit.click();
  return !!document.querySelector('[data-testid="notas-privadas"] .cm-content');
})())JS";
    EXPECT_EQ(wait_page(*shell, tap, open_meeting, "true"), "true") << "the meeting's private notes never showed";

    // Typed through the X server into the editor, once a click has given it the focus (on a busy
    // machine the page may still be laying itself out when its place is first read).
    bool focused = false;
    for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
        auto where = ask_page(*shell, tap, "probe:editor-at-" + std::to_string(attempt), R"JS((function () {
  var r = document.querySelector('[data-testid="notas-privadas"] .cm-content').getBoundingClientRect();
  return Math.round(r.left + 40) + "," + Math.round(r.top + 20);
})())JS");
        ASSERT_TRUE(where.has_value());
        auto text = where->substr(1, where->size() - 2);
        int px = std::stoi(text.substr(0, text.find(','))), py = std::stoi(text.substr(text.find(',') + 1));
        auto window = shell->outer_position("main");
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(click_at(x.display(), int(window->x) + px, int(window->y) + py));
        focused = wait_page(*shell, tap,
                            R"JS(!!(document.activeElement && document.activeElement.closest('[data-testid="notas-privadas"]')))JS",
                            "true") == "true";
    }
    ASSERT_TRUE(focused) << "the private notes never took the focus";
    auto type = [&](const std::string& keys) { return xdotool(x.display(), {"type", "--delay", "30", keys}); };
    auto key = [&](const std::string& name) { return xdotool(x.display(), {"key", name}); };
    ASSERT_TRUE(type("# Pauta"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(type("decidir o custo"));
    EXPECT_EQ(wait_page(*shell, tap, editor_state, "\"# Pauta\\ndecidir o custo\""), "\"# Pauta\\ndecidir o custo\"");
    ASSERT_TRUE(key("ctrl+b"));
    EXPECT_EQ(wait_page(*shell, tap, editor_state, "\"# Pauta\\ndecidir o **custo**\""), "\"# Pauta\\ndecidir o **custo**\"");
    // The heading's marks are hidden while the cursor is on the next line.
    EXPECT_EQ(wait_page(*shell, tap, R"JS(document.querySelector('[data-testid="notas-privadas"] .cm-line').textContent)JS", "\"Pauta\""),
              "\"Pauta\"");

    ASSERT_TRUE(key("End"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(type("/tab"));
    EXPECT_EQ(wait_page(*shell, tap, R"JS(Array.from(document.querySelectorAll('.cm-tooltip-autocomplete [role="option"]')).length)JS", "1"), "1");
    // The list takes Enter once it has been open for 75 ms (so that a quick Enter stays a line break).
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(type("Nome"));
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(type("Papel"));
    ASSERT_TRUE(key("ctrl+End"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(type("fim"));
    EXPECT_EQ(wait_page(*shell, tap,
                       R"JS(Array.from(document.querySelectorAll('[data-testid="notas-privadas"] .cm-md-table th')).map(function (c) { return c.textContent; }).join("|"))JS",
                       "\"Nome 1|Papel 2\""),
              "\"Nome 1|Papel 2\"");

    EXPECT_EQ(wait_page(*shell, tap, std::string(editor_state) + ".slice(-4)", "\"\\nfim\""), "\"\\nfim\"");

    const auto artifacts = artifacts_dir();
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-private-notes.png"));
    EXPECT_EQ(desktop.stop(), 0);
}

} // namespace
} // namespace zel::test
