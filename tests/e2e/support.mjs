// What every end-to-end run shares: the real program in its headless shell against the
// standalone fake backend, each in a scratch home, and Debian's Chromium to drive it.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

const require = createRequire(path.join(process.env.NODE_PATH ?? path.resolve("web/node_modules"), "noop.js"));
export const { chromium } = require("playwright-core");

const desktopBin = process.env.ZEL_DESKTOP_BIN;
const fakeBin = process.env.ZEL_FAKE_BACKEND_BIN;
if (!desktopBin || !fakeBin) {
  console.error("ZEL_DESKTOP_BIN e ZEL_FAKE_BACKEND_BIN são obrigatórios");
  process.exit(2);
}

export const artifacts = process.env.ZEL_ARTIFACTS_DIR ?? path.join(tmpdir(), "zel-artifacts");
mkdirSync(artifacts, { recursive: true });

const children = [];
const scratches = [];

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

/**
 * The named steps of one run. `step` counts a body that passes, and names a failing one before
 * passing its error on; `caught` counts an error raised outside any step (the start-up, say) when
 * no step has reported one; `finish` prints the summary line and exits, 1 when anything failed.
 */
export function stepRunner() {
  const run = { passed: 0, failed: 0 };
  run.step = async (name, body) => {
    try {
      await body();
      run.passed++;
    } catch (e) {
      run.failed++;
      console.error(`falhou: ${name}`);
      console.error(e);
      throw e;
    }
  };
  run.caught = (e) => {
    if (run.failed > 0) return;
    run.failed++;
    console.error(e);
  };
  run.summary = () => `${run.passed} passed, ${run.failed} failed`;
  run.finish = () => {
    console.log(run.summary());
    process.exit(run.failed > 0 ? 1 : 0);
  };
  return run;
}

/** Starts a program and waits for the stdout line "<key>=<value>"; answers the value and the process. */
function launchAndRead(bin, args, env, key, timeoutMs = 30000) {
  const child = spawn(bin, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  children.push(child);
  child.stderr.on("data", (d) => process.stderr.write(`[${path.basename(bin)}] ${d}`));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${bin} não escreveu ${key}`)), timeoutMs);
    child.on("exit", (code) => reject(new Error(`${bin} terminou (${code}) antes de ${key}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      if (line.startsWith(`${key}=`)) {
        clearTimeout(timer);
        resolve({ value: line.slice(key.length + 1), child });
      }
    });
  });
}

/** Starts a program and waits for the stdout line "<key>=<value>"; answers the value. */
async function startAndRead(bin, args, env, key, timeoutMs = 30000) {
  return (await launchAndRead(bin, args, env, key, timeoutMs)).value;
}

function scratchHome(name) {
  const scratch = mkdtempSync(path.join(tmpdir(), `zel-e2e-${name}-`));
  scratches.push(scratch);
  return homeAt(scratch);
}

function homeAt(scratch) {
  return {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: scratch,
    APPDATA: path.join(scratch, "appdata"),
    XDG_RUNTIME_DIR: scratch,
    ZEL_LOG: process.env.ZEL_LOG ?? "warn",
  };
}

/** Starts the fake backend alone (with `fakeArgs`) in a new scratch home; answers its address. */
export function startBackend(name, fakeArgs = []) {
  return startAndRead(fakeBin, fakeArgs, scratchHome(`${name}-backend`), "ZEL_FAKE_BACKEND_URL");
}

/**
 * Starts the program in its headless shell against the backend at `backendUrl`, in a new
 * scratch home (its own data directory); the program signs in through the test browser and
 * keeps the session in memory; `appEnv` adds to its environment. Answers the page's address.
 */
export async function startProgram(name, backendUrl, appEnv = {}) {
  return (await launchProgram(scratchHome(name), backendUrl, appEnv)).appUrl;
}

function programEnv(home, backendUrl, appEnv) {
  const browserBin = path.join(path.dirname(fakeBin), "zel-test-browser");
  return {
    ...home,
    ...appEnv,
    ZEL_BACKEND_URL: backendUrl,
    ZEL_GRAPH_URL: `${backendUrl}/graph/v1.0`,
    ZEL_BROWSER: browserBin,
    ZEL_KEYCHAIN: "memory",
  };
}

async function launchProgram(home, backendUrl, appEnv) {
  const started = await launchAndRead(desktopBin, ["--headless"], programEnv(home, backendUrl, appEnv), "ZEL_HEADLESS_URL");
  return { appUrl: started.value, child: started.child, dataDir: path.join(home.APPDATA, "app.zel.desktop") };
}

/**
 * The program in its headless shell, as `startProgram` starts it, with its process and its data
 * directory; `home` (a scratch home made by an earlier call, `dataHome` of its answer) starts it
 * again on the same data. Answers `{appUrl, child, dataDir, dataHome}`.
 */
export async function startProgramProcess(name, backendUrl, appEnv = {}, home = null) {
  const scratch = home ?? mkdtempSync(path.join(tmpdir(), `zel-e2e-${name}-`));
  if (!home) scratches.push(scratch);
  return { ...(await launchProgram(homeAt(scratch), backendUrl, appEnv)), dataHome: scratch };
}

/**
 * Starts the fake backend (with `fakeArgs`) and the program in its headless shell against it,
 * in a new scratch home; the program signs in through the test browser and keeps the session
 * in memory; `appEnv` adds to the program's environment (a sound server, say). Answers both
 * addresses.
 */
export async function startApp(name, fakeArgs = [], appEnv = {}) {
  const backendUrl = await startBackend(name, fakeArgs);
  const appUrl = await startProgram(name, backendUrl, appEnv);
  return { backendUrl, appUrl };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
    ],
  });
}

/** Closes the browser, stops every program started here and removes the scratch homes. */
export async function stopAll(browser) {
  await browser?.close().catch(() => undefined);
  for (const child of children) if (child.exitCode === null) child.kill("SIGTERM");
  for (const dir of scratches) rmSync(dir, { recursive: true, force: true });
}
