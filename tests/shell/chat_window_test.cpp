// The chat module in the real GTK window (WebKitGTK) on a private X server: a chat made by the
// commands opens from the column, a large picture pasted into the composer is shrunk on
// WebKitGTK's canvas to 2048 pixels on its longer side, and a screenshot of the page is kept.
#include "signed_in_window.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zel::test {
namespace {

class GtkChat : public SignedInWindow {};

TEST_F(GtkChat, ThePagePreparesAPastedPictureOnTheCanvas) {
    start();
    if (HasFatalFailure()) return;

    shell->run_script("main", R"JS(window.__ZEL_SHELL__.send(JSON.stringify({id: 9501, cmd: "chat_folder_create", args: {parentId: null, name: "Clientes"}}));
window.__ZEL_SHELL__.send(JSON.stringify({id: 9502, cmd: "chat_create", args: {folderId: null}}));)JS");
    const std::string open_chat = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [data-modulo="chat"]');
  if (rail && !document.querySelector('[data-area="chat"]:not([hidden])')) rail.click();
  var item = document.querySelector('[data-area="chat"] [data-testid="item"] button');
  if (!item || !document.querySelector('[data-area="chat"] [data-testid="pasta"]')) return false;
  if (!document.querySelector('[data-testid="pagina-do-chat"]')) item.click();
  return document.querySelector('[data-testid="pagina-do-chat"]') !== null;
})())JS";
    ASSERT_TRUE(eventually([&] { return page_says(open_chat) == "true"; }, 20s)) << "the chat page never opened";

    // A 3000 × 2000 picture drawn on the canvas and pasted as a file into the box.
    page_says(R"JS((function () {
  var canvas = document.createElement("canvas");
  canvas.width = 3000;
  canvas.height = 2000;
  var ctx = canvas.getContext("2d");
  var g = ctx.createLinearGradient(0, 0, 3000, 2000);
  g.addColorStop(0, "#2563eb");
  g.addColorStop(1, "#f59e0b");
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 3000, 2000);
  canvas.toBlob(function (blob) {
    var transfer = new DataTransfer();
    transfer.items.add(new File([blob], "quadro.png", { type: "image/png" }));
    var box = document.querySelector('[data-testid="texto-do-chat"]');
    box.dispatchEvent(new ClipboardEvent("paste", { bubbles: true, cancelable: true, clipboardData: transfer }));
  }, "image/png");
  return true;
})())JS");
    EXPECT_TRUE(eventually(
        [&] {
            return page_says(R"JS((function () {
  var img = document.querySelector('[data-testid="miniatura"] img');
  return img && img.complete ? img.naturalWidth + "x" + img.naturalHeight + " " + img.src.slice(5, img.src.indexOf(";")) : null;
})())JS") == "\"2048x1365 image/png\"";
        },
        20s))
        << "the pasted picture was not shrunk on the canvas";

    page_says(R"JS((function () {
  var box = document.querySelector('[data-testid="texto-do-chat"]');
  var set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
  set.call(box, "What did we agree with the client?");
  box.dispatchEvent(new Event("input", { bubbles: true }));
  return true;
})())JS");
    EXPECT_EQ(page_says("document.querySelector('[data-testid=\"enviar\"]').disabled"), "false");

    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-chat.png"));
}

} // namespace
} // namespace zel::test
