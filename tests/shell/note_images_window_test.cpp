// An image pasted into a notebook note in the real GTK window (WebKitGTK) on a private X server:
// a PNG wider than 1920 pixels is reduced and re-encoded by WebKitGTK's own canvas, as WebP where
// the canvas writes WebP and as PNG where it answers PNG in its place; the image shows in the note
// and a screenshot is kept to compare with Chromium's.
#include "signed_in_window.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zel::test {
namespace {

constexpr const char* pasted_note_text = R"JS((function () {
  var el = document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
  var view = el && (el.cmTile || el.cmView).view;
  return view ? view.state.doc.toString() : null;
})())JS";

// Pastes a 2400 × 300 PNG made on a canvas into the note, as the clipboard hands it over.
constexpr const char* paste_wide_png = R"JS((function () {
  var canvas = document.createElement("canvas");
  canvas.width = 2400;
  canvas.height = 300;
  var g = canvas.getContext("2d");
  g.fillStyle = "#1d4ed8";
  g.fillRect(0, 0, 2400, 300);
  g.fillStyle = "#fde68a";
  g.fillRect(200, 60, 800, 180);
  canvas.toBlob(function (blob) {
    var data = new DataTransfer();
    data.items.add(new File([blob], "image.png", {type: "image/png"}));
    var target = document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
    target.dispatchEvent(new ClipboardEvent("paste", {clipboardData: data, bubbles: true, cancelable: true}));
  }, "image/png");
  return true;
})())JS";

class GtkNoteImages : public SignedInWindow {};

TEST_F(GtkNoteImages, PastedImageIsPreparedByTheWindowsOwnCanvas) {
    start_on_light_theme();
    if (HasFatalFailure()) return;

    shell->run_script("main", R"JS(window.__ZEL_SHELL__.send(JSON.stringify({id: 9501, cmd: "notebook_create_note", args: {folderId: null, title: "Print no GTK"}}));)JS");
    EXPECT_EQ(wait_page(*shell, tap(), open_first_note, "true"), "true") << "the note never opened";

    // What this canvas writes when asked for WebP.
    auto webp = ask_page(*shell, tap(), "probe:webp", R"JS((function () {
  var c = document.createElement("canvas");
  c.width = 2;
  c.height = 2;
  return c.toDataURL("image/webp", 0.85).slice(0, 15) === "data:image/webp";
})())JS");
    ASSERT_TRUE(webp.has_value());

    shell->run_script("main", paste_wide_png);
    EXPECT_EQ(wait_page(*shell, tap(), std::string(pasted_note_text) + ".indexOf('](zel-img:') > 0", "true"), "true")
        << "the image line never came";
    // The image shown is the one stored: reduced to 1920 pixels, of the type the canvas could write.
    const std::string shown = R"JS((function () {
  var img = document.querySelector('[data-testid="imagem-da-nota"] img');
  return img && img.complete && img.naturalWidth ? img.naturalWidth + " " + img.src.slice(5, img.src.indexOf(";")) : null;
})())JS";
    const std::string expected = *webp == "true" ? "\"1920 image/webp\"" : "\"1920 image/png\"";
    EXPECT_EQ(wait_page(*shell, tap(), shown, expected), expected);

    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-note-image.png"));
    EXPECT_EQ(desktop->stop(), 0);
}

} // namespace
} // namespace zel::test
