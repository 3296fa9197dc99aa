// A private PulseAudio daemon for end-to-end runs, started as the C++ integration tests start
// theirs: its own runtime directory, the native protocol, a null sink "callsink" (the call's
// output, the default sink) and a null source "micsrc" (a silent microphone, the default
// source). `env` is what a program needs to talk to it; `play` sends a sound file into the
// call sink; `stop` ends the daemon and removes the directory.
import { execFile, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { hangLimit, skipRun } from "./hang_limit.mjs";

const execFileAsync = promisify(execFile);

function onPath(program) {
  return spawnSync("sh", ["-c", `command -v ${program}`], { stdio: "ignore" }).status === 0;
}

/** The daemon, or `{skip}` with the reason when this machine has no PulseAudio tools. */
export function startPulse() {
  for (const tool of ["pulseaudio", "pactl", "paplay", "espeak-ng"])
    if (!onPath(tool)) return { skip: `${tool} is not installed (tools/setup.sh installs it)` };
  const dir = mkdtempSync(path.join(tmpdir(), "zel-pulse-"));
  const env = {
    PULSE_SERVER: `unix:${path.join(dir, "pulse", "native")}`,
    PULSE_RUNTIME_PATH: path.join(dir, "pulse"),
  };
  const toolEnv = { ...process.env, ...env, XDG_RUNTIME_DIR: dir, HOME: dir };
  const run = (argv, timeout = 20000) =>
    spawnSync(argv[0], argv.slice(1), { env: toolEnv, stdio: ["ignore", "pipe", "pipe"], timeout: hangLimit(timeout), encoding: "utf8" });
  const log = path.join(dir, "pulse.log");
  const started = run([
    "pulseaudio",
    "--daemonize=yes",
    "--exit-idle-time=-1",
    "-n",
    "--use-pid-file=yes",
    `--log-target=file:${log}`,
    "--load=module-native-protocol-unix",
    "--load=module-null-sink sink_name=callsink",
    "--load=module-null-source source_name=micsrc",
  ]);
  const why = () => {
    try {
      return readFileSync(log, "utf8");
    } catch {
      return started.stderr ?? "";
    }
  };
  if (started.status !== 0) throw new Error(`pulseaudio did not start: ${why()}`);
  let ready = false;
  for (const until = Date.now() + hangLimit(10000); !ready; ) {
    ready = run(["pactl", "info"], 2000).status === 0;
    if (ready || Date.now() > until) break;
    spawnSync("sleep", ["0.05"]);
  }
  if (!ready || run(["pactl", "set-default-sink", "callsink"]).status !== 0 || run(["pactl", "set-default-source", "micsrc"]).status !== 0)
    throw new Error(`pulseaudio does not answer: ${why()}`);

  return {
    env,
    /** Speaks `text` into a WAV file and plays it into the call sink; resolves when it ended. */
    async say(text) {
      const wav = path.join(dir, `fala-${Date.now()}.wav`);
      await execFileAsync("espeak-ng", ["-v", "pt-br", "-s", "150", "-w", wav, text], { env: toolEnv, timeout: hangLimit(20000) });
      await execFileAsync("paplay", ["--device=callsink", wav], { env: toolEnv, timeout: hangLimit(30000) });
    },
    stop() {
      // The daemon winds down after "--kill" answers: its directory goes once it is gone.
      let pid = null;
      try {
        pid = Number.parseInt(readFileSync(path.join(dir, "pulse", "pid"), "utf8"), 10);
      } catch {
        pid = null;
      }
      run(["pulseaudio", "--kill"], 5000);
      const alive = () => {
        try {
          process.kill(pid, 0);
          return true;
        } catch {
          return false;
        }
      };
      for (let i = 0; pid && alive() && i < 200; i++) spawnSync("sleep", ["0.05"]);
      if (pid && alive()) process.kill(pid, "SIGKILL");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * One end-to-end run that needs a sound server: `body(pulse, channels)` runs with a private
 * daemon; then the page channels it opened (pushed to `channels`) are closed, every process
 * the run started is ended and the process exits: skipped when this machine has no PulseAudio
 * tools (77; a failure in CI: see hang_limit.mjs), 1 when `body` threw, 0 otherwise.
 */
export async function runWithPulse(body) {
  const { stopAll } = await import("./support.mjs");
  let pulse;
  const channels = [];
  let failed = false;
  try {
    pulse = startPulse();
    if (!pulse.skip) await body(pulse, channels);
  } catch (e) {
    failed = true;
    console.error(e);
  } finally {
    for (const c of channels) c.close();
    await stopAll();
    if (pulse && !pulse.skip) pulse.stop();
  }
  if (pulse?.skip) skipRun(pulse.skip);
  process.exit(failed ? 1 : 0);
}

/** Ends a step-run script (see `stepRunner`) on this machine's sound server. */
export class Skip extends Error {}

/**
 * The end of a step-run script that needs a sound server: the browser, every process the run
 * started and the daemon are stopped; then a `Skip` thrown by the run (no PulseAudio tools, say)
 * skips the run with its reason (77; a failure in CI), any other error counts as the run's
 * failure with a screenshot of `page` kept as `shot` among the artifacts, and the run's summary
 * decides the status.
 */
export async function endStepRun(run, { error, page, shot, browser, pulse }) {
  const { artifacts, stopAll } = await import("./support.mjs");
  let skipped = null;
  if (error instanceof Skip) {
    skipped = error.message;
  } else if (error) {
    run.caught(error);
    await page?.screenshot({ path: path.join(artifacts, shot) }).catch(() => undefined);
  }
  await stopAll(browser);
  if (pulse && !pulse.skip) pulse.stop();
  if (skipped !== null) {
    console.log(`${run.summary()}, 1 skipped`);
    skipRun(skipped);
  }
  run.finish();
}

/**
 * A step-run script on a private sound server with a browser: starts the daemon, the fake backend
 * (with `fakeArgs`), the program against both in a scratch home (`name`) and Chromium; then
 * `body({ browser, appUrl, pulse, backend, backendUrl, showing })` runs the steps, where `backend`
 * is `{ url, child }` so that a run can stop it midway, and `showing(page)` (which answers the
 * page) names the page whose screenshot is kept as `shot` when the run fails. The end is
 * `endStepRun`'s.
 */
export async function pulseBrowserRun(run, name, { shot, fakeArgs = [] }, body) {
  const { launchBackend, launchBrowser, startProgram } = await import("./support.mjs");
  let browser;
  let page;
  let pulse;
  let error = null;
  try {
    pulse = startPulse();
    if (pulse.skip) throw new Skip(pulse.skip);
    const backend = await launchBackend(name, fakeArgs);
    const appUrl = await startProgram(name, backend.url, pulse.env);
    browser = await launchBrowser();
    await body({ browser, appUrl, pulse, backend, backendUrl: backend.url, showing: (shown) => (page = shown) });
  } catch (e) {
    error = e;
  }
  await endStepRun(run, { error, page, shot, browser, pulse });
}

/**
 * The same (see `pulseBrowserRun`), on one English page of `viewport` signed in (the step "signs
 * in through the browser"): `body({ page, pulse, backend, backendUrl })` runs the steps.
 */
export function pulseStepRun(run, name, { shot, viewport = { width: 1280, height: 800 }, fakeArgs = [] }, body) {
  return pulseBrowserRun(run, name, { shot, fakeArgs }, async ({ browser, appUrl, showing, pulse, backend, backendUrl }) => {
    const { freshPage, waitSignedIn } = await import("./support.mjs");
    const page = showing(await freshPage(browser, { viewport }));
    await page.goto(appUrl);
    await run.step("signs in through the browser", () => waitSignedIn(page));
    await body({ page, pulse, backend, backendUrl });
  });
}
