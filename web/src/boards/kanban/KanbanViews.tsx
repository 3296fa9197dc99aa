// The views bar of a kanban (choose, create, rename, duplicate, delete) and the views other than
// the board: a table, a timeline, a calendar and a chart, all drawing the same filtered cards.
import { MoreHorizontal, Plus, SlidersHorizontal } from "lucide-react";
import { useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../../ui/Menu";
import { VirtualList } from "../../ui/VirtualList";
import { SHADES, type Card, type Kanban, type Person } from "./document";
import { groupWithPeople } from "./people";
import { PropertiesDialog } from "./PropertyEditors";
import { CalendarView, TimelineView } from "./DateViews";
import {
  addCondition,
  toggleColumn,
  deleteView,
  editCondition,
  moveTableColumn,
  operatorsFor,
  removeCondition,
  VALUELESS,
  createInGroup,
  createView,
  setViewSetting,
  duplicateView,
  FieldReader,
  sortCards,
  renameView,
  VIEW_TYPES,
  type Group,
  type View,
} from "./views";

const ROW_HEIGHT = 36;
const BUILT_IN_FIELDS = ["titulo", "status", "responsaveis", "etiquetas", "prazo", "feito", "progresso"] as const;
const controlClass = "rounded-md border border-border bg-background px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";
const buttonClass = "rounded-md px-2 py-1 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";
const isDarkTheme = () => typeof document !== "undefined" && document.documentElement.classList.contains("dark");

/** A field's name: the built-in ones translated, properties by their own name. */
function useFieldName(reader: FieldReader) {
  const { t } = useTranslation();
  return (field: string) =>
    (BUILT_IN_FIELDS as readonly string[]).includes(field) ? t(`boards.views.fields.${field as (typeof BUILT_IN_FIELDS)[number]}`) : (reader.props.find((p) => p.id === field)?.name ?? field);
}

/** The id of a view's tab, for the panel that shows the view (`panelId`: that panel's id). */
export const tabId = (panelId: string, view: string) => `${panelId}-aba-${view}`;

export function ViewBar({
  kanban,
  views,
  current,
  choose,
  panelId,
}: {
  kanban: Kanban;
  views: View[];
  current: View;
  choose: (id: string) => void;
  /** The id of the panel the chosen view is drawn in. */
  panelId?: string;
}) {
  const { t } = useTranslation();
  const tabs = useRef(new Map<string, HTMLButtonElement>());
  // Arrows, Home and End move between the tabs and choose the one they reach (only the chosen tab
  // is in the Tab order).
  const onTabKeys = (e: KeyboardEvent<HTMLDivElement>) => {
    const i = views.findIndex((v) => v.id === current.id);
    const target =
      e.key === "ArrowRight" ? (i + 1) % views.length : e.key === "ArrowLeft" ? (i - 1 + views.length) % views.length : e.key === "Home" ? 0 : e.key === "End" ? views.length - 1 : null;
    if (target === null || !(e.target instanceof HTMLElement) || e.target.getAttribute("role") !== "tab") return;
    e.preventDefault();
    choose(views[target].id);
    tabs.current.get(views[target].id)?.focus();
  };
  const [renaming, setRenaming] = useState<string | null>(null);
  const [propertiesOpen, setPropertiesOpen] = useState(false);
  const [conditionsOpen, setConditionsOpen] = useState(false);
  const nameOf = (v: View) => v.name || t(`boards.views.types.${v.type}`);
  const reader = useMemo(() => new FieldReader(kanban), [kanban, views]); // eslint-disable-line react-hooks/exhaustive-deps
  const fieldName = useFieldName(reader);
  const fields = [...BUILT_IN_FIELDS, ...reader.props.map((p) => p.id)];
  const dateFields = ["prazo", ...reader.props.filter((p) => p.type === "data" || p.type === "periodo").map((p) => p.id)];
  const picker = (label: string, value: string | null, options: string[], onChange: (v: string | null) => void, allowNone = true) => (
    <label className="flex items-center gap-1 text-xs text-muted-foreground">
      {label}
      <select value={value ?? ""} onChange={(e) => onChange(e.target.value || null)} className={controlClass}>
        {allowNone && <option value="">{t("boards.views.none")}</option>}
        {options.map((c) => (
          <option key={c} value={c}>
            {fieldName(c)}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <div className="flex flex-wrap items-center gap-2 border-b border-border px-4 py-2" data-testid="barra-de-visoes">
      <div className="flex flex-wrap items-center gap-1">
        <div role="tablist" aria-label={t("boards.views.label")} onKeyDown={onTabKeys} className="flex flex-wrap items-center gap-1">
          {views.map((v) =>
            renaming === v.id ? (
              <input
                key={v.id}
                autoFocus
                defaultValue={v.name}
                aria-label={t("boards.views.rename")}
                onBlur={(e) => {
                  renameView(kanban, v.id, e.target.value);
                  setRenaming(null);
                }}
                onKeyDown={(e) => {
                  if (e.key === "Enter") e.currentTarget.blur();
                  else if (e.key === "Escape") setRenaming(null);
                }}
                className={controlClass}
              />
            ) : (
              <button
                key={v.id}
                ref={(el) => {
                  if (el) tabs.current.set(v.id, el);
                  else tabs.current.delete(v.id);
                }}
                type="button"
                role="tab"
                id={panelId ? tabId(panelId, v.id) : undefined}
                aria-controls={panelId && v.id === current.id ? panelId : undefined}
                tabIndex={v.id === current.id ? 0 : -1}
                data-testid="visao"
                aria-selected={v.id === current.id}
                onClick={() => choose(v.id)}
                className={`${buttonClass} ${v.id === current.id ? "bg-accent font-medium text-foreground" : "text-muted-foreground"}`}
              >
                {nameOf(v)}
              </button>
            ),
          )}
        </div>
        <MenuRoot>
          <MenuTrigger asChild>
            <button type="button" aria-label={t("boards.views.new")} data-testid="nova-visao" className={buttonClass}>
              <Plus className="h-4 w-4" aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent align="start">
            {VIEW_TYPES.map((type) => (
              <MenuItem key={type} onSelect={() => choose(createView(kanban, t(`boards.views.types.${type}`), type))}>
                {t(`boards.views.types.${type}`)}
              </MenuItem>
            ))}
          </MenuContent>
        </MenuRoot>
        <MenuRoot>
          <MenuTrigger asChild>
            <button type="button" aria-label={t("boards.views.menu", { name: nameOf(current) })} className={buttonClass}>
              <MoreHorizontal className="h-4 w-4" aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent align="start">
            <MenuItem onSelect={() => setRenaming(current.id)}>{t("boards.views.rename")}</MenuItem>
            <MenuItem onSelect={() => choose(duplicateView(kanban, current.id, t("boards.views.copyOf", { name: nameOf(current) })) ?? current.id)}>{t("boards.views.duplicate")}</MenuItem>
            {views.length > 1 && (
              <MenuItem
                onSelect={() => {
                  if (deleteView(kanban, current.id)) choose(views.find((v) => v.id !== current.id)!.id);
                }}
              >
                {t("boards.views.delete")}
              </MenuItem>
            )}
          </MenuContent>
        </MenuRoot>
      </div>
      <button type="button" data-testid="abrir-propriedades" onClick={() => setPropertiesOpen(true)} className={`${buttonClass} flex items-center gap-1 text-muted-foreground`}>
        <SlidersHorizontal className="h-4 w-4" aria-hidden />
        {t("boards.props.title")}
      </button>
      <button
        type="button"
        data-testid="abrir-condicoes"
        aria-expanded={conditionsOpen}
        onClick={() => setConditionsOpen(!conditionsOpen)}
        className={`${buttonClass} ${current.conditions.length > 0 ? "text-foreground" : "text-muted-foreground"}`}
      >
        {t("boards.views.conditions", { count: current.conditions.length })}
      </button>
      {propertiesOpen && <PropertiesDialog kanban={kanban} properties={reader.props} close={() => setPropertiesOpen(false)} />}
      <div className="ml-auto flex flex-wrap items-center gap-2">
        {(current.type === "tabela" || current.type === "linhaDoTempo") && (
          <>
            {picker(t("boards.views.sortBy"), current.sortBy, fields, (v) => setViewSetting(kanban, current.id, "ordenar", v))}
            {current.sortBy && (
              <label className="flex items-center gap-1 text-xs text-muted-foreground">
                <input type="checkbox" checked={current.desc} onChange={(e) => setViewSetting(kanban, current.id, "desc", e.target.checked || null)} className="accent-primary" />
                {t("boards.views.desc")}
              </label>
            )}
          </>
        )}
        {current.type === "tabela" && picker(t("boards.views.groupBy"), current.groupBy, fields.filter((c) => c !== "titulo"), (v) => setViewSetting(kanban, current.id, "agrupar", v))}
        {(current.type === "linhaDoTempo" || current.type === "calendario") && picker(t("boards.views.dateField"), current.dateField ?? "prazo", dateFields, (v) => setViewSetting(kanban, current.id, "data", v), false)}
        {(current.type === "linhaDoTempo" || current.type === "calendario") && (
          <select value={current.scale} aria-label={t("boards.views.scale")} onChange={(e) => setViewSetting(kanban, current.id, "escala", e.target.value)} className={controlClass}>
            {(["semana", "mes", "trimestre"] as const).map((x) => (
              <option key={x} value={x}>
                {t(`boards.views.scales.${x}`)}
              </option>
            ))}
          </select>
        )}
        {current.type === "grafico" && (
          <>
            {picker(t("boards.views.chartBy"), current.chartBy ?? "status", fields.filter((c) => c !== "titulo"), (v) => setViewSetting(kanban, current.id, "por", v), false)}
            <select value={current.chart} aria-label={t("boards.views.chartKind")} onChange={(e) => setViewSetting(kanban, current.id, "grafico", e.target.value)} className={controlClass}>
              <option value="rosca">{t("boards.views.donut")}</option>
              <option value="barras">{t("boards.views.bars")}</option>
            </select>
          </>
        )}
      </div>
      {conditionsOpen && (
        <div className="flex w-full flex-col gap-2 rounded-md border border-border p-2" data-testid="condicoes">
          {current.conditions.map((c) => {
            const type = reader.fieldType(c.field);
            return (
              <div key={c.id} className="flex flex-wrap items-center gap-2" data-testid="condicao">
                <select value={c.field} aria-label={t("boards.views.field")} onChange={(e) => editCondition(kanban, current.id, c.id, { field: e.target.value })} className={controlClass}>
                  {fields.map((x) => (
                    <option key={x} value={x}>
                      {fieldName(x)}
                    </option>
                  ))}
                </select>
                <select value={c.op} aria-label={t("boards.views.operator")} onChange={(e) => editCondition(kanban, current.id, c.id, { op: e.target.value })} className={controlClass}>
                  {operatorsFor(type ?? "texto").map((op) => (
                    <option key={op} value={op}>
                      {t(`boards.views.ops.${op as "e"}`)}
                    </option>
                  ))}
                </select>
                {!VALUELESS.has(c.op) && (
                  <input
                    key={`${c.id}:${c.op}`}
                    defaultValue={c.value}
                    aria-label={t("boards.views.value")}
                    onChange={(e) => editCondition(kanban, current.id, c.id, { value: e.target.value })}
                    className={controlClass}
                  />
                )}
                <button type="button" className={buttonClass} onClick={() => removeCondition(kanban, current.id, c.id)}>
                  {t("boards.views.removeCondition")}
                </button>
              </div>
            );
          })}
          <div className="flex flex-wrap gap-2">
            <button type="button" data-testid="nova-condicao" className={buttonClass} onClick={() => addCondition(kanban, current.id, "titulo")}>
              {t("boards.views.addCondition")}
            </button>
            {current.conditions.length > 0 && (
              <button type="button" className={buttonClass} onClick={() => removeCondition(kanban, current.id, "todas")}>
                {t("boards.views.removeAll")}
              </button>
            )}
          </div>
          {current.type === "tabela" && (
            <div className="flex flex-wrap items-center gap-x-3 gap-y-1 border-t border-border pt-2 text-sm">
              <span className="text-xs text-muted-foreground">{t("boards.views.columns")}</span>
              {fields
                .filter((x) => x !== "titulo")
                .map((x) => {
                  const shown = current.columns.some((c) => c.field === x);
                  return (
                    <span key={x} className="flex items-center gap-0.5">
                      <label className="flex items-center gap-1">
                        <input type="checkbox" checked={shown} onChange={() => toggleColumn(kanban, current.id, x)} className="accent-primary" />
                        {fieldName(x)}
                      </label>
                      {shown && (
                        <>
                          <button type="button" className={buttonClass} aria-label={t("boards.views.columnLeft", { name: fieldName(x) })} onClick={() => moveTableColumn(kanban, current.id, x, -1)}>
                            ‹
                          </button>
                          <button type="button" className={buttonClass} aria-label={t("boards.views.columnRight", { name: fieldName(x) })} onClick={() => moveTableColumn(kanban, current.id, x, 1)}>
                            ›
                          </button>
                        </>
                      )}
                    </span>
                  );
                })}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

type Row = { group: Group } | { card: Card } | { addTo: Group };

/** The view's cards drawn as its type asks; `open` opens a card's panel. */
export function KanbanView({
  panelId,
  kanban,
  view,
  cards,
  open,
  onAssigned,
  today,
  people = [],
}: {
  /** The id the views bar's tabs point to. */
  panelId?: string;
  kanban: Kanban;
  view: View;
  cards: Card[];
  open: (id: string) => void;
  onAssigned: (cardId: string, emails: string[]) => void;
  today: string;
  /** The board's people: groups of a person field, named. */
  people?: Person[];
}) {
  const reader = useMemo(() => new FieldReader(kanban), [kanban, cards]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <div id={panelId} role="tabpanel" aria-labelledby={panelId ? tabId(panelId, view.id) : undefined} className="flex min-h-0 flex-1 flex-col">
      {view.type === "tabela" ? (
        <TableView kanban={kanban} reader={reader} view={view} cards={cards} open={open} onAssigned={onAssigned} people={people} />
      ) : view.type === "grafico" ? (
        <ChartView reader={reader} view={view} cards={cards} people={people} />
      ) : view.type === "calendario" ? (
        <CalendarView reader={reader} view={view} cards={cards} open={open} today={today} />
      ) : (
        <TimelineView reader={reader} view={view} cards={cards} open={open} today={today} />
      )}
    </div>
  );
}

function TableView({
  kanban,
  reader,
  view,
  cards,
  open,
  onAssigned,
  people,
}: {
  kanban: Kanban;
  reader: FieldReader;
  view: View;
  cards: Card[];
  open: (id: string) => void;
  onAssigned: (cardId: string, emails: string[]) => void;
  people: Person[];
}) {
  const { t } = useTranslation();
  const fieldName = useFieldName(reader);
  const [adding, setAdding] = useState<{ group: string; title: string } | null>(null);
  const columns = ["titulo", ...view.columns.map((c) => c.field).filter((c) => c !== "titulo" && reader.fieldType(c) !== null)];
  const laneTitles = useMemo(() => new Map(kanban.lanes().map((r) => [r.id, r.title])), [kanban, cards]); // eslint-disable-line react-hooks/exhaustive-deps
  const labelNames = useMemo(() => new Map(kanban.labelList().map((e) => [e.id, e.name])), [kanban, cards]); // eslint-disable-line react-hooks/exhaustive-deps
  const rows = useMemo<Row[]>(() => {
    const groups = groupWithPeople(reader, sortCards(reader, cards, view.sortBy, view.desc), view.groupBy, people);
    const grouped = view.groupBy !== null && reader.fieldType(view.groupBy) !== null;
    return groups.flatMap<Row>((g) => [...(grouped ? [{ group: g }] : []), ...g.cards.map((c) => ({ card: c })), { addTo: g }]);
  }, [reader, cards, view.sortBy, view.desc, view.groupBy, people]);
  const cellText = (c: Card, field: string): string => {
    const vs = reader.shown(c, field);
    if (field === "status") return vs.map((v) => laneTitles.get(v) ?? "").join(", ");
    if (field === "etiquetas") return vs.map((v) => labelNames.get(v) ?? "").join(", ");
    const p = reader.props.find((x) => x.id === field);
    if (p && (p.type === "selecao" || p.type === "multi")) return vs.map((v) => p.options.find((o) => o.id === v)?.name ?? "").join(", ");
    if (field === "feito" || p?.type === "caixa") return vs.length ? "✓" : "";
    return vs.join(", ");
  };
  const groupName = (g: Group) =>
    g.empty ? t("boards.views.emptyGroup") : view.groupBy === "feito" || reader.fieldType(view.groupBy ?? "") === "caixa" ? t(g.value ? "boards.views.yes" : "boards.views.no") : g.name || t("boards.views.emptyGroup");
  const grid = { gridTemplateColumns: `minmax(14rem,2fr) repeat(${columns.length - 1}, minmax(8rem,1fr))` };
  const create = (g: Group) => {
    const r = adding ? createInGroup(kanban, view.groupBy, g, adding.title) : null;
    if (r && r.assigned.length > 0) onAssigned(r.id, r.assigned);
    setAdding(null);
  };
  const row = (i: number): ReactNode => {
    const l = rows[i];
    if ("group" in l)
      return (
        <div className="flex h-full items-center gap-2 border-b border-border bg-muted/40 px-3 text-sm font-medium" data-testid="grupo">
          <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: isDarkTheme() ? SHADES[l.group.color].dark : SHADES[l.group.color].light }} />
          {groupName(l.group)}
          <span className="text-xs text-muted-foreground tabular-nums">{l.group.cards.length}</span>
        </div>
      );
    if ("addTo" in l) {
      const key = l.addTo.empty ? "" : l.addTo.value;
      return adding?.group === key ? (
        <input
          autoFocus
          data-testid="novo-na-tabela"
          value={adding.title}
          placeholder={t("boards.kanban.cardPlaceholder")}
          aria-label={t("boards.kanban.cardPlaceholder")}
          onChange={(e) => setAdding({ group: key, title: e.target.value })}
          onBlur={() => create(l.addTo)}
          onKeyDown={(e) => {
            if (e.key === "Enter") create(l.addTo);
            else if (e.key === "Escape") setAdding(null);
          }}
          className={`${controlClass} m-1 h-[28px] w-80`}
        />
      ) : (
        <button type="button" data-testid="adicionar-na-tabela" onClick={() => setAdding({ group: key, title: "" })} className={`${buttonClass} flex h-full items-center gap-1 text-muted-foreground`}>
          <Plus className="h-3.5 w-3.5" aria-hidden />
          {t("boards.kanban.addCard")}
        </button>
      );
    }
    const c = l.card;
    return (
      <div
        role="row"
        tabIndex={0}
        data-testid="linha-da-tabela"
        data-id={c.id}
        onClick={() => open(c.id)}
        onKeyDown={(e) => {
          if (e.key === "Enter") open(c.id);
        }}
        style={grid}
        className="grid h-full cursor-pointer items-center border-b border-border text-sm outline-none hover:bg-accent/40 focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
      >
        {columns.map((field) => (
          <span role="cell" key={field} className={`truncate px-3 ${field === "titulo" && c.done ? "text-muted-foreground line-through" : ""}`}>
            {field === "titulo" ? c.title : cellText(c, field)}
          </span>
        ))}
      </div>
    );
  };
  return (
    <div role="table" aria-label={view.name || t("boards.views.types.tabela")} className="flex min-h-0 flex-1 flex-col overflow-x-auto" data-testid="tabela">
      <div role="row" style={grid} className="grid border-b border-border bg-card text-xs font-medium text-muted-foreground">
        {columns.map((c) => (
          <span role="columnheader" key={c} className="truncate px-3 py-2">
            {fieldName(c)}
          </span>
        ))}
      </div>
      {cards.length === 0 && <p className="p-4 text-sm text-muted-foreground">{t("boards.kanban.noMatches")}</p>}
      <VirtualList count={rows.length} rowHeight={ROW_HEIGHT} renderRow={(i) => <div key={i} style={{ height: ROW_HEIGHT }}>{row(i)}</div>} className="min-h-0 flex-1" />
    </div>
  );
}

function ChartView({ reader, view, cards, people }: { reader: FieldReader; view: View; cards: Card[]; people: Person[] }) {
  const { t } = useTranslation();
  const by = view.chartBy && reader.fieldType(view.chartBy) !== null ? view.chartBy : "status";
  const groups = useMemo(() => groupWithPeople(reader, cards, by, people).filter((g) => g.cards.length > 0), [reader, cards, by, people]);
  const total = groups.reduce((s, g) => s + g.cards.length, 0);
  const shade = (g: Group) => (isDarkTheme() ? SHADES[g.color].dark : SHADES[g.color].light);
  const nameOf = (g: Group) => (g.empty ? t("boards.views.emptyGroup") : reader.fieldType(by) === "caixa" ? t(g.value ? "boards.views.yes" : "boards.views.no") : g.name || g.value);
  let running = 0;
  const slices = groups.map((g) => {
    const from = (running / Math.max(1, total)) * 360;
    running += g.cards.length;
    return `${shade(g)} ${from}deg ${(running / Math.max(1, total)) * 360}deg`;
  });
  const largest = Math.max(1, ...groups.map((g) => g.cards.length));
  return (
    <div className="flex min-h-0 flex-1 flex-wrap items-start gap-8 overflow-y-auto p-6" data-testid="grafico" data-kind={view.chart}>
      {total === 0 && <p className="text-sm text-muted-foreground">{t("boards.kanban.noMatches")}</p>}
      {total > 0 && view.chart === "rosca" && (
        <div role="img" aria-label={groups.map((g) => `${nameOf(g)}: ${g.cards.length}`).join(", ")} className="relative h-48 w-48 rounded-full" style={{ background: `conic-gradient(${slices.join(", ")})` }}>
          <div className="absolute inset-10 flex items-center justify-center rounded-full bg-background text-2xl font-semibold tabular-nums">{total}</div>
        </div>
      )}
      <ul className="flex min-w-[16rem] flex-1 flex-col gap-2">
        {groups.map((g) => (
          <li key={g.value || "vazio"} className="flex items-center gap-2 text-sm" data-testid="fatia">
            <span aria-hidden className="h-3 w-3 shrink-0 rounded-sm" style={{ background: shade(g) }} />
            <span className="w-40 truncate">{nameOf(g)}</span>
            {view.chart === "barras" && <span aria-hidden className="h-3 rounded-sm" style={{ width: `${(g.cards.length / largest) * 60}%`, background: shade(g) }} />}
            <span className="tabular-nums text-muted-foreground">{g.cards.length}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

