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
import { useEvent } from "../lib/useEvent";
import { useRouter } from "../shell/router";
import type { Route } from "../shell/routes";
import { lerReferencia, referenciaDeReuniao } from "./referencias";
import { useArvoreDeNotas } from "./useArvoreDeNotas";

export const CHAVE_DAS_ABERTAS = "zel.notes.open";
export const MIME_DO_NOTEBOOK = "application/x-zel-notebook";

const acoes: TreeActions = {
  createFolder: (parentId, name) => notebookCreateFolder({ parentId, name }),
  renameFolder: (id, name) => notebookRenameFolder({ id, name }),
  moveFolder: (id, parentId) => notebookMoveFolder({ id, parentId }),
  deleteFolder: (id) => notebookDeleteFolder({ id }),
  renameItem: (id, title) => notebookRenameNote({ id, title }),
  moveItem: (id, folderId) => notebookMoveNote({ id, folderId }),
  deleteItem: (id) => notebookDeleteNote({ id }),
};
const buscar = (text: string) => notebookSearch({ text });

/** The route that opens a reference: a meeting's note page, or a notebook note's. */
export function rotaDaReferencia(id: string): Route {
  const ref = lerReferencia(id);
  return ref.kind === "reuniao" ? { kind: "meetingNote", meetingId: ref.meetingId, qual: ref.qual } : { kind: "note", noteId: ref.noteId };
}

/** The open item of the column: the note of the note page, or the reference of a meeting note page. */
export function itemAbertoDa(route: Route): string | null {
  if (route.kind === "note") return route.noteId;
  if (route.kind === "meetingNote") return referenciaDeReuniao(route.qual, route.meetingId);
  return null;
}

/**
 * The meetings with notes: fetched whenever the notes module is shown, on every
 * "meetings:changed" and whenever the window gains the focus; a reply that arrives after the
 * shown module changed or the column went away is dropped.
 */
function useNotasDasReunioes(modulo: string): NoteSummary[] {
  const [lista, setLista] = useState<NoteSummary[]>([]);
  const vez = useRef(0);
  const moduloAtual = useRef(modulo);
  moduloAtual.current = modulo;
  const buscarIndice = useCallback(() => {
    const minha = ++vez.current;
    const noPedido = moduloAtual.current;
    meetingNotesIndex().then(
      (novos) => {
        if (minha === vez.current && moduloAtual.current === noPedido) setLista(novos);
      },
      (erro: unknown) => console.warn("[anotações] notas das reuniões:", erro),
    );
  }, []);
  useEffect(() => {
    if (modulo === "notes") buscarIndice();
    return () => {
      vez.current++;
    };
  }, [modulo, buscarIndice]);
  useEvent("meetings:changed", buscarIndice);
  useEffect(() => {
    window.addEventListener("focus", buscarIndice);
    return () => window.removeEventListener("focus", buscarIndice);
  }, [buscarIndice]);
  return lista;
}

export function ColunaDasNotas() {
  const { t, i18n } = useTranslation();
  const { route, go, modulo } = useRouter();
  const { arvore } = useArvoreDeNotas();
  const reunioes = useNotasDasReunioes(modulo);
  const [pedidoDeNovaPasta, setPedido] = useState(0);
  const [abertos, setAbertos] = useState<ReadonlySet<string>>(new Set());
  // Both meeting groups start closed each time the module is entered.
  useEffect(() => {
    if (modulo === "notes") setAbertos(new Set());
  }, [modulo]);

  const itemAberto = itemAbertoDa(route);
  const criarNota = useCallback(
    (folderId: string | null) =>
      notebookCreateNote({ folderId, title: null }).then(
        (noteId) => go({ kind: "note", noteId, nova: true }),
        (erro: unknown) => console.warn("[anotações] nota não foi criada:", erro),
      ),
    [go],
  );
  const abrir = useCallback((id: string) => go(rotaDaReferencia(id)), [go]);

  const semTitulo = t("notes.untitledMeeting");
  const itens = useMemo(() => {
    const grupo = (qual: MeetingGroup, presente: (n: NoteSummary) => boolean): MeetingItem[] =>
      reunioes.filter(presente).map((n) => ({
        id: referenciaDeReuniao(qual, n.meetingId),
        title: n.title || semTitulo,
        atMs: n.startedAtMs,
        icon: FileText,
      }));
    return { privada: grupo("privada", (n) => n.private), compartilhada: grupo("compartilhada", (n) => n.shared) };
  }, [reunioes, semTitulo]);
  const extras = useMemo(() => {
    const lista: Candidate<typeof Lock>[] = [];
    for (const qual of ["privada", "compartilhada"] as const) {
      for (const item of itens[qual]) {
        lista.push({
          id: item.id,
          title: item.title,
          path: `${t(`notes.meetingGroups.${qual}`)} · ${shortDate(item.atMs, i18n.language)}`,
          icon: qual === "privada" ? Lock : Users,
          updatedAtMs: item.atMs,
        });
      }
    }
    return lista;
  }, [itens, t, i18n.language]);

  return (
    <SideColumn
      ns="notes"
      tree={arvore}
      search={buscar}
      openItem={itemAberto}
      onOpen={abrir}
      icon={FileText}
      extras={extras}
      buttons={<ColumnButtons ns="notes" onNew={() => void criarNota(null)} onNewFolder={() => setPedido((n) => n + 1)} />}
    >
      <FolderTree
        ns="notes"
        tree={arvore}
        openItem={route.kind === "note" ? route.noteId : null}
        onOpen={(noteId) => go({ kind: "note", noteId })}
        onNewItem={(folderId) => void criarNota(folderId)}
        onOpenDeleted={() => go({ kind: "nav", navId: "notes" })}
        actions={acoes}
        itemIcon={FileText}
        openFoldersKey={CHAVE_DAS_ABERTAS}
        mime={MIME_DO_NOTEBOOK}
        label={<SectionLabel title={t("notes.freeNotes")} count={arvore?.itemById.size} />}
        newFolderRequest={pedidoDeNovaPasta}
        after={
          <MeetingNotes
            items={itens}
            openItem={itemAberto}
            onOpen={abrir}
            expanded={abertos}
            onToggle={(g) => setAbertos((s) => toggleInSet(s, g))}
          />
        }
      />
    </SideColumn>
  );
}
