// The updater end to end: an installed copy of the program in a scratch folder, a release host
// on the fake backend offering the next version (the same program built as that version),
// signed with a key made here. A tampered package is refused and the installed program keeps
// running; the genuine one installs with progress, the program restarts as the new version and
// reads an attachment with the extraction program the package brought.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_DESKTOP_NEXT_BIN, ZEL_NEXT_VERSION,
// ZEL_FAKE_BACKEND_BIN, NODE_PATH, ZEL_ARTIFACTS_DIR.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  adopt,
  artifacts,
  check,
  freshPage,
  hangLimit,
  launchBrowser,
  launchProgram,
  mustCall,
  pageIn,
  scratchFolder,
  skipRun,
  startBackend,
  stepRunner,
  stopAll,
  until,
} from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, "../..");
const oldBin = process.env.ZEL_DESKTOP_BIN;
const nextBin = process.env.ZEL_DESKTOP_NEXT_BIN;
const nextVersion = process.env.ZEL_NEXT_VERSION;
const release = path.join(path.dirname(process.env.ZEL_FAKE_BACKEND_BIN), "zel-release");
if (!nextBin || !nextVersion || !existsSync(nextBin)) skipRun("zel-desktop-next não foi construído");

const sha = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");
const tool = (...args) => execFileSync(release, args, { encoding: "utf8" }).trim();
const install = (program, folder) => execFileSync("bash", [path.join(source, "tools/install.sh"), program, folder]);

// The processes whose program is `file` (by /proc), so the restarted run can be ended by its id.
function runsOf(file) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === file) pids.push(Number(entry));
    } catch {
      // gone, or not ours
    }
  }
  return pids;
}

const run = stepRunner();
let browser;
let page;
try {
  // The installed copy, and the next version packaged, signed with a key made here.
  const scratch = scratchFolder("updater");
  const folder = path.join(scratch, "apps", "zel-desktop");
  install(oldBin, folder);
  const installedSha = sha(path.join(folder, "zel-desktop"));
  const stage = path.join(scratch, "proxima");
  install(nextBin, stage);
  const releases = path.join(scratch, "releases");
  mkdirSync(releases);
  const publicKey = tool("keygen", path.join(scratch, "chave.secreta"), path.join(scratch, "chave.pub"));
  const packageName = `zel-desktop-${nextVersion}.tar.gz`;
  tool("package", stage, path.join(releases, packageName));
  const signature = tool("sign", path.join(scratch, "chave.secreta"), path.join(releases, packageName), nextVersion);
  const genuine = readFileSync(path.join(releases, packageName));
  const tampered = Buffer.from(genuine);
  tampered[Math.floor(tampered.length / 2)] ^= 0x01;
  writeFileSync(path.join(releases, "adulterado.tar.gz"), tampered);
  const publish = (file) =>
    writeFileSync(
      path.join(releases, "latest.json"),
      JSON.stringify({
        version: nextVersion,
        notes: "Nova versão",
        pub_date: "2025-05-02T12:00:00Z",
        platforms: { "linux-x86_64": { url: `${backendUrl}/releases/${file}`, signature } },
      }),
    );

  const backendUrl = await startBackend("updater", ["--releases", releases]);
  publish("adulterado.tar.gz");
  const program = await launchProgram(
    "updater",
    backendUrl,
    { ZEL_UPDATE_ENDPOINT: `${backendUrl}/releases/latest.json`, ZEL_UPDATE_PUBKEY: publicKey },
    path.join(folder, "zel-desktop"),
  );

  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1180, height: 760 } });
  await page.goto(program.url);
  const dialog = page.getByRole("dialog");

  await run.step("the update prompt offers the next version", async () => {
    await dialog.getByText(`Version ${nextVersion} is ready to install.`).waitFor({ timeout: hangLimit(30000) });
  });

  await run.step("a tampered package is refused and the installed program runs on", async () => {
    await dialog.getByRole("button", { name: "Update now" }).click();
    await dialog.getByText("Could not update").waitFor({ timeout: hangLimit(60000) });
    const detail = await dialog.getByLabel("Error details").textContent();
    check(/assinatura/.test(detail ?? ""), `detalhe do erro: ${detail}`);
    check(program.child.exitCode === null, "o programa instalado parou");
    check(sha(path.join(folder, "zel-desktop")) === installedSha, "o programa instalado mudou");
    check(!existsSync(`${folder}.previous`), "sobrou uma versão anterior");
    const beside = readdirSync(path.dirname(folder));
    check(beside.length === 1, `sobrou algo ao lado da instalação: ${beside}`);
    check((await mustCall(page, "app_version")) !== nextVersion, "a versão mudou");
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, "updater-refused.png") });
  });

  await run.step("the genuine package installs with progress and the program restarts as the new version", async () => {
    publish(packageName);
    // Every percentage the bar shows, kept in the page.
    await page.evaluate(() => {
      window.__seen = [];
      new MutationObserver(() => {
        const bar = document.querySelector('[role="progressbar"]');
        const value = bar?.getAttribute("aria-valuenow");
        if (value !== null && value !== undefined) window.__seen.push(Number(value));
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    await dialog.getByRole("button", { name: "Try again" }).click();
    await dialog.getByText("Downloading and installing. The app restarts on its own.").waitFor();
    const nextUrl = await program.next("ZEL_HEADLESS_URL", 120000);
    for (const pid of runsOf(path.join(folder, "zel-desktop"))) adopt(pid);
    const seen = await page.evaluate(() => window.__seen);
    check(seen.some((v) => v > 0 && v < 100), `a barra não andou: ${seen}`);
    check(seen.every((v, i) => i === 0 || v >= seen[i - 1]), `a barra voltou: ${seen}`);

    // The new run took the installed folder's place; the one it replaced goes once it started.
    await until("a versão anterior sair", () => !existsSync(`${folder}.previous`));
    await until("a execução anterior terminar", () => program.child.exitCode !== null);
    check(program.child.exitCode === 0, `a execução anterior terminou com ${program.child.exitCode}`);
    check(sha(path.join(folder, "zel-desktop")) === sha(nextBin), "o programa instalado não é a nova versão");

    const fresh = await pageIn(page.context());
    await fresh.goto(nextUrl);
    check((await mustCall(fresh, "app_version")) === nextVersion, "a nova execução não é a nova versão");
    await fresh.getByRole("button", { name: /Sign in with Microsoft/ }).waitFor({ timeout: hangLimit(30000) });
    mkdirSync(artifacts, { recursive: true });
    await fresh.screenshot({ path: path.join(artifacts, "updater.png") });

    // The updated copy starts its extraction program from its own folder, which the package
    // brought along.
    const text = "dezesseis bytes!";
    const read = await mustCall(fresh, "chat_read_file", { name: "nota.txt", data: Buffer.from(text).toString("base64") });
    check(read.text === text && read.size === 16, `o anexo não foi lido: ${JSON.stringify(read)}`);
  });
} catch (e) {
  run.caught(e);
  if (page) await page.screenshot({ path: path.join(artifacts, "updater-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
