// The meeting page's pill for the meeting's type and the dialog that picks it.
import * as Dialog from "@radix-ui/react-dialog";
import { Check, RefreshCw } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { listMeetingTypes, setMeetingType, type MeetingType } from "../generated/commands";
import { errorText } from "../i18n/errors";
import { LookSquare } from "../look/look";
import { buildTree, byId, pathMatches, pathOf, pathText } from "./tree";
import { useTypeSync } from "./useTypes";
import { IconButton } from "../ui/IconButton";

/** The icon and the colour of a path, each from the deepest type that has one. */
export function pathLook(path: readonly MeetingType[]): { icon: string | null; color: string | null } {
  let icon: string | null = null;
  let color: string | null = null;
  for (const t of path) {
    if (t.icon) icon = t.icon;
    if (t.color) color = t.color;
  }
  return { icon, color };
}

interface Group {
  root: MeetingType;
  rows: Array<{ type: MeetingType; depth: number }>;
}

/**
 * The pill shows the meeting's type; the dialog picks another (or none). The page learns
 * the new type at once; `set_meeting_type` follows and its failure is ignored.
 */
export function MeetingTypePicker({
  meetingId,
  typeId,
  onChange,
}: {
  meetingId: string;
  typeId: string | null;
  onChange: (typeId: string | null) => void;
}) {
  const { t } = useTranslation();
  const [types, setTypes] = useState<MeetingType[]>([]);
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [focused, setFocused] = useState<string | null>(typeId);
  const { sync, syncing, error: syncError } = useTypeSync(setTypes);

  useEffect(() => {
    let alive = true;
    listMeetingTypes().then(
      (answer) => alive && setTypes(answer),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  const index = useMemo(() => byId(types), [types]);
  const path = pathOf(index, typeId);
  const current = path.length > 0 ? path[path.length - 1] : null;
  const look = pathLook(path);

  const groups = useMemo(() => {
    const out: Group[] = [];
    for (const row of buildTree(types)) {
      if (row.depth === 0 || out.length === 0) out.push({ root: row.type, rows: [] });
      const offered = row.type.active || row.type.id === typeId;
      if (offered && pathMatches(index, row.type, filter)) out[out.length - 1].rows.push(row);
    }
    return out.filter((g) => g.rows.length > 0);
  }, [types, index, typeId, filter]);

  const focusedType = focused ? index.get(focused) : undefined;
  const focusedPath = focusedType ? pathOf(index, focusedType.id) : [];

  const openDialog = (next: boolean) => {
    setOpen(next);
    if (!next) return;
    setFocused(typeId);
    setFilter("");
    if (types.length === 0 && !syncing) void sync();
  };

  const pick = (id: string | null) => {
    onChange(id);
    setOpen(false);
    setMeetingType({ meetingId, typeId: id }).catch(() => undefined);
  };

  return (
    <Dialog.Root open={open} onOpenChange={openDialog}>
      <Dialog.Trigger asChild>
        <button
          type="button"
          data-testid="pilula-tipo"
          className={`flex h-7 max-w-xs items-center gap-1.5 rounded-full border px-2.5 text-xs ${
            current ? "border-border" : "border-dashed border-muted-foreground text-muted-foreground"
          } hover:bg-accent`}
        >
          <span className="text-muted-foreground">{t("meetingTypes.pill")}</span>
          {current ? (
            <>
              <LookSquare icon={look.icon} color={look.color} size="sm" />
              <span className="truncate">{pathText(path)}</span>
            </>
          ) : (
            <span>{t("meetingTypes.pickOne")}</span>
          )}
        </button>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 flex max-h-[85vh] w-[min(52rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 flex-col rounded-lg border border-border bg-card p-6 shadow-2xl">
          <Dialog.Title className="font-display text-lg">{t("meetingTypes.label")}</Dialog.Title>
          <Dialog.Description className="mt-1 text-sm text-muted-foreground">{t("meetingTypes.intro")}</Dialog.Description>
          <div className="mt-4 flex min-h-0 flex-1 gap-4">
            <div className="flex w-[17rem] shrink-0 flex-col gap-2">
              <div className="flex gap-1">
                <input
                  value={filter}
                  onChange={(e) => setFilter(e.target.value)}
                  placeholder={t("meetingTypes.filter")}
                  aria-label={t("meetingTypes.filter")}
                  className="h-8 min-w-0 flex-1 rounded-md border border-field bg-background px-2 text-sm"
                />
                <IconButton label={t("meetingTypes.sync")} icon={RefreshCw} spinning={syncing} onClick={() => void sync()} />
              </div>
              <div className="min-h-0 flex-1 overflow-auto" role="listbox" aria-label={t("meetingTypes.label")}>
                <button
                  type="button"
                  role="option"
                  aria-selected={typeId === null}
                  onClick={() => pick(null)}
                  className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent ${typeId === null ? "font-semibold" : ""}`}
                >
                  <span className="flex-1">{t("meetingTypes.none")}</span>
                  {typeId === null && <Check className="h-3.5 w-3.5" aria-hidden />}
                </button>
                {groups.length === 0 ? (
                  <p className="px-2 py-4 text-center text-xs text-muted-foreground" data-testid="seletor-vazio">
                    {syncError && types.length === 0
                      ? errorText(t, "meetingTypes", syncError)
                      : filter.trim() !== ""
                        ? t("meetingTypes.noMatches")
                        : t("meetingTypes.empty")}
                  </p>
                ) : (
                  groups.map((g) => (
                    <div key={g.root.id} className="mt-2">
                      <div className="px-2 text-[11px] font-medium uppercase tracking-wide text-muted-foreground">
                        {g.root.name}
                      </div>
                      {g.rows.map(({ type, depth }) => (
                        <button
                          key={type.id}
                          type="button"
                          role="option"
                          aria-selected={type.id === typeId}
                          data-type-id={type.id}
                          onClick={() => setFocused(type.id)}
                          onDoubleClick={() => pick(type.id)}
                          className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent ${
                            focused === type.id ? "bg-accent" : ""
                          } ${type.id === typeId ? "font-semibold" : ""}`}
                          style={{ paddingLeft: 8 + depth * 14, opacity: type.active ? 1 : 0.6 }}
                        >
                          <LookSquare icon={type.icon} color={type.color} size="sm" />
                          <span className="min-w-0 flex-1 truncate">{type.name}</span>
                          {type.id === typeId && <Check className="h-3.5 w-3.5" aria-hidden />}
                        </button>
                      ))}
                    </div>
                  ))
                )}
              </div>
            </div>
            <div className="min-w-0 flex-1 overflow-auto rounded-lg border border-border p-4" data-testid="previa-tipo">
              {focusedType ? (
                <div className="flex flex-col gap-3">
                  <div className="flex items-center gap-3">
                    <LookSquare icon={focusedType.icon} color={focusedType.color} size="md" />
                    <div className="min-w-0">
                      {focusedPath.length > 1 && (
                        <div className="truncate text-xs text-muted-foreground">
                          {pathText(focusedPath.slice(0, -1))}
                        </div>
                      )}
                      <div className="truncate font-display text-base">{focusedType.name}</div>
                    </div>
                  </div>
                  {focusedType.context && (
                    <p className="whitespace-pre-wrap text-sm text-muted-foreground">{focusedType.context}</p>
                  )}
                  {focusedType.sections.length > 0 && (
                    <ol className="list-decimal pl-5 text-sm">
                      {focusedType.sections.map((s, i) => (
                        <li key={i} className="mb-1">
                          <span className="font-medium">{s.title}</span>
                          {s.instructions && <div className="text-xs text-muted-foreground">{s.instructions}</div>}
                        </li>
                      ))}
                    </ol>
                  )}
                  <button
                    type="button"
                    className="btn-primary self-start"
                    disabled={focusedType.id === typeId}
                    onClick={() => pick(focusedType.id)}
                  >
                    {focusedType.id === typeId ? t("meetingTypes.applied") : t("meetingTypes.apply")}
                  </button>
                </div>
              ) : (
                <p className="text-sm text-muted-foreground">{t("meetingTypes.previewEmpty")}</p>
              )}
            </div>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
