// The real program in its headless shell, driven by Chromium: the page reaches the core
// through the bridge (the account menu shows the version the core answers), and the shell
// refuses a page address without its secret.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

const require = createRequire(path.join(process.env.NODE_PATH ?? path.resolve("web/node_modules"), "noop.js"));
const { chromium } = require("playwright-core");

const desktopBin = process.env.ZEL_DESKTOP_BIN;
const fakeBin = process.env.ZEL_FAKE_BACKEND_BIN;
if (!desktopBin || !fakeBin) {
  console.error("ZEL_DESKTOP_BIN e ZEL_FAKE_BACKEND_BIN são obrigatórios");
  process.exit(2);
}

const children = [];
const scratch = mkdtempSync(path.join(tmpdir(), "zel-e2e-shell-"));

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

let browser;
let failed = false;
try {
  const baseEnv = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: scratch,
    APPDATA: path.join(scratch, "appdata"),
    XDG_RUNTIME_DIR: scratch,
    ZEL_LOG: "warn",
  };
  const backendUrl = await startAndRead(fakeBin, [], baseEnv, "ZEL_FAKE_BACKEND_URL");
  const browserBin = path.join(path.dirname(fakeBin), "zel-test-browser");
  const appUrl = await startAndRead(
    desktopBin,
    ["--headless"],
    { ...baseEnv, ZEL_BACKEND_URL: backendUrl, ZEL_BROWSER: browserBin, ZEL_KEYCHAIN: "memory" },
    "ZEL_HEADLESS_URL",
  );
  check(/^http:\/\/127\.0\.0\.1:\d+\/\?k=[A-Za-z0-9_-]{43}$/.test(appUrl), `endereço: ${appUrl.replace(/k=.*/, "k=…")}`);

  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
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
  const rail = page.getByTestId("barra-dos-modulos");
  const signIn = page.getByRole("button", { name: /Sign in with Microsoft|Entrar com a Microsoft/ });
  await Promise.race([rail.waitFor({ timeout: 30000 }), signIn.waitFor({ timeout: 30000 })]);
  if (await signIn.isVisible()) {
    await signIn.click();
    await rail.waitFor({ timeout: 30000 });
  }

  // The account menu asks the core for its version through the bridge.
  await page.getByRole("button", { name: /^(Account|Conta)$/ }).click();
  await page.getByText("v1.0.27").waitFor({ timeout: 15000 });
  check(violations.length === 0, `violações da política: ${violations.join(" | ")}`);
  console.log("1 passed, 0 failed");
} catch (e) {
  failed = true;
  console.error(e);
  console.log("0 passed, 1 failed");
} finally {
  await browser?.close().catch(() => undefined);
  for (const child of children) if (child.exitCode === null) child.kill("SIGTERM");
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
