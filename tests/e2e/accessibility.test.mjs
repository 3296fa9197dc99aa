// axe-core over the pages people live in, in the real program's headless shell driven by
// Chromium: the meetings home, a meeting's page and the invitation window (with a still-going
// question and a call prompt on it), each in the light and the dark theme. Any serious or
// critical finding fails the run, and on the meeting page so do a missing level-one heading and
// landmarks that cannot be told apart; every finding is printed with the elements it names.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import { createRequire } from "node:module";
import path from "node:path";
import { artifacts, callCore, check, launchBrowser, mustCall, openMeeting, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const require = createRequire(path.join(process.env.NODE_PATH ?? path.resolve("web/node_modules"), "noop.js"));
const axeSource = require.resolve("axe-core/axe.min.js");

const run = stepRunner();
const { step } = run;
const BLOCKING = new Set(["serious", "critical"]);

/** Runs axe over `page` as it is now; answers the blocking findings and those of the rules
 * `refused` (of any impact), and prints every one. */
async function audit(page, where, refused = []) {
  // Wait for the transitions and entrances to settle, or contrast reads a colour halfway
  // (endless animations, a spinner's say, never finish and are left alone).
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
  await page.addScriptTag({ path: axeSource });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary?.split("\n").slice(1).join(" ").trim() ?? ""}`),
    }));
  });
  for (const v of violations) console.log(`[${where}] ${v.impact} ${v.id} (${v.help})\n    ${v.nodes.join("\n    ")}`);
  return violations.filter((v) => BLOCKING.has(v.impact) || refused.includes(v.id));
}

async function expectClean(page, where, refused = []) {
  await page.screenshot({ path: path.join(artifacts, `a11y-${where}.png`) });
  const blocking = await audit(page, where, refused);
  check(blocking.length === 0, `${where}: ${blocking.map((v) => `${v.id} (${v.nodes.length})`).join(", ")}`);
}

let browser;
try {
  const { appUrl } = await startApp("acessibilidade");
  browser = await launchBrowser();
  const title = `Acessível ${Date.now()}`;
  let meetingId = null;

  for (const theme of ["light", "dark"]) {
    // The theme follows the system's by default: each context asks for one. The pages' policy
    // allows only their own scripts; the audit's is added past it.
    const context = await browser.newContext({ locale: "en-US", colorScheme: theme, viewport: { width: 1280, height: 800 }, bypassCSP: true });
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error(`[${theme}]`, e.message));
    page.setDefaultTimeout(20000);
    await page.goto(appUrl);
    await waitSignedIn(page);
    check((await page.locator("html").getAttribute("data-theme")) === theme, `o tema não é ${theme}`);

    // A page with findings fails its step; the other pages are still audited.
    await step(`home (${theme})`, async () => {
      if (meetingId === null) {
        const created = await mustCall(page, "create_meeting", { nova: { title } });
        meetingId = created?.id;
        check(typeof meetingId === "string", `create_meeting answered ${JSON.stringify(created)}`);
      }
      await page.getByText(title, { exact: true }).first().waitFor();
      await expectClean(page, `home-${theme}`);
    }).catch(() => undefined);

    await step(`meeting page (${theme})`, async () => {
      await openMeeting(page, title, meetingId);
      await page.getByTestId("botao-gravar").waitFor();
      // The page has its level-one heading and no second landmark of one kind without a name.
      await expectClean(page, `meeting-${theme}`, ["page-has-heading-one", "landmark-unique", "landmark-complementary-is-top-level", "landmark-no-duplicate-main"]);
    }).catch(() => undefined);

    await step(`invitation window (${theme})`, async () => {
      const invite = await context.newPage();
      invite.on("pageerror", (e) => console.error(`[invite ${theme}]`, e.message));
      await invite.setViewportSize({ width: 360, height: 320 });
      await invite.goto(`${appUrl}&w=invite`);
      await invite.locator('[data-window="invite"]').waitFor({ state: "attached" });
      const emit = (event, payload) => callCore(page, "plugin:event|emit", { event, payload });
      // The window hears events once its channel is open: send them until the question and a
      // meeting prompt (the call's, or a live room's the backend lists) show.
      await until("o convite mostrar a pergunta e um aviso de reunião", async () => {
        await emit("recording:question", { id: 1, meetingId: "m1", motivo: "hora", horas: 2, prazoMs: Date.now() + 60_000 });
        await emit("call:ongoing", { app: "Zoom", titulo: "Standup", appId: `zoom-${theme}`, desdeMs: Date.now() - 5000, avisadaMs: Date.now() });
        return (await invite.getByRole("alertdialog").first().isVisible()) && (await invite.getByRole("button", { name: "Dismiss" }).first().isVisible());
      });
      await expectClean(invite, `invite-${theme}`);
    }).catch(() => undefined);
    await context.close();
  }
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
}
run.finish();
