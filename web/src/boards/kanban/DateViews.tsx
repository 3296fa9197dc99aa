// The kanban's views by date: the calendar (a month grid, one week, or a quarter's three months)
// and the timeline (bars on a day or week axis), both over the view's date field, both stepping
// through periods of the view's scale. Cards without a date are listed apart with their count.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { VirtualList, type VirtualListHandle } from "../../ui/VirtualList";
import {
  weekBars,
  weekday,
  dayForKey,
  daysBetween,
  onDay,
  hiddenPerDay,
  weekStart,
  periodMonths,
  step,
  scalePeriod,
  monthWeeks,
  addDays,
  type Dated,
} from "./calendar";
import type { Card } from "./document";
import { sortCards, type FieldReader, type View } from "./views";

const buttonClass = "rounded-md px-2 py-1 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";
const LANE_HEIGHT = 22;
const ROW_HEIGHT = 36;

type DatedCard = Dated & { c: Card };

/** The cards of the view placed by its date field (else the due date), and those without a date. */
function useDatedCards(reader: FieldReader, view: View, cards: Card[]) {
  const field = view.dateField && reader.fieldType(view.dateField) !== null ? view.dateField : "prazo";
  return useMemo(() => {
    const items: DatedCard[] = [];
    const undated: Card[] = [];
    const byDate = !(view.type === "linhaDoTempo" && view.sortBy);
    for (const c of sortCards(reader, cards, view.type === "linhaDoTempo" ? view.sortBy : null, view.desc)) {
      const r = reader.range(c, field);
      if (r) items.push({ id: c.id, start: r[0], end: r[1], c });
      else undated.push(c);
    }
    if (byDate) items.sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
    return { items, undated };
  }, [reader, cards, field, view.type, view.sortBy, view.desc]);
}

const capitalize = (s: string) => s.charAt(0).toLocaleUpperCase() + s.slice(1);
const localDate = (d: string) => new Date(Number(d.slice(0, 4)), Number(d.slice(5, 7)) - 1, Number(d.slice(8, 10)));

function useDateFormats() {
  const { i18n } = useTranslation();
  const language = i18n.language;
  return {
    long: (d: string) => localDate(d).toLocaleDateString(language, { weekday: "long", day: "numeric", month: "long", year: "numeric" }),
    short: (d: string) => localDate(d).toLocaleDateString(language, { day: "numeric", month: "short" }),
    month: (d: string) => capitalize(localDate(d).toLocaleDateString(language, { month: "long", year: "numeric" })),
    weekday: (d: string) => localDate(d).toLocaleDateString(language, { weekday: "short" }),
  };
}

/** Previous, today and next, with the period's title. */
function PeriodNav({ title, move, onToday }: { title: string; move: (direction: 1 | -1) => void; onToday: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex items-center gap-2">
      <button type="button" aria-label={t("boards.views.previous")} onClick={() => move(-1)} className={buttonClass} data-testid="periodo-anterior">
        <ChevronLeft className="h-4 w-4" aria-hidden />
      </button>
      <button type="button" onClick={onToday} className={`${buttonClass} border border-border`} data-testid="periodo-de-hoje">
        {t("boards.views.today")}
      </button>
      <button type="button" aria-label={t("boards.views.next")} onClick={() => move(1)} className={buttonClass} data-testid="proximo-periodo">
        <ChevronRight className="h-4 w-4" aria-hidden />
      </button>
      <h3 aria-live="polite" className="text-sm font-medium" data-testid="titulo-do-periodo">
        {title}
      </h3>
    </div>
  );
}

function Undated({ undated, open }: { undated: Card[]; open: (id: string) => void }) {
  const { t } = useTranslation();
  if (undated.length === 0) return null;
  return (
    <section aria-label={t("boards.views.withoutDate", { count: undated.length })} className="border-t border-border px-4 py-2">
      <h3 className="mb-1 text-sm font-medium text-muted-foreground" data-testid="sem-data">
        {t("boards.views.withoutDate", { count: undated.length })}
      </h3>
      <ul className="flex max-h-40 flex-col overflow-y-auto">
        {undated.map((c) => (
          <li key={c.id}>
            <button type="button" onClick={() => open(c.id)} data-testid="cartao-sem-data" className={`${buttonClass} w-full truncate text-left ${c.done ? "text-muted-foreground line-through" : ""}`}>
              {c.title}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** The calendar: month grids (one week for the week scale) with cards as bars across their days. */
export function CalendarView({ reader, view, cards, open, today }: { reader: FieldReader; view: View; cards: Card[]; open: (id: string) => void; today: string }) {
  const { t } = useTranslation();
  const formats = useDateFormats();
  const { items, undated } = useDatedCards(reader, view, cards);
  const scale = view.scale;
  const [focused, setFocused] = useState(today);
  const [openDay, setOpenDay] = useState<string | null>(null);
  const shouldFocus = useRef(false);
  const grid = useRef<HTMLDivElement>(null);
  const [start, end] = scalePeriod(scale, focused);
  const months = periodMonths(scale, focused);
  const lanes = scale === "semana" ? 12 : scale === "mes" ? 3 : 2;
  // Only what meets the period is laid out.
  const inPeriod = useMemo(() => {
    const from = weekStart(start);
    const to = addDays(weekStart(end), 6);
    return items.filter((x) => x.start <= to && x.end >= from);
  }, [items, start, end]);

  useEffect(() => {
    if (!shouldFocus.current) return;
    shouldFocus.current = false;
    grid.current?.querySelector<HTMLElement>(`[data-day="${focused}"][data-in-month="true"]`)?.focus();
  }, [focused]);

  const goTo = (day: string, withFocus: boolean) => {
    shouldFocus.current = withFocus;
    setFocused(day);
  };
  const onKey = (e: KeyboardEvent, day: string) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      setOpenDay(day);
      return;
    }
    const target = dayForKey(e.key, day, scale);
    if (target === null) return;
    e.preventDefault();
    goTo(target, true);
  };
  const title =
    scale === "semana" ? `${formats.short(start)} – ${formats.short(end)}` : scale === "mes" ? formats.month(start) : `${formats.month(months[0])} – ${formats.month(months[2])}`;

  const weekRow = (days: string[], month: string): ReactNode => {
    const bars = weekBars(days, inPeriod);
    const hidden = hiddenPerDay(bars, lanes);
    const byId = new Map(inPeriod.map((x) => [x.id, x]));
    const height = 24 + lanes * LANE_HEIGHT + 20;
    return (
      <div key={days[0]} role="row" className="relative grid grid-cols-7 border-b border-border last:border-b-0" style={{ minHeight: height }}>
        {days.map((day, i) => {
          const inMonth = scale === "semana" || day.slice(0, 7) === month.slice(0, 7);
          const isToday = day === today;
          const count = inMonth ? onDay(inPeriod, day).length : 0;
          return (
            <div
              key={day}
              role="gridcell"
              data-testid="dia"
              data-day={day}
              data-in-month={inMonth}
              tabIndex={inMonth && day === focused ? 0 : -1}
              aria-current={isToday ? "date" : undefined}
              aria-selected={day === focused}
              aria-label={t("boards.views.dayCards", { date: formats.long(day), count })}
              onKeyDown={(e) => inMonth && onKey(e, day)}
              onClick={() => inMonth && goTo(day, false)}
              className={`relative border-r border-border p-1 outline-none last:border-r-0 focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring ${inMonth ? "" : "bg-muted/40"} ${
                weekday(day) === 0 || weekday(day) === 6 ? "bg-muted/20" : ""
              }`}
            >
              {inMonth && (
                <span
                  aria-hidden
                  className={`inline-flex h-6 min-w-6 items-center justify-center rounded-full px-1 text-xs tabular-nums ${isToday ? "bg-primary font-semibold text-primary-foreground" : "text-muted-foreground"}`}
                >
                  {Number(day.slice(8, 10))}
                </span>
              )}
              {inMonth && hidden[i] > 0 && (
                <button
                  type="button"
                  tabIndex={-1}
                  data-testid="mais-no-dia"
                  aria-label={t("boards.views.moreOn", { count: hidden[i], date: formats.long(day) })}
                  onClick={(e) => {
                    e.stopPropagation();
                    setOpenDay(day);
                  }}
                  className="absolute bottom-0.5 left-1 rounded px-1 text-xs font-medium text-foreground hover:bg-accent"
                >
                  {t("boards.views.more", { count: hidden[i] })}
                </button>
              )}
            </div>
          );
        })}
        {/* The bars: the same cards the day cells name, for the pointer. */}
        <div aria-hidden className="pointer-events-none absolute inset-x-0 top-7">
          {bars
            .filter((b) => b.lane < lanes)
            .map((b) => {
              const x = byId.get(b.id)!;
              // In a month grid, days of the next or previous month show no bars.
              const cols = days.map((d) => scale === "semana" || d.slice(0, 7) === month.slice(0, 7));
              let from = b.column;
              let to = b.column + b.days - 1;
              while (from <= to && !cols[from]) from++;
              while (to >= from && !cols[to]) to--;
              if (from > to) return null;
              return (
                <button
                  key={b.id}
                  type="button"
                  tabIndex={-1}
                  data-testid="cartao-no-calendario"
                  data-id={b.id}
                  title={x.start === x.end ? `${x.c.title} · ${x.start}` : `${x.c.title} · ${x.start} → ${x.end}`}
                  onClick={() => open(b.id)}
                  style={{ left: `calc(${(from / 7) * 100}% + 2px)`, width: `calc(${((to - from + 1) / 7) * 100}% - 4px)`, top: b.lane * LANE_HEIGHT }}
                  className={`pointer-events-auto absolute h-5 truncate border border-border bg-accent px-1.5 text-left text-xs text-foreground hover:border-primary ${
                    b.continuesBefore && from === b.column ? "rounded-l-none" : "rounded-l-md border-l-4 border-l-primary"
                  } ${b.continuesAfter && to === b.column + b.days - 1 ? "rounded-r-none" : "rounded-r-md"} ${x.c.done ? "text-muted-foreground line-through" : ""}`}
                >
                  {x.c.title}
                </button>
              );
            })}
        </div>
      </div>
    );
  };

  const dayItems = openDay ? onDay(items, openDay) : [];
  const closeDay = () => {
    const day = openDay;
    setOpenDay(null);
    if (day) grid.current?.querySelector<HTMLElement>(`[data-day="${day}"][data-in-month="true"]`)?.focus();
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="calendario" data-scale={scale}>
      <div className="flex flex-wrap items-center justify-between gap-2 px-4 py-2">
        <PeriodNav title={title} move={(d) => goTo(step(scale, focused, d), false)} onToday={() => goTo(today, false)} />
        <p className="text-xs text-muted-foreground" id="dica-do-calendario">
          {t("boards.views.calendarHint")}
        </p>
      </div>
      <div ref={grid} className={`min-h-0 flex-1 overflow-y-auto px-4 pb-2 ${scale === "trimestre" ? "grid gap-4 lg:grid-cols-3" : "flex flex-col"}`}>
        {months.map((month) => {
          const weeks = scale === "semana" ? [[0, 1, 2, 3, 4, 5, 6].map((i) => addDays(start, i))] : monthWeeks(month);
          return (
            <div key={month} role="grid" aria-label={scale === "semana" ? title : formats.month(month)} aria-describedby="dica-do-calendario" className="rounded-md border border-border">
              {scale === "trimestre" && <h4 className="border-b border-border px-2 py-1 text-sm font-medium">{formats.month(month)}</h4>}
              <div role="row" className="grid grid-cols-7 border-b border-border text-xs text-muted-foreground">
                {weeks[0].map((d) => (
                  <span role="columnheader" key={d} className="truncate px-1 py-1 capitalize">
                    {formats.weekday(d)}
                  </span>
                ))}
              </div>
              {weeks.map((days) => weekRow(days, month))}
            </div>
          );
        })}
        {items.length === 0 && <p className="py-2 text-sm text-muted-foreground">{t("boards.views.noDates")}</p>}
      </div>
      {openDay && (
        <div
          role="dialog"
          aria-label={t("boards.views.onDay", { date: formats.long(openDay) })}
          data-testid="cartoes-do-dia"
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.stopPropagation();
              closeDay();
            }
          }}
          className="mx-4 mb-2 rounded-md border border-border bg-card p-2 shadow"
        >
          <div className="mb-1 flex items-center justify-between">
            <h4 className="text-sm font-medium capitalize">{t("boards.views.onDay", { date: formats.long(openDay) })}</h4>
            <button type="button" onClick={closeDay} className={buttonClass}>
              {t("boards.views.closeDay")}
            </button>
          </div>
          <ul className="flex max-h-48 flex-col overflow-y-auto">
            {dayItems.map((x, i) => (
              <li key={x.id}>
                <button type="button" autoFocus={i === 0} onClick={() => open(x.id)} data-testid="cartao-do-dia" className={`${buttonClass} flex w-full items-center gap-3 text-left`}>
                  <span className="w-44 shrink-0 font-mono text-xs tabular-nums">{x.start === x.end ? x.start : `${x.start} → ${x.end}`}</span>
                  <span className={`truncate ${x.c.done ? "text-muted-foreground line-through" : ""}`}>{x.c.title}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      <Undated undated={undated} open={open} />
    </div>
  );
}

/** The timeline: one row per card that meets the period, its bar on an axis of days (weeks for a quarter). */
export function TimelineView({ reader, view, cards, open, today }: { reader: FieldReader; view: View; cards: Card[]; open: (id: string) => void; today: string }) {
  const { t } = useTranslation();
  const formats = useDateFormats();
  const { items, undated } = useDatedCards(reader, view, cards);
  const scale = view.scale;
  const [anchor, setAnchor] = useState(today);
  const [start, end] = scalePeriod(scale, anchor);
  const total = daysBetween(start, end) + 1;
  const rows = useMemo(() => items.filter((x) => x.start <= end && x.end >= start), [items, start, end]);
  const outside = items.length - rows.length;
  const listRef = useRef<VirtualListHandle>(null);
  const [pendingFocus, setPendingFocus] = useState<number | null>(null);
  const ticks = useMemo(() => {
    const out: Array<{ day: string; label: string; weekend: boolean }> = [];
    if (scale === "trimestre") {
      for (let d = weekStart(start); d <= end; d = addDays(d, 7)) if (d >= start) out.push({ day: d, label: formats.short(d), weekend: false });
    } else {
      for (let d = start; d <= end; d = addDays(d, 1)) {
        const n = Number(d.slice(8, 10));
        const label = scale === "semana" ? `${formats.weekday(d)} ${n}` : n === 1 || n % 5 === 0 || d === today ? String(n) : "";
        out.push({ day: d, label, weekend: weekday(d) === 0 || weekday(d) === 6 });
      }
    }
    return out;
  }, [scale, start, end, today]); // eslint-disable-line react-hooks/exhaustive-deps
  const offset = (day: string) => (daysBetween(start, day) / total) * 100;
  const title = scale === "semana" ? `${formats.short(start)} – ${formats.short(end)}` : scale === "mes" ? formats.month(start) : `${formats.month(start)} – ${formats.month(end)}`;
  const grid = { gridTemplateColumns: "minmax(10rem,16rem) 1fr" };
  const onKey = (e: KeyboardEvent, i: number) => {
    const target = e.key === "ArrowDown" ? i + 1 : e.key === "ArrowUp" ? i - 1 : e.key === "Home" ? 0 : e.key === "End" ? rows.length - 1 : null;
    if (e.key === "PageUp" || e.key === "PageDown") {
      e.preventDefault();
      setAnchor(step(scale, anchor, e.key === "PageUp" ? -1 : 1));
      return;
    }
    if (target === null || target < 0 || target >= rows.length) return;
    e.preventDefault();
    listRef.current?.scrollToIndex(target);
    setPendingFocus(target);
  };
  const row = (i: number) => {
    const x = rows[i];
    const from = x.start < start ? start : x.start;
    const to = x.end > end ? end : x.end;
    const rangeText = x.start === x.end ? x.start : `${x.start} → ${x.end}`;
    return (
      <div style={grid} className="grid h-full items-center border-b border-border">
        <button
          type="button"
          ref={(el) => {
            if (el && pendingFocus === i) {
              el.focus();
              setPendingFocus(null);
            }
          }}
          data-testid="cartao-por-data"
          data-id={x.id}
          aria-label={`${x.c.title}, ${rangeText}`}
          onClick={() => open(x.id)}
          onKeyDown={(e) => onKey(e, i)}
          className={`${buttonClass} truncate text-left ${x.c.done ? "text-muted-foreground line-through" : ""}`}
        >
          {x.c.title}
        </button>
        <div className="relative h-full" aria-hidden>
          <div
            data-testid="barra-da-linha"
            title={rangeText}
            onClick={() => open(x.id)}
            style={{ left: `${offset(from)}%`, width: `max(6px, ${((daysBetween(from, to) + 1) / total) * 100}%)` }}
            className={`absolute top-1/2 h-4 -translate-y-1/2 cursor-pointer bg-primary hover:opacity-80 ${x.c.done ? "opacity-50" : ""} ${x.start < start ? "rounded-l-none" : "rounded-l-md"} ${
              x.end > end ? "rounded-r-none" : "rounded-r-md"
            }`}
          />
        </div>
      </div>
    );
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="linha-do-tempo" data-scale={scale}>
      <div className="flex flex-wrap items-center justify-between gap-2 px-4 py-2">
        <PeriodNav title={title} move={(d) => setAnchor(step(scale, anchor, d))} onToday={() => setAnchor(today)} />
        {outside > 0 && (
          <p className="text-xs text-muted-foreground" data-testid="fora-do-periodo">
            {t("boards.views.outside", { count: outside })}
          </p>
        )}
      </div>
      <div style={grid} className="grid border-y border-border text-xs text-muted-foreground">
        <span className="px-3 py-1">{t("boards.views.fields.titulo")}</span>
        <div className="relative h-6" aria-hidden data-testid="eixo">
          {ticks.map((m) => (
            <span
              key={m.day}
              style={{ left: `${offset(m.day)}%`, width: scale === "trimestre" ? undefined : `${100 / total}%` }}
              className={`absolute top-0 h-full truncate border-l border-border px-0.5 leading-6 tabular-nums ${m.weekend ? "bg-muted/40" : ""} ${m.day === today ? "font-semibold text-foreground" : ""}`}
            >
              {m.label}
            </span>
          ))}
        </div>
      </div>
      <div className="relative flex min-h-0 flex-1 flex-col">
        {start <= today && today <= end && (
          <div style={{ ...grid, pointerEvents: "none" }} className="absolute inset-0 z-10 grid" aria-hidden>
            <span />
            <span className="relative">
              <span data-testid="hoje-na-linha" className="absolute inset-y-0 w-0.5 bg-primary" style={{ left: `${((daysBetween(start, today) + 0.5) / total) * 100}%` }} />
            </span>
          </div>
        )}
        {items.length === 0 && <p className="p-4 text-sm text-muted-foreground">{t("boards.views.noDates")}</p>}
        <VirtualList
          count={rows.length}
          rowHeight={ROW_HEIGHT}
          renderRow={(i) => (
            <div key={rows[i].id} style={{ height: ROW_HEIGHT }}>
              {row(i)}
            </div>
          )}
          handle={listRef}
          className="min-h-0 flex-1"
        />
      </div>
      <Undated undated={undated} open={open} />
    </div>
  );
}
