// The boards module's side column: the Home entry with the unread badge, the server's boards
// sorted into the local folders (the shared folder column), the search by name and by person,
// and the boards of meeting notes below the tree.
import { Home, PenTool, RefreshCw, SquareKanban, type LucideIcon } from "lucide-react";
import { useCallback, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSignedInEmail } from "../auth/AuthProvider";
import { boardFolderCreate, boardFolderDelete, boardFolderMove, boardFolderRename, boardMove } from "../generated/commands";
import { ArvoreDePastas, type AcoesDaArvore, type TipoDeItem } from "../folderTree/ArvoreDePastas";
import { BotoesDaColuna } from "../folderTree/BotoesDaColuna";
import { ColunaLateral } from "../folderTree/ColunaLateral";
import { alternarNoConjunto, NotasDasReunioes } from "../folderTree/NotasDasReunioes";
import { RotuloDeSecao } from "../folderTree/RotuloDeSecao";
import { useRouter } from "../shell/router";
import type { Route } from "../shell/routes";
import { criarBoard, renomearBoard } from "./acoes";
import { AvataresDoBoard } from "./Avatares";
import { selo, useAvisos } from "./avisos";
import { arvoreDosBoards, boardsDeReuniao, buscarPorPessoa, chaveDeReuniao, type BoardDeReuniaoNaColuna, type ItemDeBoard } from "./coluna";
import { listaDeBoards, useListaDeBoards } from "./listaDeBoards";
import type { TipoDeBoard } from "./servidor";
import { useBoardsDeReuniao, usePastasDosBoards } from "./usePastas";

export const CHAVE_DAS_ABERTAS = "zel.boards.open";
export const MIME_DOS_BOARDS = "application/x-zel-board";

export const ICONE_DO_TIPO: Record<string, LucideIcon> = { kanban: SquareKanban, lousa: PenTool };
const iconeDe = (item: ItemDeBoard) => ICONE_DO_TIPO[item.board.kind] ?? SquareKanban;
const semBusca = () => Promise.resolve([]);

/** The board open in the page area, if any (a meeting board by its key). */
export function boardAberto(route: Route): string | null {
  if (route.kind === "board") return route.boardId;
  if (route.kind === "meetingBoard") return chaveDeReuniao(route.qual, route.meetingId, route.id);
  return null;
}

/** Creates a board of a kind (in a folder or at the top) and opens it as new. */
export function useCriarBoard(): (kind: TipoDeBoard, pasta: string | null) => void {
  const { t } = useTranslation();
  const { go } = useRouter();
  return useCallback(
    (kind, pasta) =>
      void criarBoard(kind, t(`boards.untitledKind.${kind}`), pasta).then(
        (board) => go({ kind: "board", boardId: board.id, nova: true }),
        (erro: unknown) => console.warn("[boards] board não foi criado:", erro),
      ),
    [t, go],
  );
}

export function ColunaDosBoards() {
  const { t } = useTranslation();
  const { route, go, modulo } = useRouter();
  const meuEmail = useSignedInEmail();
  const { boards, recarregar } = useListaDeBoards();
  const pastas = usePastasDosBoards();
  const { naoLidas } = useAvisos();
  const reunioes = useBoardsDeReuniao(modulo === "boards");
  const [pedidoDeNovaPasta, setPedido] = useState(0);
  const [abertos, setAbertos] = useState<ReadonlySet<string>>(new Set());
  const criar = useCriarBoard();

  const arvore = useMemo(
    () => (pastas && boards ? arvoreDosBoards(pastas.folders, pastas.places, boards) : null),
    [pastas, boards],
  );
  const tipos: TipoDeItem[] = useMemo(
    () => [
      { id: "kanban", icone: SquareKanban, rotulo: t("boards.newKanban") },
      { id: "lousa", icone: PenTool, rotulo: t("boards.newWhiteboard") },
    ],
    [t],
  );
  const acoes: AcoesDaArvore = useMemo(
    () => ({
      criarPasta: (parentId, name) => boardFolderCreate({ parentId, name }),
      renomearPasta: (id, name) => boardFolderRename({ id, name }),
      moverPasta: (id, parentId) => boardFolderMove({ id, parentId }),
      apagarPasta: (id) => boardFolderDelete({ id }),
      renomearItem: async (id, title) => {
        const board = listaDeBoards.ler().boards?.find((b) => b.id === id);
        if (board) await renomearBoard(board, title);
      },
      moverItem: (id, folderId) => boardMove({ boardId: id, folderId }),
    }),
    [],
  );

  const porReuniao = useMemo(
    () => boardsDeReuniao(reunioes.lista, t("boards.untitledMeeting"), (k) => t(`boards.kinds.${k === "lousa" ? "lousa" : "kanban"}`)),
    [reunioes.lista, t],
  );
  const aberto = boardAberto(route);
  const home = route.kind === "nav" && route.navId === "boards";
  const badge = selo(naoLidas);

  const porPessoa = useCallback(
    (consulta: string) => {
      const acertos = buscarPorPessoa(boards ?? [], consulta, meuEmail);
      if (acertos.length === 0) return null;
      return (
        <div data-testid="busca-por-pessoa" className="flex min-h-0 flex-col overflow-y-auto">
          <RotuloDeSecao titulo={t("boards.byPerson")} contagem={acertos.length} />
          {acertos.map(({ board, nomes }) => {
            const Icone = ICONE_DO_TIPO[board.kind] ?? SquareKanban;
            return (
              <button
                key={board.id}
                type="button"
                data-testid="acerto-por-pessoa"
                data-id={board.id}
                onClick={() => go({ kind: "board", boardId: board.id })}
                className="flex w-full flex-col gap-0.5 rounded-md px-2 py-1 text-left hover:bg-accent/60 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                <span className="flex items-center gap-1.5 text-sm">
                  <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                  <span className="truncate">{board.title || t("boards.untitled")}</span>
                </span>
                <span className="truncate text-[11px] text-muted-foreground">{t("boards.withPeople", { names: nomes.join(", ") })}</span>
              </button>
            );
          })}
        </div>
      );
    },
    [boards, meuEmail, go, t],
  );

  const recarregarTudo = () => {
    void recarregar();
    reunioes.recarregar();
  };

  // The meeting boards under the tree, in the shared column's block of meeting notes.
  const itensDasReunioes = useMemo(() => {
    const comoItem = (b: BoardDeReuniaoNaColuna) => ({ id: b.chave, titulo: b.titulo, quandoMs: b.quandoMs, icone: ICONE_DO_TIPO[b.kind] ?? SquareKanban });
    return { privada: porReuniao.privada.map(comoItem), compartilhada: porReuniao.compartilhada.map(comoItem) };
  }, [porReuniao]);
  const abrirDeReuniao = (chave: string) => {
    const b = [...porReuniao.privada, ...porReuniao.compartilhada].find((x) => x.chave === chave);
    if (b) go({ kind: "meetingBoard", meetingId: b.meetingId, qual: b.qual, board: b.kind, id: b.id });
  };
  const blocoDasReunioes = (
    <NotasDasReunioes
      itens={itensDasReunioes}
      itemAberto={aberto}
      onAbrir={abrirDeReuniao}
      abertos={abertos}
      onAlternar={(g) => setAbertos((s) => alternarNoConjunto(s, g))}
    />
  );

  return (
    <ColunaLateral
      ns="boards"
      arvore={arvore}
      buscar={semBusca}
      itemAberto={aberto}
      onAbrir={(id) => go({ kind: "board", boardId: id })}
      icone={SquareKanban}
      iconeDe={iconeDe}
      maisResultados={porPessoa}
      acoes={
        <BotoesDaColuna
          ns="boards"
          tipos={tipos}
          onNovo={(tipo) => criar(tipo === "lousa" ? "lousa" : "kanban", null)}
          onNovaPasta={() => setPedido((n) => n + 1)}
        />
      }
    >
      <button
        type="button"
        data-testid="inicio-dos-boards-na-coluna"
        aria-current={home ? "page" : undefined}
        onClick={() => go({ kind: "nav", navId: "boards" })}
        className={`mt-1 flex h-8 w-full shrink-0 items-center gap-2 rounded-md px-2 text-left text-sm ${
          home ? "bg-accent font-medium" : "hover:bg-accent/60"
        } focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring`}
      >
        <Home className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <span className="min-w-0 flex-1 truncate">{t("boards.homeEntry")}</span>
        {badge && (
          <span
            data-testid="selo-de-avisos"
            aria-label={t("boards.unread", { count: naoLidas })}
            className="rounded-full bg-primary px-1.5 text-[11px] font-semibold tabular-nums text-primary-foreground"
          >
            {badge}
          </span>
        )}
      </button>
      <ArvoreDePastas
        ns="boards"
        arvore={arvore}
        itemAberto={route.kind === "board" ? route.boardId : null}
        onAbrir={(boardId) => go({ kind: "board", boardId })}
        onNovoItem={(folderId, tipo) => criar(tipo === "lousa" ? "lousa" : "kanban", folderId)}
        onAbertoApagado={() => go({ kind: "nav", navId: "boards" })}
        acoes={acoes}
        iconeDoItem={SquareKanban}
        iconeDe={iconeDe}
        tiposDoItem={tipos}
        pastaSoltaAoApagar
        marcaDoItem={(item) => <AvataresDoBoard board={item.board} meuEmail={meuEmail} />}
        chaveDasAbertas={CHAVE_DAS_ABERTAS}
        mime={MIME_DOS_BOARDS}
        moverPeloMenu
        rotulo={
          <RotuloDeSecao
            titulo={t("boards.section")}
            contagem={boards?.length}
            acao={
              <button
                type="button"
                data-testid="recarregar-boards"
                aria-label={t("boards.refresh")}
                title={t("boards.refresh")}
                onClick={recarregarTudo}
                className="rounded p-0.5 text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                <RefreshCw className="h-3.5 w-3.5" aria-hidden />
              </button>
            }
          />
        }
        pedidoDeNovaPasta={pedidoDeNovaPasta}
        depois={blocoDasReunioes}
      />
    </ColunaLateral>
  );
}
