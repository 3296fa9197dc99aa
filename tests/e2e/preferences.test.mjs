// The real program in its headless shell, against the fake backend, driven by Chromium:
// signing in, switching language and theme, and both surviving a reload.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (the screenshot is kept there).
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

const require = createRequire(path.join(process.env.NODE_PATH ?? path.resolve("web/node_modules"), "noop.js"));
const { chromium } = require("playwright-core");

const desktopBin = process.env.ZEL_DESKTOP_BIN;
const fakeBin = process.env.ZEL_FAKE_BACKEND_BIN;
const artifacts = process.env.ZEL_ARTIFACTS_DIR ?? path.join(tmpdir(), "zel-artifacts");
if (!desktopBin || !fakeBin) {
  console.error("ZEL_DESKTOP_BIN e ZEL_FAKE_BACKEND_BIN são obrigatórios");
  process.exit(2);
}

const children = [];
const scratch = mkdtempSync(path.join(tmpdir(), "zel-e2e-prefs-"));

/** Starts a program and waits for the stdout line "<key>=<value>"; answers the value. */
function startAndRead(bin, args, env, key, timeoutMs = 30000) {
  const child = spawn(bin, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  children.push(child);
  child.stderr.on("data", (d) => process.stderr.write(`[${path.basename(bin)}] ${d}`));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${bin} não escreveu ${key}`)), timeoutMs);
    child.on("exit", (code) => reject(new Error(`${bin} terminou (${code}) antes de ${key}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      if (line.startsWith(`${key}=`)) {
        clearTimeout(timer);
        resolve(line.slice(key.length + 1));
      }
    });
  });
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function signedIn(page) {
  const rail = page.getByTestId("barra-dos-modulos");
  const signIn = page.getByRole("button", { name: /Sign in with Microsoft|Entrar com a Microsoft/ });
  await Promise.race([rail.waitFor({ timeout: 30000 }), signIn.waitFor({ timeout: 30000 })]);
  if (await signIn.isVisible()) {
    await signIn.click();
    await rail.waitFor({ timeout: 30000 });
  }
}

let browser;
let page;
let failed = false;
try {
  const baseEnv = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: scratch,
    APPDATA: path.join(scratch, "appdata"),
    XDG_RUNTIME_DIR: scratch,
    ZEL_LOG: process.env.ZEL_LOG ?? "warn",
  };
  const backendUrl = await startAndRead(fakeBin, [], baseEnv, "ZEL_FAKE_BACKEND_URL");
  const browserBin = path.join(path.dirname(fakeBin), "zel-test-browser");
  const appUrl = await startAndRead(
    desktopBin,
    ["--headless"],
    { ...baseEnv, ZEL_BACKEND_URL: backendUrl, ZEL_BROWSER: browserBin, ZEL_KEYCHAIN: "memory" },
    "ZEL_HEADLESS_URL",
  );

  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1180, height: 760 } });
  page = await context.newPage();
  page.on("pageerror", (e) => console.error("[página]", e.message));
  page.on("console", (m) => m.type() === "error" && console.error("[console]", m.text()));
  await page.goto(appUrl);
  await signedIn(page);

  // English first (browser language), then Portuguese from the language menu.
  await page.getByRole("button", { name: "Language" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Português" }).click();
  await page.getByRole("navigation", { name: "Módulos" }).waitFor();
  check((await page.getAttribute("html", "lang")) === "pt-BR", "o documento não ficou em pt-BR");

  await page.getByRole("button", { name: "Tema" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Velmora" }).click();
  check((await page.getAttribute("html", "data-theme")) === "velmora", "o tema velmora não foi aplicado");

  await page.reload();
  await signedIn(page);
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
  await browser?.close().catch(() => undefined);
  for (const child of children) if (child.exitCode === null) child.kill("SIGTERM");
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
