// A whiteboard in a notebook note in the real GTK window (WebKitGTK) on a private X server: the
// drawing editor opens under the page policy with its own fonts loaded from the interface's
// files, a screenshot is kept to compare with Chromium's, and closing it saves the snapshot,
// whose picture WebKitGTK's own canvas exported as a PNG.
#include "signed_in_window.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zel::test {
namespace {

constexpr const char* board_id = "gtklousa01";

// A rectangle with its label and a free text in the editor's hand-drawn face.
constexpr const char* stored_drawing =
    R"([{"id":"r1","type":"rectangle","x":80,"y":80,"width":260,"height":120,"angle":0,"strokeColor":"#1e1e1e","backgroundColor":"#a6ccf5","fillStyle":"solid","strokeWidth":2,"strokeStyle":"solid","roughness":1,"opacity":100,"groupIds":[],"frameId":null,"index":"a0","roundness":null,"seed":1,"version":2,"versionNonce":11,"isDeleted":false,"boundElements":[],"updated":1,"link":null,"locked":false},)"
    R"({"id":"t1","type":"text","x":100,"y":260,"width":300,"height":45,"angle":0,"strokeColor":"#1e1e1e","backgroundColor":"transparent","fillStyle":"solid","strokeWidth":2,"strokeStyle":"solid","roughness":1,"opacity":100,"groupIds":[],"frameId":null,"index":"a1","roundness":null,"seed":2,"version":2,"versionNonce":12,"isDeleted":false,"boundElements":null,"updated":1,"link":null,"locked":false,"text":"Pinguim no GTK","fontSize":36,"fontFamily":5,"textAlign":"left","verticalAlign":"top","containerId":null,"originalText":"Pinguim no GTK","autoResize":true,"lineHeight":1.25}])";

std::string send(int id, const std::string& cmd, const nlohmann::json& args) {
    return "window.__ZEL_SHELL__.send(" + nlohmann::json(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump()).dump() + ")";
}

class GtkWhiteboard : public SignedInWindow {};

TEST_F(GtkWhiteboard, EditorOpensWithItsFontsAndClosingSavesAPngSnapshot) {
    start_on_light_theme();
    if (HasFatalFailure()) return;

    shell->run_script("main", send(9601, "notebook_create_note", {{"folderId", nullptr}, {"title", "Lousa no GTK"}}));
    shell->run_script("main", send(9602, "whiteboard_save", {{"id", board_id}, {"elements", stored_drawing}}));
    EXPECT_EQ(wait_page(*shell, tap(), open_first_note, "true"), "true") << "the note never opened";

    shell->run_script("main", std::string(R"JS((function () {
  var el = document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
  var view = (el.cmTile || el.cmView).view;
  view.dispatch({changes: {from: 0, insert: "```lousa\n)JS") + board_id + R"JS(\n```\n"}});
})())JS");
    // The block's picture is drawn by the editor's own export.
    EXPECT_EQ(wait_page(*shell, tap(), R"JS(!!document.querySelector('[data-testid="bloco-de-lousa"] img'))JS", "true"), "true")
        << "the block's picture never came";

    shell->run_script("main", R"JS(document.querySelector('[data-testid="abrir-lousa"]').click())JS");
    EXPECT_EQ(wait_page(*shell, tap(), R"JS((function () {
  var board = document.querySelector('[data-testid="lousa"]');
  return board ? board.getAttribute("data-elements") : null;
})())JS", "\"2\""), "\"2\"") << "the drawing never showed";
    // The hand-drawn face came from the interface's files.
    EXPECT_EQ(wait_page(*shell, tap(), R"JS(Array.from(document.fonts).some(function (f) {
  return /Excalifont/.test(f.family) && f.status === "loaded";
}))JS", "true"), "true") << "the editor's font did not load";

    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-whiteboard.png"));

    shell->run_script("main", R"JS(document.querySelector('[data-testid="fechar-lousa"]').click())JS");
    EXPECT_EQ(wait_page(*shell, tap(), R"JS(!document.querySelector('[data-testid="janela-da-lousa"]'))JS", "true"), "true");
    std::vector<std::string> saved;
    EXPECT_TRUE(eventually([&] { return !(saved = desktop->calls->args_of("main", "whiteboard_snapshot_save")).empty(); }))
        << "no snapshot was saved";
    if (!saved.empty()) {
        auto args = nlohmann::json::parse(saved.front());
        EXPECT_EQ(args["id"], board_id);
        EXPECT_EQ(args["ownerKind"], "notebook");
        EXPECT_EQ(args["text"], "Lousa (desenhada na nota):\n- Formas: (retângulo sem texto) (retângulo)\n- Textos soltos: \"Pinguim no GTK\"");
        // The PNG's own signature, in base64 without a data-URL prefix.
        EXPECT_EQ(args["image"].get<std::string>().rfind("iVBORw0KGgo", 0), 0u) << args["image"].get<std::string>().substr(0, 40);
    }
    EXPECT_EQ(desktop->stop(), 0);
}

} // namespace
} // namespace zel::test
