// The real program in its headless shell, against the fake backend, driven by Chromium as a
// keyboard user drives it: a question asked on the chat home leaves the focus in the new
// conversation's box; Esc from the search palette and Esc or Close from the new-meeting dialog
// give the focus back to the control that opened them; Tab after a note's text goes on to a
// control; Alt+Enter in a note's link opens it through the link routing. Then the meeting page
// at 200 % in a 1024 × 640 window keeps its transcript and question bar off "My notes", and a
// boards home left alone notices, by itself, that the server stopped.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import {
  artifacts,
  check,
  createMeeting,
  keepFrames,
  launchBackend,
  launchBrowser,
  openMeeting,
  sentFrames,
  startProgram,
  stepRunner,
  stopAll,
  until,
  waitSignedIn,
} from "./support.mjs";

const run = stepRunner();
let page;
async function step(name, body) {
  try {
    await run.step(name, body);
  } catch (e) {
    if (page) await page.screenshot({ path: path.join(artifacts, "focus-failure.png") }).catch(() => undefined);
    throw e;
  }
}

/** What has the focus: its test id, else its accessible name, else its tag. */
const focused = () =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    return el.getAttribute("data-testid") || el.getAttribute("aria-label") || el.textContent?.trim().slice(0, 40) || el.tagName;
  });

let browser;
try {
  const backend = await launchBackend("foco");
  const appUrl = await startProgram("foco", backend.url);
  browser = await launchBrowser();
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1280, height: 800 } });
  await keepFrames(context);
  page = await context.newPage();
  page.on("pageerror", (e) => console.error("[página]", e.message));
  await page.goto(appUrl);
  await waitSignedIn(page);
  const rail = page.getByTestId("barra-dos-modulos");
  const railButton = (label) => rail.getByRole("button", { name: new RegExp(`^${label}`) });

  await step("a question asked on the chat home leaves the focus in the conversation's box", async () => {
    await railButton("Chat").click();
    await page.getByTestId("texto-do-chat").focus();
    await page.keyboard.type("What was decided?");
    await page.keyboard.press("Enter");
    await page.getByTestId("pagina-do-chat").waitFor();
    await until("the focus in the chat page's box", async () => (await focused()) === "texto-do-chat" && (await page.getByTestId("pagina-do-chat").getByTestId("texto-do-chat").count()) === 1);
    // It stays there once the answer is in.
    await page.getByTestId("pagina-do-chat").locator("[data-testid=fase-do-chat]").waitFor({ state: "detached" });
    check((await focused()) === "texto-do-chat", `foco depois da resposta: ${await focused()}`);
  });

  await step("Esc from the search palette gives the focus back to the control that had it", async () => {
    await railButton("Notes").focus();
    const opener = await focused();
    await page.keyboard.press("Control+K");
    await page.getByTestId("paleta").waitFor();
    await page.keyboard.press("Escape");
    await page.getByTestId("paleta").waitFor({ state: "detached" });
    check((await focused()) === opener, `foco depois da paleta: ${await focused()} (era ${opener})`);
  });

  await step("Esc and Close from the new-meeting dialog give the focus back to its button", async () => {
    await railButton("Meetings").click();
    const open = page.getByTestId("nova-reuniao-botao").first();
    const dialog = page.getByTestId("nova-reuniao");
    for (const close of [() => page.keyboard.press("Escape"), () => dialog.getByRole("button", { name: "Close" }).click()]) {
      await open.focus();
      await page.keyboard.press("Enter");
      await dialog.waitFor();
      await close();
      await dialog.waitFor({ state: "detached" });
      check((await focused()) === "nova-reuniao-botao", `foco depois do diálogo: ${await focused()}`);
    }
  });

  await step("Tab after a note's text goes on to a control; Alt+Enter in its link opens it", async () => {
    await railButton("Notes").click();
    await page.getByRole("button", { name: "New Note", exact: true }).first().click();
    const editor = page.getByTestId("editor-da-nota").first();
    await editor.click();
    await page.keyboard.type("See www.velmora.test/plan for the plan");
    await page.keyboard.press("Tab");
    const after = await focused();
    check(after !== "body" && after !== "editor-da-nota", `foco depois do Tab: ${after}`);
    await page.screenshot({ path: path.join(artifacts, "focus-note-tab.png") });
    await editor.click();
    await page.keyboard.press("Home");
    for (let i = 0; i < 8; i++) await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Alt+Enter");
    await until("open_link with the note's address", async () =>
      (await sentFrames(page, "open_link")).some((f) => JSON.stringify(f).includes("https://www.velmora.test/plan")),
    );
    check((await editor.textContent()).includes("See www.velmora.test/plan for the plan"), "o Alt+Enter mudou o texto");
  });

  await step("at 200 % in a 1024 × 640 window the meeting's bar leaves the top of My notes free", async () => {
    const meetingId = await createMeeting(page, "Revisão ampliada");
    await page.setViewportSize({ width: 512, height: 320 });
    await railButton("Meetings").click();
    await openMeeting(page, "Revisão ampliada", meetingId);
    const notes = page.getByRole("tabpanel", { name: "My notes" });
    await notes.waitFor();
    // Scrolled so that the notes' top stands just above the bottom of the page's scrolling area,
    // where a floating bar would lie over it, the notes' top is what shows there.
    const seen = await notes.evaluate((panel) => {
      let scroller = panel.parentElement;
      while (scroller && !(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY))) scroller = scroller.parentElement;
      const bottom = scroller.getBoundingClientRect().bottom;
      scroller.scrollTop += panel.getBoundingClientRect().top - (bottom - 24);
      const box = panel.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + 24, box.top + 8);
      return { inside: !!hit && panel.contains(hit), top: box.top, bottom, hit: hit?.outerHTML.slice(0, 80) };
    });
    check(seen.inside, `o topo das notas está coberto: ${JSON.stringify(seen)}`);
    await page.screenshot({ path: path.join(artifacts, "focus-zoom-200-meeting.png") });
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  await step("a boards home left alone notices that the server stopped", async () => {
    await railButton("Boards").click();
    await page.getByTestId("inicio-dos-boards").waitFor();
    await page.locator("[data-testid=status-servidor][data-status=online]").waitFor();
    const ended = new Promise((resolve) => backend.child.once("exit", resolve));
    backend.child.kill("SIGTERM");
    await ended;
    // Nothing is clicked: the page's own probe finds the server gone.
    await page.getByTestId("aviso-sem-conexao").waitFor();
    await page.screenshot({ path: path.join(artifacts, "focus-offline-boards.png") });
  });
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
}
run.finish();
