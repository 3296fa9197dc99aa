// Which drops a folder tree takes: only what this tree started dragging, and only moves that
// change something and keep the tree a tree.
import { estaDentro, paiNaArvore, type Arvore, type ItemDaArvore } from "./model";

export interface Arrastado {
  kind: "folder" | "item";
  id: string;
}

/** Whether `arrastado` may be dropped on `alvo` (a folder id, or null for the top). */
export function podeSoltar(arvore: Arvore<ItemDaArvore> | null, arrastado: Arrastado | null, alvo: string | null): boolean {
  if (!arvore || !arrastado) return false;
  if (arrastado.kind === "item") {
    const item = arvore.itemPorId.get(arrastado.id);
    return item !== undefined && (item.folderId ?? null) !== alvo;
  }
  const pasta = arvore.pastaPorId.get(arrastado.id);
  if (!pasta || paiNaArvore(arvore, pasta) === alvo) return false;
  return alvo === null || !estaDentro(arvore, alvo, pasta.id);
}

/** Whether a drag carries this tree's own data type (files and other trees' drags do not). */
export function levaOTipo(tipos: readonly string[] | DOMStringList | undefined, mime: string): boolean {
  if (!tipos) return false;
  return Array.from(tipos as ArrayLike<string>).includes(mime);
}
