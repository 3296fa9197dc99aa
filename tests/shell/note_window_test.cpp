// A meeting's private notes in the real GTK window (WebKitGTK) on a private X server: keys typed
// through the X server reach the note editor, the heading loses its marks off the cursor's line,
// Ctrl+B makes the word bold, "/tab" and Enter insert a table that is drawn once the cursor
// leaves it; a screenshot is kept to compare with Chromium's. In a 1280×800 window with the
// sidebar open, a kanban typed into a notebook note keeps the note's width, the transcript pinned
// beside the private notes leaves them at least 360 px, and Ctrl+click through the X server on a
// PDF address in the notes opens the viewer; screenshots of each are kept.
#include "signed_in_window.hpp"

#include "shell/backend.hpp"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

constexpr const char* editor_state = R"JS((function () {
  var el = document.querySelector('[data-testid="notas-privadas"] .cm-content');
  var view = el && (el.cmTile || el.cmView).view;
  return view ? view.state.doc.toString() : null;
})())JS";

class GtkNoteEditor : public SignedInTypedWindow {};

TEST_F(GtkNoteEditor, TypingInThePrivateNotes) {
    start_on_light_theme();
    if (HasFatalFailure()) return;
    auto& x = private_display();
    auto& tap = this->tap();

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
    // The whole word must have reached the editor: the list narrows to one entry before its last key.
    EXPECT_EQ(wait_page(*shell, tap, R"JS((function () {
  var at = getSelection().anchorNode;
  var line = at && (at.nodeType === 1 ? at : at.parentElement).closest('.cm-line');
  return !!line && line.textContent.endsWith('/tab') &&
    document.querySelectorAll('.cm-tooltip-autocomplete [role="option"]').length === 1;
})())JS", "true"), "true");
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
}

// The note editor under `host` (a selector) keeps its width: what it lays out is no wider than it,
// and no line, block or block button reaches past its right edge.
std::string keeps_width_script(const std::string& host) {
    return R"JS((function () {
  var editor = document.querySelector(')JS" + host + R"JS( .cm-editor');
  if (!editor) return "no editor";
  var scroller = editor.querySelector(".cm-scroller");
  var right = editor.getBoundingClientRect().right;
  var over = Array.from(editor.querySelectorAll(".cm-line, .cm-block, [data-testid=tirar-bloco]"))
    .some(function (e) { return e.getBoundingClientRect().right > right + 0.5; });
  return scroller.scrollWidth === scroller.clientWidth && !over ? "kept" : scroller.clientWidth + " < " + scroller.scrollWidth;
})())JS";
}

// Clicks (through the X server) the middle of what `selector` finds in the main window, with the
// keys `held` down (xdotool's names, "ctrl" say), until `done` (a page expression) is true.
bool click_in_page_until(Xvfb& x, shell::Backend& shell, Tap& tap, const std::string& selector, const std::string& done,
                         const std::string& held = "") {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Where the element is, once the page has it.
        static int probes = 0;
        std::optional<std::string> where;
        if (!eventually([&] {
                where = ask_page(shell, tap, "probe:click-at-" + std::to_string(++probes), R"JS((function () {
  var e = document.querySelector(')JS" + selector + R"JS(');
  if (!e) return "";
  var r = e.getBoundingClientRect();
  return Math.round(r.left + Math.min(r.width / 2, 40)) + "," + Math.round(r.top + r.height / 2);
})())JS");
                return where && where->size() >= 5;
            }))
            return false;
        auto text = where->substr(1, where->size() - 2);
        int px = std::stoi(text.substr(0, text.find(','))), py = std::stoi(text.substr(text.find(',') + 1));
        auto window = shell.outer_position("main");
        if (!window) return false;
        std::vector<std::string> args;
        if (!held.empty()) args.insert(args.end(), {"keydown", held});
        args.insert(args.end(), {"mousemove", std::to_string(int(window->x) + px), std::to_string(int(window->y) + py), "click", "1"});
        if (!held.empty()) args.insert(args.end(), {"keyup", held});
        if (!xdotool(x.display(), args)) return false;
        if (wait_page(shell, tap, done, "true") == "true") return true;
    }
    return false;
}

TEST_F(GtkNoteEditor, WideBlocksPinnedTranscriptAndLinksAt1280) {
    start_on_light_theme();
    if (HasFatalFailure()) return;
    auto& x = private_display();
    auto& tap = this->tap();
    ASSERT_TRUE(shell->set_size("main", {1280, 800}));
    EXPECT_EQ(wait_page(*shell, tap, "innerWidth + 'x' + innerHeight", "\"1280x800\""), "\"1280x800\"");
    const auto artifacts = artifacts_dir();
    auto type = [&](const std::string& keys) { return xdotool(x.display(), {"type", "--delay", "30", keys}); };
    auto key = [&](const std::string& name) { return xdotool(x.display(), {"key", name}); };

    // A notebook note with a paragraph and a kanban typed into it.
    shell->run_script("main", R"JS(window.__ZEL_SHELL__.send(JSON.stringify({id: 9311, cmd: "notebook_create_note", args: {folderId: null, title: "Largura no GTK"}})))JS");
    EXPECT_EQ(wait_page(*shell, tap, open_first_note, "true"), "true") << "the note never opened";
    const std::string note = "[data-testid=\"pagina-da-nota\"]";
    ASSERT_TRUE(click_in_page_until(x, *shell, tap, note + " .cm-content",
                                    R"JS(!!(document.activeElement && document.activeElement.closest('.cm-editor')))JS"))
        << "the note never took the focus";
    ASSERT_TRUE(type("Um paragrafo que quebra na largura da coluna e nunca passa dela, por mais que cresca."));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(type("/kanban"));
    // The whole word must have reached the editor: the list narrows to one entry before its last key.
    EXPECT_EQ(wait_page(*shell, tap, R"JS((function () {
  var at = getSelection().anchorNode;
  var line = at && (at.nodeType === 1 ? at : at.parentElement).closest('.cm-line');
  return !!line && line.textContent.endsWith('/kanban') &&
    document.querySelectorAll('.cm-tooltip-autocomplete [role="option"]').length === 1;
})())JS", "true"), "true");
    // The list takes Enter once it has been open for 75 ms (so that a quick Enter stays a line break).
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(key("Return"));
    EXPECT_EQ(wait_page(*shell, tap, R"JS(!!document.querySelector('[data-testid="kanban-da-nota"] [data-testid="tirar-bloco"]'))JS", "true"), "true")
        << "the kanban never showed";
    EXPECT_EQ(wait_page(*shell, tap, keeps_width_script(note), "\"kept\""), "\"kept\"") << "the kanban widened the note";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-note-kanban-width.png"));

    // A meeting's private notes with the transcript pinned beside them.
    shell->run_script("main", R"JS(window.__ZEL_SHELL__.send(JSON.stringify({id: 9312, cmd: "create_meeting", args: {nova: {title: "Largura da reuniao"}}})))JS");
    EXPECT_EQ(wait_page(*shell, tap, R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [aria-label="Meetings"], [data-testid="barra-dos-modulos"] [aria-label="Reuniões"]');
  if (rail && !document.querySelector('[data-testid="inicio-reunioes"], [data-testid="pagina-reuniao"]')) rail.click();
  var hit = Array.from(document.querySelectorAll('[data-testid="inicio-reunioes"] *'))
    .find(function (e) { return e.childElementCount === 0 && e.textContent === "Largura da reuniao"; });
  if (hit) hit.click();
  var toggle = document.querySelector('[aria-controls="painel-transcricao"]');
  if (toggle && toggle.getAttribute("aria-expanded") === "false") toggle.click();
  var pin = document.querySelector('[data-testid="fixar-transcricao"]');
  if (pin && pin.getAttribute("aria-pressed") === "false") pin.click();
  return !!document.querySelector('[data-testid="fixar-transcricao"][aria-pressed="true"]');
})())JS", "true"), "true") << "the transcript was never pinned";
    EXPECT_EQ(wait_page(*shell, tap, R"JS((function () {
  var notes = document.querySelector('[data-testid="abas-do-caderno"]').getBoundingClientRect();
  var people = document.querySelector('[data-testid="pessoas"]').getBoundingClientRect();
  var panel = document.querySelector('[data-testid="painel-transcricao"]').getBoundingClientRect();
  return notes.width >= 360 && people.top >= notes.bottom && notes.right <= panel.left ? "roomy" : Math.round(notes.width) + " px";
})())JS", "\"roomy\""), "\"roomy\"") << "the notes beside the pinned transcript";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-transcript-pinned.png"));

    // A PDF address typed into the private notes opens the viewer on Ctrl+click (".invalid" never
    // resolves: the viewer window loads nothing from outside).
    const std::string notes = "[data-testid=\"notas-privadas\"]";
    ASSERT_TRUE(click_in_page_until(x, *shell, tap, notes + " .cm-content",
                                    R"JS(!!(document.activeElement && document.activeElement.closest('[data-testid="notas-privadas"]')))JS"))
        << "the private notes never took the focus";
    ASSERT_TRUE(type("Ata em https://docs.invalid/ata.pdf para ler"));
    EXPECT_EQ(wait_page(*shell, tap, R"JS(!!document.querySelector('[data-testid="notas-privadas"] .cm-md-link[data-href="https://docs.invalid/ata.pdf"]'))JS", "true"),
              "true");
    EXPECT_TRUE(click_in_page_until(x, *shell, tap, notes + " .cm-md-link[data-href]",
                                    R"JS(!!document.querySelector('[data-testid="visualizador"]'))JS", "ctrl"))
        << "Ctrl+click on the link opened no viewer";
    EXPECT_TRUE(eventually([&] {
        auto opened = desktop->calls->args_of("main", "viewer_open");
        return !opened.empty() && opened.back().find("https://docs.invalid/ata.pdf") != std::string::npos;
    }));
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-note-link-viewer.png"));
    shell->run_script("main", R"JS(document.querySelector('[data-testid="visualizador"] button[aria-label="Close"], [data-testid="visualizador"] button[aria-label="Fechar"]').click())JS");
    EXPECT_EQ(wait_page(*shell, tap, R"JS(!document.querySelector('[data-testid="visualizador"]'))JS", "true"), "true");
}

} // namespace
} // namespace zel::test
