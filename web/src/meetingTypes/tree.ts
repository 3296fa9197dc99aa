// Meeting types as the screens use them: arranged as a tree, named by their path and filtered.
import type { MeetingType, Section } from "../generated/commands";
import { readStored, writeStored } from "../lib/storage";

/** What the editor edits: a record without its id and order for a type not yet saved. */
export type TypeForm = Omit<MeetingType, "id" | "sort"> & { id?: string; sort?: number };

export function newTypeForm(): TypeForm {
  return {
    parentId: null,
    name: "",
    context: "",
    bestPractices: "",
    copilotPrompt: "",
    icon: null,
    color: null,
    sections: [],
    active: true,
  };
}

export interface TreeRow {
  type: MeetingType;
  depth: number;
  children: string[];
}

const MAX_PATH_STEPS = 32;

/**
 * The list walked depth first, children in list order. A record whose parent is in the list
 * goes under it; every other record is a root. Records caught in a parent loop, which no
 * root reaches, are walked as roots at the end so none is lost.
 */
export function buildTree(types: readonly MeetingType[]): TreeRow[] {
  const ids = new Set(types.map((t) => t.id));
  const children = new Map<string, MeetingType[]>();
  const roots: MeetingType[] = [];
  for (const t of types) {
    if (t.parentId !== null && t.parentId !== t.id && ids.has(t.parentId)) {
      const list = children.get(t.parentId) ?? [];
      list.push(t);
      children.set(t.parentId, list);
    } else {
      roots.push(t);
    }
  }
  const rows: TreeRow[] = [];
  const seen = new Set<string>();
  const walk = (t: MeetingType, depth: number) => {
    if (seen.has(t.id)) return;
    seen.add(t.id);
    const kids = children.get(t.id) ?? [];
    rows.push({ type: t, depth, children: kids.map((k) => k.id) });
    for (const k of kids) walk(k, depth + 1);
  };
  for (const r of roots) walk(r, 0);
  for (const t of types) walk(t, 0);
  return rows;
}

export function byId(types: readonly MeetingType[]): Map<string, MeetingType> {
  return new Map(types.map((t) => [t.id, t]));
}

/** The chain from the root down to the type (included), at most 32 steps up. */
export function pathOf(index: ReadonlyMap<string, MeetingType>, id: string | null): MeetingType[] {
  const chain: MeetingType[] = [];
  let current = id === null ? undefined : index.get(id);
  for (let steps = 0; current && steps <= MAX_PATH_STEPS; steps++) {
    chain.unshift(current);
    current = current.parentId === null ? undefined : index.get(current.parentId);
  }
  return chain;
}

export const PATH_SEPARATOR = " › ";

export function pathText(path: readonly MeetingType[]): string {
  return path.map((t) => t.name).join(PATH_SEPARATOR);
}

/** The type and everything under it. */
export function subtreeIds(types: readonly MeetingType[], id: string): Set<string> {
  const out = new Set<string>([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const t of types) {
      if (t.parentId !== null && out.has(t.parentId) && !out.has(t.id)) {
        out.add(t.id);
        grew = true;
      }
    }
  }
  return out;
}

/** The sections of the nearest type with some, walking up from `parentId`. */
export function inheritedSections(
  index: ReadonlyMap<string, MeetingType>,
  parentId: string | null,
): { name: string; sections: Section[] } | null {
  const path = pathOf(index, parentId);
  for (let i = path.length - 1; i >= 0; i--) {
    if (path[i].sections.length > 0) return { name: path[i].name, sections: path[i].sections };
  }
  return null;
}

export type StateFilter = "all" | "active" | "inactive";

export interface Filters {
  text: string;
  state: StateFilter;
  missingContext: boolean;
}

export const NO_FILTERS: Filters = { text: "", state: "all", missingContext: false };

export function filtering(f: Filters): boolean {
  return f.text.trim() !== "" || f.state !== "all" || f.missingContext;
}

/** Whether the type's lower-cased path names, joined with spaces, hold the trimmed text. */
export function pathMatches(index: ReadonlyMap<string, MeetingType>, type: MeetingType, filter: string): boolean {
  const needle = filter.trim().toLowerCase();
  if (needle === "") return true;
  return pathOf(index, type.id)
    .map((t) => t.name.toLowerCase())
    .join(" ")
    .includes(needle);
}

export function matches(index: ReadonlyMap<string, MeetingType>, type: MeetingType, f: Filters): boolean {
  if (f.state === "active" && !type.active) return false;
  if (f.state === "inactive" && type.active) return false;
  if (f.missingContext && type.context.trim() !== "") return false;
  return pathMatches(index, type, f.text);
}

export interface ShownRow extends TreeRow {
  /** Shown only as the ancestor of a match. */
  dimmed: boolean;
  collapsed: boolean;
}

/**
 * The rows of the list. With a filter on: the matching types and all their ancestors,
 * expanded. Otherwise every row except those under a collapsed type.
 */
export function shownRows(
  rows: readonly TreeRow[],
  index: ReadonlyMap<string, MeetingType>,
  f: Filters,
  closed: ReadonlySet<string>,
): { rows: ShownRow[]; matching: number } {
  if (filtering(f)) {
    const matched = new Set<string>();
    const keep = new Set<string>();
    for (const r of rows) {
      if (!matches(index, r.type, f)) continue;
      matched.add(r.type.id);
      for (const t of pathOf(index, r.type.id)) keep.add(t.id);
    }
    return {
      rows: rows
        .filter((r) => keep.has(r.type.id))
        .map((r) => ({ ...r, dimmed: !matched.has(r.type.id), collapsed: false })),
      matching: matched.size,
    };
  }
  const out: ShownRow[] = [];
  let hideBelow: number | null = null;
  for (const r of rows) {
    if (hideBelow !== null) {
      if (r.depth > hideBelow) continue;
      hideBelow = null;
    }
    const collapsed = r.children.length > 0 && closed.has(r.type.id);
    out.push({ ...r, dimmed: false, collapsed });
    if (collapsed) hideBelow = r.depth;
  }
  return { rows: out, matching: rows.length };
}

export const CLOSED_KEY = "zel.meetingTypes.closed";

/** The collapsed rows kept by the list; an unreadable value counts as none. */
export function readClosed(): Set<string> {
  const raw = readStored(CLOSED_KEY);
  if (raw === null) return new Set();
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? new Set(value.filter((v): v is string => typeof v === "string")) : new Set();
  } catch {
    return new Set();
  }
}

export function storeClosed(closed: ReadonlySet<string>): void {
  writeStored(CLOSED_KEY, JSON.stringify([...closed]));
}

/** Whether a text has something besides white space. */
export function filled(value: string): boolean {
  return value.trim() !== "";
}
