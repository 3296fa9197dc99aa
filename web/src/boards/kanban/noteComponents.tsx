// What the note editor mounts for kanban blocks: the kanban of one document (loaded on demand),
// the lanes of a Markdown kanban, and the two helpers that move lanes into a document and a
// document into text.
import { Check, Pencil, Plus, Trash2 } from "lucide-react";
import { Suspense, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type * as Y from "yjs";
import { currentSession } from "../../generated/commands";
import { lazyComponent } from "../../lib/lazyComponent";
import type { Card, Lane } from "../../noteEditor/blocks";
import type { KanbanSource } from "../../noteEditor/sources";
import { arquivosDoKanban } from "./files";
import { Kanban, type Pessoa } from "./document";
import type { Arquivos } from "./KanbanBoard";
import type { ContextoDoPainel } from "./CardPanel";
import { copiaEmTexto as copiaDoKanban } from "./textCopy";

/** The copy is handed over this long after the last change made here. */
export const COPIAR_MS = 400;

const comoKanban = (escopo: unknown): Kanban | null => (escopo instanceof Kanban ? escopo : null);

/** Puts lanes into an open kanban document (as new columns and cards). */
export function importarRaias(escopo: unknown, raias: Lane[]): void {
  const kanban = comoKanban(escopo);
  if (!kanban) return;
  kanban.aplicarRaias([
    ...kanban.raiasEditaveis(),
    ...raias.map((r) => ({ titulo: r.title, cartoes: r.cards.map((c) => ({ texto: c.text, feito: c.done })) })),
  ]);
}

/** The text copy of an open kanban document. */
export function copiaEmTexto(escopo: unknown): string {
  const kanban = comoKanban(escopo);
  return kanban ? copiaDoKanban(kanban) : "";
}

/**
 * What a note's kanban gives its cards: the source's people, its file store, and, once the
 * signed-in person is known, the card panel (a note's kanban tells nobody: notices are boards').
 */
function usePainelDaNota(documentId: string, fonte: KanbanSource): { contexto?: ContextoDoPainel; arquivos: Arquivos; pessoas: Pessoa[] } {
  const [pessoas, setPessoas] = useState<Pessoa[]>([]);
  const [eu, setEu] = useState<Pessoa | null>(null);
  useEffect(() => {
    let vivo = true;
    fonte.pessoas().then(
      (lista) => vivo && setPessoas(lista.map((p) => ({ email: p.email, nome: p.name }))),
      (e: unknown) => console.warn("[kanban] pessoas não vieram:", e),
    );
    currentSession().then(
      (s) => vivo && s && setEu({ email: s.email, nome: s.name }),
      (e: unknown) => console.warn("[kanban] sessão não veio:", e),
    );
    return () => {
      vivo = false;
    };
  }, [fonte]);
  const arquivos = useMemo(() => arquivosDoKanban(fonte.arquivos(documentId)), [fonte, documentId]);
  const contexto = useMemo<ContextoDoPainel | undefined>(
    () =>
      eu
        ? {
            eu,
            pessoas,
            avisar: () => undefined,
            copiar: (texto) => navigator.clipboard?.writeText(texto),
            ...arquivos,
            awareness: fonte.awareness,
          }
        : undefined,
    [eu, pessoas, arquivos, fonte.awareness],
  );
  return { contexto, arquivos, pessoas };
}

function KanbanDaNotaAgora({ documentId, fonte, aoCopiar, acoes }: { documentId: string; fonte: KanbanSource; aoCopiar: (copia: string) => void; acoes: ReactNode }) {
  const [kanban, setKanban] = useState<Kanban | null>(null);
  const [revisao, setRevisao] = useState(0);
  const copiar = useRef(aoCopiar);
  copiar.current = aoCopiar;
  const painel = usePainelDaNota(documentId, fonte);
  useEffect(() => {
    const aberto = fonte.abrir(documentId);
    const k = comoKanban(aberto.escopo);
    setKanban(k);
    if (!k) return () => aberto.soltar();
    let timer: ReturnType<typeof setTimeout> | null = null;
    let pendente = false;
    const entregar = () => {
      if (timer) clearTimeout(timer);
      timer = null;
      if (!pendente) return;
      pendente = false;
      copiar.current(copiaDoKanban(k));
    };
    const parar = k.observar((t: Y.Transaction) => {
      setRevisao((r) => r + 1);
      if (!t.local) return;
      pendente = true;
      if (timer) clearTimeout(timer);
      timer = setTimeout(entregar, COPIAR_MS);
    });
    return () => {
      parar();
      entregar();
      aberto.soltar();
    };
  }, [documentId, fonte]);
  if (!kanban) return null;
  return (
    <div data-testid="kanban-da-nota" data-id={documentId} className="not-prose my-2 flex h-[420px] flex-col overflow-hidden rounded-xl border border-border bg-background">
      <div className="flex justify-end px-2 pt-1">{acoes}</div>
      <KanbanDoBoardPreguicoso kanban={kanban} prefixo="" revisao={revisao} painel={painel.contexto} arquivos={painel.arquivos} pessoas={painel.pessoas} />
    </div>
  );
}

const KanbanDoBoardPreguicoso = lazyComponent(() => import("./KanbanBoard").then((m) => m.KanbanDoBoard));

/** The kanban of one document, drawn in a note. */
export function KanbanDaNota(props: { documentId: string; fonte: KanbanSource; aoCopiar: (copia: string) => void; acoes: ReactNode }) {
  return (
    <Suspense fallback={<div className="my-2 h-[420px] rounded-xl border border-border" />}>
      <KanbanDaNotaAgora {...props} />
    </Suspense>
  );
}

// ---- the lanes of a Markdown kanban ----

function CartaoDaRaia({ cartao, mudar, apagar }: { cartao: Card; mudar: (c: Card) => void; apagar: () => void }) {
  const { t } = useTranslation();
  const [editando, setEditando] = useState(false);
  const [texto, setTexto] = useState(cartao.text);
  useEffect(() => setTexto(cartao.text), [cartao.text]);
  const gravar = () => {
    setEditando(false);
    const limpo = texto.trim();
    if (limpo && limpo !== cartao.text) mudar({ ...cartao, text: limpo });
    else setTexto(cartao.text);
  };
  return (
    <li data-testid="cartao-da-raia" className="group flex items-start gap-1.5 rounded-md border border-border bg-card px-2 py-1.5 text-sm">
      <input type="checkbox" checked={cartao.done} onChange={() => mudar({ ...cartao, done: !cartao.done })} aria-label={t(cartao.done ? "boards.kanban.markNotDone" : "boards.kanban.markDone", { name: cartao.text })} className="mt-0.5 accent-primary" />
      {editando ? (
        <input
          autoFocus
          value={texto}
          aria-label={t("boards.kanban.cardPlaceholder")}
          onChange={(e) => setTexto(e.target.value)}
          onBlur={gravar}
          onKeyDown={(e) => {
            if (e.key === "Enter") gravar();
            else if (e.key === "Escape") {
              setTexto(cartao.text);
              setEditando(false);
            }
          }}
          className="min-w-0 flex-1 rounded border border-border bg-background px-1 outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
      ) : (
        <button type="button" onClick={() => setEditando(true)} className={`min-w-0 flex-1 text-left ${cartao.done ? "text-muted-foreground line-through" : ""}`}>
          {cartao.text}
        </button>
      )}
      <button type="button" onClick={apagar} aria-label={t("boards.kanban.deleteCard")} className="rounded p-0.5 text-muted-foreground opacity-0 hover:bg-accent focus-visible:opacity-100 group-hover:opacity-100">
        <Trash2 className="h-3.5 w-3.5" aria-hidden />
      </button>
    </li>
  );
}

/** The lanes of a Markdown kanban; each change edits a lanes array in place. */
export function RaiasDoKanban({ raias, aoMudar, aoEditarTexto }: { raias: Lane[]; aoMudar: (editar: (raias: Lane[]) => void) => void; aoEditarTexto: () => void }) {
  const { t } = useTranslation();
  const [novo, setNovo] = useState<{ raia: number; texto: string } | null>(null);
  const adicionar = () => {
    if (!novo) return;
    const limpo = novo.texto.trim();
    if (limpo) aoMudar((r) => r[novo.raia]?.cards.push({ text: limpo, done: false }));
    setNovo(limpo ? { raia: novo.raia, texto: "" } : null);
  };
  return (
    <div data-testid="raias-do-kanban" className="not-prose my-2 flex gap-3 overflow-x-auto rounded-xl border border-border p-3">
      {raias.map((raia, i) => (
        <section key={i} aria-label={raia.title} className="flex w-60 shrink-0 flex-col gap-2 rounded-lg bg-muted/50 p-2">
          <h4 className="px-1 text-sm font-semibold">{raia.title}</h4>
          <ul className="flex flex-col gap-1.5">
            {raia.cards.map((c, j) => (
              <CartaoDaRaia key={j} cartao={c} mudar={(novoCartao) => aoMudar((r) => void (r[i].cards[j] = novoCartao))} apagar={() => aoMudar((r) => void r[i].cards.splice(j, 1))} />
            ))}
          </ul>
          {novo?.raia === i ? (
            <input
              autoFocus
              value={novo.texto}
              placeholder={t("boards.kanban.cardPlaceholder")}
              aria-label={t("boards.kanban.cardPlaceholder")}
              onChange={(e) => setNovo({ raia: i, texto: e.target.value })}
              onBlur={adicionar}
              onKeyDown={(e) => {
                if (e.key === "Enter") adicionar();
                else if (e.key === "Escape") setNovo(null);
              }}
              className="rounded-md border border-border bg-background px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
          ) : (
            <button type="button" onClick={() => setNovo({ raia: i, texto: "" })} className="flex items-center gap-1 rounded px-1 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-foreground">
              <Plus className="h-3.5 w-3.5" aria-hidden />
              {t("boards.kanban.addCard")}
            </button>
          )}
        </section>
      ))}
      <div className="flex shrink-0 flex-col gap-1">
        <button type="button" onClick={() => aoMudar((r) => void r.push({ title: t("boards.columns.todo"), cards: [] }))} className="flex items-center gap-1 rounded-md border border-dashed border-border px-2 py-1 text-xs text-muted-foreground hover:bg-accent">
          <Plus className="h-3.5 w-3.5" aria-hidden />
          {t("boards.kanban.addColumn")}
        </button>
        <button type="button" onClick={aoEditarTexto} className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-muted-foreground hover:bg-accent">
          <Pencil className="h-3.5 w-3.5" aria-hidden />
          {t("boards.kanban.editAsText")}
        </button>
      </div>
    </div>
  );
}

/** A whiteboard block's stand-in until the whiteboards draw their own: never drawn without a whiteboard source. */
function SemLousa() {
  return <Check className="hidden" aria-hidden />;
}

/** The kanban side of the note editor's board components. */
export const componentesDeKanban = { KanbanDaNota, RaiasDoKanban, importarRaias, copiaEmTexto, BlocoDeLousa: SemLousa };
