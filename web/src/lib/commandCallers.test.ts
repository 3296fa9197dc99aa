// Every command of the core's table has a caller in the page, so no behaviour the core offers
// stays out of the users' reach. A command may go uncalled only from the short list below, each
// with the reason why no screen calls it.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SRC = fileURLToPath(new URL("..", import.meta.url));

const UNCALLED: Record<string, string> = {
  append_transcript_segment: "segments come from the recording's room; the command stays for tools that add one by hand",
  fetch_meeting: "the server's copy of a meeting is read by the import, never shown as it comes",
  rename_ata_template: "a template keeps the name it was uploaded with; the command stays for other clients",
};

function pageFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return ["generated", "test"].includes(entry.name) && dir === SRC ? [] : pageFiles(full);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

/** The generated call functions by name, each with the command it sends. */
export function commandFunctions(generated: string): Map<string, string> {
  const found = new Map<string, string>();
  for (const m of generated.matchAll(/export function (\w+)\([^)]*\)[^{]*\{\s*return invoke\("([^"]+)"/g)) found.set(m[1], m[2]);
  return found;
}

/** The names a file imports from the generated module and uses past its import. */
export function calledFunctions(text: string): Set<string> {
  const used = new Set<string>();
  for (const m of text.matchAll(/import\s+\{([^}]*)\}\s*from\s*"[^"]*generated\/commands"\s*;?/g)) {
    const rest = text.slice(0, m.index) + text.slice(m.index + m[0].length);
    for (const part of m[1].split(",")) {
      if (/^\s*type\s/.test(part)) continue;
      const [imported, local = imported] = part.split(/\s+as\s+/).map((s) => s.trim());
      if (imported && new RegExp(`(?<![\\w$.])${local}(?![\\w$])`).test(rest)) used.add(imported);
    }
  }
  return used;
}

describe("command callers", () => {
  const generated = readFileSync(path.join(SRC, "generated", "commands.ts"), "utf8");
  const functions = commandFunctions(generated);
  const called = new Set(pageFiles(SRC).flatMap((file) => [...calledFunctions(readFileSync(file, "utf8"))]));
  const commands = new Set(functions.values());

  it("reads the whole generated table", () => {
    const table = generated.match(/export const commandNames = \[([^\]]*)\]/);
    const listed = [...(table?.[1] ?? "").matchAll(/"([^"]+)"/g)].map((m) => m[1]);
    expect(listed).not.toHaveLength(0);
    expect(listed.length).toBe(commands.size);
    expect(listed.filter((name) => !commands.has(name))).toEqual([]);
  });

  it("finds a caller in the page for every command that is not on the short list", () => {
    const uncalled = [...functions].filter(([fn]) => !called.has(fn)).map(([, command]) => command);
    expect(uncalled.filter((command) => !(command in UNCALLED)).sort()).toEqual([]);
  });

  it("keeps the short list to commands that exist and really have no caller", () => {
    const stale = Object.keys(UNCALLED).filter(
      (command) => !commands.has(command) || [...functions].some(([fn, c]) => c === command && called.has(fn)),
    );
    expect(stale).toEqual([]);
  });

  it.each([
    ['import { personProfile } from "../generated/commands";\npersonProfile({ email });', ["personProfile"]],
    ['import { personProfile as card } from "../generated/commands";\ncard({ email });', ["personProfile"]],
    ['import { personProfile, type PersonProfile } from "../generated/commands";\nlet p: PersonProfile;', []],
    ['import {\n  searchMeetings,\n  listProjects,\n} from "./generated/commands";\nlistProjects();', ["listProjects"]],
  ])("counts an imported function only where the file uses it: %#", (text, expected) => {
    expect([...calledFunctions(text)]).toEqual(expected);
  });
});
