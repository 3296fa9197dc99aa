// Rules the interface's source keeps: pages hear core events only through the typed followers
// of lib/useEvent.ts (the payload typed by the event's declaration in the core), never through
// the bridge's raw `listen` or by casting a payload to a shape of their own.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SRC = fileURLToPath(new URL("..", import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

/** Where `pattern` matches in `text` (a match may span lines), as "file:line: text". */
function offences(file: string, text: string, pattern: RegExp): string[] {
  const all = new RegExp(pattern.source, "g");
  return [...text.matchAll(all)].map((m) => {
    const line = text.slice(0, m.index).split("\n").length;
    return `${path.relative(SRC, file)}:${line}: ${m[0].replace(/\s+/g, " ").trim()}`;
  });
}

// A call of a function named `listen` (not a method), or `listen` imported from the bridge.
const RAW_LISTEN = /(?<![\w.$])listen\s*(<[^>]*>)?\s*\(|import\s*\{[^}]*\blisten\b[^}]*\}\s*from\s*"[^"]*bridge"/;
// A payload given a shape by hand.
const PAYLOAD_CAST = /payload\)?\s+as\s/;

/**
 * Where the raw `listen` may stay: the bridge and its typed followers, the tests' stand-in for the bridge, and the
 * module generated from the core's table (whose event service names its own `listen` method).
 */
const mayListen = (file: string) =>
  file.startsWith(path.join(SRC, "lib") + path.sep) ||
  file === path.join(SRC, "test", "fakeBridge.ts") ||
  file === path.join(SRC, "generated", "commands.ts");

describe("source rules", () => {
  const files = sourceFiles(SRC).filter((f) => f !== fileURLToPath(import.meta.url));
  const read = files.map((file) => ({ file, text: readFileSync(file, "utf8") }));

  it("finds the interface's source", () => {
    expect(files.length).toBeGreaterThan(100);
  });

  it("follows core events only through lib/useEvent outside lib", () => {
    expect(read.filter(({ file }) => !mayListen(file)).flatMap(({ file, text }) => offences(file, text, RAW_LISTEN))).toEqual([]);
  });

  it("never casts an event payload", () => {
    expect(read.flatMap(({ file, text }) => offences(file, text, PAYLOAD_CAST))).toEqual([]);
  });

  it.each([
    ['const stop = listen("meetings:changed", reload);', true, RAW_LISTEN],
    ['listen<string>("live:open", (e) => go(e.payload));', true, RAW_LISTEN],
    ['import { emit, listen } from "../lib/bridge";', true, RAW_LISTEN],
    ['import {\n  emit,\n  listen,\n} from "./bridge";', true, RAW_LISTEN],
    ["this.link.onEvent(name, handler);", false, RAW_LISTEN],
    ["bridge.listen(name, handler);", false, RAW_LISTEN],
    ["const p = e.payload as { meetingId?: unknown };", true, PAYLOAD_CAST],
    ["handler(payload as never);", true, PAYLOAD_CAST],
    ["const reason = (payload as { reason?: unknown })?.reason;", true, PAYLOAD_CAST],
    ["setFailure(payload.reason);", false, PAYLOAD_CAST],
  ])("%s is caught: %s", (line, caught, pattern) => {
    expect(pattern.test(line)).toBe(caught);
  });
});
