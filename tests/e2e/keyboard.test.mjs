// The real program in its headless shell, against the fake backend, driven by Chromium from
// the keyboard: the stored light theme paints before the interface's script runs, the sign-in
// button is the first Tab stop, leaving the meeting-type editor with unsaved edits asks,
// Ctrl+S saves, a hover card never stands between the pointer and Save after a theme change,
// and a narrow window at the largest text size folds the sidebar without squeezing buttons.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there, beside the GTK window's).
import path from "node:path";
import { artifacts, check, freshPage, hangLimit, launchBrowser, startApp, stepRunner, stopAll } from "./support.mjs";

const run = stepRunner();
let page;
async function step(name, body) {
  try {
    await run.step(name, body);
  } catch (e) {
    if (page) await page.screenshot({ path: path.join(artifacts, "keyboard-failure.png") }).catch(() => undefined);
    throw e;
  }
}

// With the page's clock installed its timers and frames wait for the test; React still renders
// from posted messages, so two message hops let whatever the fired timers set off be drawn.
const renderedAfterTimers = (p) =>
  p.evaluate(async () => {
    for (let i = 0; i < 2; i++) {
      await new Promise((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(0);
      });
    }
  });
const focusedText = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");

let browser;
try {
  const { appUrl } = await startApp("teclado");
  browser = await launchBrowser();
  // The system prefers dark: only the stored choice can make the first paint light.
  page = await freshPage(browser, { colorScheme: "dark", viewport: { width: 1180, height: 760 } });
  const signIn = page.getByRole("button", { name: "Sign in with Microsoft" });
  const rail = page.getByTestId("barra-dos-modulos");

  await step("a stored light theme paints before the interface's script", async () => {
    await page.goto(appUrl);
    await signIn.waitFor();
    await page.evaluate(() => localStorage.setItem("zel.theme", "light"));
    // Without the interface's module the page shows only what its head does before it.
    await page.route(/\/assets\/index-[^/]*\.js$/, (route) => route.abort());
    await page.reload();
    const first = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute("data-theme"),
      background: getComputedStyle(document.body).backgroundColor,
    }));
    check(first.theme === "light", `tema antes do script: ${first.theme}`);
    check(first.background === "rgb(250, 249, 245)", `fundo antes do script: ${first.background}`);
    await page.unroute(/\/assets\/index-[^/]*\.js$/);
  });

  await step("the sign-in button is Tab's first stop, and Enter signs in", async () => {
    await page.reload();
    await signIn.waitFor();
    await page.keyboard.press("Tab");
    check((await focusedText()) === "Sign in with Microsoft", `primeiro Tab: ${await focusedText()}`);
    await page.keyboard.press("Enter");
    await rail.waitFor({ timeout: hangLimit(30000) });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(artifacts, "chromium-main-light.png") });
  });

  const list = page.getByTestId("tipos-de-reuniao");
  const editor = page.getByTestId("editor-de-tipo");
  const row = (name) => list.locator("tr[data-type-id]", { hasText: name });
  const nameField = editor.getByLabel("Name", { exact: true });

  await step("leaving the editor with changes asks; staying keeps them, Ctrl+S saves", async () => {
    await page.getByRole("button", { name: "Meeting types", exact: true }).first().click();
    await list.waitFor();
    // A row opens from the keyboard.
    await row("Diária").focus();
    await page.keyboard.press("Enter");
    await editor.waitFor();
    await page.waitForFunction(() => document.querySelector('[aria-label="Name"]')?.value === "Diária");
    await nameField.fill("Diária das 9h");
    await editor.getByRole("button", { name: "Meeting types" }).click();
    const prompt = page.getByRole("dialog", { name: "Save your changes?" });
    await prompt.waitFor();
    await page.keyboard.press("Escape");
    await prompt.waitFor({ state: "detached" });
    check((await nameField.inputValue()) === "Diária das 9h", "ficar deveria manter a edição");
    await page.keyboard.press("Control+s");
    await list.waitFor();
    await row("Diária das 9h").waitFor();
  });

  await step("discarding goes back without saving", async () => {
    await row("Diária das 9h").click();
    await editor.waitFor();
    await page.waitForFunction(() => document.querySelector('[aria-label="Name"]')?.value === "Diária das 9h");
    await nameField.fill("Nome descartado");
    await page.getByRole("button", { name: "Meeting types", exact: true }).first().click();
    await page.getByRole("dialog", { name: "Save your changes?" }).getByRole("button", { name: "Discard changes" }).click();
    await list.waitFor();
    await row("Diária das 9h").waitFor();
    check((await row("Nome descartado").count()) === 0, "a edição descartada foi salva");
  });

  await step("after switching the theme, no card stays between the pointer and Save", async () => {
    await row("Diária das 9h").click();
    await editor.waitFor();
    await page.waitForFunction(() => document.querySelector('[aria-label="Name"]')?.value === "Diária das 9h");
    await nameField.fill("Diária com tema");
    // The page's timers run on a clock the test moves, so "no card after the menu" is checked
    // once a card's delay has surely passed, however busy the machine is.
    await page.clock.install();
    await page.getByRole("button", { name: "Theme" }).click();
    await page.getByRole("menuitemcheckbox", { name: "Dark" }).click();
    check((await page.getAttribute("html", "data-theme")) === "dark", "o tema escuro não foi aplicado");
    await page.clock.runFor(1000); // longer than a card's delay
    await renderedAfterTimers(page);
    check((await page.getByTestId("cartao-flutuante").count()) === 0, "um cartão abriu sozinho depois do menu");
    await page.clock.resume();
    // Resting the pointer on the theme button opens its card, right above Save; the card lets clicks through.
    await page.getByRole("button", { name: "Theme" }).hover();
    await page.getByTestId("cartao-flutuante").waitFor();
    await editor.getByRole("button", { name: "Save" }).click({ timeout: hangLimit(5000) });
    await list.waitFor();
    await row("Diária com tema").waitFor();
  });

  await step("a narrow window at the largest text size: the sidebar folds, the buttons do not squeeze", async () => {
    // 900 × 600 at a text size of 160% leaves a page of 562 × 375 CSS pixels.
    const narrow = await browser.newContext({
      locale: "en-US",
      viewport: { width: 562, height: 375 },
      deviceScaleFactor: 1.6,
    });
    const small = await narrow.newPage();
    await small.goto(appUrl);
    await small.getByTestId("barra-dos-modulos").waitFor({ timeout: hangLimit(30000) });
    check((await small.getByTestId("barra-lateral").count()) === 0, "a barra lateral deveria recolher");
    // The palette reaches the meeting types from the keyboard.
    await small.keyboard.press("Control+k");
    await small.getByRole("combobox", { name: "Search" }).fill("meeting types");
    await small.keyboard.press("Enter");
    await small.locator('[data-testid="tipos-de-reuniao"] tr[data-type-id]').first().click();
    await small.getByTestId("editor-de-tipo").waitFor();
    const sizes = await small.evaluate(() => {
      const box = (el) => el.getBoundingClientRect();
      const editorEl = document.querySelector('[data-testid="editor-de-tipo"]');
      const buttons = [...editorEl.querySelectorAll("button.btn-primary, button.btn-ghost")].map((b) => ({
        text: b.textContent,
        height: box(b).height,
        lineHeight: parseFloat(getComputedStyle(b).lineHeight),
        fits: b.scrollWidth <= b.clientWidth,
      }));
      const toggle = editorEl.querySelector('[role="switch"]');
      const tabs = [...editorEl.querySelectorAll('[role="tab"]')].map((t) => box(t).height);
      return { buttons, toggle: toggle ? box(toggle).width : 0, tabs };
    });
    for (const b of sizes.buttons) {
      check(b.height < 2 * b.lineHeight + 16 && b.fits, `botão apertado: ${JSON.stringify(b)}`);
    }
    check(Math.abs(sizes.toggle - 36) < 0.5, `o interruptor encolheu: ${sizes.toggle}`);
    check(Math.max(...sizes.tabs) - Math.min(...sizes.tabs) < 0.5, `as abas quebraram a linha: ${sizes.tabs}`);
    await small.waitForTimeout(300);
    await small.screenshot({ path: path.join(artifacts, "keyboard-narrow.png") });
    await narrow.close();
  });
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
}
run.finish();
