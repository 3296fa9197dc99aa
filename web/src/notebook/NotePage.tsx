// The page of one notebook note: a breadcrumb that follows the live tree, the title field and the
// note editor, saved by the page's saver (500 ms after the last edit, and at once on leaving the
// title, on Enter, before the window unloads and when the page closes).
import { localKanbans } from "../boards/kanban/localKanbans";
import { ChevronRight, FileQuestion } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { notebookGet, type NotebookNote } from "../generated/commands";
import { folderPath, folderOfItem } from "../folderTree/model";
import { noteComponents } from "../boards/noteComponents";
import { NoteEditor } from "../noteEditor/NoteEditor";
import { pressAroundEditor } from "../noteEditor/pageClick";
import { useRouter } from "../shell/router";
import { NoteSaver, type NoteWriters } from "./noteSaver";
import { useNotebookTree } from "./useNotebookTree";

export function GoneView({ text }: { text: string }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  return (
    <div className="flex flex-col items-center gap-3 px-6 py-16 text-center" data-testid="nota-sumida">
      <FileQuestion className="h-8 w-8 text-muted-foreground" aria-hidden />
      <p className="text-sm text-muted-foreground">{text}</p>
      <button
        type="button"
        onClick={() => go({ kind: "nav", navId: "notes" })}
        className="rounded-md border border-border px-3 py-1.5 text-sm hover:bg-accent"
      >
        {t("notes.backToNotes")}
      </button>
    </div>
  );
}

export function Breadcrumbs({ folders, children }: { folders: readonly string[]; children?: React.ReactNode }) {
  const { t } = useTranslation();
  return (
    <nav aria-label={t("nav.notes")} data-testid="migalhas" className="flex min-w-0 items-center gap-1 text-xs text-muted-foreground">
      <span className="shrink-0">{t("nav.notes")}</span>
      {folders.map((nome, i) => (
        <span key={i} className="flex min-w-0 items-center gap-1">
          <ChevronRight className="h-3 w-3 shrink-0" aria-hidden />
          <span className="truncate" data-testid="migalha">
            {nome}
          </span>
        </span>
      ))}
      {children}
    </nav>
  );
}

export function NotePage({ noteId, isNew = false, writers }: { noteId: string; isNew?: boolean; writers?: NoteWriters }) {
  const { t } = useTranslation();
  const { tree } = useNotebookTree();
  const [note, setNote] = useState<NotebookNote | null>(null);
  const [gone, setGone] = useState(false);
  const [title, setTitle] = useState("");
  const titleField = useRef<HTMLInputElement>(null);
  const area = useRef<HTMLDivElement>(null);
  const saver = useMemo(() => new NoteSaver(noteId, writers), [noteId, writers]);

  useEffect(() => {
    let alive = true;
    setNote(null);
    setGone(false);
    setTitle("");
    notebookGet({ id: noteId }).then(
      (loaded) => {
        if (!alive) return;
        saver.loaded(loaded.title, loaded.body);
        setNote(loaded);
        setTitle(loaded.title);
      },
      () => alive && setGone(true),
    );
    return () => {
      alive = false;
    };
  }, [noteId, saver]);

  // Leaving the note or the window writes what is pending.
  useEffect(() => {
    const leave = () => saver.flush();
    window.addEventListener("beforeunload", leave);
    return () => {
      window.removeEventListener("beforeunload", leave);
      saver.flush();
    };
  }, [saver]);

  const isLoaded = note !== null;
  useEffect(() => {
    if (isLoaded && isNew) titleField.current?.focus();
  }, [isLoaded, isNew]);

  if (gone) return <GoneView text={t("notes.gone")} />;

  // The breadcrumb follows the live tree; the loaded note tells only until the tree has it.
  const inTree = tree?.itemById.get(noteId);
  const folder = inTree && tree ? folderOfItem(tree, inTree) : (note?.folderId ?? null);
  const folders = tree ? folderPath(tree, folder).map((p) => p.name) : [];

  return (
    <div
      ref={area}
      className="mx-auto flex min-h-full w-full max-w-3xl flex-col gap-3 px-8 py-6"
      data-testid="pagina-da-nota"
      data-note-id={noteId}
      onMouseDown={(e) => {
        if (area.current) pressAroundEditor(e, area.current);
      }}
    >
      <Breadcrumbs folders={folders} />
      <h1 className="sr-only">{title.trim() || t("notes.untitled")}</h1>
      <input
        ref={titleField}
        data-testid="titulo-da-nota"
        value={title}
        readOnly={!isLoaded}
        placeholder={t("notes.untitled")}
        aria-label={t("notes.titleLabel")}
        onChange={(e) => {
          setTitle(e.target.value);
          saver.change({ title: e.target.value });
        }}
        onBlur={() => saver.flush()}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          saver.flush();
          area.current?.querySelector<HTMLElement>(".cm-content")?.focus();
        }}
        className="w-full bg-transparent font-display text-2xl font-semibold outline-none placeholder:text-muted-foreground/60"
      />
      {note && (
        <NoteEditor
          key={noteId}
          value={note.body}
          onChange={(body) => saver.change({ body })}
          emptyText={t("notes.bodyPlaceholder")}
          label={t("notes.bodyLabel")}
          owner={{ kind: "notebook", id: noteId }}
          components={noteComponents}
          kanbanSource={localKanbans}
        />
      )}
    </div>
  );
}
