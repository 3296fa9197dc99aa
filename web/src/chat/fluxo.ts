// The answers being streamed, per chat, for the whole life of the page: the four stream events
// are followed from the first use on and never let go, so an answer keeps arriving while its
// page is closed, another chat is open or another module is shown.
import { useMemo, useSyncExternalStore } from "react";
import { onEvent } from "../lib/useEvent";

export interface EntradaDoFluxo {
  /** An answer was asked for on this screen and has not ended. */
  rodando: boolean;
  /** The answer text streamed so far. */
  parcial: string;
  /** The last phase reported. */
  fase: string;
  /** The code of the last failure. */
  erro: string | null;
  /** Raised whenever the chat's stored messages may have changed. */
  versao: number;
}

export const ENTRADA_VAZIA: EntradaDoFluxo = Object.freeze({ rodando: false, parcial: "", fase: "thinking", erro: null, versao: 0 });

const entradas = new Map<string, EntradaDoFluxo>();
/** Which answer of each chat runs now: every start takes a new number. */
const corridas = new Map<string, number>();
let ultimaCorrida = 0;
const assinantes = new Set<() => void>();
let ouvindo = false;

function mudar(chatId: string, muda: (e: EntradaDoFluxo) => Partial<EntradaDoFluxo>): void {
  const antes = entradas.get(chatId) ?? ENTRADA_VAZIA;
  entradas.set(chatId, { ...antes, ...muda(antes) });
  for (const a of [...assinantes]) a();
}

/** Registers the four stream listeners once; they serve every chat, whichever page is shown. */
function garantirOuvintes(): void {
  if (ouvindo) return;
  ouvindo = true;
  void onEvent("chat:delta", ({ chatId, text }) => mudar(chatId, (e) => ({ parcial: e.parcial + text, fase: "answering" })));
  void onEvent("chat:phase", ({ chatId, phase }) => mudar(chatId, () => ({ fase: phase })));
  void onEvent("chat:done", ({ chatId }) => mudar(chatId, (e) => ({ rodando: false, parcial: "", versao: e.versao + 1 })));
  void onEvent("chat:failed", ({ chatId, code }) =>
    mudar(chatId, (e) => ({ rodando: false, parcial: "", erro: code, versao: e.versao + 1 })),
  );
}

/**
 * An answer was asked for: running, nothing streamed yet, thinking, no failure. Answers the
 * number of this answer, which `falhar` takes.
 */
export function comecar(chatId: string): number {
  garantirOuvintes();
  const corrida = ++ultimaCorrida;
  corridas.set(chatId, corrida);
  mudar(chatId, () => ({ rodando: true, parcial: "", fase: "thinking", erro: null }));
  return corrida;
}

/** The chat's messages changed under it (cleared): idle, and its messages are read again. */
export function encerrar(chatId: string): void {
  garantirOuvintes();
  mudar(chatId, (e) => ({ rodando: false, parcial: "", erro: null, versao: e.versao + 1 }));
}

/**
 * Ends a running answer that no stream event will end (the reply command was refused without
 * reporting it): idle with that failure. An answer that already ended, or a newer one, is left
 * as it is.
 */
export function falhar(chatId: string, corrida: number, codigo: string): void {
  garantirOuvintes();
  if (!(entradas.get(chatId)?.rodando ?? false) || corridas.get(chatId) !== corrida) return;
  mudar(chatId, (e) => ({ rodando: false, parcial: "", erro: codigo, versao: e.versao + 1 }));
}

/** The chat's entry now (the defaults when it has none). */
export function entradaDe(chatId: string): EntradaDoFluxo {
  garantirOuvintes();
  return entradas.get(chatId) ?? ENTRADA_VAZIA;
}

/** Calls `aviso` synchronously after every change of any entry; answers the function that stops it. */
export function assinar(aviso: () => void): () => void {
  garantirOuvintes();
  assinantes.add(aviso);
  return () => {
    assinantes.delete(aviso);
  };
}

/**
 * One value drawn from the chat's entry, re-rendering only when it changes: a page that does not
 * show the streamed text is not drawn again for each piece of it.
 */
export function useDoFluxo<T extends string | number | boolean | null>(chatId: string, escolher: (e: EntradaDoFluxo) => T): T {
  const ler = () => escolher(entradaDe(chatId));
  return useSyncExternalStore(assinar, ler, ler);
}

/** The ids of the chats whose answer is running, as one text that changes only when they do. */
function rodandoAgora(): string {
  const ids: string[] = [];
  for (const [id, e] of entradas) if (e.rodando) ids.push(id);
  return ids.sort().join("\n");
}

/**
 * A test telling whether a chat's answer is running, renewed whenever some chat starts or ends
 * an answer (not for each piece of text, so a tree of many chats is not drawn again for each).
 */
export function useRespondendo(): (chatId: string) => boolean {
  const chave = useSyncExternalStore(assinar, rodandoAgora, rodandoAgora);
  return useMemo(() => {
    const ids = new Set(chave === "" ? [] : chave.split("\n"));
    return (chatId: string) => ids.has(chatId);
  }, [chave]);
}

/** For tests: forgets every entry and follows the events again on the next use. */
export function reiniciarFluxo(): void {
  entradas.clear();
  corridas.clear();
  ouvindo = false;
}
