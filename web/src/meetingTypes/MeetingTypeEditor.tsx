// The editor of one meeting type (a new one when there is no id).
import * as Tabs from "@radix-ui/react-tabs";
import { ArrowDown, ArrowLeft, ArrowUp, Copy, Loader2, Plus, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { TemplatesTab } from "../minutes/TemplatesTab";
import {
  createMeetingType,
  deleteMeetingType,
  updateMeetingType,
  type JsonValue,
  type MeetingType,
  type Section,
} from "../generated/commands";
import { errorCode, errorText } from "../i18n/errors";
import { modKeyName } from "../lib/platform";
import { LookPicker } from "../look/LookPicker";
import { trackServer } from "../shell/connection";
import { useLeaveGuard, useRouter } from "../shell/router";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import {
  byId,
  filled,
  inheritedSections,
  newTypeForm,
  pathOf,
  pathText,
  subtreeIds,
  type TypeForm,
} from "./tree";
import { useStoredTypes } from "./useTypes";
import { IconButton } from "../ui/IconButton";

type Tab = "sections" | "context" | "bestPractices" | "copilotPrompt" | "ataTemplates";
const TABS: Tab[] = ["sections", "context", "bestPractices", "copilotPrompt", "ataTemplates"];
const TAB_LABEL: Record<Tab, string> = {
  sections: "meetingTypes.sections",
  context: "meetingTypes.context",
  bestPractices: "meetingTypes.bestPractices",
  copilotPrompt: "meetingTypes.copilot",
  "ataTemplates": "minutes.templates.tab",
};
const TAB_HINT: Record<Tab, string | null> = {
  sections: "meetingTypes.sectionsHint",
  context: "meetingTypes.contextHint",
  bestPractices: "meetingTypes.bestPracticesHint",
  copilotPrompt: "meetingTypes.copilotHint",
  "ataTemplates": "minutes.templates.hint",
};

function tabFilled(form: TypeForm, tab: Tab): boolean {
  switch (tab) {
    case "sections":
      return form.sections.length > 0;
    case "ataTemplates":
      return false;
    default:
      return filled(form[tab]);
  }
}

function formOf(type: MeetingType): TypeForm {
  return { ...type, sections: type.sections.map((s) => ({ ...s })) };
}

function SectionsEditor({
  sections,
  onChange,
  inherited,
}: {
  sections: Section[];
  onChange: (next: Section[]) => void;
  inherited: { name: string; sections: Section[] } | null;
}) {
  const { t } = useTranslation();
  const set = (i: number, patch: Partial<Section>) =>
    onChange(sections.map((s, j) => (j === i ? { ...s, ...patch } : s)));
  const move = (i: number, by: number) => {
    const next = [...sections];
    const [item] = next.splice(i, 1);
    next.splice(i + by, 0, item);
    onChange(next);
  };
  return (
    <div className="flex flex-col gap-3">
      {sections.map((s, i) => (
        <div key={i} className="flex gap-2 rounded-lg border border-border p-3" data-testid="topico">
          <span className="pt-1.5 text-xs text-muted-foreground">{i + 1}.</span>
          <div className="flex min-w-0 flex-1 flex-col gap-2">
            <input
              value={s.title}
              onChange={(e) => set(i, { title: e.target.value })}
              placeholder={t("meetingTypes.sectionTitle")}
              aria-label={t("meetingTypes.sectionTitle")}
              className="rounded-md border border-field bg-background px-2 py-1 text-sm font-medium"
            />
            <textarea
              rows={2}
              value={s.instructions}
              onChange={(e) => set(i, { instructions: e.target.value })}
              placeholder={t("meetingTypes.sectionHint")}
              aria-label={t("meetingTypes.sectionHint")}
              className="resize-y rounded-md border border-field bg-background px-2 py-1 text-sm"
            />
          </div>
          <div className="flex flex-col gap-0.5">
            <IconButton
              label={t("meetingTypes.moveUp")}
              icon={ArrowUp}
              iconClassName="h-3.5 w-3.5"
              className="h-7 w-7"
              disabled={i === 0}
              onClick={() => move(i, -1)}
            />
            <IconButton
              label={t("meetingTypes.moveDown")}
              icon={ArrowDown}
              iconClassName="h-3.5 w-3.5"
              className="h-7 w-7"
              disabled={i === sections.length - 1}
              onClick={() => move(i, 1)}
            />
            <IconButton
              label={t("meetingTypes.removeSection")}
              icon={X}
              iconClassName="h-3.5 w-3.5"
              className="h-7 w-7"
              onClick={() => onChange(sections.filter((_, j) => j !== i))}
            />
          </div>
        </div>
      ))}
      <button
        type="button"
        className="btn-ghost self-start"
        onClick={() => onChange([...sections, { title: "", instructions: "" }])}
      >
        <Plus className="h-4 w-4" aria-hidden />
        {t("meetingTypes.addSection")}
      </button>
      {sections.length === 0 && inherited && (
        <div className="rounded-lg border border-dashed border-border p-3" data-testid="topicos-herdados">
          <p className="text-xs text-muted-foreground">{t("meetingTypes.parentSections", { name: inherited.name })}</p>
          <ol className="mt-2 list-decimal pl-5 text-sm">
            {inherited.sections.map((s, i) => (
              <li key={i}>
                <span className="font-medium">{s.title}</span>
                {s.instructions && <span className="text-muted-foreground"> — {s.instructions}</span>}
              </li>
            ))}
          </ol>
          <button
            type="button"
            className="btn-ghost mt-2"
            onClick={() => onChange(inherited.sections.map((s) => ({ ...s })))}
          >
            <Copy className="h-4 w-4" aria-hidden />
            {t("meetingTypes.copyInherited")}
          </button>
        </div>
      )}
    </div>
  );
}

export function MeetingTypeEditor({ typeId }: { typeId?: string | null }) {
  const { t } = useTranslation();
  const router = useRouter();
  const { types, setTypes, loaded } = useStoredTypes();
  const [form, setForm] = useState<TypeForm>(newTypeForm);
  // The form as it was opened; edits since then are what leaving would drop.
  const [initial, setInitial] = useState(() => JSON.stringify(newTypeForm()));
  const savedId = typeId ?? null;
  const [tab, setTab] = useState<Tab>("sections");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  // A change of page held back while the person decides about unsaved edits.
  const [pendingLeave, setPendingLeave] = useState<(() => void) | null>(null);
  const started = useRef(false);
  const nameRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!loaded || started.current) return;
    started.current = true;
    const found = typeId ? types.find((x) => x.id === typeId) : undefined;
    if (found) {
      setForm(formOf(found));
      setInitial(JSON.stringify(formOf(found)));
    }
  }, [loaded, types, typeId]);

  useEffect(() => {
    if (!typeId) nameRef.current?.focus();
  }, [typeId]);

  const index = useMemo(() => byId(types), [types]);
  const excluded = useMemo(() => (typeId ? subtreeIds(types, typeId) : new Set<string>()), [types, typeId]);
  const parentChoices = types
    .filter((x) => !excluded.has(x.id))
    .map((x) => ({ id: x.id, label: pathText(pathOf(index, x.id)) }));
  const ancestors = pathOf(index, form.parentId);
  const inherited = inheritedSections(index, form.parentId);
  const nameBlank = !filled(form.name);
  const dirty = JSON.stringify(form) !== initial;

  // Leaving with unsaved edits asks first: save, discard or stay.
  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;
  const guard = useCallback((proceed: () => void) => {
    if (!dirtyRef.current) return false;
    setPendingLeave(() => proceed);
    return true;
  }, []);
  useLeaveGuard(guard);

  const back = () => {
    if (router.canGoBack) router.back();
    else router.go({ kind: "meetingTypes" });
  };
  const leave = () => {
    dirtyRef.current = false; // saved or deleted: nothing left to ask about
    back();
  };

  /** Saves the whole form; on success goes on with `then` (back to the list unless a change of page waits). */
  const save = async (then: () => void = leave) => {
    setBusy(true);
    setError(null);
    try {
      const input = form as unknown as JsonValue;
      const answer = await trackServer(
        savedId ? updateMeetingType({ id: savedId, input }) : createMeetingType({ input }),
      );
      setTypes(answer);
      dirtyRef.current = false;
      setInitial(JSON.stringify(form));
      then();
    } catch (e) {
      setError(errorCode(e) ?? "unknown");
    } finally {
      setBusy(false);
    }
  };
  const canSave = !busy && !nameBlank;

  const saveAndGo = () => {
    const proceed = pendingLeave;
    setPendingLeave(null);
    if (proceed) void save(proceed);
  };
  const discardAndGo = () => {
    const proceed = pendingLeave;
    setPendingLeave(null);
    dirtyRef.current = false;
    proceed?.();
  };

  // Ctrl+S (Cmd+S on macOS) saves as the Save button does.
  const saveKey = useRef<() => void>(() => undefined);
  saveKey.current = () => {
    if (!canSave) return;
    if (pendingLeave) saveAndGo();
    else void save();
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== "s") return;
      e.preventDefault();
      saveKey.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const remove = async () => {
    if (!typeId) return;
    setBusy(true);
    setError(null);
    try {
      setTypes(await trackServer(deleteMeetingType({ id: typeId })));
      setConfirmingDelete(false);
      leave();
    } catch (e) {
      setConfirmingDelete(false);
      setError(errorCode(e) ?? "unknown");
    } finally {
      setBusy(false);
    }
  };

  const patch = (next: Partial<TypeForm>) => setForm((f) => ({ ...f, ...next }));
  const hint = TAB_HINT[tab];
  const saveLabel = savedId === null ? t("meetingTypes.create") : t("common.save");

  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-4 p-6" data-testid="editor-de-tipo">
      <div className="flex flex-wrap items-center gap-2">
        <IconButton label={t("meetingTypes.title")} icon={ArrowLeft} onClick={back} />
        <div className="flex-1" />
        {error && (
          <p role="alert" data-testid="erro-ao-salvar" className="min-w-0 max-w-md text-right text-sm text-destructive">
            {errorText(t, "meetingTypes", error)}
          </p>
        )}
        {nameBlank && <span className="text-xs text-muted-foreground">{t("meetingTypes.nameRequired")}</span>}
        {typeId && (
          <button type="button" className="btn-ghost" disabled={busy} onClick={() => setConfirmingDelete(true)}>
            <Trash2 className="h-4 w-4" aria-hidden />
            {t("meetingTypes.delete")}
          </button>
        )}
        <button
          type="button"
          className="btn-primary"
          disabled={!canSave}
          title={`${saveLabel} (${modKeyName()}+S)`}
          onClick={() => void save()}
        >
          {busy && <Loader2 className="h-4 w-4 animate-spin" aria-hidden />}
          {saveLabel}
        </button>
      </div>

      <div className="flex items-start gap-4">
        <LookPicker value={{ icon: form.icon, color: form.color }} onChange={(look) => patch(look)} />
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          {ancestors.length > 0 && (
            <div className="truncate text-xs text-muted-foreground" data-testid="caminho-do-tipo">
              {pathText(ancestors)}
            </div>
          )}
          <input
            ref={nameRef}
            value={form.name}
            onChange={(e) => patch({ name: e.target.value })}
            placeholder={t("meetingTypes.namePlaceholder")}
            aria-label={t("meetingTypes.name")}
            className="w-full rounded-md border border-transparent border-b-field bg-transparent px-1 font-display text-2xl hover:border-field"
          />
        </div>
      </div>

      <div className="flex flex-wrap items-center gap-x-6 gap-y-3">
        <label className="flex min-w-0 items-center gap-2 text-sm">
          <span className="shrink-0 text-muted-foreground">{t("meetingTypes.parent")}</span>
          <select
            value={form.parentId ?? ""}
            onChange={(e) => patch({ parentId: e.target.value === "" ? null : e.target.value })}
            className="h-8 min-w-0 max-w-xs rounded-md border border-field bg-background px-2 text-sm"
          >
            <option value="">{t("meetingTypes.root")}</option>
            {parentChoices.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <div className="flex min-w-0 items-center gap-2 text-sm">
          <button
            type="button"
            role="switch"
            aria-checked={form.active}
            aria-label={t("meetingTypes.active")}
            aria-describedby="tipo-ativo-dica"
            onClick={() => patch({ active: !form.active })}
            className={`relative h-5 w-9 shrink-0 rounded-full border transition-colors ${
              form.active ? "border-primary bg-primary" : "border-field bg-field"
            }`}
          >
            <span
              className={`absolute top-[1px] h-4 w-4 rounded-full bg-background shadow transition-all ${form.active ? "left-[17px]" : "left-[1px]"}`}
            />
          </button>
          <span className="shrink-0 whitespace-nowrap">{t("meetingTypes.active")}</span>
          <span id="tipo-ativo-dica" className="min-w-0 text-xs text-muted-foreground">
            {t("meetingTypes.activeHint")}
          </span>
        </div>
      </div>

      <Tabs.Root value={tab} onValueChange={(v) => setTab(v as Tab)} className="flex flex-col gap-3">
        <Tabs.List aria-label={t("meetingTypes.tabs")} className="flex gap-1 overflow-x-auto border-b border-border">
          {TABS.map((id) => (
            <Tabs.Trigger
              key={id}
              value={id}
              className="-mb-px flex shrink-0 items-center gap-1.5 whitespace-nowrap border-b-2 border-transparent px-3 py-2 text-sm text-muted-foreground focus-visible:outline-offset-[-2px] data-[state=active]:border-primary data-[state=active]:font-medium data-[state=active]:text-foreground"
            >
              {t(TAB_LABEL[id])}
              {tabFilled(form, id) && (
                <span data-testid="aba-preenchida" className="h-1.5 w-1.5 rounded-full bg-emerald-500">
                  <span className="sr-only">{t("meetingTypes.filled")}</span>
                </span>
              )}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        {hint && <p className="text-xs text-muted-foreground">{t(hint)}</p>}

        <Tabs.Content value={tab} className="focus-visible:outline-offset-4">
          {tab === "sections" ? (
            <SectionsEditor sections={form.sections} onChange={(sections) => patch({ sections })} inherited={inherited} />
          ) : tab === "ataTemplates" ? (
            <TemplatesTab typeId={typeId ?? null} />
          ) : (
            <textarea
              rows={10}
              value={form[tab]}
              onChange={(e) => patch({ [tab]: e.target.value } as Partial<TypeForm>)}
              aria-label={t(TAB_LABEL[tab])}
              className="w-full resize-y rounded-md border border-field bg-background p-3 text-sm"
            />
          )}
        </Tabs.Content>
      </Tabs.Root>

      <ConfirmDialog
        open={confirmingDelete}
        onOpenChange={(o) => !busy && setConfirmingDelete(o)}
        title={t("meetingTypes.deleteTitle")}
        body={t("meetingTypes.deleteBody")}
        cancelLabel={t("common.cancel")}
        confirmLabel={t("meetingTypes.delete")}
        onConfirm={() => void remove()}
        destructive
        busy={busy}
      />

      <ConfirmDialog
        open={pendingLeave !== null}
        onOpenChange={(o) => !o && setPendingLeave(null)}
        title={t("meetingTypes.unsavedTitle")}
        body={t("meetingTypes.unsavedBody")}
        cancelLabel={t("meetingTypes.stay")}
        confirmLabel={saveLabel}
        onConfirm={saveAndGo}
        confirmDisabled={!canSave}
      >
        <button type="button" className="btn-ghost" onClick={discardAndGo}>
          {t("meetingTypes.discard")}
        </button>
      </ConfirmDialog>
    </div>
  );
}
