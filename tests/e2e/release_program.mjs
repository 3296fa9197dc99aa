// The program as users get it (the release preset), in one short run: tools/test.sh runs this
// after building it, with ZEL_DESKTOP_BIN the release program, ZEL_FAKE_BACKEND_BIN the CI
// build's fake backend (its folder holds the test browser) and NODE_PATH web/node_modules.
//
// The release program is started headless with every development switch set, each pointing at a
// recorder of this run or holding a value a development build refuses at start
// (ZEL_UPDATE_ENDPOINT). It cannot sign in against the fake backend (that is the point: the
// switches that would point it there are a development build's), so the run checks what it shows
// without one:
// - it starts, and its page is served with the production security policy only: no frame source
//   on this machine (a development build adds http://localhost:* and http://127.0.0.1:*);
// - the page loads in Chromium under that policy, with no violation, and shows the sign-in screen;
// - the backend address is the built-in one: the manual download opens through the system's
//   opener (xdg-open, a recorder here), not ZEL_BROWSER, at an address that is not this run's;
// - nothing reached this run's recorder, which every address switch names.
// The switches read only later (a document's opener, the GTK shell's certificates and module)
// are set too, but this run does not reach them.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { callCore, check, hangLimit, launchBrowser, launchProgram, scratchFolder, stepRunner, stopAll } from "./support.mjs";

const run = stepRunner();
const { step } = run;

// Every request any switch could send here.
const received = [];
const recorder = createServer((request, response) => {
  received.push(`${request.method} ${request.url}`);
  response.writeHead(404).end();
});
await new Promise((resolve) => recorder.listen(0, "127.0.0.1", resolve));
const recorderUrl = `http://127.0.0.1:${recorder.address().port}`;

// The system opener stands in for the desktop's: it writes what it was asked to open.
const tools = scratchFolder("release-tools");
const opened = path.join(tools, "opened");
const stubs = path.join(tools, "bin");
mkdirSync(stubs);
writeFileSync(path.join(stubs, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
chmodSync(path.join(stubs, "xdg-open"), 0o755);

const home = scratchFolder("release-home");
// The test browser (ZEL_BROWSER) records every address it is given here, when the file exists.
writeFileSync(path.join(home, ".zel-test-browser"), "");

let browser;
try {
  let program;
  await step("starts with every development switch set", async () => {
    program = await launchProgram("release", recorderUrl, {
      PATH: `${stubs}:${process.env.PATH ?? "/usr/bin:/bin"}`,
      ZEL_AUTH_PROVIDER_URL: recorderUrl,
      ZEL_ALLOWED_DOMAIN: "example.invalid",
      // A development build refuses to start with these: it would read them.
      ZEL_UPDATE_ENDPOINT: "not an address",
      ZEL_UPDATE_PUBKEY: "not a key",
      ZEL_PLUGIN_ENGINE_PUBKEY: "not a key",
      ZEL_DOCUMENT_OPENER: path.join(tools, "missing-opener"),
      ZEL_VIEWER_CERT: path.join(tools, "missing.pem"),
      ZEL_PLUGIN_CERT: path.join(tools, "missing.pem"),
      ZEL_VIEWER_DOMAINS: "127.0.0.1",
      ZEL_SHELL_MODULE: path.join(tools, "missing.so"),
      ZEL_CALL_HOLD_MS: "1",
    }, undefined, home);
  });

  await step("serves its page with the production security policy only", async () => {
    const page = await fetch(program.url);
    check(page.ok, `the page: ${page.status}`);
    // The script hashes make the header long; what is checked is the rest.
    const policy = (page.headers.get("content-security-policy") ?? "").replace(/ 'sha256-[^']*'/g, "");
    const frames = policy.split(";").map((d) => d.trim()).find((d) => d.startsWith("frame-src")) ?? "";
    check(/^frame-src( https:\/\/\S+)+$/.test(frames), `the frame sources are not the production ones: ${policy}`);
    check(!/localhost|127\.0\.0\.1/.test(frames), `frame sources of this machine: ${frames}`);
    // The headless shell's own socket (ws://127.0.0.1:<its port>) is a connect source; a
    // development build adds any port of this machine over http.
    check(!/http:\/\/(localhost|127\.0\.0\.1):\*/.test(policy), `the development sources are in the policy: ${policy}`);
  });

  let page;
  await step("its page loads under that policy and shows the sign-in screen", async () => {
    browser = await launchBrowser();
    const context = await browser.newContext({ locale: "en-US" });
    page = await context.newPage();
    page.setDefaultTimeout(hangLimit(20000));
    const violations = [];
    page.on("console", (m) => {
      if (/Content Security Policy/i.test(m.text())) violations.push(m.text());
    });
    page.on("pageerror", (e) => console.error("[página]", e.message));
    await page.goto(program.url);
    await page.getByRole("button", { name: /Sign in with Microsoft/ }).waitFor();
    check(violations.length === 0, `the policy refused part of the page: ${violations.join("\n")}`);
  });

  await step("opens its downloads at the built-in backend through the system's opener", async () => {
    const reply = await callCore(page, "open_manual_download");
    check(!("err" in reply), `open_manual_download: ${JSON.stringify(reply.err)}`);
    let address = "";
    const until = Date.now() + hangLimit(10000);
    while (!(address = existsSync(opened) ? readFileSync(opened, "utf8").trim() : "") && Date.now() < until)
      await new Promise((resolve) => setTimeout(resolve, 50));
    check(address.endsWith("/baixar/linux") && address.startsWith("https://"), `xdg-open was given: "${address}"`);
    check(!address.startsWith(recorderUrl), "ZEL_BACKEND_URL was read");
    check(readFileSync(path.join(home, ".zel-test-browser"), "utf8") === "", "ZEL_BROWSER was run");
  });

  await step("sends nothing to the addresses the switches name", async () => {
    check(received.length === 0, `the recorder was reached: ${received.join(", ")}`);
  });
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
  recorder.close();
}
run.finish();
