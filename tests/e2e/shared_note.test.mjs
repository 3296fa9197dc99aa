// Two copies of the real program (headless shell, each with its own data directory) against one
// fake backend, signed in as two seeded people, follow the same meeting's shared note in
// Chromium: what one types appears in the other with its author's dot in the author's colour,
// and both see two people on the note. Screenshots of both pages are kept in the artifacts.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, callCore, check, hangLimit, openMeeting, screenshotPages, startPeople, stepRunner, stopAll } from "./support.mjs";

const ANA = "ana.souza@zel.app";
const BRUNO = "bruno.lima@zel.app";

const run = stepRunner();
const { step } = run;

/** The colour a person has in the note (the interface derives it the same way). */
function colorOf(email) {
  let h = 0;
  for (let i = 0; i < email.length; i++) h = (Math.imul(h, 31) + email.charCodeAt(i)) | 0;
  return `hsl(${Math.abs(h) % 360} 70% 55%)`;
}

async function openSharedNote(page, title, meetingId) {
  await openMeeting(page, title, meetingId);
  await page.getByRole("tab", { name: "Shared note" }).click();
  await page.locator('[data-testid="nota-compartilhada"][data-in-room="true"]').waitFor({ timeout: hangLimit(30000) });
}

/** Whether the dot's painted colour is `color`. */
function paintedAs(page, selector, color) {
  return page.evaluate(
    ([selector, color]) => {
      const dot = document.querySelector(selector);
      if (!dot) return false;
      const probe = document.createElement("span");
      probe.style.background = color;
      document.body.appendChild(probe);
      const want = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return getComputedStyle(dot).backgroundColor === want;
    },
    [selector, color],
  );
}

async function chips(page) {
  return page.getByTestId("chip-presenca").evaluateAll((els) => els.map((e) => e.getAttribute("data-email")));
}

let pages = [];
try {
  const together = await startPeople("nota", [ANA, BRUNO]);
  pages = together.pages;
  const [ana, bruno] = pages;

  await step("each program signs in as one person", async () => {
    for (const person of together.people) await together.signIn(person);
  });

  // The same meeting on both machines: one key, so both join the same room.
  const title = `Nota compartilhada E2E ${Date.now()}`;
  const meetingKey = `nota-e2e-${Date.now()}`;
  const ids = [];
  await step("both meetings open the note in the same room", async () => {
    for (const page of [ana, bruno]) {
      const created = await callCore(page, "create_meeting", { nova: { title, meetingKey } });
      check(typeof created.ok?.id === "string", `create_meeting answered ${JSON.stringify(created)}`);
      ids.push(created.ok.id);
    }
    await openSharedNote(ana, title, ids[0]);
    await openSharedNote(bruno, title, ids[1]);
  });

  await step("what Ana writes shows at Bruno's with her dot and color", async () => {
    await ana.getByTestId("editor-da-nota").click();
    await ana.keyboard.type("Pauta: orçamento do trimestre");
    const line = bruno.locator(".cm-line", { hasText: "Pauta: orçamento do trimestre" });
    await line.waitFor({ timeout: hangLimit(20000) });
    const mark = bruno.locator(`[data-testid="autoria-da-linha"][data-author="${ANA}"]`);
    await mark.waitFor({ timeout: hangLimit(10000) });
    check(
      await paintedAs(bruno, `[data-testid="autoria-da-linha"][data-author="${ANA}"] .cm-author-dot`, colorOf(ANA)),
      "o ponto da linha não tem a cor da Ana",
    );
    // Ana's cursor shows in her colour on Bruno's page.
    await bruno.locator(".cm-ySelectionCaret").first().waitFor({ timeout: hangLimit(10000) });
    check(await paintedAs(bruno, ".cm-ySelectionCaret", colorOf(ANA)), "o cursor da Ana não tem a cor dela");
  });

  await step("Bruno answers on a new line and Ana sees both authors", async () => {
    await bruno.getByTestId("editor-da-nota").click();
    await bruno.keyboard.press("Control+End");
    await bruno.keyboard.press("Enter");
    await bruno.keyboard.type("Decisão: aprovar");
    await ana.locator(".cm-line", { hasText: "Decisão: aprovar" }).waitFor({ timeout: hangLimit(20000) });
    await ana.locator(`[data-testid="autoria-da-linha"][data-author="${BRUNO}"]`).waitFor({ timeout: hangLimit(10000) });
    check(
      await paintedAs(ana, `[data-testid="autoria-da-linha"][data-author="${BRUNO}"] .cm-author-dot`, colorOf(BRUNO)),
      "o ponto da linha não tem a cor do Bruno",
    );
  });

  await step("both see two people in the note", async () => {
    for (const [page, me, other] of [
      [ana, ANA, BRUNO],
      [bruno, BRUNO, ANA],
    ]) {
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="chip-presenca"]').length === 2, null, { timeout: hangLimit(20000) });
      const emails = await chips(page);
      check(emails[0] === me && emails[1] === other, `chips: ${JSON.stringify(emails)}`);
    }
    // The author card of Bruno's line on Ana's page.
    await ana.locator(`[data-testid="autoria-da-linha"][data-author="${BRUNO}"]`).hover();
    const card = ana.getByTestId("cartao-autor");
    await card.waitFor();
    const text = (await card.textContent()) ?? "";
    check(text.includes("Bruno Lima") && text.includes("in the meeting now"), `card: ${text}`);
    await ana.screenshot({ path: path.join(artifacts, "shared-note-ana.png") });
    await bruno.screenshot({ path: path.join(artifacts, "shared-note-bruno.png") });
  });
} catch (e) {
  run.caught(e);
  await screenshotPages(pages, "shared_note-failure");
} finally {
  await stopAll();
}
run.finish();
