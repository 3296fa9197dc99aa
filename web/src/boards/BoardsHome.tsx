// The boards home: refresh and the two create buttons; the user's cards as four tiles and a
// 14-day ruler; the notices meant for them ("For me"); their cards by due band; and the boards
// updated last. With no boards and no notices, an invitation to create the first board. A part
// that could not load says so, with a way to ask again.
import { Bell, CalendarClock, CheckCheck, CloudOff, PenTool, Plus, RefreshCw, SquareKanban } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSignedInEmail } from "../auth/AuthProvider";
import { useRouter } from "../shell/router";
import { useRovingFocus } from "../ui/rovingFocus";
import { notices as userNotices, useNotices } from "./notices";
import { otherMembers } from "./column";
import { KIND_ICON, useCreateBoard } from "./BoardsColumn";
import {
  groupByBand,
  tileCounts,
  localDate,
  dueBand,
  dueOf,
  TILE_BANDS,
  passesFilter,
  ruler,
  type DueBand,
  type CardFilter,
} from "./home";
import { cardIdentifier, kanbanPrefix } from "./kanban/identifiers";
import { useBoardList } from "./boardList";
import { actorName, kindOf, type Notice, type MyCard } from "./server";
import { useMyCards } from "./useMyCards";
import { momentFormat } from "../lib/dates";

export const RECENT_BOARDS = 6;
const LABELS_PER_CARD = 4;
const CARDS_IN_TIP = 4;

/** A card's identifier on its board ("" when it has no number). */
export function identifierOf(c: MyCard): string {
  return c.card.number == null ? "" : cardIdentifier(kanbanPrefix(c.board.title ?? ""), c.card.number);
}

const BAND_COLOUR: Record<DueBand, string> = {
  overdue: "bg-red-100 text-red-800 dark:bg-red-500/20 dark:text-red-200",
  today: "bg-amber-100 text-amber-900 dark:bg-amber-500/20 dark:text-amber-100",
  week: "bg-sky-100 text-sky-900 dark:bg-sky-500/20 dark:text-sky-100",
  later: "bg-muted text-foreground",
  noDueDate: "bg-muted text-muted-foreground",
};

/** What a section shows when it could not load: why, and a way to ask again. */
function SectionFailure({ what, code, onRetry }: { what: "cards" | "notices" | "boards"; code: string; onRetry: () => void }) {
  const { t } = useTranslation();
  const offline = code === "sync_offline";
  return (
    <div role="status" data-testid="secao-falhou" data-what={what} className="flex flex-wrap items-center gap-x-3 gap-y-1 rounded-lg border border-dashed border-border px-3 py-2 text-sm text-muted-foreground">
      {offline && <CloudOff className="h-4 w-4 shrink-0" aria-hidden />}
      <span>{offline ? t(`boards.home.failedOffline.${what}`) : t(`boards.home.failed.${what}`)}</span>
      <button
        type="button"
        onClick={onRetry}
        className="rounded-md border border-border px-2 py-0.5 text-xs font-medium text-foreground hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        {t("common.retry")}
      </button>
    </div>
  );
}

function Section({ title, extra, children, testId }: { title: string; extra?: React.ReactNode; children: React.ReactNode; testId: string }) {
  return (
    <section data-testid={testId} className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <h2 className="text-xs font-semibold uppercase tracking-wider text-muted-foreground">{title}</h2>
        {extra}
      </div>
      {children}
    </section>
  );
}

export function BoardsHome() {
  const { t, i18n } = useTranslation();
  const { go } = useRouter();
  const myEmail = useSignedInEmail();
  const { boards, error: boardsError, reload: reloadBoards } = useBoardList();
  const { list: noticeList, unread, error: noticesError } = useNotices();
  const { cards, error: cardsError, reload: reloadCards } = useMyCards();
  const create = useCreateBoard();
  const [filter, setFilter] = useState<CardFilter>(null);
  // Each group of like controls is one Tab stop; the arrows move within it.
  const tileKeys = useRovingFocus<HTMLDivElement>("both");
  const dayKeys = useRovingFocus<HTMLDivElement>("horizontal");
  const noticeKeys = useRovingFocus<HTMLUListElement>("vertical");
  const cardKeys = useRovingFocus<HTMLDivElement>("vertical");
  const recentKeys = useRovingFocus<HTMLUListElement>("both");
  const today = localDate(new Date());

  const dateFormat = useMemo(() => new Intl.DateTimeFormat(i18n.language, { day: "2-digit", month: "short", timeZone: "UTC" }), [i18n.language]);
  const weekdayFormat = useMemo(() => new Intl.DateTimeFormat(i18n.language, { weekday: "narrow", timeZone: "UTC" }), [i18n.language]);
  const timeFormat = momentFormat(i18n.language);
  const formatTime = (iso: string) => {
    const ms = Date.parse(iso);
    return Number.isFinite(ms) ? timeFormat.format(new Date(ms)) : "";
  };
  const shortDate = (day: string) => dateFormat.format(new Date(`${day}T00:00:00Z`));

  const mine = cards ?? [];
  const tiles = tileCounts(mine, today);
  const days = useMemo(() => ruler(mine, today), [mine, today]);
  const bands = useMemo(() => groupByBand(mine.filter((c) => passesFilter(c, filter, today)), today), [mine, filter, today]);
  const recent = (boards ?? []).slice(0, RECENT_BOARDS);
  const empty = boards !== null && boards.length === 0 && noticeList !== null && noticeList.length === 0;

  const reload = () => {
    reloadCards();
    void userNotices.fetch();
    void reloadBoards();
  };
  const openCard = (boardId: string, cardId: string) => {
    void userNotices.cardOpened(boardId, cardId);
    go({ kind: "board", boardId, cardId });
  };
  const openNotice = (a: Notice) => {
    void userNotices.markRead([a.id]);
    go({ kind: "board", boardId: a.board.id, cardId: a.card.id });
  };
  const toggleFilter = (next: NonNullable<CardFilter>) =>
    setFilter((f) => (f && JSON.stringify(f) === JSON.stringify(next) ? null : next));

  const buttonClass = "flex items-center gap-1.5 rounded-md px-3 py-1.5 text-sm font-medium focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 overflow-y-auto px-8 py-6" data-testid="inicio-dos-boards">
      <header className="flex flex-wrap items-center justify-between gap-3">
        <h1 className="font-display text-2xl font-semibold">{t("nav.boards")}</h1>
        <div className="flex items-center gap-2">
          <button type="button" data-testid="recarregar-inicio" aria-label={t("boards.refresh")} title={t("boards.refresh")} onClick={reload} className={`${buttonClass} border border-border hover:bg-accent`}>
            <RefreshCw className="h-4 w-4" aria-hidden />
          </button>
          <button type="button" data-testid="novo-kanban" onClick={() => create("kanban", null)} className={`${buttonClass} bg-primary text-primary-foreground hover:bg-primary/90`}>
            <SquareKanban className="h-4 w-4" aria-hidden />
            {t("boards.newKanban")}
          </button>
          <button type="button" data-testid="nova-lousa" onClick={() => create("lousa", null)} className={`${buttonClass} border border-border hover:bg-accent`}>
            <PenTool className="h-4 w-4" aria-hidden />
            {t("boards.newWhiteboard")}
          </button>
        </div>
      </header>

      {empty && (
        <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-border px-6 py-16 text-center" data-testid="boards-vazio">
          <SquareKanban className="h-8 w-8 text-muted-foreground" aria-hidden />
          <p className="font-medium">{t("boards.home.emptyTitle")}</p>
          <p className="max-w-md text-sm text-muted-foreground">{t("boards.home.emptyBody")}</p>
          <button type="button" onClick={() => create("kanban", null)} className={`${buttonClass} mt-2 bg-primary text-primary-foreground hover:bg-primary/90`}>
            <Plus className="h-4 w-4" aria-hidden />
            {t("boards.newKanban")}
          </button>
        </div>
      )}

      {mine.length === 0 && cardsError !== null && (
        <Section testId="meus-cartoes" title={t("boards.home.myCards")}>
          <SectionFailure what="cards" code={cardsError} onRetry={reloadCards} />
        </Section>
      )}

      {mine.length > 0 && (
        <div className="grid gap-4 md:grid-cols-[minmax(0,1fr)_minmax(0,1.3fr)]" data-testid="resumo">
          <div role="group" aria-label={t("boards.home.myCards")} className="grid grid-cols-2 gap-2" {...tileKeys}>
            {TILE_BANDS.map((f) => {
              const active = filter?.kind === "faixa" && filter.band === f;
              return (
                <button
                  key={f}
                  type="button"
                  data-roving-item
                  data-testid="bloco"
                  data-band={f}
                  aria-pressed={active}
                  onClick={() => toggleFilter({ kind: "faixa", band: f })}
                  className={`flex flex-col items-start rounded-lg border px-3 py-2 text-left focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
                    active ? "border-primary bg-primary/10" : "border-border hover:bg-accent"
                  }`}
                >
                  <span className="text-2xl font-semibold tabular-nums">{tiles[f]}</span>
                  <span className="text-xs text-muted-foreground">{t(`boards.home.tiles.${f}`)}</span>
                </button>
              );
            })}
            <div data-testid="bloco" data-band="all" className="flex flex-col items-start rounded-lg border border-border px-3 py-2">
              <span className="text-2xl font-semibold tabular-nums">{tiles.all}</span>
              <span className="text-xs text-muted-foreground">{t("boards.home.tiles.all")}</span>
            </div>
          </div>
          <div role="group" className="flex flex-col gap-1 rounded-lg border border-border p-3" data-testid="regua" aria-label={t("boards.home.ruler")}>
            <span className="text-xs text-muted-foreground" aria-hidden>
              {t("boards.home.ruler")}
            </span>
            <div className="flex h-28 items-end gap-1" {...dayKeys}>
              {days.map((d) => {
                const selected = filter?.kind === "dia" && filter.day === d.day;
                const tip = d.cards
                  .slice(0, CARDS_IN_TIP)
                  .map((c) => [identifierOf(c), c.card.title].filter(Boolean).join(" "))
                  .join("\n");
                return (
                  <button
                    key={d.day}
                    type="button"
                    data-roving-item
                    data-testid="dia"
                    data-day={d.day}
                    aria-pressed={selected}
                    disabled={d.cards.length === 0 && !selected}
                    title={tip || undefined}
                    onClick={() => toggleFilter({ kind: "dia", day: d.day })}
                    className={`group flex h-full min-w-0 flex-1 flex-col items-center justify-end gap-0.5 rounded focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-default ${
                      d.weekend ? "opacity-60" : ""
                    }`}
                  >
                    {/* Read as the day and its count; the bar's figures are for the eye. */}
                    <span className="sr-only">{`${shortDate(d.day)}: ${t("boards.home.cardCount", { count: d.cards.length })}`}</span>
                    {d.busiest && (
                      <span aria-hidden className="text-[10px] tabular-nums text-muted-foreground">
                        {d.cards.length}
                      </span>
                    )}
                    <span className="relative flex w-full flex-1 items-end rounded-sm bg-muted/60">
                      {d.height > 0 && (
                        <span
                          data-testid="barra"
                          className={`w-full rounded-sm ${selected ? "bg-primary" : "bg-primary/60 group-hover:bg-primary/80"}`}
                          style={{ height: `${d.height}%` }}
                        />
                      )}
                    </span>
                    <span aria-hidden className="text-[10px] text-muted-foreground">
                      {weekdayFormat.format(new Date(`${d.day}T00:00:00Z`))}
                    </span>
                  </button>
                );
              })}
            </div>
          </div>
        </div>
      )}

      {(noticeList ?? []).length === 0 && noticesError !== null && (
        <Section testId="para-mim" title={t("boards.home.forMe")}>
          <SectionFailure what="notices" code={noticesError} onRetry={() => void userNotices.fetch()} />
        </Section>
      )}

      {noticeList !== null && noticeList.length > 0 && (
        <Section
          testId="para-mim"
          title={t("boards.home.forMe")}
          extra={
            <span className="flex items-center gap-2">
              {unread > 0 && (
                <span data-testid="selo-para-mim" className="rounded-full bg-primary px-1.5 text-[11px] font-semibold tabular-nums text-primary-foreground">
                  {unread}
                </span>
              )}
              <button
                type="button"
                data-testid="marcar-todos"
                disabled={unread === 0}
                onClick={() => void userNotices.markRead("todos")}
                className="flex items-center gap-1 rounded px-1.5 py-0.5 text-xs text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
              >
                <CheckCheck className="h-3.5 w-3.5" aria-hidden />
                {t("boards.home.markAllRead")}
              </button>
            </span>
          }
        >
          <ul className="flex flex-col gap-1" {...noticeKeys}>
            {noticeList.map((a) => (
              <li key={a.id}>
                <button
                  type="button"
                  data-roving-item
                  data-testid="aviso"
                  data-id={a.id}
                  data-read={a.readAt ? "sim" : "nao"}
                  onClick={() => openNotice(a)}
                  className={`flex w-full items-start gap-2 rounded-md px-2 py-1.5 text-left focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
                    a.readAt ? "hover:bg-accent/60" : "bg-primary/10 hover:bg-primary/15"
                  }`}
                >
                  <Bell className={`mt-0.5 h-4 w-4 shrink-0 ${a.readAt ? "text-muted-foreground" : "text-primary"}`} aria-hidden />
                  <span className="min-w-0 flex-1">
                    <span className="block text-sm">
                      <span className="font-medium">{actorName(a)}</span> {t(`boards.home.did.${a.kind === "assigned" ? "assigned" : "mention"}`)}{" "}
                      <span className="font-medium">{a.card.title}</span>
                      <span className="text-muted-foreground"> · {a.board.title}</span>
                    </span>
                    {a.kind === "mention" && a.snippet && <span className="line-clamp-2 text-xs text-muted-foreground">{a.snippet}</span>}
                  </span>
                  <span className="shrink-0 text-xs tabular-nums text-muted-foreground">{a.createdAt && formatTime(a.createdAt)}</span>
                </button>
              </li>
            ))}
          </ul>
        </Section>
      )}

      {mine.length > 0 && (
        <Section
          testId="meus-cartoes"
          title={t("boards.home.myCards")}
          extra={
            filter && (
              <button type="button" data-testid="limpar-filtro" onClick={() => setFilter(null)} className="text-xs text-muted-foreground hover:text-foreground">
                {t("boards.home.clearFilter")}
              </button>
            )
          }
        >
          <div className="flex flex-col gap-2" {...cardKeys}>
            {bands.map(({ band, cards: bandCards }) => (
              <div key={band} data-testid="faixa" data-band={band}>
                <h3 className="flex items-center gap-1.5 px-2 pb-1 text-xs font-medium text-muted-foreground">
                  {t(`boards.home.bands.${band}`)} <span className="tabular-nums">({bandCards.length})</span>
                </h3>
                <ul className="flex flex-col">
                  {bandCards.map((c) => {
                    const id = identifierOf(c);
                    const due = dueOf(c);
                    const f = dueBand(due, today);
                    return (
                      <li key={`${c.board.id}:${c.card.id}`}>
                        <button
                          type="button"
                          data-roving-item
                          data-testid="meu-cartao"
                          data-id={c.card.id}
                          onClick={() => openCard(c.board.id, c.card.id)}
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
                            {(c.card.labels ?? []).slice(0, LABELS_PER_CARD).map((l, i) => (
                              <span key={i} title={l.name} className="h-2 w-2 rounded-full" style={{ background: l.color || "currentColor" }} />
                            ))}
                          </span>
                          {due && (
                            <span data-testid="prazo" className={`flex shrink-0 items-center gap-1 rounded px-1.5 py-0.5 text-[11px] ${BAND_COLOUR[f]}`}>
                              <CalendarClock className="h-3 w-3" aria-hidden />
                              {shortDate(due)}
                            </span>
                          )}
                        </button>
                      </li>
                    );
                  })}
                </ul>
              </div>
            ))}
          </div>
        </Section>
      )}

      {recent.length === 0 && boardsError !== null && (
        <Section testId="boards-recentes" title={t("boards.home.recent")}>
          <SectionFailure what="boards" code={boardsError} onRetry={() => void reloadBoards()} />
        </Section>
      )}

      {recent.length > 0 && (
        <Section testId="boards-recentes" title={t("boards.home.recent")}>
          <ul className="grid gap-2 sm:grid-cols-2 lg:grid-cols-3" {...recentKeys}>
            {recent.map((b) => {
              const Icon = KIND_ICON[kindOf(b)];
              const others = otherMembers(b, myEmail).length;
              return (
                <li key={b.id}>
                  <button
                    type="button"
                    data-roving-item
                    data-testid="board-recente"
                    data-id={b.id}
                    onClick={() => go({ kind: "board", boardId: b.id })}
                    className="flex w-full flex-col gap-1 rounded-lg border border-border px-3 py-2 text-left hover:bg-accent/60 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                  >
                    <span className="flex items-center gap-1.5 text-sm font-medium">
                      <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                      <span className="truncate">{b.title || t("boards.untitled")}</span>
                    </span>
                    <span className="text-xs text-muted-foreground">
                      {t(`boards.kinds.${kindOf(b)}`)}
                      {others > 0 && ` · ${t("boards.home.sharedWith", { count: others })}`}
                      {b.updatedAt && ` · ${formatTime(b.updatedAt)}`}
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
        </Section>
      )}
    </div>
  );
}
