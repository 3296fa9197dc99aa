// The real program in its headless shell, against the fake backend, driven by Chromium:
// signing in, switching language and theme, and both surviving a reload.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (the screenshot is kept there).
import { mkdirSync } from "node:fs";
import path from "node:path";
import { artifacts, check, freshPage, launchBrowser, startApp, stopAll, waitSignedIn } from "./support.mjs";

let browser;
let page;
let failed = false;
try {
  const { appUrl } = await startApp("prefs");

  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1180, height: 760 } });
  page.on("console", (m) => m.type() === "error" && console.error("[console]", m.text()));
  await page.goto(appUrl);
  await waitSignedIn(page);

  // English first (browser language), then Portuguese from the language menu.
  await page.getByRole("button", { name: "Language" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Português" }).click();
  await page.getByRole("navigation", { name: "Módulos" }).waitFor();
  check((await page.getAttribute("html", "lang")) === "pt-BR", "o documento não ficou em pt-BR");

  await page.getByRole("button", { name: "Tema" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Velmora" }).click();
  check((await page.getAttribute("html", "data-theme")) === "velmora", "o tema velmora não foi aplicado");

  await page.reload();
  await waitSignedIn(page);
  await page.getByRole("navigation", { name: "Módulos" }).waitFor();
  check((await page.getAttribute("html", "data-theme")) === "velmora", "o tema não sobreviveu ao recarregar");
  const stored = await page.evaluate(() => [localStorage.getItem("zel.lang"), localStorage.getItem("zel.theme")]);
  check(stored[0] === "pt" && stored[1] === "velmora", `preferências guardadas: ${stored}`);
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  check(background === "rgb(18, 18, 43)", `fundo do velmora: ${background}`);

  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, "preferences.png") });
  console.log("1 passed, 0 failed");
} catch (e) {
  failed = true;
  console.error(e);
  if (page) {
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, "preferences-failure.png") }).catch(() => undefined);
  }
  console.log("0 passed, 1 failed");
} finally {
  await stopAll(browser);
}
process.exit(failed ? 1 : 0);
