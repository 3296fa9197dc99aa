// The boards home: refresh and the two create buttons; the user's cards as four tiles and a
// 14-day ruler; the notices meant for them ("For me"); their cards by due band; and the boards
// updated last. With no boards and no notices, an invitation to create the first board.
import { Bell, CalendarClock, CheckCheck, PenTool, Plus, RefreshCw, SquareKanban } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSignedInEmail } from "../auth/AuthProvider";
import { useRouter } from "../shell/router";
import { avisos as avisosDoUsuario, useAvisos } from "./avisos";
import { outrosMembros } from "./coluna";
import { ICONE_DO_TIPO, useCriarBoard } from "./ColunaDosBoards";
import {
  agruparPorFaixa,
  contagemDosBlocos,
  dataLocal,
  faixaDe,
  FAIXAS_DOS_BLOCOS,
  passaNoFiltro,
  regua,
  type Faixa,
  type Filtro,
} from "./inicio";
import { cardIdentifier, kanbanPrefix } from "./kanban/identifiers";
import { useListaDeBoards } from "./listaDeBoards";
import { nomeDoAutor, type Aviso, type MeuCartao } from "./servidor";
import { useMeusCartoes } from "./useMeusCartoes";

export const RECENTES = 6;
const LABELS_NO_CARTAO = 4;
const CARTOES_NA_DICA = 4;

/** A card's identifier on its board ("" when it has no number). */
export function identificadorDe(c: MeuCartao): string {
  return c.card.number === null ? "" : cardIdentifier(kanbanPrefix(c.board.title), c.card.number);
}

const COR_DA_FAIXA: Record<Faixa, string> = {
  vencidos: "bg-red-100 text-red-800 dark:bg-red-500/20 dark:text-red-200",
  hoje: "bg-amber-100 text-amber-900 dark:bg-amber-500/20 dark:text-amber-100",
  semana: "bg-sky-100 text-sky-900 dark:bg-sky-500/20 dark:text-sky-100",
  depois: "bg-muted text-foreground",
  semPrazo: "bg-muted text-muted-foreground",
};

function Secao({ titulo, extra, children, testId }: { titulo: string; extra?: React.ReactNode; children: React.ReactNode; testId: string }) {
  return (
    <section data-testid={testId} className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <h2 className="text-xs font-semibold uppercase tracking-wider text-muted-foreground">{titulo}</h2>
        {extra}
      </div>
      {children}
    </section>
  );
}

export function InicioDosBoards() {
  const { t, i18n } = useTranslation();
  const { go } = useRouter();
  const meuEmail = useSignedInEmail();
  const { boards, recarregar: recarregarBoards } = useListaDeBoards();
  const { lista: avisos, naoLidas } = useAvisos();
  const { cartoes, recarregar: recarregarCartoes } = useMeusCartoes();
  const criar = useCriarBoard();
  const [filtro, setFiltro] = useState<Filtro>(null);
  const hoje = dataLocal(new Date());

  const formatoData = useMemo(() => new Intl.DateTimeFormat(i18n.language, { day: "2-digit", month: "short", timeZone: "UTC" }), [i18n.language]);
  const formatoDia = useMemo(() => new Intl.DateTimeFormat(i18n.language, { weekday: "narrow", timeZone: "UTC" }), [i18n.language]);
  const formatoHora = useMemo(
    () => new Intl.DateTimeFormat(i18n.language, { day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit" }),
    [i18n.language],
  );
  const quando = (iso: string) => {
    const ms = Date.parse(iso);
    return Number.isFinite(ms) ? formatoHora.format(new Date(ms)) : "";
  };
  const dataCurta = (dia: string) => formatoData.format(new Date(`${dia}T00:00:00Z`));

  const meus = cartoes ?? [];
  const blocos = contagemDosBlocos(meus, hoje);
  const dias = useMemo(() => regua(meus, hoje), [meus, hoje]);
  const bandas = useMemo(() => agruparPorFaixa(meus.filter((c) => passaNoFiltro(c, filtro, hoje)), hoje), [meus, filtro, hoje]);
  const recentes = (boards ?? []).slice(0, RECENTES);
  const vazio = boards !== null && boards.length === 0 && avisos !== null && avisos.length === 0;

  const recarregar = () => {
    recarregarCartoes();
    void avisosDoUsuario.buscar();
    void recarregarBoards();
  };
  const abrirCartao = (boardId: string, cardId: string) => {
    void avisosDoUsuario.cartaoAberto(boardId, cardId);
    go({ kind: "board", boardId, cardId });
  };
  const abrirAviso = (a: Aviso) => {
    void avisosDoUsuario.marcarLidos([a.id]);
    go({ kind: "board", boardId: a.board.id, cardId: a.card.id });
  };
  const alternar = (novo: NonNullable<Filtro>) =>
    setFiltro((f) => (f && JSON.stringify(f) === JSON.stringify(novo) ? null : novo));

  const botao = "flex items-center gap-1.5 rounded-md px-3 py-1.5 text-sm font-medium focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 overflow-y-auto px-8 py-6" data-testid="inicio-dos-boards">
      <header className="flex flex-wrap items-center justify-between gap-3">
        <h1 className="font-display text-2xl font-semibold">{t("nav.boards")}</h1>
        <div className="flex items-center gap-2">
          <button type="button" data-testid="recarregar-inicio" aria-label={t("boards.refresh")} title={t("boards.refresh")} onClick={recarregar} className={`${botao} border border-border hover:bg-accent`}>
            <RefreshCw className="h-4 w-4" aria-hidden />
          </button>
          <button type="button" data-testid="novo-kanban" onClick={() => criar("kanban", null)} className={`${botao} bg-primary text-primary-foreground hover:bg-primary/90`}>
            <SquareKanban className="h-4 w-4" aria-hidden />
            {t("boards.newKanban")}
          </button>
          <button type="button" data-testid="nova-lousa" onClick={() => criar("lousa", null)} className={`${botao} border border-border hover:bg-accent`}>
            <PenTool className="h-4 w-4" aria-hidden />
            {t("boards.newWhiteboard")}
          </button>
        </div>
      </header>

      {vazio && (
        <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-border px-6 py-16 text-center" data-testid="boards-vazio">
          <SquareKanban className="h-8 w-8 text-muted-foreground" aria-hidden />
          <p className="font-medium">{t("boards.home.emptyTitle")}</p>
          <p className="max-w-md text-sm text-muted-foreground">{t("boards.home.emptyBody")}</p>
          <button type="button" onClick={() => criar("kanban", null)} className={`${botao} mt-2 bg-primary text-primary-foreground hover:bg-primary/90`}>
            <Plus className="h-4 w-4" aria-hidden />
            {t("boards.newKanban")}
          </button>
        </div>
      )}

      {meus.length > 0 && (
        <div className="grid gap-4 md:grid-cols-[minmax(0,1fr)_minmax(0,1.3fr)]" data-testid="resumo">
          <div className="grid grid-cols-2 gap-2">
            {FAIXAS_DOS_BLOCOS.map((f) => {
              const ativo = filtro?.tipo === "faixa" && filtro.faixa === f;
              return (
                <button
                  key={f}
                  type="button"
                  data-testid="bloco"
                  data-faixa={f}
                  aria-pressed={ativo}
                  onClick={() => alternar({ tipo: "faixa", faixa: f })}
                  className={`flex flex-col items-start rounded-lg border px-3 py-2 text-left focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
                    ativo ? "border-primary bg-primary/10" : "border-border hover:bg-accent"
                  }`}
                >
                  <span className="text-2xl font-semibold tabular-nums">{blocos[f]}</span>
                  <span className="text-xs text-muted-foreground">{t(`boards.home.tiles.${f}`)}</span>
                </button>
              );
            })}
            <div data-testid="bloco" data-faixa="todos" className="flex flex-col items-start rounded-lg border border-border px-3 py-2">
              <span className="text-2xl font-semibold tabular-nums">{blocos.todos}</span>
              <span className="text-xs text-muted-foreground">{t("boards.home.tiles.todos")}</span>
            </div>
          </div>
          <div className="flex flex-col gap-1 rounded-lg border border-border p-3" data-testid="regua" aria-label={t("boards.home.ruler")}>
            <span className="text-xs text-muted-foreground">{t("boards.home.ruler")}</span>
            <div className="flex h-28 items-end gap-1">
              {dias.map((d) => {
                const atual = filtro?.tipo === "dia" && filtro.dia === d.dia;
                const dica = d.cartoes
                  .slice(0, CARTOES_NA_DICA)
                  .map((c) => [identificadorDe(c), c.card.title].filter(Boolean).join(" "))
                  .join("\n");
                return (
                  <button
                    key={d.dia}
                    type="button"
                    data-testid="dia"
                    data-dia={d.dia}
                    aria-pressed={atual}
                    disabled={d.cartoes.length === 0 && !atual}
                    title={dica || undefined}
                    aria-label={`${dataCurta(d.dia)}: ${t("boards.home.cardCount", { count: d.cartoes.length })}`}
                    onClick={() => alternar({ tipo: "dia", dia: d.dia })}
                    className={`group flex h-full min-w-0 flex-1 flex-col items-center justify-end gap-0.5 rounded focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-default ${
                      d.fimDeSemana ? "opacity-60" : ""
                    }`}
                  >
                    {d.maisCheio && <span className="text-[10px] tabular-nums text-muted-foreground">{d.cartoes.length}</span>}
                    <span className="relative flex w-full flex-1 items-end rounded-sm bg-muted/60">
                      {d.altura > 0 && (
                        <span
                          data-testid="barra"
                          className={`w-full rounded-sm ${atual ? "bg-primary" : "bg-primary/60 group-hover:bg-primary/80"}`}
                          style={{ height: `${d.altura}%` }}
                        />
                      )}
                    </span>
                    <span className="text-[10px] text-muted-foreground">{formatoDia.format(new Date(`${d.dia}T00:00:00Z`))}</span>
                  </button>
                );
              })}
            </div>
          </div>
        </div>
      )}

      {avisos !== null && avisos.length > 0 && (
        <Secao
          testId="para-mim"
          titulo={t("boards.home.forMe")}
          extra={
            <span className="flex items-center gap-2">
              {naoLidas > 0 && (
                <span data-testid="selo-para-mim" className="rounded-full bg-primary px-1.5 text-[11px] font-semibold tabular-nums text-primary-foreground">
                  {naoLidas}
                </span>
              )}
              <button
                type="button"
                data-testid="marcar-todos"
                disabled={naoLidas === 0}
                onClick={() => void avisosDoUsuario.marcarLidos("todos")}
                className="flex items-center gap-1 rounded px-1.5 py-0.5 text-xs text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
              >
                <CheckCheck className="h-3.5 w-3.5" aria-hidden />
                {t("boards.home.markAllRead")}
              </button>
            </span>
          }
        >
          <ul className="flex flex-col gap-1">
            {avisos.map((a) => (
              <li key={a.id}>
                <button
                  type="button"
                  data-testid="aviso"
                  data-id={a.id}
                  data-lido={a.readAt ? "sim" : "nao"}
                  onClick={() => abrirAviso(a)}
                  className={`flex w-full items-start gap-2 rounded-md px-2 py-1.5 text-left focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
                    a.readAt ? "hover:bg-accent/60" : "bg-primary/10 hover:bg-primary/15"
                  }`}
                >
                  <Bell className={`mt-0.5 h-4 w-4 shrink-0 ${a.readAt ? "text-muted-foreground" : "text-primary"}`} aria-hidden />
                  <span className="min-w-0 flex-1">
                    <span className="block text-sm">
                      <span className="font-medium">{nomeDoAutor(a)}</span> {t(`boards.home.did.${a.kind === "assigned" ? "assigned" : "mention"}`)}{" "}
                      <span className="font-medium">{a.card.title}</span>
                      <span className="text-muted-foreground"> · {a.board.title}</span>
                    </span>
                    {a.kind === "mention" && a.snippet && <span className="line-clamp-2 text-xs text-muted-foreground">{a.snippet}</span>}
                  </span>
                  <span className="shrink-0 text-xs tabular-nums text-muted-foreground">{quando(a.createdAt)}</span>
                </button>
              </li>
            ))}
          </ul>
        </Secao>
      )}

      {meus.length > 0 && (
        <Secao
          testId="meus-cartoes"
          titulo={t("boards.home.myCards")}
          extra={
            filtro && (
              <button type="button" data-testid="limpar-filtro" onClick={() => setFiltro(null)} className="text-xs text-muted-foreground hover:text-foreground">
                {t("boards.home.clearFilter")}
              </button>
            )
          }
        >
          {bandas.map(({ faixa, cartoes: daFaixa }) => (
            <div key={faixa} data-testid="faixa" data-faixa={faixa}>
              <h3 className="flex items-center gap-1.5 px-2 pb-1 text-xs font-medium text-muted-foreground">
                {t(`boards.home.bands.${faixa}`)} <span className="tabular-nums">({daFaixa.length})</span>
              </h3>
              <ul className="flex flex-col">
                {daFaixa.map((c) => {
                  const id = identificadorDe(c);
                  const f = faixaDe(c.card.due, hoje);
                  return (
                    <li key={`${c.board.id}:${c.card.id}`}>
                      <button
                        type="button"
                        data-testid="meu-cartao"
                        data-id={c.card.id}
                        onClick={() => abrirCartao(c.board.id, c.card.id)}
                        className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent/60 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                      >
                        {id && <span className="shrink-0 font-mono text-xs text-muted-foreground">{id}</span>}
                        <span className="min-w-0 flex-1">
                          <span className="block truncate text-sm">{c.card.title}</span>
                          <span className="block truncate text-xs text-muted-foreground">
                            {c.card.column ? `${c.card.column} · ${c.board.title}` : c.board.title}
                          </span>
                        </span>
                        <span className="flex shrink-0 gap-0.5">
                          {c.card.labels.slice(0, LABELS_NO_CARTAO).map((l, i) => (
                            <span key={i} title={l.name} className="h-2 w-2 rounded-full" style={{ background: l.color || "currentColor" }} />
                          ))}
                        </span>
                        {c.card.due && (
                          <span data-testid="prazo" className={`flex shrink-0 items-center gap-1 rounded px-1.5 py-0.5 text-[11px] ${COR_DA_FAIXA[f]}`}>
                            <CalendarClock className="h-3 w-3" aria-hidden />
                            {dataCurta(c.card.due)}
                          </span>
                        )}
                      </button>
                    </li>
                  );
                })}
              </ul>
            </div>
          ))}
        </Secao>
      )}

      {recentes.length > 0 && (
        <Secao testId="boards-recentes" titulo={t("boards.home.recent")}>
          <ul className="grid gap-2 sm:grid-cols-2 lg:grid-cols-3">
            {recentes.map((b) => {
              const Icone = ICONE_DO_TIPO[b.kind] ?? SquareKanban;
              const outros = outrosMembros(b, meuEmail).length;
              return (
                <li key={b.id}>
                  <button
                    type="button"
                    data-testid="board-recente"
                    data-id={b.id}
                    onClick={() => go({ kind: "board", boardId: b.id })}
                    className="flex w-full flex-col gap-1 rounded-lg border border-border px-3 py-2 text-left hover:bg-accent/60 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                  >
                    <span className="flex items-center gap-1.5 text-sm font-medium">
                      <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                      <span className="truncate">{b.title || t("boards.untitled")}</span>
                    </span>
                    <span className="text-xs text-muted-foreground">
                      {t(`boards.kinds.${b.kind}`)}
                      {outros > 0 && ` · ${t("boards.home.sharedWith", { count: outros })}`}
                      {` · ${quando(b.updatedAt)}`}
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
        </Secao>
      )}
    </div>
  );
}
