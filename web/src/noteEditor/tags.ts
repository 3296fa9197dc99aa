// The inline tags of a note line: "<u>", "<span style=…>" and "<mark style=…>" with their
// closing tags. A closing tag pairs with the nearest earlier unclosed opening tag of its name on
// the same line; only paired tags take effect, and only the colour forms a note may hold are read.
import { acceptedColor, backgroundOf, DEFAULT_BACKGROUND, isWhite, shownTextColor } from "./colors";

export type TagName = "u" | "span" | "mark";

export interface Tag {
  from: number;
  to: number;
  name: TagName;
  closing: boolean;
  /** The style attribute's value, when the tag has one. */
  style: string | null;
}

export interface TagPair {
  open: Tag;
  close: Tag;
}

const TAG = /<(\/?)(u|span|mark)(?:[ \t]+style="([^<>"]*)")?[ \t]*>/gi;

/** Whether the range [from, to) of the text lies in code, where tags are plain text. */
export type InCode = (from: number, to: number) => boolean;

/** The tags of one line, in order; `offset` is added to every position. */
export function findTags(text: string, offset = 0, inCode?: InCode): Tag[] {
  if (!text.includes("<")) return [];
  const tags: Tag[] = [];
  TAG.lastIndex = 0;
  for (let m = TAG.exec(text); m; m = TAG.exec(text)) {
    const from = offset + m.index;
    const to = from + m[0].length;
    if (inCode?.(from, to)) continue;
    tags.push({ from, to, name: m[2].toLowerCase() as TagName, closing: m[1] === "/", style: m[3] ?? null });
  }
  return tags;
}

/** Pairs each closing tag with the nearest earlier unclosed opening tag of its name. */
export function pairTags(tags: readonly Tag[]): { pairs: TagPair[]; unpaired: Tag[] } {
  const open: Record<TagName, Tag[]> = { u: [], span: [], mark: [] };
  const pairs: TagPair[] = [];
  const unpaired: Tag[] = [];
  for (const tag of tags) {
    if (!tag.closing) open[tag.name].push(tag);
    else {
      const opening = open[tag.name].pop();
      if (opening) pairs.push({ open: opening, close: tag });
      else unpaired.push(tag);
    }
  }
  for (const name of ["u", "span", "mark"] as const) unpaired.push(...open[name]);
  unpaired.sort((a, b) => a.from - b.from);
  pairs.sort((a, b) => a.open.from - b.open.from);
  return { pairs, unpaired };
}

/** The accepted `color` and `background-color` of a style attribute; anything else is ignored. */
export function readStyle(style: string | null): { color?: string; background?: string } {
  const out: { color?: string; background?: string } = {};
  if (!style) return out;
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    const property = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim();
    if (!acceptedColor(value)) continue;
    if (property === "color") out.color = value;
    else if (property === "background-color") out.background = value;
  }
  return out;
}

/** How the text between a pair shows. Every value here passed `acceptedColor`. */
export interface TagLook {
  underline: boolean;
  color?: string;
  background?: string;
  /** A palette background: white text and rounded corners. */
  chip: boolean;
}

export function lookOf(open: Tag, dark: boolean): TagLook {
  const look: TagLook = { underline: open.name === "u", chip: false };
  const { color, background } = readStyle(open.style);
  const paper = background ?? (open.name === "mark" ? DEFAULT_BACKGROUND : undefined);
  const known = paper ? backgroundOf(paper) : undefined;
  if (known) {
    look.background = known.value;
    look.chip = true;
  } else if (paper) look.background = paper;
  if (color && !(look.chip && isWhite(color))) look.color = shownTextColor(color, dark);
  if (look.chip && !look.color) look.color = "#ffffff";
  return look;
}

/** Whether every character of [from, to) belongs to one of `tags`. */
function onlyTags(from: number, to: number, tags: ReadonlySet<Tag>, all: readonly Tag[]): boolean {
  let pos = from;
  while (pos < to) {
    const tag = all.find((t) => t.from === pos && tags.has(t));
    if (!tag) return false;
    pos = tag.to;
  }
  return true;
}

/**
 * The tags of a line to take away: pairs that enclose nothing (also once the pairs inside them
 * are gone) and, with `orphans`, tags that have no partner.
 */
export function tagsToRemove(text: string, offset: number, orphans: boolean, inCode?: InCode): Tag[] {
  const all = findTags(text, offset, inCode);
  if (all.length === 0) return [];
  const removed = new Set<Tag>();
  for (let changed = true; changed; ) {
    changed = false;
    const { pairs, unpaired } = pairTags(all.filter((t) => !removed.has(t)));
    for (const { open, close } of pairs) {
      if (onlyTags(open.to, close.from, removed, all)) {
        removed.add(open);
        removed.add(close);
        changed = true;
      }
    }
    if (orphans) {
      for (const tag of unpaired) {
        removed.add(tag);
        changed = true;
      }
    }
  }
  return all.filter((t) => removed.has(t));
}

export const tagText = {
  underline: () => ["<u>", "</u>"] as const,
  color: (value: string) => [`<span style="color:${value}">`, "</span>"] as const,
  background: (value: string) => [`<mark style="background-color:${value};color:#ffffff">`, "</mark>"] as const,
};
