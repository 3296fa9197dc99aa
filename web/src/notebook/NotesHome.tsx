// The notes module's home: a new-note button, and the 8 notes changed last (or the empty state).
import { FileText, NotebookPen, Plus } from "lucide-react";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { notebookCreateNote, type NoteItem } from "../generated/commands";
import { folderPath, folderOfItem } from "../folderTree/model";
import { useRouter } from "../shell/router";
import { useNotebookTree } from "./useNotebookTree";
import { momentFormat } from "../lib/dates";

export const RECENT_COUNT = 8;

/** The `n` notes with the latest change, newest first, in one pass over the notes. */
export function mostRecent(notes: Iterable<NoteItem>, n: number): NoteItem[] {
  const top: NoteItem[] = [];
  for (const note of notes) {
    if (top.length === n && note.updatedAtMs <= top[n - 1].updatedAtMs) continue;
    let i = top.length;
    while (i > 0 && top[i - 1].updatedAtMs < note.updatedAtMs) i--;
    top.splice(i, 0, note);
    if (top.length > n) top.pop();
  }
  return top;
}

export function NotesHome() {
  const { t, i18n } = useTranslation();
  const { go } = useRouter();
  const { tree } = useNotebookTree();
  const recent = useMemo(() => (tree ? mostRecent(tree.itemById.values(), RECENT_COUNT) : []), [tree]);
  const format = momentFormat(i18n.language);
  const createNote = () =>
    notebookCreateNote({ folderId: null, title: null }).then(
      (noteId) => go({ kind: "note", noteId, isNew: true }),
      (error: unknown) => console.warn("[anotações] nota não foi criada:", error),
    );
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-8 py-6" data-testid="inicio-das-notas">
      <header className="flex items-center justify-between gap-3">
        <h1 className="font-display text-2xl font-semibold">{t("nav.notes")}</h1>
        <button
          type="button"
          data-testid="nova-nota"
          onClick={() => void createNote()}
          className="flex items-center gap-1.5 rounded-md bg-primary px-3 py-1.5 text-sm font-medium text-primary-foreground hover:bg-primary/90"
        >
          <Plus className="h-4 w-4" aria-hidden />
          {t("notes.newNote")}
        </button>
      </header>
      {tree?.empty ? (
        <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-border px-6 py-16 text-center" data-testid="notas-vazias">
          <NotebookPen className="h-8 w-8 text-muted-foreground" aria-hidden />
          <p className="font-medium">{t("notes.emptyTitle")}</p>
          <p className="max-w-md text-sm text-muted-foreground">{t("notes.emptyBody")}</p>
        </div>
      ) : (
        tree && (
          <section>
            <h2 className="mb-2 text-xs font-semibold uppercase tracking-wider text-muted-foreground">{t("notes.recent")}</h2>
            <ul className="flex flex-col" data-testid="notas-recentes">
              {recent.map((n) => {
                const path = folderPath(tree, folderOfItem(tree, n))
                  .map((p) => p.name)
                  .join(" › ");
                return (
                  <li key={n.id}>
                    <button
                      type="button"
                      data-testid="nota-recente"
                      data-id={n.id}
                      onClick={() => go({ kind: "note", noteId: n.id })}
                      className="flex w-full items-center gap-3 rounded-md px-2 py-2 text-left hover:bg-accent"
                    >
                      <FileText className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                      <span className="min-w-0 flex-1">
                        <span className="block truncate text-sm">
                          {n.title || <span className="italic text-muted-foreground">{t("notes.untitled")}</span>}
                        </span>
                        {path && <span className="block truncate text-xs text-muted-foreground">{path}</span>}
                      </span>
                      <span className="shrink-0 text-xs tabular-nums text-muted-foreground">{format.format(new Date(n.updatedAtMs))}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        )
      )}
    </div>
  );
}
