// The viewer the interface was asked to show: at most one at a time; every request is new
// (its counter), so asking again for the same document opens it again.
import { useSyncExternalStore } from "react";
import type { Tipo } from "./links";

export type PedidoDoVisualizador = { url: string; nome: string | null; tipo: Tipo; host: string; n: number };

let atual: PedidoDoVisualizador | null = null;
let contador = 0;
const ouvintes = new Set<() => void>();

function avisar() {
  for (const f of [...ouvintes]) f();
}

export function pedirVisualizador(pedido: Omit<PedidoDoVisualizador, "n">): void {
  atual = { ...pedido, n: ++contador };
  avisar();
}

/** Request `n` is over (its modal closed); a newer request stays. */
export function encerrarPedido(n: number): void {
  if (atual?.n !== n) return;
  atual = null;
  avisar();
}

export function pedidoAtual(): PedidoDoVisualizador | null {
  return atual;
}

function assinar(f: () => void): () => void {
  ouvintes.add(f);
  return () => {
    ouvintes.delete(f);
  };
}

export function usePedidoDoVisualizador(): PedidoDoVisualizador | null {
  return useSyncExternalStore(assinar, pedidoAtual, pedidoAtual);
}
