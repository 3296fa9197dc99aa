// The notes module's side column: the shared folder column set up for the notebook, with the
// meetings that have notes under the tree and among the search candidates.
import { FileText, Lock, Users } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  meetingNotesIndex,
  notebookCreateFolder,
  notebookCreateNote,
  notebookDeleteFolder,
  notebookDeleteNote,
  notebookMoveFolder,
  notebookMoveNote,
  notebookRenameFolder,
  notebookRenameNote,
  notebookSearch,
  type NoteSummary,
} from "../generated/commands";
import { FolderTree, type TreeActions } from "../folderTree/FolderTree";
import { ColumnButtons } from "../folderTree/ColumnButtons";
import { SideColumn } from "../folderTree/SideColumn";
import type { Candidate } from "../folderTree/model";
import { toggleInSet, shortDate, MeetingNotes, type MeetingGroup, type MeetingItem } from "../folderTree/MeetingNotes";
import { SectionLabel } from "../folderTree/SectionLabel";
import { afterNextPaint } from "../lib/afterPaint";
import { useEvent } from "../lib/useEvent";
import { notesCode } from "./screens";
import { useRouter } from "../shell/router";
import type { Route } from "../shell/routes";
import { parseReference, meetingReference } from "./references";
import { useNotebookTree } from "./useNotebookTree";

export const OPEN_FOLDERS_KEY = "zel.notes.open";
export const NOTEBOOK_MIME = "application/x-zel-notebook";

const actions: TreeActions = {
  createFolder: (parentId, name) => notebookCreateFolder({ parentId, name }),
  renameFolder: (id, name) => notebookRenameFolder({ id, name }),
  moveFolder: (id, parentId) => notebookMoveFolder({ id, parentId }),
  deleteFolder: (id) => notebookDeleteFolder({ id }),
  renameItem: (id, title) => notebookRenameNote({ id, title }),
  moveItem: (id, folderId) => notebookMoveNote({ id, folderId }),
  deleteItem: (id) => notebookDeleteNote({ id }),
};
const search = (text: string) => notebookSearch({ text });

/** The route that opens a reference: a meeting's note page, or a notebook note's. */
export function referenceRoute(id: string): Route {
  const ref = parseReference(id);
  return ref.kind === "reuniao" ? { kind: "meetingNote", meetingId: ref.meetingId, noteKind: ref.noteKind } : { kind: "note", noteId: ref.noteId };
}

/** The open item of the column: the note of the note page, or the reference of a meeting note page. */
export function openItemOf(route: Route): string | null {
  if (route.kind === "note") return route.noteId;
  if (route.kind === "meetingNote") return meetingReference(route.noteKind, route.meetingId);
  return null;
}

/**
 * The meetings with notes: fetched whenever the notes module is shown, on every
 * "meetings:changed" and whenever the window gains the focus; a reply that arrives after the
 * shown module changed or the column went away is dropped.
 */
function useMeetingNotesIndex(activeModule: string): NoteSummary[] {
  const [list, setList] = useState<NoteSummary[]>([]);
  const generation = useRef(0);
  const currentModule = useRef(activeModule);
  currentModule.current = activeModule;
  const fetchIndex = useCallback(() => {
    const mine = ++generation.current;
    const requestedIn = currentModule.current;
    meetingNotesIndex().then(
      (fresh) => {
        if (mine === generation.current && currentModule.current === requestedIn) setList(fresh);
      },
      (error: unknown) => console.warn("[anotações] notas das reuniões:", error),
    );
  }, []);
  useEffect(() => {
    if (activeModule === "notes") fetchIndex();
    return () => {
      generation.current++;
    };
  }, [activeModule, fetchIndex]);
  useEvent("meetings:changed", fetchIndex);
  useEffect(() => {
    window.addEventListener("focus", fetchIndex);
    return () => window.removeEventListener("focus", fetchIndex);
  }, [fetchIndex]);
  return list;
}

export function NotesColumn() {
  const { t, i18n } = useTranslation();
  const { route, go, activeModule } = useRouter();
  const { tree } = useNotebookTree();
  const meetings = useMeetingNotesIndex(activeModule);
  const [newFolderRequests, setNewFolderRequests] = useState(0);
  const [openGroups, setOpenGroups] = useState<ReadonlySet<string>>(new Set());
  // The module's screens never wait for their code: its home's loads once the shell is on
  // screen (this column is there, hidden, from the start), a note page's once the module shows.
  useEffect(() => afterNextPaint(() => void notesCode.home()), []);
  useEffect(() => (activeModule === "notes" ? afterNextPaint(() => void notesCode.note()) : undefined), [activeModule]);
  // Both meeting groups start closed each time the module is entered.
  useEffect(() => {
    if (activeModule === "notes") setOpenGroups(new Set());
  }, [activeModule]);

  const openItem = openItemOf(route);
  const createNote = useCallback(
    (folderId: string | null) =>
      notebookCreateNote({ folderId, title: null }).then(
        (noteId) => go({ kind: "note", noteId, isNew: true }),
        (error: unknown) => console.warn("[anotações] nota não foi criada:", error),
      ),
    [go],
  );
  const open = useCallback((id: string) => go(referenceRoute(id)), [go]);

  const untitled = t("notes.untitledMeeting");
  const items = useMemo(() => {
    const group = (noteKind: MeetingGroup, includes: (n: NoteSummary) => boolean): MeetingItem[] =>
      meetings.filter(includes).map((n) => ({
        id: meetingReference(noteKind, n.meetingId),
        title: n.title || untitled,
        atMs: n.startedAtMs,
        icon: FileText,
      }));
    return { "privada": group("privada", (n) => n.private), "compartilhada": group("compartilhada", (n) => n.shared) };
  }, [meetings, untitled]);
  const extras = useMemo(() => {
    const list: Candidate<typeof Lock>[] = [];
    for (const noteKind of ["privada", "compartilhada"] as const) {
      for (const item of items[noteKind]) {
        list.push({
          id: item.id,
          title: item.title,
          path: `${t(`notes.meetingGroups.${noteKind}`)} · ${shortDate(item.atMs, i18n.language)}`,
          icon: noteKind === "privada" ? Lock : Users,
          updatedAtMs: item.atMs,
        });
      }
    }
    return list;
  }, [items, t, i18n.language]);

  return (
    <SideColumn
      ns="notes"
      tree={tree}
      search={search}
      openItem={openItem}
      onOpen={open}
      icon={FileText}
      extras={extras}
      buttons={<ColumnButtons ns="notes" onNew={() => void createNote(null)} onNewFolder={() => setNewFolderRequests((n) => n + 1)} />}
    >
      <FolderTree
        ns="notes"
        tree={tree}
        openItem={route.kind === "note" ? route.noteId : null}
        onOpen={(noteId) => go({ kind: "note", noteId })}
        onNewItem={(folderId) => void createNote(folderId)}
        onOpenDeleted={() => go({ kind: "nav", navId: "notes" })}
        actions={actions}
        itemIcon={FileText}
        openFoldersKey={OPEN_FOLDERS_KEY}
        mime={NOTEBOOK_MIME}
        label={<SectionLabel title={t("notes.freeNotes")} count={tree?.itemById.size} />}
        newFolderRequest={newFolderRequests}
        after={
          <MeetingNotes
            items={items}
            openItem={openItem}
            onOpen={open}
            expanded={openGroups}
            onToggle={(g) => setOpenGroups((s) => toggleInSet(s, g))}
          />
        }
      />
    </SideColumn>
  );
}
