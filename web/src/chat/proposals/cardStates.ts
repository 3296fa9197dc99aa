// What the user did with each proposal card, kept on this machine under "zel.chat.proposals":
// one object from card key ("messageId:index") to its state. No entry means the card is open.
// A value that cannot be read counts as no entries; each write reads the object again, sets or
// removes one key and writes the whole object back.
import { useCallback, useMemo, useSyncExternalStore } from "react";
import { readStored, writeStored } from "../../lib/storage";

export const CARD_STATES_KEY = "zel.chat.proposals";

export interface Previous {
  title: string;
  body: string;
}

export type CardState =
  | { state: "descartada" }
  | { state: "aplicada"; noteId: string; previous?: Previous };

// The stored form keeps its own keys: { "estado", "notaId", "anterior": { "titulo", "corpo" } }.
function parseCardState(value: unknown): CardState | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (v["estado"] === "descartada") return { state: "descartada" };
  const noteId = v["notaId"];
  if (v["estado"] !== "aplicada" || typeof noteId !== "string") return null;
  const a = v["anterior"] as Record<string, unknown> | undefined;
  if (a === undefined) return { state: "aplicada", noteId };
  if (typeof a !== "object" || a === null) return null;
  const title = a["titulo"];
  const body = a["corpo"];
  if (typeof title !== "string" || typeof body !== "string") return null;
  return { state: "aplicada", noteId, previous: { title, body } };
}

function storedForm(state: CardState): Record<string, unknown> {
  if (state.state === "descartada") return { "estado": "descartada" };
  const stored: Record<string, unknown> = { "estado": "aplicada", "notaId": state.noteId };
  if (state.previous) stored["anterior"] = { "titulo": state.previous.title, "corpo": state.previous.body };
  return stored;
}

export function readCardStates(): Record<string, CardState> {
  return cardStatesOf(readStored(CARD_STATES_KEY));
}

function cardStatesOf(text: string | null): Record<string, CardState> {
  let raw: unknown;
  try {
    raw = JSON.parse(text ?? "{}");
  } catch {
    return {};
  }
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return {};
  const states: Record<string, CardState> = {};
  for (const [key, value] of Object.entries(raw)) {
    const state = parseCardState(value);
    if (state) states[key] = state;
  }
  return states;
}

// Cards on screen hear every change made on this page, and those other windows make.
const listeners = new Set<() => void>();

export function writeCardState(key: string, state: CardState | null): void {
  const states = readCardStates();
  if (state) states[key] = state;
  else delete states[key];
  const stored = Object.fromEntries(Object.entries(states).map(([k, s]) => [k, storedForm(s)]));
  writeStored(CARD_STATES_KEY, JSON.stringify(stored));
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  const fromOtherWindow = (e: StorageEvent) => {
    if (e.key === null || e.key === CARD_STATES_KEY) listener();
  };
  listeners.add(listener);
  globalThis.addEventListener?.("storage", fromOtherWindow);
  return () => {
    listeners.delete(listener);
    globalThis.removeEventListener?.("storage", fromOtherWindow);
  };
}

// The stored text read last and what it holds, so that many cards parse it once.
let lastRead: { text: string | null; states: Record<string, CardState> } | null = null;

function statesOfText(text: string | null): Record<string, CardState> {
  if (!lastRead || lastRead.text !== text) lastRead = { text, states: cardStatesOf(text) };
  return lastRead.states;
}

/** The card's stored state (null: open) and the way to change it. */
export function useCardState(key: string): [CardState | null, (state: CardState | null) => void] {
  const text = useSyncExternalStore(subscribe, () => readStored(CARD_STATES_KEY));
  const state = useMemo(() => statesOfText(text)[key] ?? null, [text, key]);
  const update = useCallback((next: CardState | null) => writeCardState(key, next), [key]);
  return [state, update];
}
