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
import { kanbanFiles } from "./files";
import { Kanban, type Person } from "./document";
import type { FileAccess, PanelContext } from "./panelContext";
import { textCopy } from "./textCopy";

/** The copy is handed over this long after the last change made here. */
export const COPY_MS = 400;

const asKanban = (handle: unknown): Kanban | null => (handle instanceof Kanban ? handle : null);

/** Puts lanes into an open kanban document (as new columns and cards). */
export function importLanes(handle: unknown, lanes: Lane[]): void {
  const kanban = asKanban(handle);
  if (!kanban) return;
  kanban.applyLanes([
    ...kanban.editableLanes(),
    ...lanes.map((r) => ({ title: r.title, cards: r.cards.map((c) => ({ title: c.text, done: c.done })) })),
  ]);
}

/** The text copy of an open kanban document. */
export function documentTextCopy(handle: unknown): string {
  const kanban = asKanban(handle);
  return kanban ? textCopy(kanban) : "";
}

/**
 * What a note's kanban gives its cards: the source's people, its file store, and, once the
 * signed-in person is known, the card panel (a note's kanban tells nobody: notices are boards').
 */
function useNotePanel(documentId: string, source: KanbanSource): { context?: PanelContext; files: FileAccess; people: Person[] } {
  const [people, setPeople] = useState<Person[]>([]);
  const [me, setMe] = useState<Person | null>(null);
  useEffect(() => {
    let alive = true;
    source.people().then(
      (list) => alive && setPeople(list.map((p) => ({ email: p.email, name: p.name }))),
      (e: unknown) => console.warn("[kanban] pessoas não vieram:", e),
    );
    currentSession().then(
      (s) => alive && s && setMe({ email: s.email, name: s.name }),
      (e: unknown) => console.warn("[kanban] sessão não veio:", e),
    );
    return () => {
      alive = false;
    };
  }, [source]);
  const files = useMemo(() => kanbanFiles(source.files(documentId)), [source, documentId]);
  const context = useMemo<PanelContext | undefined>(
    () =>
      me
        ? {
            me,
            people,
            notify: () => undefined,
            copy: (text) => navigator.clipboard?.writeText(text),
            ...files,
            awareness: source.awareness,
          }
        : undefined,
    [me, people, files, source.awareness],
  );
  return { context, files, people };
}

function OpenNoteKanban({ documentId, source, onCopy, actions }: { documentId: string; source: KanbanSource; onCopy: (copy: string) => void; actions: ReactNode }) {
  const [kanban, setKanban] = useState<Kanban | null>(null);
  const [revision, setRevision] = useState(0);
  const copyTo = useRef(onCopy);
  copyTo.current = onCopy;
  const panel = useNotePanel(documentId, source);
  useEffect(() => {
    const opened = source.open(documentId);
    const k = asKanban(opened.scope);
    setKanban(k);
    if (!k) return () => opened.release();
    let timer: ReturnType<typeof setTimeout> | null = null;
    let pending = false;
    const deliver = () => {
      if (timer) clearTimeout(timer);
      timer = null;
      if (!pending) return;
      pending = false;
      copyTo.current(textCopy(k));
    };
    const stop = k.observe((t: Y.Transaction) => {
      setRevision((r) => r + 1);
      if (!t.local) return;
      pending = true;
      if (timer) clearTimeout(timer);
      timer = setTimeout(deliver, COPY_MS);
    });
    return () => {
      stop();
      deliver();
      opened.release();
    };
  }, [documentId, source]);
  if (!kanban) return null;
  return (
    <div data-testid="kanban-da-nota" data-id={documentId} className="not-prose my-2 flex h-[420px] flex-col overflow-hidden rounded-xl border border-border bg-background">
      <div className="flex justify-end px-2 pt-1">{actions}</div>
      <LazyKanbanBoard kanban={kanban} prefix="" revision={revision} panel={panel.context} files={panel.files} people={panel.people} />
    </div>
  );
}

const LazyKanbanBoard = lazyComponent(() => import("./KanbanBoard").then((m) => m.KanbanBoard));

/** The kanban of one document, drawn in a note. */
export function NoteKanban(props: { documentId: string; source: KanbanSource; onCopy: (copy: string) => void; actions: ReactNode }) {
  return (
    <Suspense fallback={<div className="my-2 h-[420px] rounded-xl border border-border" />}>
      <OpenNoteKanban {...props} />
    </Suspense>
  );
}

// ---- the lanes of a Markdown kanban ----

function MarkdownCard({ card, onChange, onDelete }: { card: Card; onChange: (c: Card) => void; onDelete: () => void }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(card.text);
  useEffect(() => setText(card.text), [card.text]);
  const save = () => {
    setEditing(false);
    const trimmed = text.trim();
    if (trimmed && trimmed !== card.text) onChange({ ...card, text: trimmed });
    else setText(card.text);
  };
  return (
    <li data-testid="cartao-da-raia" className="group flex items-start gap-1.5 rounded-md border border-border bg-card px-2 py-1.5 text-sm">
      <input type="checkbox" checked={card.done} onChange={() => onChange({ ...card, done: !card.done })} aria-label={t(card.done ? "boards.kanban.markNotDone" : "boards.kanban.markDone", { name: card.text })} className="mt-0.5 accent-primary" />
      {editing ? (
        <input
          autoFocus
          value={text}
          aria-label={t("boards.kanban.cardPlaceholder")}
          onChange={(e) => setText(e.target.value)}
          onBlur={save}
          onKeyDown={(e) => {
            if (e.key === "Enter") save();
            else if (e.key === "Escape") {
              setText(card.text);
              setEditing(false);
            }
          }}
          className="min-w-0 flex-1 rounded border border-border bg-background px-1 outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
      ) : (
        <button type="button" onClick={() => setEditing(true)} className={`min-w-0 flex-1 text-left ${card.done ? "text-muted-foreground line-through" : ""}`}>
          {card.text}
        </button>
      )}
      <button type="button" onClick={onDelete} aria-label={t("boards.kanban.deleteCard")} className="rounded p-0.5 text-muted-foreground opacity-0 hover:bg-accent focus-visible:opacity-100 group-hover:opacity-100">
        <Trash2 className="h-3.5 w-3.5" aria-hidden />
      </button>
    </li>
  );
}

/** The lanes of a Markdown kanban; each change edits a lanes array in place. */
export function MarkdownLanes({ lanes, onChange: edit, onEditText }: { lanes: Lane[]; onChange: (edit: (lanes: Lane[]) => void) => void; onEditText: () => void }) {
  const { t } = useTranslation();
  const [adding, setAdding] = useState<{ lane: number; text: string } | null>(null);
  const add = () => {
    if (!adding) return;
    const trimmed = adding.text.trim();
    if (trimmed) edit((r) => r[adding.lane]?.cards.push({ text: trimmed, done: false }));
    setAdding(trimmed ? { lane: adding.lane, text: "" } : null);
  };
  return (
    <div data-testid="raias-do-kanban" className="not-prose my-2 flex gap-3 overflow-x-auto rounded-xl border border-border p-3">
      {lanes.map((lane, i) => (
        <section key={i} aria-label={lane.title} className="flex w-60 shrink-0 flex-col gap-2 rounded-lg bg-muted/50 p-2">
          <h4 className="px-1 text-sm font-semibold">{lane.title}</h4>
          <ul className="flex flex-col gap-1.5">
            {lane.cards.map((c, j) => (
              <MarkdownCard key={j} card={c} onChange={(updated) => edit((r) => void (r[i].cards[j] = updated))} onDelete={() => edit((r) => void r[i].cards.splice(j, 1))} />
            ))}
          </ul>
          {adding?.lane === i ? (
            <input
              autoFocus
              value={adding.text}
              placeholder={t("boards.kanban.cardPlaceholder")}
              aria-label={t("boards.kanban.cardPlaceholder")}
              onChange={(e) => setAdding({ lane: i, text: e.target.value })}
              onBlur={add}
              onKeyDown={(e) => {
                if (e.key === "Enter") add();
                else if (e.key === "Escape") setAdding(null);
              }}
              className="rounded-md border border-border bg-background px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
          ) : (
            <button type="button" onClick={() => setAdding({ lane: i, text: "" })} className="flex items-center gap-1 rounded px-1 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-foreground">
              <Plus className="h-3.5 w-3.5" aria-hidden />
              {t("boards.kanban.addCard")}
            </button>
          )}
        </section>
      ))}
      <div className="flex shrink-0 flex-col gap-1">
        <button type="button" onClick={() => edit((r) => void r.push({ title: t("boards.columns.toDo"), cards: [] }))} className="flex items-center gap-1 rounded-md border border-dashed border-border px-2 py-1 text-xs text-muted-foreground hover:bg-accent">
          <Plus className="h-3.5 w-3.5" aria-hidden />
          {t("boards.kanban.addColumn")}
        </button>
        <button type="button" onClick={onEditText} className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-muted-foreground hover:bg-accent">
          <Pencil className="h-3.5 w-3.5" aria-hidden />
          {t("boards.kanban.editAsText")}
        </button>
      </div>
    </div>
  );
}

/** A whiteboard block's stand-in until the whiteboards draw their own: never drawn without a whiteboard source. */
function NoWhiteboard() {
  return <Check className="hidden" aria-hidden />;
}

/** The kanban side of the note editor's board components. */
export const kanbanComponents = { NoteKanban, KanbanLanes: MarkdownLanes, importLanes, textCopy: documentTextCopy, WhiteboardBlock: NoWhiteboard };
