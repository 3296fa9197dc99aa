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
import { ArvoreDePastas, type AcoesDaArvore } from "../folderTree/ArvoreDePastas";
import { BotoesDaColuna } from "../folderTree/BotoesDaColuna";
import { ColunaLateral } from "../folderTree/ColunaLateral";
import type { Candidato } from "../folderTree/model";
import { alternarNoConjunto, dataCurta, NotasDasReunioes, type GrupoDeReuniao, type ItemDeReuniao } from "../folderTree/NotasDasReunioes";
import { RotuloDeSecao } from "../folderTree/RotuloDeSecao";
import { useEvent } from "../lib/useEvent";
import { useRouter } from "../shell/router";
import type { Route } from "../shell/routes";
import { lerReferencia, referenciaDeReuniao } from "./referencias";
import { useArvoreDeNotas } from "./useArvoreDeNotas";

export const CHAVE_DAS_ABERTAS = "zel.notes.open";
export const MIME_DO_NOTEBOOK = "application/x-zel-notebook";

const acoes: AcoesDaArvore = {
  criarPasta: (parentId, name) => notebookCreateFolder({ parentId, name }),
  renomearPasta: (id, name) => notebookRenameFolder({ id, name }),
  moverPasta: (id, parentId) => notebookMoveFolder({ id, parentId }),
  apagarPasta: (id) => notebookDeleteFolder({ id }),
  renomearItem: (id, title) => notebookRenameNote({ id, title }),
  moverItem: (id, folderId) => notebookMoveNote({ id, folderId }),
  apagarItem: (id) => notebookDeleteNote({ id }),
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
    const grupo = (qual: GrupoDeReuniao, presente: (n: NoteSummary) => boolean): ItemDeReuniao[] =>
      reunioes.filter(presente).map((n) => ({
        id: referenciaDeReuniao(qual, n.meetingId),
        titulo: n.title || semTitulo,
        quandoMs: n.startedAtMs,
        icone: FileText,
      }));
    return { privada: grupo("privada", (n) => n.private), compartilhada: grupo("compartilhada", (n) => n.shared) };
  }, [reunioes, semTitulo]);
  const extras = useMemo(() => {
    const lista: Candidato<typeof Lock>[] = [];
    for (const qual of ["privada", "compartilhada"] as const) {
      for (const item of itens[qual]) {
        lista.push({
          id: item.id,
          title: item.titulo,
          caminho: `${t(`notes.meetingGroups.${qual}`)} · ${dataCurta(item.quandoMs, i18n.language)}`,
          icone: qual === "privada" ? Lock : Users,
          updatedAtMs: item.quandoMs,
        });
      }
    }
    return lista;
  }, [itens, t, i18n.language]);

  return (
    <ColunaLateral
      ns="notes"
      arvore={arvore}
      buscar={buscar}
      itemAberto={itemAberto}
      onAbrir={abrir}
      icone={FileText}
      extras={extras}
      acoes={<BotoesDaColuna ns="notes" onNovo={() => void criarNota(null)} onNovaPasta={() => setPedido((n) => n + 1)} />}
    >
      <ArvoreDePastas
        ns="notes"
        arvore={arvore}
        itemAberto={route.kind === "note" ? route.noteId : null}
        onAbrir={(noteId) => go({ kind: "note", noteId })}
        onNovoItem={(folderId) => void criarNota(folderId)}
        onAbertoApagado={() => go({ kind: "nav", navId: "notes" })}
        acoes={acoes}
        iconeDoItem={FileText}
        chaveDasAbertas={CHAVE_DAS_ABERTAS}
        mime={MIME_DO_NOTEBOOK}
        rotulo={<RotuloDeSecao titulo={t("notes.freeNotes")} contagem={arvore?.itemPorId.size} />}
        pedidoDeNovaPasta={pedidoDeNovaPasta}
        depois={
          <NotasDasReunioes
            itens={itens}
            itemAberto={itemAberto}
            onAbrir={abrir}
            abertos={abertos}
            onAlternar={(g) => setAbertos((s) => alternarNoConjunto(s, g))}
          />
        }
      />
    </ColunaLateral>
  );
}
