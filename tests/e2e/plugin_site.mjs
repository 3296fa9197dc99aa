// The start shared by the plug-in host's end-to-end runs: the standalone fake backend with the
// test plug-in site's three plug-ins ("demo", "other", "hostile", all on its HTTPS port), the
// demo's signed engine when asked for, the program trusting the site's certificate, and
// Chromium accepting it too.
import { writeFileSync } from "node:fs";
import path from "node:path";
import { canPublishEngines, publishEngine } from "./engines.mjs";
import { fakeControls, launchBrowser, launchProgram, scratchFolder, signedInPage, startBackend, until } from "./support.mjs";

/**
 * With `engine`, the demo plug-in's manifest names the test engine, packed and signed for it
 * (when the test engine, minisign and tar are at hand: `engine` in the answer says whether); `bin`
 * starts another build of the program than ZEL_DESKTOP_BIN.
 */
export async function startPluginSite(name, { appEnv = {}, engine = false, bin = undefined } = {}) {
  let fakeArgs = [];
  const withEngine = engine && canPublishEngines();
  if (withEngine) {
    const folder = scratchFolder(`${name}-engines`);
    appEnv = { ...appEnv, ZEL_PLUGIN_ENGINE_PUBKEY: publishEngine(folder, "demo") };
    fakeArgs = ["--engines", folder];
  }
  const backendUrl = await startBackend(name, fakeArgs);
  const fake = fakeControls(backendUrl);
  await fake("POST", "/__fake/plugins/sites");
  const pem = await (await fetch(`${backendUrl}/plugin-sites/cert.pem`)).text();
  const certFile = path.join(scratchFolder(`${name}-cert`), "cert.pem");
  writeFileSync(certFile, pem);
  const program = await launchProgram(name, backendUrl, { ZEL_PLUGIN_CERT: certFile, ...appEnv }, bin);
  const browser = await launchBrowser();
  const page = await signedInPage(browser, program.url, { locale: "pt-BR", viewport: { width: 1200, height: 800 }, ignoreHTTPSErrors: true });
  return { backendUrl, fake, program, browser, page, certFile, engine: withEngine };
}

/** Opens a plug-in from the rail and waits until its page said "pronto"; answers its frame. */
export async function openPlugin(page, id) {
  await page.locator(`[data-modulo="plugin:${id}"]`).click();
  const host = page.locator(`[data-plugin="${id}"]`);
  await host.locator("iframe").waitFor({ state: "attached" });
  await until(`${id} ficar pronto`, async () => (await host.getByRole("status").count()) === 0);
  const frame = await host.locator("iframe").elementHandle().then((e) => e.contentFrame());
  return frame;
}
