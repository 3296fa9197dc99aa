// The list of meeting types: the tree with its filters, collapsed rows kept across restarts.
import { ArrowLeft, Check, ChevronDown, ChevronRight, Minus, Plus, RefreshCw } from "lucide-react";
import { useMemo, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../i18n/errors";
import { LookSquare } from "../look/look";
import { useRouter } from "../shell/router";
import {
  buildTree,
  byId,
  filled,
  filtering,
  NO_FILTERS,
  pathOf,
  pathText,
  readClosed,
  shownRows,
  storeClosed,
  type Filters,
  type StateFilter,
} from "./tree";
import { useStoredTypes, useTypeSync } from "./useTypes";
import { IconButton } from "../ui/IconButton";

const STATES: StateFilter[] = ["all", "active", "inactive"];

/** Whether a text of the type is filled in: a labelled mark, readable without colour. */
function FilledMark({ on }: { on: boolean }) {
  const { t } = useTranslation();
  const label = t(on ? "meetingTypes.filled" : "meetingTypes.missing");
  const Icon = on ? Check : Minus;
  return (
    <span
      data-filled={on}
      role="img"
      aria-label={label}
      title={label}
      className={`inline-flex ${on ? "text-foreground" : "text-muted-foreground"}`}
    >
      <Icon className="h-4 w-4" aria-hidden />
    </span>
  );
}

const STATE_FILTER_LABEL: Record<StateFilter, string> = {
  all: "meetingTypes.state.all",
  active: "meetingTypes.stateFilter.active",
  inactive: "meetingTypes.stateFilter.inactive",
};

export function MeetingTypesPage() {
  const { t } = useTranslation();
  const { go } = useRouter();
  const { types, setTypes } = useStoredTypes();
  const { sync, syncing, error } = useTypeSync(setTypes);
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const [closed, setClosed] = useState<Set<string>>(readClosed);

  const index = useMemo(() => byId(types), [types]);
  const tree = useMemo(() => buildTree(types), [types]);
  const { rows, matching } = useMemo(() => shownRows(tree, index, filters, closed), [tree, index, filters, closed]);
  const filterOn = filtering(filters);
  const parents = tree.filter((r) => r.children.length > 0).map((r) => r.type.id);
  const closedParents = parents.filter((id) => closed.has(id)).length;

  const setClosedAndStore = (next: Set<string>) => {
    setClosed(next);
    storeClosed(next);
  };
  const toggle = (id: string) => {
    const next = new Set(closed);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setClosedAndStore(next);
  };
  const open = (id: string) => go({ kind: "meetingType", typeId: id });
  const onRowKey = (e: KeyboardEvent, id: string) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      open(id);
    }
  };

  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-4 p-6" data-testid="tipos-de-reuniao">
      <div className="flex items-center gap-2">
        <IconButton label={t("nav.meetings")} icon={ArrowLeft} onClick={() => go({ kind: "nav", navId: "meetings" })} />
        <h1 className="min-w-0 flex-1 truncate text-xl">{t("meetingTypes.title")}</h1>
        <IconButton label={t("meetingTypes.sync")} icon={RefreshCw} spinning={syncing} onClick={() => void sync()} />
        <button type="button" className="btn-primary" onClick={() => go({ kind: "meetingType" })}>
          <Plus className="h-4 w-4" aria-hidden />
          {t("meetingTypes.newRoot")}
        </button>
      </div>
      <p className="max-w-3xl text-sm text-muted-foreground">{t("meetingTypes.intro")}</p>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {errorText(t, "meetingTypes", error)}
        </p>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <input
          type="search"
          value={filters.text}
          onChange={(e) => setFilters({ ...filters, text: e.target.value })}
          placeholder={t("meetingTypes.filter")}
          aria-label={t("meetingTypes.filter")}
          className="h-8 w-56 min-w-0 rounded-md border border-field bg-background px-2 text-sm"
        />
        <div role="radiogroup" aria-label={t("meetingTypes.active")} className="flex shrink-0 rounded-md border border-field p-0.5">
          {STATES.map((s) => (
            <button
              key={s}
              type="button"
              role="radio"
              aria-checked={filters.state === s}
              onClick={() => setFilters({ ...filters, state: s })}
              className={`whitespace-nowrap rounded px-2 py-0.5 text-xs ${filters.state === s ? "bg-accent font-medium text-foreground" : "text-muted-foreground"}`}
            >
              {t(STATE_FILTER_LABEL[s])}
            </button>
          ))}
        </div>
        <button
          type="button"
          aria-pressed={filters.missingContext}
          onClick={() => setFilters({ ...filters, missingContext: !filters.missingContext })}
          className={`shrink-0 whitespace-nowrap rounded-md border border-field px-2 py-1 text-xs ${filters.missingContext ? "bg-accent font-medium text-foreground" : "text-muted-foreground"}`}
        >
          {t("meetingTypes.missingContext")}
        </button>
        {parents.length > 0 && (
          <div className="ml-auto flex gap-1">
            <button
              type="button"
              className="btn-ghost px-2 py-1 text-xs"
              disabled={filterOn || closedParents === 0}
              onClick={() => setClosedAndStore(new Set([...closed].filter((id) => !parents.includes(id))))}
            >
              {t("meetingTypes.expandAll")}
            </button>
            <button
              type="button"
              className="btn-ghost px-2 py-1 text-xs"
              disabled={filterOn || closedParents === parents.length}
              onClick={() => setClosedAndStore(new Set([...closed, ...parents]))}
            >
              {t("meetingTypes.collapseAll")}
            </button>
          </div>
        )}
      </div>

      {types.length === 0 ? (
        <p className="py-8 text-center text-sm text-muted-foreground">{t("meetingTypes.empty")}</p>
      ) : rows.length === 0 ? (
        <p className="py-8 text-center text-sm text-muted-foreground">{t("meetingTypes.noMatches")}</p>
      ) : (
        <table className="w-full border-collapse text-sm">
          <thead>
            <tr className="border-b border-border text-left text-xs text-muted-foreground">
              <th className="py-2 font-medium">{t("meetingTypes.name")}</th>
              <th className="hidden py-2 font-medium md:table-cell">{t("meetingTypes.parent")}</th>
              <th className="py-2 text-center font-medium">{t("meetingTypes.context")}</th>
              <th className="hidden py-2 text-center font-medium md:table-cell">{t("meetingTypes.bestPractices")}</th>
              <th className="hidden py-2 text-center font-medium md:table-cell">{t("meetingTypes.copilot")}</th>
              <th className="py-2 font-medium">{t("meetingTypes.active")}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => {
              const type = row.type;
              const ancestors = pathOf(index, type.id).slice(0, -1);
              const ancestry = ancestors.length > 0 ? pathText(ancestors) : "—";
              const opacity = row.dimmed ? 0.45 : !type.active ? 0.6 : 1;
              return (
                <tr
                  key={type.id}
                  data-type-id={type.id}
                  data-dimmed={row.dimmed || undefined}
                  tabIndex={0}
                  onClick={() => open(type.id)}
                  onKeyDown={(e) => onRowKey(e, type.id)}
                  className="cursor-pointer border-b border-border hover:bg-accent focus-visible:bg-accent focus-visible:outline-offset-[-2px]"
                  style={{ opacity }}
                >
                  <td className="py-1.5">
                    <div className="flex items-center gap-2" style={{ paddingLeft: row.depth * 20 }}>
                      {row.depth > 0 && (
                        <span aria-hidden className="-ml-3 h-3 w-3 shrink-0 rounded-bl border-b border-l border-border" />
                      )}
                      {row.children.length > 0 ? (
                        <button
                          type="button"
                          className="header-button h-5 w-5"
                          disabled={filterOn}
                          aria-expanded={!row.collapsed}
                          aria-label={t(row.collapsed ? "meetingTypes.expand" : "meetingTypes.collapse")}
                          onClick={(e) => {
                            e.stopPropagation();
                            toggle(type.id);
                          }}
                        >
                          {row.collapsed ? (
                            <ChevronRight className="h-3.5 w-3.5" aria-hidden />
                          ) : (
                            <ChevronDown className="h-3.5 w-3.5" aria-hidden />
                          )}
                        </button>
                      ) : (
                        <span className="w-5 shrink-0" />
                      )}
                      <LookSquare icon={type.icon} color={type.color} size="sm" />
                      <div className="min-w-0">
                        <div className="truncate font-medium">{type.name}</div>
                        {ancestors.length > 0 && (
                          <div className="truncate text-xs text-muted-foreground md:hidden">{ancestry}</div>
                        )}
                      </div>
                    </div>
                  </td>
                  <td className="hidden py-1.5 text-muted-foreground md:table-cell">{ancestry}</td>
                  <td className="py-1.5 text-center">
                    <FilledMark on={filled(type.context)} />
                  </td>
                  <td className="hidden py-1.5 text-center md:table-cell">
                    <FilledMark on={filled(type.bestPractices)} />
                  </td>
                  <td className="hidden py-1.5 text-center md:table-cell">
                    <FilledMark on={filled(type.copilotPrompt)} />
                  </td>
                  <td className="py-1.5 text-xs">
                    {t(type.active ? "meetingTypes.state.active" : "meetingTypes.state.inactive")}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <p className="text-xs text-muted-foreground" data-testid="contagem-tipos">
        {t("meetingTypes.count", { count: matching })}
      </p>
    </div>
  );
}
