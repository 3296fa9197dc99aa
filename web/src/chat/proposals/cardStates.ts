// What the user did with each proposal card, kept on this machine under "zel.chat.proposals":
// one object from card key ("messageId:index") to its state. No entry means the card is open.
// A value that cannot be read counts as no entries; each write reads the object again, sets or
// removes one key and writes the whole object back.
import { useCallback, useMemo, useSyncExternalStore } from "react";
import { readStored, writeStored } from "../../lib/storage";

export const CHAVE_DOS_ESTADOS = "zel.chat.proposals";

export interface Anterior {
  titulo: string;
  corpo: string;
}

export type EstadoDoCartao =
  | { estado: "descartada" }
  | { estado: "aplicada"; notaId: string; anterior?: Anterior };

function lerEstado(valor: unknown): EstadoDoCartao | null {
  if (typeof valor !== "object" || valor === null) return null;
  const v = valor as Record<string, unknown>;
  if (v.estado === "descartada") return { estado: "descartada" };
  if (v.estado !== "aplicada" || typeof v.notaId !== "string") return null;
  const a = v.anterior as Record<string, unknown> | undefined;
  if (a === undefined) return { estado: "aplicada", notaId: v.notaId };
  if (typeof a !== "object" || a === null || typeof a.titulo !== "string" || typeof a.corpo !== "string") return null;
  return { estado: "aplicada", notaId: v.notaId, anterior: { titulo: a.titulo, corpo: a.corpo } };
}

export function lerEstados(): Record<string, EstadoDoCartao> {
  return estadosDe(readStored(CHAVE_DOS_ESTADOS));
}

function estadosDe(texto: string | null): Record<string, EstadoDoCartao> {
  let cru: unknown;
  try {
    cru = JSON.parse(texto ?? "{}");
  } catch {
    return {};
  }
  if (typeof cru !== "object" || cru === null || Array.isArray(cru)) return {};
  const estados: Record<string, EstadoDoCartao> = {};
  for (const [chave, valor] of Object.entries(cru)) {
    const estado = lerEstado(valor);
    if (estado) estados[chave] = estado;
  }
  return estados;
}

// Cards on screen hear every change made on this page, and those other windows make.
const ouvintes = new Set<() => void>();

export function gravarEstado(chave: string, estado: EstadoDoCartao | null): void {
  const estados = lerEstados();
  if (estado) estados[chave] = estado;
  else delete estados[chave];
  writeStored(CHAVE_DOS_ESTADOS, JSON.stringify(estados));
  for (const ouvinte of [...ouvintes]) ouvinte();
}

function assinar(ouvinte: () => void): () => void {
  const deOutraJanela = (e: StorageEvent) => {
    if (e.key === null || e.key === CHAVE_DOS_ESTADOS) ouvinte();
  };
  ouvintes.add(ouvinte);
  globalThis.addEventListener?.("storage", deOutraJanela);
  return () => {
    ouvintes.delete(ouvinte);
    globalThis.removeEventListener?.("storage", deOutraJanela);
  };
}

// The stored text read last and what it holds, so that many cards parse it once.
let lido: { texto: string | null; estados: Record<string, EstadoDoCartao> } | null = null;

function estadosDoTexto(texto: string | null): Record<string, EstadoDoCartao> {
  if (!lido || lido.texto !== texto) lido = { texto, estados: estadosDe(texto) };
  return lido.estados;
}

/** The card's stored state (null: open) and the way to change it. */
export function useEstadoDoCartao(chave: string): [EstadoDoCartao | null, (estado: EstadoDoCartao | null) => void] {
  const texto = useSyncExternalStore(assinar, () => readStored(CHAVE_DOS_ESTADOS));
  const estado = useMemo(() => estadosDoTexto(texto)[chave] ?? null, [texto, chave]);
  const mudar = useCallback((novo: EstadoDoCartao | null) => gravarEstado(chave, novo), [chave]);
  return [estado, mudar];
}
