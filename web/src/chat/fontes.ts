// Where an answer's facts came from (the numbered sources it cites) and where the AI may search
// before answering (the kinds the user checked, kept per chat on this machine).
import type { ChatSource } from "../generated/commands";
import { readStored, writeStored } from "../lib/storage";

/** The numbers cited in an answer ("[12]"), in order of first appearance, each once. */
export function numerosCitados(texto: string): number[] {
  const vistos = new Set<number>();
  for (const m of texto.matchAll(/\[(\d{1,3})\]/g)) vistos.add(Number(m[1]));
  return [...vistos];
}

/** The cited sources, in the order the answer first cites them; sources never cited are left out. */
export function fontesCitadas(texto: string, fontes: readonly ChatSource[]): ChatSource[] {
  if (fontes.length === 0) return [];
  const porNumero = new Map(fontes.map((f) => [f.n, f]));
  return numerosCitados(texto).flatMap((n) => {
    const f = porNumero.get(n);
    return f ? [f] : [];
  });
}

/** A moment of a recording as "h:mm:ss" from one hour on, else "m:ss". */
export function momentoDaGravacao(offsetMs: number | null | undefined): string {
  const total = Math.max(0, Math.floor((offsetMs ?? 0) / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

/** Whether a source opens a notebook note (else it opens a meeting). */
export function abreNota(kind: string): boolean {
  return kind === "notebook" || kind === "lousa_notebook";
}

// ---- search sources ----

export const CHAVE_DAS_FONTES = "zel.chat.sources";
/** The key of the chat not created yet, on the Chat home. */
export const CHAT_NOVO = "__nova__";
export const TIPOS_DE_FONTE = ["transcript", "shared", "notes", "notebook"] as const;
export type TipoDeFonte = (typeof TIPOS_DE_FONTE)[number];

function todasAsFontes(): Record<string, unknown> {
  try {
    const valor: unknown = JSON.parse(readStored(CHAVE_DAS_FONTES) ?? "{}");
    return typeof valor === "object" && valor !== null && !Array.isArray(valor) ? { ...valor } : {};
  } catch {
    return {};
  }
}

/** The known kinds of a list, in the fixed order; anything else reads as none. */
export function emOrdem(lista: unknown): TipoDeFonte[] {
  if (!Array.isArray(lista)) return [];
  return TIPOS_DE_FONTE.filter((k) => lista.includes(k));
}

/** The kinds checked for a chat (none: the chat not created yet). */
export function fontesDe(chatId: string | null): TipoDeFonte[] {
  return emOrdem(todasAsFontes()[chatId ?? CHAT_NOVO]);
}

/** Stores a chat's kinds, in the fixed order, writing the whole choice back. */
export function guardarFontes(chatId: string | null, tipos: readonly string[]): void {
  const todas = todasAsFontes();
  todas[chatId ?? CHAT_NOVO] = emOrdem(tipos);
  writeStored(CHAVE_DAS_FONTES, JSON.stringify(todas));
}

/** The kinds with one toggled, in the fixed order. */
export function alternarFonte(tipos: readonly TipoDeFonte[], tipo: TipoDeFonte): TipoDeFonte[] {
  return tipos.includes(tipo) ? tipos.filter((k) => k !== tipo) : emOrdem([...tipos, tipo]);
}
