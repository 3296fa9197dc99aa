// The test engine as a plug-in publishes it, for end-to-end runs: packed, signed with a new
// minisign key and put where `zel-fake-backend --engines <folder>` serves it.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { scratchFolder } from "./support.mjs";

function have(program) {
  try {
    execFileSync("sh", ["-c", `command -v ${program}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/** Whether the test engine, minisign and tar are at hand. */
export function canPublishEngines() {
  return Boolean(process.env.ZEL_TEST_ENGINE_BIN) && have("minisign") && have("tar");
}

/**
 * Packs the test engine as `plugin`'s engine version 1.0.0 into `folder` and signs it with a
 * new minisign key; answers the key's base64 (the program's ZEL_PLUGIN_ENGINE_PUBKEY).
 */
export function publishEngine(folder, plugin = "motorzinho") {
  const work = scratchFolder("motor-pacote");
  copyFileSync(process.env.ZEL_TEST_ENGINE_BIN, path.join(work, "motor"));
  const versionDir = path.join(folder, plugin, "1.0.0");
  mkdirSync(versionDir, { recursive: true });
  const pkg = path.join(versionDir, "linux-x86_64.tar.gz");
  execFileSync("tar", ["-czf", pkg, "-C", work, "motor"]);
  execFileSync("minisign", ["-G", "-W", "-p", path.join(work, "chave.pub"), "-s", path.join(work, "chave.sec")], {
    stdio: "ignore",
  });
  const comment = `zel-plugin=${plugin} versao=1.0.0 plataforma=linux-x86_64`;
  execFileSync("minisign", ["-S", "-s", path.join(work, "chave.sec"), "-m", pkg, "-t", comment], { stdio: "ignore" });
  return readFileSync(path.join(work, "chave.pub")).toString("base64");
}
