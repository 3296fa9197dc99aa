// The editor of one meeting type (a new one when there is no id).
import * as Dialog from "@radix-ui/react-dialog";
import { ArrowDown, ArrowLeft, ArrowUp, Copy, Loader2, Plus, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  createMeetingType,
  deleteMeetingType,
  listAtaTemplates,
  updateMeetingType,
  type JsonValue,
} from "../generated/commands";
import { errorCode, errorText } from "../i18n/errors";
import { LookPicker } from "../look/LookPicker";
import { useRouter } from "../shell/router";
import {
  byId,
  filled,
  inheritedSections,
  newTypeForm,
  pathOf,
  pathText,
  readTypes,
  subtreeIds,
  type MeetingType,
  type Section,
  type TypeForm,
} from "./tree";
import { useStoredTypes } from "./useTypes";

// The grey of an "off" mark (the theme's muted text colour, faded).
const MUTED_FILL = "color-mix(in srgb, var(--muted-foreground) 35%, transparent)";

type Tab = "sections" | "context" | "bestPractices" | "copilotPrompt" | "templates";
const TABS: Tab[] = ["sections", "context", "bestPractices", "copilotPrompt", "templates"];
const TAB_LABEL: Record<Tab, string> = {
  sections: "meetingTypes.sections",
  context: "meetingTypes.context",
  bestPractices: "meetingTypes.bestPractices",
  copilotPrompt: "meetingTypes.copilot",
  templates: "meetingTypes.templates",
};
const TAB_HINT: Record<Tab, string | null> = {
  sections: "meetingTypes.sectionsHint",
  context: "meetingTypes.contextHint",
  bestPractices: "meetingTypes.bestPracticesHint",
  copilotPrompt: "meetingTypes.copilotHint",
  templates: null,
};

function tabFilled(form: TypeForm, tab: Tab): boolean {
  switch (tab) {
    case "sections":
      return form.sections.length > 0;
    case "templates":
      return false;
    default:
      return filled(form[tab]);
  }
}

function formOf(type: MeetingType): TypeForm {
  return { ...type, sections: type.sections.map((s) => ({ ...s })) };
}

function MinutesTemplates({ typeId }: { typeId: string }) {
  const [names, setNames] = useState<string[]>([]);
  useEffect(() => {
    let alive = true;
    listAtaTemplates({ meetingTypeId: typeId }).then(
      (list) => {
        if (!alive || !Array.isArray(list)) return;
        setNames(list.map((item) => (typeof item?.name === "string" ? item.name : "")).filter(Boolean));
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [typeId]);
  return (
    <ul className="flex flex-col gap-1 text-sm">
      {names.map((name) => (
        <li key={name} className="rounded-md border border-border px-3 py-2">
          {name}
        </li>
      ))}
    </ul>
  );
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
              className="rounded-md border border-input bg-background px-2 py-1 text-sm font-medium"
            />
            <textarea
              rows={2}
              value={s.instructions}
              onChange={(e) => set(i, { instructions: e.target.value })}
              placeholder={t("meetingTypes.sectionHint")}
              aria-label={t("meetingTypes.sectionHint")}
              className="resize-y rounded-md border border-input bg-background px-2 py-1 text-sm"
            />
          </div>
          <div className="flex flex-col gap-0.5">
            <button
              type="button"
              className="header-button h-7 w-7"
              aria-label={t("meetingTypes.moveUp")}
              title={t("meetingTypes.moveUp")}
              disabled={i === 0}
              onClick={() => move(i, -1)}
            >
              <ArrowUp className="h-3.5 w-3.5" aria-hidden />
            </button>
            <button
              type="button"
              className="header-button h-7 w-7"
              aria-label={t("meetingTypes.moveDown")}
              title={t("meetingTypes.moveDown")}
              disabled={i === sections.length - 1}
              onClick={() => move(i, 1)}
            >
              <ArrowDown className="h-3.5 w-3.5" aria-hidden />
            </button>
            <button
              type="button"
              className="header-button h-7 w-7"
              aria-label={t("meetingTypes.removeSection")}
              title={t("meetingTypes.removeSection")}
              onClick={() => onChange(sections.filter((_, j) => j !== i))}
            >
              <X className="h-3.5 w-3.5" aria-hidden />
            </button>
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
  const savedId = typeId ?? null;
  const [tab, setTab] = useState<Tab>("sections");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const started = useRef(false);
  const nameRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!loaded || started.current) return;
    started.current = true;
    const found = typeId ? types.find((x) => x.id === typeId) : undefined;
    if (found) setForm(formOf(found));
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

  const leave = () => {
    if (router.canGoBack) router.back();
    else router.go({ kind: "meetingTypes" });
  };

  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      const input = form as unknown as JsonValue;
      const answer = savedId
        ? await updateMeetingType({ id: savedId, input })
        : await createMeetingType({ input });
      setTypes(readTypes(answer));
      leave();
    } catch (e) {
      setError(errorCode(e) ?? "unknown");
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (!typeId) return;
    setBusy(true);
    setError(null);
    try {
      setTypes(readTypes(await deleteMeetingType({ id: typeId })));
      setConfirming(false);
      leave();
    } catch (e) {
      setConfirming(false);
      setError(errorCode(e) ?? "unknown");
    } finally {
      setBusy(false);
    }
  };

  const patch = (next: Partial<TypeForm>) => setForm((f) => ({ ...f, ...next }));
  const hint = TAB_HINT[tab];

  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-4 p-6" data-testid="editor-de-tipo">
      <div className="flex items-center gap-2">
        <button
          type="button"
          className="header-button"
          aria-label={t("meetingTypes.title")}
          title={t("meetingTypes.title")}
          onClick={leave}
        >
          <ArrowLeft className="h-4 w-4" aria-hidden />
        </button>
        <div className="flex-1" />
        {nameBlank && <span className="text-xs text-muted-foreground">{t("meetingTypes.nameRequired")}</span>}
        {typeId && (
          <button type="button" className="btn-ghost" disabled={busy} onClick={() => setConfirming(true)}>
            <Trash2 className="h-4 w-4" aria-hidden />
            {t("meetingTypes.delete")}
          </button>
        )}
        <button type="button" className="btn-primary" disabled={busy || nameBlank} onClick={() => void save()}>
          {busy && <Loader2 className="h-4 w-4 animate-spin" aria-hidden />}
          {savedId === null ? t("meetingTypes.create") : t("common.save")}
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
            className="w-full rounded-md border border-transparent bg-transparent px-1 font-display text-2xl hover:border-input focus:border-input focus:outline-none"
          />
        </div>
      </div>

      <div className="flex flex-wrap items-center gap-6">
        <label className="flex items-center gap-2 text-sm">
          <span className="text-muted-foreground">{t("meetingTypes.parent")}</span>
          <select
            value={form.parentId ?? ""}
            onChange={(e) => patch({ parentId: e.target.value === "" ? null : e.target.value })}
            className="h-8 max-w-xs rounded-md border border-input bg-background px-2 text-sm"
          >
            <option value="">{t("meetingTypes.root")}</option>
            {parentChoices.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <div className="flex items-center gap-2 text-sm" title={t("meetingTypes.activeHint")}>
          <button
            type="button"
            role="switch"
            aria-checked={form.active}
            aria-label={t("meetingTypes.active")}
            onClick={() => patch({ active: !form.active })}
            className={`relative h-5 w-9 rounded-full transition-colors ${form.active ? "bg-emerald-500" : ""}`}
            style={form.active ? undefined : { background: MUTED_FILL }}
          >
            <span
              className={`absolute top-0.5 h-4 w-4 rounded-full bg-white shadow transition-all ${form.active ? "left-[18px]" : "left-0.5"}`}
            />
          </button>
          <span>{t("meetingTypes.active")}</span>
          <span className="text-xs text-muted-foreground">{t("meetingTypes.activeHint")}</span>
        </div>
      </div>

      <div role="tablist" aria-label={t("meetingTypes.tabs")} className="flex gap-1 border-b border-border">
        {TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={`-mb-px flex items-center gap-1.5 border-b-2 px-3 py-2 text-sm ${tab === id ? "border-primary font-medium" : "border-transparent text-muted-foreground"}`}
          >
            {t(TAB_LABEL[id])}
            {tabFilled(form, id) && <span data-testid="aba-preenchida" className="h-1.5 w-1.5 rounded-full bg-emerald-500" />}
          </button>
        ))}
      </div>
      {hint && <p className="text-xs text-muted-foreground">{t(hint)}</p>}

      <div role="tabpanel">
        {tab === "sections" ? (
          <SectionsEditor sections={form.sections} onChange={(sections) => patch({ sections })} inherited={inherited} />
        ) : tab === "templates" ? (
          typeId ? (
            <MinutesTemplates typeId={typeId} />
          ) : (
            <p className="text-sm text-muted-foreground">{t("meetingTypes.templatesSaveFirst")}</p>
          )
        ) : (
          <textarea
            rows={10}
            value={form[tab]}
            onChange={(e) => patch({ [tab]: e.target.value } as Partial<TypeForm>)}
            aria-label={t(TAB_LABEL[tab])}
            className="w-full resize-y rounded-md border border-input bg-background p-3 text-sm"
          />
        )}
      </div>

      {error && (
        <p role="alert" className="text-sm text-destructive">
          {errorText(t, "meetingTypes", error)}
        </p>
      )}

      <Dialog.Root open={confirming} onOpenChange={(o) => !busy && setConfirming(o)}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
          <Dialog.Content className="fixed left-1/2 top-1/2 z-50 w-[min(26rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-card p-6 shadow-2xl">
            <Dialog.Title className="font-display text-lg">{t("meetingTypes.deleteTitle")}</Dialog.Title>
            <Dialog.Description className="mt-2 text-sm text-muted-foreground">
              {t("meetingTypes.deleteBody")}
            </Dialog.Description>
            <div className="mt-5 flex justify-end gap-2">
              <Dialog.Close asChild>
                <button type="button" className="btn-ghost" disabled={busy}>
                  {t("common.cancel")}
                </button>
              </Dialog.Close>
              <button
                type="button"
                className="btn-primary bg-destructive text-destructive-foreground"
                disabled={busy}
                onClick={() => void remove()}
              >
                {t("meetingTypes.delete")}
              </button>
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </div>
  );
}
