// Due states and the quick filter of a kanban's cards.
import type { Card } from "./document";
import { cardIdentifier } from "./identifiers";
import { propertyValues } from "./propertyValues";
import type { Kanban } from "./document";
import { cardIndexOf } from "./cardIndex";
import { normalize } from "./normalize";

export type DueState = "feito" | "vencido" | "hoje" | "breve" | "futuro";

/** Today as the local calendar date, YYYY-MM-DD. */
export function localToday(now = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}

function addDays(date: string, days: number): string {
  const [a, m, d] = date.split("-").map(Number);
  return localToday(new Date(a, m - 1, d + days));
}

/** A card's due state against today's local date; null without a due date (and not done). */
export function dueState(card: Pick<Card, "done" | "due">, today: string): DueState | null {
  if (card.done) return "feito";
  if (!card.due) return null;
  if (card.due < today) return "vencido";
  if (card.due === today) return "hoje";
  if (card.due <= addDays(today, 2)) return "breve";
  return "futuro";
}


/** The words of a search text: split on what is neither letter nor digit, accents removed, lower case. */
export const words = (text: string) => normalize(text).split(/[^\p{L}\p{N}]+/u).filter((p) => p !== "");

/** The card number a search text names ("PM-12", "#12", "12"), or null. */
export function searchedNumber(text: string): number | null {
  const t = text.trim();
  const match = /^[A-Za-z0-9]+-(\d+)$/.exec(t) ?? /^#(\d+)$/.exec(t) ?? /^(\d+)$/.exec(t);
  if (!match) return null;
  const n = Number(match[1]);
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

export interface QuickFilter {
  text: string;
  labels: string[];
  assignees: string[];
  overdue: boolean;
}

export const EMPTY_FILTER: QuickFilter = { text: "", labels: [], assignees: [], overdue: false };

export const isEmptyFilter = (f: QuickFilter) => f.text.trim() === "" && f.labels.length === 0 && f.assignees.length === 0 && !f.overdue;

/** The text a card is searched in. */
export function searchText(kanban: Kanban, card: Card, prefix: string): string {
  return [
    prefix ? cardIdentifier(prefix, card.number) : "",
    card.title,
    card.description,
    ...card.checklist.map((i) => i.text),
    ...card.comments.map((c) => c.text),
    ...card.attachments.map((a) => a.name),
    ...propertyValues(kanban, card.id).flatMap((p) => p.values),
  ].join(" ");
}

/**
 * The quick filter made once for a pass over many cards (`prefix` empty on kanbans without
 * one): answers whether a card passes. Search texts come from the kanban's per-card cache.
 */
export function quickFilter(kanban: Kanban, filter: QuickFilter, prefix: string, today: string): (card: Card) => boolean {
  const labels = new Set(filter.labels);
  const assignees = new Set(filter.assignees);
  const hasText = filter.text.trim() !== "";
  const number = hasText && prefix ? searchedNumber(filter.text) : null;
  const wanted = words(filter.text);
  const index = cardIndexOf(kanban);
  return (card) => {
    if (labels.size > 0 && !card.labels.some((e) => labels.has(e))) return false;
    if (assignees.size > 0 && !card.assignees.some((r) => assignees.has(r))) return false;
    if (filter.overdue && dueState(card, today) !== "vencido") return false;
    if (!hasText) return true;
    if (number !== null && card.number === number) return true;
    const haystack = index.search(card.id, prefix, () => normalize(searchText(kanban, card, prefix)));
    return wanted.every((p) => haystack.includes(p));
  };
}

/** Whether a card passes the quick filter (`prefix` empty on kanbans without one). */
export const passesFilter = (kanban: Kanban, card: Card, filter: QuickFilter, prefix: string, today: string): boolean =>
  quickFilter(kanban, filter, prefix, today)(card);
