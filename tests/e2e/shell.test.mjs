// The real program in its headless shell, driven by Chromium: the page reaches the core
// through the bridge (the account menu shows the version the core answers), and the shell
// refuses a page address without its secret.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules).
import path from "node:path";
import { check, hangLimit, launchBrowser, startApp, stopAll, waitSignedIn } from "./support.mjs";

let browser;
let failed = false;
try {
  const { appUrl } = await startApp("shell");
  check(/^http:\/\/127\.0\.0\.1:\d+\/\?k=[A-Za-z0-9_-]{43}$/.test(appUrl), `endereço: ${appUrl.replace(/k=.*/, "k=…")}`);

  browser = await launchBrowser();
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1180, height: 760 } });
  const page = await context.newPage();
  const violations = [];
  page.on("console", (m) => {
    if (/Content Security Policy|Refused to/.test(m.text())) violations.push(m.text());
  });
  page.on("pageerror", (e) => console.error("[página]", e.message));

  // Without the secret the shell serves nothing.
  const refused = await page.goto(appUrl.replace(/\?k=.*/, ""));
  check(refused?.status() === 403, `sem segredo: ${refused?.status()}`);

  await page.goto(appUrl);
  await waitSignedIn(page);

  // The account menu asks the core for its version through the bridge.
  await page.getByRole("button", { name: /^(Account|Conta)\b/ }).click();
  await page.getByText("v1.0.27").waitFor({ timeout: hangLimit(15000) });
  check(violations.length === 0, `violações da política: ${violations.join(" | ")}`);
  console.log("1 passed, 0 failed");
} catch (e) {
  failed = true;
  console.error(e);
  console.log("0 passed, 1 failed");
} finally {
  await stopAll(browser);
}
process.exit(failed ? 1 : 0);
