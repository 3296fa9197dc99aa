#!/usr/bin/env node
// Keeps the code's own names in one language: every identifier (C++, TypeScript, JavaScript) and
// every file and folder name of the project is English. A name is split into words (snake_case,
// camelCase, digits); a word of three letters or more that the Portuguese word list knows and the
// English lists do not (or that names/portuguese-also-english.txt lists) is refused, unless
// names/allowed.txt lists it with its reason; so is a camel-cased name joined by "Da" or "De".
// A whole-tree run also reads the core's comments: code they show (`ns::name`, `name()`) must
// name an identifier that some C++ or script file of the tree has.
//
// What travels or is stored keeps the product's words: strings and comments are never read, and a
// TypeScript name that is itself a wire name (a command, event, argument or record key of
// web/src/generated/commands.ts, a table or column of the store's schema) is accepted as it is.
// The generated file's type names are the core's record names, so they are checked like any
// other; a page may import a record whose name a fixed text quotes under an English alias.
//
//   node tools/check_names.mjs            every offending name, then a summary; status 1 when any
//   node tools/check_names.mjs --counts   the share of offending names per area, status 0
//   node tools/check_names.mjs src/chat web/src/chat   only files under these paths
//
// Word lists: Debian's wbrazilian, wamerican and wbritish (/usr/share/dict).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const here = path.join(root, 'tools', 'names');
const countsOnly = process.argv.includes('--counts');
const under = process.argv.slice(2).filter((a) => !a.startsWith('--')).map((a) => a.replace(/\/$/, ''));

// ---- word lists ----

const fold = (w) => w.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

function readWords(file) {
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .map((l) => l.replace(/'s$/, '').trim())
    .filter(Boolean);
}

// A list of our own: one word per line, `#` starts a comment (the reason).
function readList(file) {
  const words = new Set();
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const word = line.replace(/#.*/, '').trim();
    if (word) words.add(fold(word));
  }
  return words;
}

function dictionary(name) {
  const file = path.join('/usr/share/dict', name);
  if (!fs.existsSync(file)) {
    console.error(`check_names: ${file} is missing (bash tools/setup.sh installs it)`);
    process.exit(2);
  }
  return readWords(file);
}

const english = new Set([...dictionary('american-english'), ...dictionary('british-english')].map(fold));
const portuguese = new Set();
for (const w of dictionary('brazilian')) {
  const f = fold(w);
  if (f.length >= 3 && !english.has(f)) portuguese.add(f);
}
for (const w of readList(path.join(here, 'portuguese-also-english.txt'))) portuguese.add(w);
const allowed = readList(path.join(here, 'allowed.txt'));

// The words of a name: "ColunaDosBoards" → coluna, dos, boards; "pastas_dos_boards" → pastas, dos, boards.
function wordsOf(name) {
  return name
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2')
    .split(/[^A-Za-z]+/)
    .filter(Boolean)
    .map((w) => w.toLowerCase());
}
// A Portuguese joiner between two words of a camel-cased name gives it away ("AgendaDaHome",
// "ColunaDeBoards"); "do" is left out, as English names use it ("DoNotQueue"), and snake-cased
// names are often the product's own codes.
const joined = /[a-z0-9](?:Da|De|Das|Des)(?=[A-Z])/;
const offendingWords = (name) => [
  ...wordsOf(name).filter((w) => w.length >= 3 && portuguese.has(w) && !allowed.has(w)),
  ...(joined.test(name) ? [name.match(joined)[0].slice(1).toLowerCase()] : []),
];

// ---- what is read ----

const checkedRoots = ['src', 'domain', 'config', 'tests', 'bench', 'tools', 'cmake', 'web'];
const skippedPaths = [/^web\/node_modules\//, /^web\/dist\//, /^web\/src\/generated\//, /^build\//];
const files = execFileSync('git', ['ls-files', '-co', '--exclude-standard', ...checkedRoots], { cwd: root, encoding: 'utf8' })
  .split('\n')
  .filter((f) => f && !skippedPaths.some((re) => re.test(f)) && fs.existsSync(path.join(root, f)));
const checked = under.length ? files.filter((f) => under.some((u) => f === u || f.startsWith(u + '/'))) : files;

// ---- wire names ----

async function loadParser() {
  const pkgDir = path.join(root, 'web', 'node_modules', 'rolldown');
  const pkg = JSON.parse(fs.readFileSync(path.join(pkgDir, 'package.json'), 'utf8'));
  const entry = pkg.exports['./utils'];
  const file = typeof entry === 'string' ? entry : entry.import?.default ?? entry.import ?? entry.default;
  return (await import(pathToFileURL(path.join(pkgDir, file)).href)).parseSync;
}
const parseSync = await loadParser();

const wire = new Set();
{
  const generated = path.join(root, 'web', 'src', 'generated', 'commands.ts');
  const text = fs.readFileSync(generated, 'utf8');
  for (const m of text.matchAll(/[A-Za-z_$][\w$]*/g)) wire.add(m[0]);
  // Command and event names are strings there; a page's handlers may be named after them.
  for (const m of text.matchAll(/["'`]([^"'`\n]*)["'`]/g)) for (const n of m[1].split(/[^\w]+/)) if (n) wire.add(n);
  // Its type names are the code's own (the core's record names), not the wire's.
  const typeNames = [...text.matchAll(/^export (?:type|interface) ([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]);
  for (const n of typeNames) wire.delete(n);
  for (const f of files.filter((f) => /^src\/storage\/.*\.cpp$/.test(f))) {
    for (const s of cppStrings(fs.readFileSync(path.join(root, f), 'utf8')))
      if (/\b(CREATE|ALTER|INSERT|SELECT|UPDATE|DELETE)\b/.test(s)) for (const m of s.matchAll(/[a-z_][a-z0-9_]*/g)) wire.add(m[0]);
  }
}

// ---- C++ ----

// Walks C++ text, handing identifiers (outside comments, strings and numbers) and the contents of
// string literals to the callbacks.
function scanCpp(text, onIdentifier, onString = () => {}, onComment = () => {}) {
  const n = text.length;
  let i = 0;
  while (i < n) {
    const c = text[i];
    if (c === '/' && text[i + 1] === '/') {
      const start = i;
      while (i < n && text[i] !== '\n') i++;
      onComment(text.slice(start + 2, i), text.slice(0, start).split('\n').length);
    } else if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      i = end < 0 ? n : end + 2;
    } else if (c === 'R' && text[i + 1] === '"' && !/[\w]/.test(text[i - 1] ?? '')) {
      const open = text.indexOf('(', i + 2);
      const delim = text.slice(i + 2, open);
      const close = text.indexOf(')' + delim + '"', open + 1);
      onString(text.slice(open + 1, close < 0 ? n : close));
      i = close < 0 ? n : close + delim.length + 2;
    } else if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < n && text[j] !== c && text[j] !== '\n') j += text[j] === '\\' ? 2 : 1;
      onString(text.slice(i + 1, j));
      i = j + 1;
    } else if (/[0-9]/.test(c)) {
      let j = i + 1;
      while (j < n && /[\w'.]/.test(text[j])) j++;
      i = j;
    } else if (/[A-Za-z_]/.test(c)) {
      let j = i + 1;
      while (j < n && /\w/.test(text[j])) j++;
      const word = text.slice(i, j);
      // A prefixed string literal (u8"…", L"…"): the prefix is not a name.
      if (!(text[j] === '"' && /^(u8|u|U|L|u8R|uR|UR|LR)$/.test(word))) onIdentifier(word);
      i = j;
    } else {
      i++;
    }
  }
}

function cppStrings(text) {
  const out = [];
  scanCpp(text, () => {}, (s) => out.push(s));
  return out;
}

// ---- TypeScript and JavaScript ----

const identifierTypes = new Set(['Identifier', 'JSXIdentifier', 'PrivateIdentifier']);

function scriptNames(file, text) {
  const lang = /\.tsx$/.test(file) ? 'tsx' : /\.ts$/.test(file) ? 'ts' : /\.jsx$/.test(file) ? 'jsx' : 'js';
  const result = parseSync(path.basename(file), text, { lang, sourceType: 'module' });
  if (result.errors.length) throw new Error(`${file}: ${result.errors[0].message}`);
  const names = [];
  const stack = [result.program];
  while (stack.length) {
    const node = stack.pop();
    if (!node || typeof node !== 'object') continue;
    if (Array.isArray(node)) {
      for (const child of node) stack.push(child);
      continue;
    }
    // `import { Grupo as MeetingGroup }`: the file names the thing only by its local name.
    if (node.type === 'ImportSpecifier' && node.imported && node.local && node.imported.name !== node.local.name) {
      stack.push(node.local);
      continue;
    }
    if (identifierTypes.has(node.type) && typeof node.name === 'string') names.push(node.name);
    for (const key in node) if (key !== 'parent' && key !== 'loc' && key !== 'range') stack.push(node[key]);
  }
  return names;
}

// ---- the run ----

const found = new Map(); // file → Map(name → words)
const seen = new Map(); // area → { names: Set, bad: Set }
const areaOf = (f) => (f.startsWith('web/') ? 'page' : f.startsWith('tests/') || f.startsWith('bench/') ? 'tests' : 'core');

function note(file, name, isWire = false) {
  const area = areaOf(file);
  if (!seen.has(area)) seen.set(area, { names: new Set(), bad: new Set() });
  const a = seen.get(area);
  a.names.add(name);
  if (isWire) return;
  const bad = offendingWords(name);
  if (!bad.length) return;
  a.bad.add(name);
  if (!found.has(file)) found.set(file, new Map());
  found.get(file).set(name, bad);
}

// ---- names in comments ----
// A comment that shows code (`ns::name`, `name()`) names something of the tree: every such name
// must be an identifier of some C++ or script file, so a rename leaves no comment pointing at a
// function that is gone.
const treeNames = new Set();
const commentRefs = []; // { file, line, ref, name }
const codeInComment = /(?<![\w.:>-])((?:[A-Za-z_]\w*::)+([A-Za-z_]\w*)|([A-Za-z_]\w*)\(\))/g;
for (const file of files) {
  if (!/\.(cpp|hpp|h|cc)$/.test(file)) continue;
  const own = checked.includes(file) && /^(src|domain)\//.test(file);
  scanCpp(
    fs.readFileSync(path.join(root, file), 'utf8'),
    (n) => treeNames.add(n),
    () => {},
    (comment, line) => {
      if (!own) return;
      // Quoted texts and addresses are the product's or another program's words.
      const bare = comment.replace(/"[^"]*"/g, '').replace(/\w+:\/\/\S+/g, '');
      for (const m of bare.matchAll(codeInComment)) commentRefs.push({ file, line, ref: m[1], name: m[2] ?? m[3] });
    },
  );
}

for (const file of checked) {
  // The file's own path: its folders and its name without extensions.
  const parts = file.split('/');
  for (const part of parts) note(file, part.replace(/\..*$/, ''));
  const full = path.join(root, file);
  if (/\.(cpp|hpp|h|cc|in)$/.test(file) && !/\.(json|txt|cmake)\.in$/.test(file)) {
    const names = new Set();
    scanCpp(fs.readFileSync(full, 'utf8'), (n) => names.add(n));
    for (const n of names) note(file, n);
  } else if (/\.(ts|tsx|mjs|js|jsx)$/.test(file)) {
    const names = new Set(scriptNames(file, fs.readFileSync(full, 'utf8')));
    for (const n of names) note(file, n, wire.has(n));
    for (const n of names) treeNames.add(n);
  }
}

if (countsOnly) {
  for (const [area, { names, bad }] of seen)
    console.log(`${area}: ${bad.size} of ${names.size} names hold a Portuguese word (${((100 * bad.size) / Math.max(1, names.size)).toFixed(1)} %)`);
} else {
  report();
}

function report() {
  let total = 0;
  const dangling = under.length ? [] : commentRefs.filter((r) => !treeNames.has(r.name));
  for (const r of dangling) console.log(`${r.file}:${r.line}: the comment names \`${r.ref}\`, which no code of the tree has`);
  if (dangling.length) process.exitCode = 1;
  for (const [file, names] of [...found].sort(([a], [b]) => a.localeCompare(b))) {
    for (const [name, words] of names) {
      console.log(`${file}: ${name} (${words.join(', ')})`);
      total++;
    }
  }
  if (total) {
    console.log(
      `check_names: ${total} names in ${found.size} files hold a Portuguese word; name them in English ` +
        `(a word that is English too goes in tools/names/allowed.txt with its reason)`,
    );
    process.exitCode = 1; // not process.exit: a piped stdout is written out first
    return;
  }
  console.log(`check_names: every name of ${checked.length} files is English`);
}
