#!/usr/bin/env node
// Keeps failures converting at their types: a result is passed on with ZEL_TRY / ZEL_CHECK (and
// their co_ and _ERROR forms), and an error converts where its type is declared. A propagation
// written by hand, `if (!x) return … x.error() …` (or `co_return`, on the same line or the next),
// is refused unless the comment just above it (or at its end) says why: `// By hand: <reason>`.
//
//   node tools/check_propagations.mjs            every such line without a reason; status 1 when any
//   node tools/check_propagations.mjs --counts   how many there are, with and without a reason
//   node tools/check_propagations.mjs src/sync   only files under these paths
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const opening = /^\s*(?:}\s*else\s+)?if\s*\(\s*!\s*([A-Za-z_][\w.]*)\s*\)\s*(.*)$/;
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The hand-written propagations of one file's text: `{ line, text, reason }` each (1-based). */
export function propagations(text) {
  const lines = text.split('\n');
  const found = [];
  for (let i = 0; i < lines.length; i++) {
    const m = opening.exec(lines[i]);
    if (!m) continue;
    const [, name, rest] = m;
    // The statement the `if` guards: the rest of its line, else the next line when it is bare.
    const guarded = rest.trim() === '' && i + 1 < lines.length ? lines[i + 1] : rest;
    if (!/^\s*(?:co_)?return\b/.test(guarded)) continue;
    const error = new RegExp(`(?:^|[^\\w.])(?:std::move\\(\\s*)?${escape(name)}\\s*\\)?\\s*(?:\\.|->)error\\(\\)`);
    if (!error.test(guarded)) continue;
    found.push({ line: i + 1, text: lines[i].trim(), reason: hasReason(lines, i) });
  }
  return found;
}

// A `// By hand:` comment at the end of the line, or in the comment lines right above it.
function hasReason(lines, at) {
  if (/\/\/\s*By hand:/.test(lines[at])) return true;
  for (let j = at - 1; j >= 0 && /^\s*\/\//.test(lines[j]); j--) if (/\/\/\s*By hand:/.test(lines[j])) return true;
  return false;
}

function* sources(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* sources(p);
    else if (/\.(cpp|hpp)$/.test(entry.name)) yield p;
  }
}

function main() {
  const countsOnly = process.argv.includes('--counts');
  const under = process.argv.slice(2).filter((a) => !a.startsWith('--'));
  const roots = (under.length ? under : ['src', 'domain']).map((p) => path.resolve(root, p));
  let withReason = 0;
  const missing = [];
  for (const start of roots) {
    const files = fs.statSync(start).isDirectory() ? [...sources(start)] : [start];
    for (const file of files.sort()) {
      for (const p of propagations(fs.readFileSync(file, 'utf8'))) {
        if (p.reason) withReason++;
        else missing.push(`${path.relative(root, file)}:${p.line}: ${p.text}`);
      }
    }
  }
  if (!countsOnly) for (const line of missing) console.log(line);
  console.log(
    `check_propagations: ${withReason + missing.length} written by hand, ${withReason} with a "// By hand:" reason, ${missing.length} without`,
  );
  process.exit(!countsOnly && missing.length > 0 ? 1 : 0);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) main();
