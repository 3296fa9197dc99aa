// Rules the interface's source keeps: pages hear core events only through the typed followers
// of lib/useEvent.ts (the payload typed by the event's declaration in the core), never through
// the bridge's raw `listen` or by casting a payload to a shape of their own; they call the core
// only through the generated functions, never the bridge's raw `invoke`; and no page reads an
// untyped value by hand into a shape the generated module already gives. Modules import one
// another without cycles (type-only imports count too): what a file uses sits below it.
import { existsSync, readdirSync, readFileSync } from "node:fs";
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

// A call of a function named `listen` (not a method), or `listen` or the reconnection's follower
// imported from the bridge.
const RAW_LISTEN =
  /(?<![\w.$])listen\s*(<[^>]*>)?\s*\(|import\s*\{[^}]*\b(?:listen|onReconnected)\b[^}]*\}\s*from\s*"[^"]*bridge"/;
// A call of a function named `invoke` (not a method): the bridge's raw call.
const RAW_INVOKE = /(?<![\w.$])invoke\s*(<[^>]*>)?\s*\(/;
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

/** The local names a file imports from the generated module (after `as`). */
function generatedImports(text: string): Set<string> {
  const names = new Set<string>();
  for (const m of text.matchAll(/import\s+(?:type\s+)?\{([^}]*)\}\s*from\s*"[^"]*generated\/commands"/g)) {
    for (const part of m[1].split(",")) {
      const name = part.replace(/^\s*type\s+/, "").split(/\s+as\s+/).pop()?.trim();
      if (name) names.add(name);
    }
  }
  return names;
}

/** The types a file declares whose declaration (to its first `{` or `;`) names one of `generated`. */
function builtOn(text: string, generated: Set<string>): Set<string> {
  const built = new Set<string>();
  for (const m of text.matchAll(/(?:type|interface)\s+(\w+)\b([^{;]*)/g)) {
    if ([...generated].some((g) => new RegExp(`\\b${g}\\b`).test(m[2]))) built.add(m[1]);
  }
  return built;
}

// A reader: a function named read*/ler*/parse* that takes an `unknown` and says what it answers.
const READER = /(?:function\s+((?:read|ler|parse)[A-Z]\w*)\s*(?:<[^>]*>)?\s*\(|(?:const|let)\s+((?:read|ler|parse)[A-Z]\w*)\s*=\s*\()([^)]*\bunknown\b[^)]*)\)\s*:\s*([^={]+)/g;

/** The readers in `text` whose answer is a generated shape (or a type of the file built on one). */
function generatedReaders(file: string, text: string): string[] {
  const generated = generatedImports(text);
  if (generated.size === 0) return [];
  const shapes = new Set([...generated, ...builtOn(text, generated)]);
  return [...text.matchAll(READER)]
    .filter((m) => [...shapes].some((shape) => new RegExp(`\\b${shape}\\b`).test(m[4])))
    .map((m) => `${path.relative(SRC, file)}: ${m[1] ?? m[2]}`);
}

// A static import or re-export of a file of the source (a relative path), with or without `type`.
const RELATIVE_IMPORT = /^\s*(?:import|export)\s[^;]*?\bfrom\s*"(\.[^"]+)"|^\s*import\s*"(\.[^"]+)"/gm;

/** The source files `file` imports. */
function importsOf(file: string, text: string): string[] {
  return [...text.matchAll(RELATIVE_IMPORT)].flatMap((m) => {
    const base = path.resolve(path.dirname(file), m[1] ?? m[2]);
    const found = [`${base}.ts`, `${base}.tsx`, path.join(base, "index.ts"), path.join(base, "index.tsx"), base]
      .find((candidate) => /\.tsx?$/.test(candidate) && existsSync(candidate));
    return found ? [found] : [];
  });
}

/** Every import cycle among `files` (one per back edge met walking them), as "a → b → a". */
function importCycles(files: { file: string; text: string }[]): string[] {
  const edges = new Map(files.map(({ file, text }) => [file, importsOf(file, text)]));
  const state = new Map<string, "open" | "done">();
  const trail: string[] = [];
  const cycles: string[] = [];
  const visit = (file: string) => {
    state.set(file, "open");
    trail.push(file);
    for (const next of edges.get(file) ?? []) {
      if (state.get(next) === "open") {
        cycles.push([...trail.slice(trail.indexOf(next)), next].map((f) => path.relative(SRC, f)).join(" → "));
      } else if (!state.has(next)) visit(next);
    }
    trail.pop();
    state.set(file, "done");
  };
  for (const { file } of files) if (!state.has(file)) visit(file);
  return cycles;
}

describe("source rules", () => {
  const files = sourceFiles(SRC).filter((f) => f !== fileURLToPath(import.meta.url));
  const read = files.map((file) => ({ file, text: readFileSync(file, "utf8") }));

  it("finds the interface's source", () => {
    expect(files.length).toBeGreaterThan(100);
  });

  it("follows core events only through lib/useEvent outside lib", () => {
    expect(read.filter(({ file }) => !mayListen(file)).flatMap(({ file, text }) => offences(file, text, RAW_LISTEN))).toEqual([]);
  });

  it("calls the core only through the generated functions outside lib", () => {
    const found = read
      .filter(({ file }) => !mayListen(file))
      .flatMap(({ file, text }) => offences(file, text, RAW_INVOKE));
    expect(found).toEqual([]);
  });

  it("never casts an event payload", () => {
    expect(read.flatMap(({ file, text }) => offences(file, text, PAYLOAD_CAST))).toEqual([]);
  });

  it("has no import cycles", () => {
    expect(importCycles(read)).toEqual([]);
  });

  it("lets only the shell import its page table: a module's column loads its own screens ahead", () => {
    const table = path.join(SRC, "shell", "pages.tsx");
    const outside = read.filter(({ file }) => !file.startsWith(path.join(SRC, "shell") + path.sep));
    expect(outside.filter(({ file, text }) => importsOf(file, text).includes(table)).map(({ file }) => path.relative(SRC, file))).toEqual([]);
  });

  it("finds an import cycle through type-only imports and re-exports", () => {
    const at = (name: string) => path.join(SRC, "boards", "kanban", name);
    const cycles = importCycles([
      { file: at("filter.ts"), text: 'import { cardIndexOf } from "./cardIndex";' },
      { file: at("cardIndex.ts"), text: 'import {\n  readProperties,\n  type Property,\n} from "./properties";' },
      { file: at("properties.ts"), text: 'export { words } from "./filter";' },
      { file: at("panelContext.ts"), text: 'import type { Person } from "./document";' },
      { file: at("document.ts"), text: 'import type { Card } from "./document";\nconst later = () => import("./filter");' },
    ]);
    expect(cycles).toEqual([
      "boards/kanban/filter.ts → boards/kanban/cardIndex.ts → boards/kanban/properties.ts → boards/kanban/filter.ts",
      "boards/kanban/document.ts → boards/kanban/document.ts",
    ]);
  });

  it("reads no value by hand into a shape the generated module gives", () => {
    const found = read
      .filter(({ file }) => !file.startsWith(path.join(SRC, "generated") + path.sep))
      .flatMap(({ file, text }) => generatedReaders(file, text));
    expect(found).toEqual([]);
  });

  it.each([
    ['import type { Tip } from "../generated/commands";\nfunction readTip(v: unknown): Tip | null {', true],
    ['import { type Tip as Dica } from "../generated/commands";\nexport function lerDica(v: unknown): Dica[] {', true],
    ['import { type Tip } from "../generated/commands";\ntype View = Tip & { key: number };\nconst readView = (v: unknown): View => {', true],
    ['import { type Grupo } from "../generated/commands";\ninterface Row extends Grupo { n: number }\nfunction parseRow(v: unknown): Row {', true],
    // Not generated shapes: a type of the same name imported from elsewhere, a stored setting, a typed argument.
    ['import { type AppNotification } from "../boards/server";\nfunction readNotice(v: unknown): AppNotification | null {', false],
    ['import type { Tip } from "../generated/commands";\nfunction readTheme(): Theme {', false],
    ['import type { Tip } from "../generated/commands";\nfunction readKey(tip: Tip): string {', false],
  ])("a reader of a generated shape is caught (%#): %s", (text, caught) => {
    expect(generatedReaders(path.join(SRC, "x.ts"), text).length > 0).toBe(caught);
  });

  it.each([
    ['const stop = listen("meetings:changed", reload);', true, RAW_LISTEN],
    ['listen<string>("live:open", (e) => go(e.payload));', true, RAW_LISTEN],
    ['import { emit, listen } from "../lib/bridge";', true, RAW_LISTEN],
    ['import {\n  emit,\n  listen,\n} from "./bridge";', true, RAW_LISTEN],
    ['import { onReconnected } from "../../lib/bridge";', true, RAW_LISTEN],
    ['import { useReconnected } from "../../lib/useEvent";', false, RAW_LISTEN],
    ["this.link.onEvent(name, handler);", false, RAW_LISTEN],
    ['void invoke("plugin:window|start_dragging").catch(() => undefined);', true, RAW_INVOKE],
    ["invoke<string>(`plugin:window|${name}`, { label });", true, RAW_INVOKE],
    ["void services.window.startDragging();", false, RAW_INVOKE],
    ["bridge.invoke(name, args);", false, RAW_INVOKE],
    ["bridge.listen(name, handler);", false, RAW_LISTEN],
    ["const p = e.payload as { meetingId?: unknown };", true, PAYLOAD_CAST],
    ["handler(payload as never);", true, PAYLOAD_CAST],
    ["const reason = (payload as { reason?: unknown })?.reason;", true, PAYLOAD_CAST],
    ["setFailure(payload.reason);", false, PAYLOAD_CAST],
  ])("%s is caught: %s", (line, caught, pattern) => {
    expect(pattern.test(line)).toBe(caught);
  });
});
