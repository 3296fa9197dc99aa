// People as the group screens show them: avatars, the rows of the members panels and the
// keys of texts that differ between project groups and general groups.
import type { DirectoryPerson, Person, Project } from "../../generated/commands";

/** First letter of the first and of the last word, upper-cased; "?" for an empty name. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  const first = words[0][0] ?? "";
  const last = words.length > 1 ? (words[words.length - 1][0] ?? "") : "";
  return (first + last).toUpperCase();
}

/** The hue derived from the name: h = h × 31 + code over its characters (signed 32-bit), |h| mod 360. */
export function avatarHue(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  return Math.abs(h) % 360;
}

/** The avatar's colour: the name's hue at 70 % saturation and 55 % lightness. */
export function avatarColor(name: string): string {
  return `hsl(${avatarHue(name)} 70% 55%)`;
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  const k = (n: number) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => l - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return [f(0), f(8), f(4)];
}

function luminance([r, g, b]: [number, number, number]): number {
  const lin = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

/** The initials' colour on that avatar: white or black, whichever reads better (at least 4.5:1 on every hue). */
export function avatarInk(name: string): string {
  const l = luminance(hslToRgb(avatarHue(name), 0.7, 0.55));
  return 1.05 / (l + 0.05) >= (l + 0.05) / 0.05 ? "#ffffff" : "#000000";
}

/** The contrast of the initials on the avatar of `name` (for tests). */
export function avatarContrast(name: string): number {
  const l = luminance(hslToRgb(avatarHue(name), 0.7, 0.55));
  return Math.max(1.05 / (l + 0.05), (l + 0.05) / 0.05);
}

const GENERAL_KEYS = new Set([
  "label",
  "intro",
  "none",
  "noneHint",
  "new",
  "newName",
  "restricted",
  "restrictedHint",
  "apply",
  "deleteHint",
  "lastMember",
  "whatItDoes",
  "members",
  "manage",
  "noneYet",
]);

/** The text key for a group of a project, or its general form for a group without one. */
export function groupKey(general: boolean, key: string): string {
  return general && GENERAL_KEYS.has(key) ? `groups.general.${key}` : `groups.${key}`;
}

export function sameEmail(a: string | null | undefined, b: string | null | undefined): boolean {
  return !!a && !!b && a.trim().toLowerCase() === b.trim().toLowerCase();
}

/** One row of a members panel. */
export interface MemberRow {
  key: string;
  name: string;
  email: string | null;
  image: string | null;
  hint: string | null;
  client: boolean;
  member: boolean;
}

/** The project's people, then every member address that matches nobody (named by the address). */
export function projectPanelRows(people: readonly Person[], members: readonly string[]): MemberRow[] {
  const rows: MemberRow[] = people.map((p) => ({
    key: `p:${p.id}`,
    name: p.name,
    email: p.email,
    image: p.image,
    hint: null,
    client: p.side === "client",
    member: members.some((m) => sameEmail(m, p.email)),
  }));
  for (const m of members)
    if (!people.some((p) => sameEmail(p.email, m)))
      rows.push({ key: `m:${m.toLowerCase()}`, name: m, email: m, image: null, hint: null, client: false, member: true });
  return rows;
}

/** Everyone of every project that has an address, by lower-cased address; a later entry with a
 * photo replaces an earlier one without. */
export function knownPeople(projects: readonly Project[]): Map<string, Person> {
  const known = new Map<string, Person>();
  for (const project of projects)
    for (const person of project.people) {
      if (!person.email) continue;
      const key = person.email.toLowerCase();
      const before = known.get(key);
      if (!before || (!before.image && person.image)) known.set(key, person);
    }
  return known;
}

/** The general group's rows: its members first (as the known people name them), then the
 * search results with an address not listed yet. */
export function searchPanelRows(
  members: readonly string[],
  known: ReadonlyMap<string, Person>,
  results: readonly DirectoryPerson[],
): MemberRow[] {
  const rows: MemberRow[] = members.map((m) => {
    const p = known.get(m.toLowerCase());
    return {
      key: `m:${m.toLowerCase()}`,
      name: p?.name || m,
      email: m,
      image: p?.image ?? null,
      hint: p?.jobTitle ?? null,
      client: false,
      member: true,
    };
  });
  const listed = new Set(members.map((m) => m.toLowerCase()));
  for (const r of results) {
    const key = r.email.toLowerCase();
    if (!r.email || listed.has(key)) continue;
    listed.add(key);
    rows.push({ key: `d:${key}`, name: r.name || r.email, email: r.email, image: null, hint: r.jobTitle, client: false, member: false });
  }
  return rows;
}

/** Why a row cannot be clicked, as a text key; null when it can. */
export function disabledReason(row: MemberRow, members: readonly string[], general: boolean): string | null {
  if (!row.email) return "groups.noEmailWhy";
  if (row.member && members.length === 1) return groupKey(general, "lastMember");
  return null;
}
