// Moving a tree entry without a mouse: a dialog listing where it may go (the top level and every
// folder that keeps the tree a tree, by path), filtered as one types; Enter or a click moves.
import { CornerLeftUp, Folder } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Modal } from "../ui/Modal";
import { VirtualList } from "../ui/VirtualList";
import { podeSoltar, type Arrastado } from "./drag";
import { caminhoDaPasta, dobrar, termos, type Arvore, type ItemDaArvore } from "./model";

const ALTURA = 32;

export function MoverPara({
  ns,
  arvore,
  movendo,
  onFechar,
  onMover,
}: {
  ns: string;
  arvore: Arvore<ItemDaArvore> | null;
  movendo: Arrastado | null;
  onFechar: () => void;
  onMover: (entrada: Arrastado, destino: string | null) => void;
}) {
  const { t } = useTranslation();
  const [filtro, setFiltro] = useState("");
  const campo = useRef<HTMLInputElement>(null);
  // The dialog focuses its first control (the close button) when it opens; the filter takes the
  // focus right after, so typing filters at once.
  useEffect(() => {
    if (!movendo) return;
    const timer = setTimeout(() => campo.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [movendo]);
  const destinos = useMemo(() => {
    if (!arvore || !movendo) return [];
    const todos: { id: string | null; rotulo: string }[] = [{ id: null, rotulo: t(`${ns}.topLevel`) }];
    for (const p of arvore.pastaPorId.values())
      todos.push({ id: p.id, rotulo: caminhoDaPasta(arvore, p.id).map((x) => x.name).join(" › ") });
    const palavras = termos(filtro);
    return todos
      .filter((d) => podeSoltar(arvore, movendo, d.id))
      .filter((d) => d.id === null || palavras.every((p) => dobrar(d.rotulo).includes(p)))
      .sort((a, b) => (a.id === null ? -1 : b.id === null ? 1 : a.rotulo.localeCompare(b.rotulo)));
  }, [arvore, movendo, filtro, ns, t]);
  const mover = (destino: string | null) => {
    if (movendo) onMover(movendo, destino);
    setFiltro("");
  };
  return (
    <Modal
      open={movendo !== null}
      onOpenChange={(o) => {
        if (!o) {
          setFiltro("");
          onFechar();
        }
      }}
      title={t(`${ns}.moveToTitle`)}
      closeLabel={t("common.close")}
      width="26rem"
      testId="mover-para"
    >
      <input
        ref={campo}
        type="search"
        value={filtro}
        onChange={(e) => setFiltro(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && destinos.length > 0) {
            e.preventDefault();
            mover(destinos[filtro.trim() && destinos.length > 1 ? 1 : 0].id);
          }
        }}
        aria-label={t(`${ns}.moveFilter`)}
        placeholder={t(`${ns}.moveFilter`)}
        className="mt-3 h-8 w-full rounded-md border border-border bg-background px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
      />
      <VirtualList
        role="list"
        className="mt-2 max-h-80"
        style={{ height: Math.min(320, destinos.length * ALTURA) }}
        count={destinos.length}
        rowHeight={ALTURA}
        renderRow={(i) => {
          const d = destinos[i];
          const Icone = d.id === null ? CornerLeftUp : Folder;
          return (
            <div role="listitem" key={d.id ?? ""} style={{ height: ALTURA }}>
              <button
                type="button"
                data-testid="destino"
                data-id={d.id ?? ""}
                onClick={() => mover(d.id)}
                className="flex h-full w-full items-center gap-2 rounded-md px-2 text-left text-sm hover:bg-accent focus-visible:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                <span className="truncate">{d.rotulo}</span>
              </button>
            </div>
          );
        }}
      />
    </Modal>
  );
}
