// The model of a folder tree shared by the notes, chat and boards columns: folders and items
// grouped by parent and sorted, the path of a folder, the ancestor test and item counts (each
// walking at most 1,000 parents, so a stored loop cannot hang the page), the title search and
// the merged result list.

export interface TreeFolder {
  id: string;
  parentId?: string | null;
  name: string;
}

export interface TreeItem {
  id: string;
  folderId?: string | null;
  title: string;
  createdAtMs: number;
  updatedAtMs: number;
}

export interface Tree<I extends TreeItem = TreeItem> {
  /** Child folders of a folder (null: the top), sorted by name. */
  foldersIn: Map<string | null, TreeFolder[]>;
  /** Items of a folder (null: the top), sorted by the module's comparator. */
  itemsIn: Map<string | null, I[]>;
  folderById: Map<string, TreeFolder>;
  itemById: Map<string, I>;
  /** The parent each folder is drawn under (null: the top). */
  parentOf: Map<string, string | null>;
  empty: boolean;
}

/** The most parents any walk up the tree takes. */
export const MAX_STEPS = 1000;

/** Names compared as people read them: case and accents ignored, digit runs as numbers. */
export const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

export function buildTree<I extends TreeItem>(
  folders: readonly TreeFolder[],
  items: readonly I[],
  compare: (a: I, b: I) => number,
): Tree<I> {
  const folderById = new Map(folders.map((p) => [p.id, p]));
  const itemById = new Map(items.map((i) => [i.id, i]));
  const foldersIn = new Map<string | null, TreeFolder[]>();
  const itemsIn = new Map<string | null, I[]>();
  const parentOf = parentsWithoutLoops(folders, folderById);
  for (const p of folders) {
    const parent = parentOf.get(p.id) ?? null;
    const list = foldersIn.get(parent) ?? [];
    list.push(p);
    foldersIn.set(parent, list);
  }
  for (const i of items) {
    const folder = i.folderId && folderById.has(i.folderId) ? i.folderId : null;
    const list = itemsIn.get(folder) ?? [];
    list.push(i);
    itemsIn.set(folder, list);
  }
  for (const list of foldersIn.values()) list.sort((a, b) => collator.compare(a.name, b.name));
  for (const list of itemsIn.values()) list.sort(compare);
  return { foldersIn, itemsIn, folderById, itemById, parentOf, empty: folders.length === 0 && items.length === 0 };
}

/**
 * Each folder's parent as the tree draws it. Stored rows may be anything a restore brought: a
 * folder that is its own parent, or whose parent is missing, sits at the top; a loop of folders
 * is cut at its folder with the smallest id, which sits at the top, so every folder shows once.
 */
function parentsWithoutLoops(folders: readonly TreeFolder[], folderById: Map<string, TreeFolder>): Map<string, string | null> {
  const parent = new Map<string, string | null>();
  for (const p of folders) parent.set(p.id, p.parentId && p.parentId !== p.id && folderById.has(p.parentId) ? p.parentId : null);
  const reachesTop = new Set<string>();
  for (const p of folders) {
    const path: string[] = [];
    const onPath = new Set<string>();
    let id: string | null = p.id;
    while (id !== null && !reachesTop.has(id)) {
      if (onPath.has(id)) {
        const loop = path.slice(path.indexOf(id));
        const cut = loop.reduce((a, b) => (b < a ? b : a));
        parent.set(cut, null);
        break;
      }
      onPath.add(id);
      path.push(id);
      id = parent.get(id) ?? null;
    }
    for (const c of path) reachesTop.add(c);
  }
  return parent;
}

/** The parent a folder sits under in the model (null: the top). */
export function parentInTree(tree: Tree<TreeItem>, folder: TreeFolder): string | null {
  return tree.parentOf.get(folder.id) ?? null;
}

/** The folder an item sits in, in the model (null: the top). */
export function folderOfItem(tree: Tree<TreeItem>, item: TreeItem): string | null {
  return item.folderId && tree.folderById.has(item.folderId) ? item.folderId : null;
}

/** The folders from the top down to `folderId` (empty for null or an unknown id). */
export function folderPath(tree: Tree<TreeItem>, folderId: string | null | undefined): TreeFolder[] {
  const path: TreeFolder[] = [];
  let id = folderId ?? null;
  for (let steps = 0; id !== null && steps < MAX_STEPS; steps++) {
    const folder = tree.folderById.get(id);
    if (!folder) break;
    path.unshift(folder);
    id = parentInTree(tree, folder);
  }
  return path;
}

/** Whether folder `x` is folder `y` or lies inside it. */
export function isInside(tree: Tree<TreeItem>, x: string | null, y: string): boolean {
  let id = x;
  for (let steps = 0; id !== null && steps < MAX_STEPS; steps++) {
    if (id === y) return true;
    const folder = tree.folderById.get(id);
    if (!folder) return false;
    id = parentInTree(tree, folder);
  }
  return false;
}

/** The items in a folder and in every folder below it. */
export function countItems(tree: Tree<TreeItem>, folderId: string): number {
  let total = 0;
  const seen = new Set<string>();
  const queue = [folderId];
  while (queue.length > 0 && seen.size < tree.folderById.size + 1) {
    const id = queue.pop()!;
    if (seen.has(id)) continue;
    seen.add(id);
    total += tree.itemsIn.get(id)?.length ?? 0;
    for (const child of tree.foldersIn.get(id) ?? []) queue.push(child.id);
  }
  return total;
}

/** Every item count by folder, in one pass (for drawing a tree of thousands of rows). */
export function itemCounts(tree: Tree<TreeItem>): Map<string, number> {
  const total = new Map<string, number>();
  const count = (id: string, stack: Set<string>): number => {
    const done = total.get(id);
    if (done !== undefined) return done;
    if (stack.has(id) || stack.size >= MAX_STEPS) return 0;
    stack.add(id);
    let n = tree.itemsIn.get(id)?.length ?? 0;
    for (const child of tree.foldersIn.get(id) ?? []) n += count(child.id, stack);
    stack.delete(id);
    total.set(id, n);
    return n;
  };
  for (const id of tree.folderById.keys()) count(id, new Set());
  return total;
}

// ---- search ----

/** Canonical decomposition, marks removed, lower case. */
export function fold(text: string): string {
  return text.normalize("NFD").replace(/\p{M}+/gu, "").toLowerCase();
}

/** The folded query's terms: runs of letters and digits. */
export function terms(query: string): string[] {
  return fold(query)
    .split(/[^\p{L}\p{N}]+/u)
    .filter((t) => t.length > 0);
}

export interface Candidate<Icon = unknown> {
  id: string;
  title: string;
  path: string;
  icon: Icon;
  updatedAtMs: number;
}

export interface SearchResult<Icon = unknown> extends Candidate<Icon> {
  snippet: string | null;
}

/** A full-text hit as the search commands answer it. */
export interface Hit {
  id: string;
  trecho: string;
}

/** Every tree item as a candidate, then the extras (an extra replaces the tree item of its id). */
export function treeCandidates<I extends TreeItem, Icon>(
  tree: Tree<I>,
  untitled: string,
  icon: (item: I) => Icon,
  extras: readonly Candidate<Icon>[] = [],
): Map<string, Candidate<Icon>> {
  const byId = new Map<string, Candidate<Icon>>();
  for (const item of tree.itemById.values()) {
    const path = folderPath(tree, folderOfItem(tree, item))
      .map((p) => p.name)
      .join(" › ");
    byId.set(item.id, { id: item.id, title: item.title || untitled, path, icon: icon(item), updatedAtMs: item.updatedAtMs });
  }
  for (const extra of extras) byId.set(extra.id, extra);
  return byId;
}

/**
 * The result list: the candidates whose folded title holds every term, newest first, each with
 * the snippet of its full-text hit; then the full-text hits that are no title match, in the
 * command's order. Hits without a candidate are left out.
 */
export function searchResults<Icon>(
  query: string,
  candidates: Map<string, Candidate<Icon>>,
  hits: readonly Hit[],
  /** The candidates' folded titles by id, when the caller keeps them between keys. */
  folded?: ReadonlyMap<string, string>,
): SearchResult<Icon>[] {
  const queryTerms = terms(query);
  const snippetOf = new Map<string, string>();
  for (const a of hits) if (!snippetOf.has(a.id)) snippetOf.set(a.id, a.trecho);
  const byTitle: SearchResult<Icon>[] = [];
  for (const c of candidates.values()) {
    const foldedTitle = folded?.get(c.id) ?? fold(c.title);
    if (queryTerms.every((t) => foldedTitle.includes(t))) byTitle.push({ ...c, snippet: snippetOf.get(c.id) ?? null });
  }
  byTitle.sort((a, b) => b.updatedAtMs - a.updatedAtMs);
  const listed = new Set(byTitle.map((r) => r.id));
  const byText: SearchResult<Icon>[] = [];
  for (const a of hits) {
    const c = candidates.get(a.id);
    if (!c || listed.has(a.id)) continue;
    listed.add(a.id);
    byText.push({ ...c, snippet: a.trecho });
  }
  return [...byTitle, ...byText];
}

/** A snippet cut into plain and marked runs (between U+0002 and U+0003), white space collapsed. */
export function snippetParts(snippet: string): { text: string; marked: boolean }[] {
  const parts: { text: string; marked: boolean }[] = [];
  const clean = snippet.replace(/\s+/gu, " ");
  let marked = false;
  let current = "";
  for (const ch of clean) {
    if (ch === "\u0002" || ch === "\u0003") {
      if (current) parts.push({ text: current, marked });
      current = "";
      marked = ch === "\u0002";
    } else {
      current += ch;
    }
  }
  if (current) parts.push({ text: current, marked });
  return parts;
}

// ---- expanded folders ----

/** The stored set of expanded folders: a JSON array of strings; anything else reads as empty. */
export function readOpenFolders(stored: string | null): Set<string> {
  if (stored === null) return new Set();
  try {
    const value: unknown = JSON.parse(stored);
    if (!Array.isArray(value)) return new Set();
    return new Set(value.filter((v): v is string => typeof v === "string"));
  } catch {
    return new Set();
  }
}

/** One drawn row of the tree: a folder, an item, or the name input of a folder being created. */
export type TreeRow<I extends TreeItem = TreeItem> =
  | { kind: "pasta"; key: string; folder: TreeFolder; level: number; position: number; siblings: number }
  | { kind: "item"; key: string; item: I; level: number; position: number; siblings: number }
  | { kind: "novaPasta"; key: string; parent: string | null; level: number };

/**
 * The rows of the open levels, top to bottom: each folder's sub-folders, then its items, under
 * it when it is open. `newFolderIn` (a folder id, or null for the top) puts the new folder's
 * input first in that level. Levels are 0 at the top; `position` counts from 1 among siblings.
 */
export function openRows<I extends TreeItem>(
  tree: Tree<I>,
  openFolders: ReadonlySet<string>,
  newFolderIn?: string | null,
): TreeRow<I>[] {
  const rows: TreeRow<I>[] = [];
  // Walked with an explicit stack: a deep chain of open folders costs no call depth.
  const pending: (TreeRow<I> | { parent: string | null; level: number })[] = [];
  const addLevel = (parent: string | null, level: number) => {
    const folders = tree.foldersIn.get(parent) ?? [];
    const items = tree.itemsIn.get(parent) ?? [];
    const siblings = folders.length + items.length;
    const levelRows: (TreeRow<I> | { parent: string | null; level: number })[] = [];
    if (newFolderIn !== undefined && newFolderIn === parent) levelRows.push({ kind: "novaPasta", key: "nova-pasta", parent, level });
    folders.forEach((folder, i) => {
      levelRows.push({ kind: "pasta", key: `p:${folder.id}`, folder, level, position: i + 1, siblings });
      if (openFolders.has(folder.id)) levelRows.push({ parent: folder.id, level: level + 1 });
    });
    items.forEach((item, i) => levelRows.push({ kind: "item", key: `i:${item.id}`, item, level, position: folders.length + i + 1, siblings }));
    for (let i = levelRows.length - 1; i >= 0; i--) pending.push(levelRows[i]);
  };
  addLevel(null, 0);
  while (pending.length > 0) {
    const next = pending.pop()!;
    if ("kind" in next) rows.push(next);
    else addLevel(next.parent, next.level);
  }
  return rows;
}
