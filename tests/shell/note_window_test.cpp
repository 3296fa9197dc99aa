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

// The page's value of `expression`, as JSON text, or nothing when the page did not answer.
std::optional<std::string> ask(shell::Backend& shell, Tap& tap, const std::string& name, const std::string& expression) {
    std::optional<std::string> seen;
    eventually([&] {
        shell.run_script("main", report_script(name, expression));
        return eventually([&] { return (seen = tap.payload_of(name)).has_value(); }, 1s);
    }, 10s);
    return seen;
}

// Asks until the page's value of `expression` is `expected`; answers the last value seen.
std::string wait_for(shell::Backend& shell, Tap& tap, const std::string& expression, const std::string& expected) {
    static int probes = 0;
    std::string last = "nothing";
    eventually([&] {
        auto value = ask(shell, tap, "probe:note" + std::to_string(++probes), expression);
        if (value) last = *value;
        return value == expected;
    });
    return last;
}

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
    ASSERT_TRUE(sign_in(*shell, tap)) << "the main shell never showed";
    shell->run_script("main", "localStorage.setItem('zel.theme', 'light'); location.reload()");
    ASSERT_TRUE(sign_in(*shell, tap));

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
    EXPECT_EQ(wait_for(*shell, tap, open_meeting, "true"), "true") << "the meeting's private notes never showed";

    // Typed through the X server into the editor.
    auto where = ask(*shell, tap, "probe:editor-at", R"JS((function () {
  var r = document.querySelector('[data-testid="notas-privadas"] .cm-content').getBoundingClientRect();
  return Math.round(r.left + 40) + "," + Math.round(r.top + 20);
})())JS");
    ASSERT_TRUE(where.has_value());
    auto text = where->substr(1, where->size() - 2);
    int px = std::stoi(text.substr(0, text.find(','))), py = std::stoi(text.substr(text.find(',') + 1));
    auto window = shell->outer_position("main");
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(click_at(x.display(), int(window->x) + px, int(window->y) + py));
    auto type = [&](const std::string& keys) { return xdotool(x.display(), {"type", "--delay", "30", keys}); };
    auto key = [&](const std::string& name) { return xdotool(x.display(), {"key", name}); };
    ASSERT_TRUE(type("# Pauta"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(type("decidir o custo"));
    EXPECT_EQ(wait_for(*shell, tap, editor_state, "\"# Pauta\\ndecidir o custo\""), "\"# Pauta\\ndecidir o custo\"");
    ASSERT_TRUE(key("ctrl+b"));
    EXPECT_EQ(wait_for(*shell, tap, editor_state, "\"# Pauta\\ndecidir o **custo**\""), "\"# Pauta\\ndecidir o **custo**\"");
    // The heading's marks are hidden while the cursor is on the next line.
    EXPECT_EQ(wait_for(*shell, tap, R"JS(document.querySelector('[data-testid="notas-privadas"] .cm-line').textContent)JS", "\"Pauta\""),
              "\"Pauta\"");

    ASSERT_TRUE(key("End"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(type("/tab"));
    EXPECT_EQ(wait_for(*shell, tap, R"JS(Array.from(document.querySelectorAll('.cm-tooltip-autocomplete [role="option"]')).length)JS", "1"), "1");
    // The list takes Enter once it has been open for 75 ms (so that a quick Enter stays a line break).
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(type("Nome"));
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(type("Papel"));
    ASSERT_TRUE(key("ctrl+End"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(type("fim"));
    EXPECT_EQ(wait_for(*shell, tap,
                       R"JS(Array.from(document.querySelectorAll('[data-testid="notas-privadas"] .cm-md-table th')).map(function (c) { return c.textContent; }).join("|"))JS",
                       "\"Nome 1|Papel 2\""),
              "\"Nome 1|Papel 2\"");

    EXPECT_EQ(wait_for(*shell, tap, std::string(editor_state) + ".slice(-4)", "\"\\nfim\""), "\"\\nfim\"");

    std::filesystem::path artifacts = ZEL_BINARY_DIR "/artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-private-notes.png"));
    EXPECT_EQ(desktop.stop(), 0);
}

} // namespace
} // namespace zel::test
