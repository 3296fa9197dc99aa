// A board's page: read from the server when the list does not have it (a spinner meanwhile, the
// translated failure with a way back), its header (module and kind, the title edited in place,
// the live status and presence slots, Share, more actions), and the body where the board's
// document opens. A meeting board's page has the same body slot.
import { ArrowLeft, Loader2, LogOut, MoreHorizontal, PenTool, RotateCw, SquareKanban, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSignedInEmail, useSignedInName } from "../auth/AuthProvider";
import { useRouter } from "../shell/router";
import type { Qual } from "../shell/routes";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../ui/Menu";
import { apagarOuSair, renomearBoard } from "./acoes";
import type { BoardAoVivo } from "./aoVivo/useBoardAoVivo";
import { useBoardAoVivo } from "./aoVivo/useBoardAoVivo";
import { EstadoAoVivo, Presentes } from "./EstadoAoVivo";
import { kanbanFiles } from "./kanban/files";
import { KanbanBoard } from "./kanban/KanbanBoard";
import { kanbanPrefix } from "./kanban/identifiers";
import { useKanban } from "./kanban/useKanban";
import { avisos } from "./avisos";
import { Compartilhar } from "./Compartilhar";
import { LousaDeReuniao } from "./lousa/LousaDeReuniao";
import { LousaDoBoard } from "./lousa/LousaDoBoard";
import { boardFiles } from "./lousa/stores";
import { listaDeBoards, useListaDeBoards } from "./listaDeBoards";
import { codigoDoErro, enviarAviso, mesmoEmail, servidor, type Board } from "./servidor";

type Leitura = { estado: "lendo" } | { estado: "falhou"; codigo: string } | { estado: "pronto" };

/** The board from the shared list, or read from the server (and put in the list) when missing. */
function useBoard(boardId: string): { board: Board | null; leitura: Leitura; tentarDeNovo: () => void } {
  const { boards } = useListaDeBoards();
  const daLista = boards?.find((b) => b.id === boardId) ?? null;
  const [leitura, setLeitura] = useState<Leitura>({ estado: daLista ? "pronto" : "lendo" });
  const [vez, setVez] = useState(0);
  const temNaLista = daLista !== null;
  useEffect(() => {
    if (temNaLista) {
      setLeitura({ estado: "pronto" });
      return;
    }
    let vivo = true;
    setLeitura({ estado: "lendo" });
    servidor.ler(boardId).then(
      (board) => {
        if (!vivo) return;
        listaDeBoards.atualizar(board);
        setLeitura({ estado: "pronto" });
      },
      (erro: unknown) => vivo && setLeitura({ estado: "falhou", codigo: codigoDoErro(erro) }),
    );
    return () => {
      vivo = false;
    };
    // Read once per board and per retry; a board that arrives in the list meanwhile ends the wait.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [boardId, vez]);
  const tentarDeNovo = useCallback(() => setVez((n) => n + 1), []);
  return { board: daLista, leitura: daLista ? { estado: "pronto" } : leitura, tentarDeNovo };
}

function TituloEditavel({ board, nova }: { board: Board; nova: boolean }) {
  const { t } = useTranslation();
  const [texto, setTexto] = useState(board.title);
  const campo = useRef<HTMLInputElement>(null);
  const editando = useRef(false);
  useEffect(() => {
    if (!editando.current) setTexto(board.title);
  }, [board.title]);
  useEffect(() => {
    if (nova) {
      campo.current?.focus();
      campo.current?.select();
    }
  }, [nova]);
  const gravar = () => {
    editando.current = false;
    const antigo = board.title;
    renomearBoard(board, texto).then(
      (enviou) => {
        if (!enviou) setTexto(antigo);
      },
      (erro: unknown) => {
        console.warn("[boards] título não foi gravado:", erro);
        setTexto(antigo);
      },
    );
  };
  return (
    <input
      ref={campo}
      data-testid="titulo-do-board"
      value={texto}
      aria-label={t("boards.page.titleLabel")}
      placeholder={t("boards.untitled")}
      onFocus={() => (editando.current = true)}
      onChange={(e) => setTexto(e.target.value)}
      onBlur={gravar}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          e.currentTarget.blur();
        } else if (e.key === "Escape") {
          e.preventDefault();
          setTexto(board.title);
          editando.current = false;
          // Leaving now saves nothing: the text is the board's own again.
          requestAnimationFrame(() => campo.current?.blur());
        }
      }}
      className="min-w-0 flex-1 rounded-md bg-transparent px-1 font-display text-xl font-semibold outline-none hover:bg-accent/40 focus-visible:ring-2 focus-visible:ring-ring"
    />
  );
}

/** A board's kanban on its live document; a board created a moment ago gets its three columns. */
function KanbanDaPagina({
  board,
  aoVivo,
  nova,
  cardId,
  eu,
}: {
  board: Board;
  aoVivo: BoardAoVivo;
  nova: boolean;
  cardId?: string;
  eu: { email: string; name: string };
}) {
  const { t } = useTranslation();
  const painel = useMemo(
    () => ({
      me: { email: eu.email, name: eu.name },
      people: board.members.map((m) => ({ email: m.email, name: m.name ?? "" })),
      notify: (aviso: Parameters<typeof enviarAviso>[1]) => void enviarAviso(board.id, aviso),
      copy: (texto: string) => navigator.clipboard?.writeText(texto),
      ...kanbanFiles(boardFiles(board.id)),
      cardId,
      awareness: aoVivo.awareness,
    }),
    [board.id, board.members, eu.email, eu.name, cardId, aoVivo.awareness],
  );
  const pronto = !aoVivo.carregando && !aoVivo.falhou;
  const { kanban, revision: revisao } = useKanban(pronto ? aoVivo.doc : null, { repair: true });
  const criou = useRef(false);
  useEffect(() => {
    if (!kanban || !nova || criou.current) return;
    criou.current = true;
    if (kanban.columns.size === 0) kanban.createColumns([t("boards.columns.todo"), t("boards.columns.doing"), t("boards.columns.done")]);
  }, [kanban, nova, t]);
  if (!kanban)
    return (
      <div className="flex flex-1 items-center justify-center" data-testid="carregando-kanban">
        <Loader2 className="h-5 w-5 animate-spin text-muted-foreground motion-reduce:animate-none" aria-label={t("boards.page.loading")} />
      </div>
    );
  return <KanbanBoard kanban={kanban} prefix={kanbanPrefix(board.title)} revision={revisao} panel={painel} kanbanKey={`board:${board.id}`} />;
}

/** Where the board's document opens: the kanban or the whiteboard arrives in this slot. */
export function CorpoDoBoard({ kind, boardId, nova, cardId }: { kind: string; boardId: string; nova?: boolean; cardId?: string }) {
  const { t } = useTranslation();
  const Icone = kind === "lousa" ? PenTool : SquareKanban;
  if (kind === "lousa") return <LousaDoBoard boardId={boardId} />;
  return (
    <div
      data-testid="corpo-do-board"
      data-board={boardId}
      data-kind={kind}
      data-nova={nova ? "sim" : undefined}
      data-card={cardId}
      className="flex min-h-0 flex-1 flex-col items-center justify-center gap-2 text-center text-sm text-muted-foreground"
    >
      <Icone className="h-8 w-8" aria-hidden />
      <p>{t(`boards.page.bodySoon.${kind === "lousa" ? "lousa" : "kanban"}`)}</p>
    </div>
  );
}

export function PaginaDoBoard({ boardId, nova = false, cardId }: { boardId: string; nova?: boolean; cardId?: string }) {
  const { board, leitura, tentarDeNovo } = useBoard(boardId);
  if (leitura.estado === "pronto" && board) return <BoardAberto board={board} nova={nova} cardId={cardId} />;
  return <BoardNaoAberto leitura={leitura} tentarDeNovo={tentarDeNovo} />;
}

function BoardNaoAberto({ leitura, tentarDeNovo }: { leitura: Leitura; tentarDeNovo?: () => void }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  if (leitura.estado === "lendo") {
    return (
      <div className="flex h-full items-center justify-center" data-testid="lendo-board">
        <Loader2 className="h-5 w-5 animate-spin text-muted-foreground motion-reduce:animate-none" aria-label={t("boards.page.loading")} />
      </div>
    );
  }
  {
    const codigo = leitura.estado === "falhou" ? leitura.codigo : "nao_encontrado";
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 px-6 text-center" data-testid="board-falhou">
        <p className="text-sm" role="alert">
          {t(`boards.errors.${codigo}`)}
        </p>
        <div className="flex gap-2">
          <button
            type="button"
            data-testid="voltar-aos-boards"
            onClick={() => go({ kind: "nav", navId: "boards" })}
            className="flex items-center gap-1.5 rounded-md border border-border px-3 py-1.5 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <ArrowLeft className="h-4 w-4" aria-hidden />
            {t("boards.page.back")}
          </button>
          {codigo === "sync_offline" && tentarDeNovo && (
            <button
              type="button"
              data-testid="tentar-de-novo"
              onClick={tentarDeNovo}
              className="flex items-center gap-1.5 rounded-md bg-primary px-3 py-1.5 text-sm font-medium text-primary-foreground hover:bg-primary/90 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <RotateCw className="h-4 w-4" aria-hidden />
              {t("boards.page.retry")}
            </button>
          )}
        </div>
      </div>
    );
  }
}

function BoardAberto({ board, nova, cardId }: { board: Board; nova: boolean; cardId?: string }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  const meuEmail = useSignedInEmail();
  const meuNome = useSignedInName();
  const boardId = board.id;
  const [confirmando, setConfirmando] = useState(false);
  const [ocupado, setOcupado] = useState(false);
  const [erro, setErro] = useState<string | null>(null);
  const usuario = useMemo(() => ({ email: meuEmail ?? "", name: meuNome ?? "" }), [meuEmail, meuNome]);
  const aoVivo = useBoardAoVivo(boardId, usuario);

  // Opening a card marks its unread notices read.
  useEffect(() => {
    if (cardId) void avisos.cartaoAberto(boardId, cardId);
  }, [boardId, cardId]);

  if (aoVivo.falhou) return <BoardNaoAberto leitura={{ estado: "falhou", codigo: codigoDoErro(aoVivo.falhou) }} />;

  const dono = mesmoEmail(board.ownerEmail, meuEmail);
  const Icone = board.kind === "lousa" ? PenTool : SquareKanban;
  const confirmar = () => {
    setOcupado(true);
    setErro(null);
    apagarOuSair(board, meuEmail ?? "", dono).then(
      () => {
        setOcupado(false);
        setConfirmando(false);
        go({ kind: "nav", navId: "boards" });
      },
      (e: unknown) => {
        setOcupado(false);
        setErro(t(`boards.errors.${codigoDoErro(e)}`));
      },
    );
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="pagina-do-board" data-id={board.id}>
      <header className="flex shrink-0 items-center gap-3 border-b border-border px-6 py-3">
        <Icone className="h-5 w-5 shrink-0 text-muted-foreground" aria-hidden />
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="text-xs text-muted-foreground">
            {t("nav.boards")} · {t(`boards.kinds.${board.kind}`)}
          </span>
          <TituloEditavel key={board.id} board={board} nova={nova} />
        </div>
        <EstadoAoVivo estado={aoVivo} />
        <Presentes estado={aoVivo} />
        <Compartilhar board={board} meuEmail={meuEmail} />
        <MenuRoot>
          <MenuTrigger asChild>
            <button
              type="button"
              data-testid="mais-do-board"
              aria-label={t("boards.more")}
              title={t("boards.more")}
              className="flex h-8 w-8 items-center justify-center rounded-md border border-border text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <MoreHorizontal className="h-4 w-4" aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent align="end">
            <MenuItem
              icon={dono ? <Trash2 className="h-4 w-4" aria-hidden /> : <LogOut className="h-4 w-4" aria-hidden />}
              onSelect={() => setConfirmando(true)}
            >
              {dono ? t("boards.page.deleteBoard") : t("boards.page.leaveBoard")}
            </MenuItem>
          </MenuContent>
        </MenuRoot>
      </header>
      {board.kind === "kanban" ? (
        <KanbanDaPagina board={board} aoVivo={aoVivo} nova={nova} cardId={cardId} eu={usuario} />
      ) : (
        <CorpoDoBoard kind={board.kind} boardId={board.id} nova={nova} cardId={cardId} />
      )}
      <ConfirmDialog
        open={confirmando}
        onOpenChange={(o) => {
          if (!o) {
            setConfirmando(false);
            setErro(null);
          }
        }}
        title={dono ? t("boards.page.deleteTitle", { name: board.title }) : t("boards.page.leaveTitle", { name: board.title })}
        body={dono ? t("boards.page.deleteBody") : t("boards.page.leaveBody")}
        cancelLabel={t("common.cancel")}
        confirmLabel={dono ? t("boards.page.deleteBoard") : t("boards.page.leaveBoard")}
        destructive
        busy={ocupado}
        error={erro}
        onConfirm={confirmar}
      />
    </div>
  );
}

export function PaginaDoBoardDeReuniao({ meetingId, qual, board, id }: { meetingId: string; qual: Qual; board: string; id: string }) {
  const { t } = useTranslation();
  const Icone = board === "lousa" ? PenTool : SquareKanban;
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="pagina-do-board-de-reuniao" data-meeting={meetingId} data-qual={qual}>
      <header className="flex shrink-0 items-center gap-3 border-b border-border px-6 py-3">
        <Icone className="h-5 w-5 shrink-0 text-muted-foreground" aria-hidden />
        <span className="text-sm text-muted-foreground">
          {t("nav.boards")} · {t(`boards.kinds.${board === "lousa" ? "lousa" : "kanban"}`)} · {t(`boards.meetingGroups.${qual}`)}
        </span>
      </header>
      {board === "lousa" ? <LousaDeReuniao meetingId={meetingId} qual={qual} id={id} /> : <CorpoDoBoard kind={board} boardId={id} />}
    </div>
  );
}
