// The minutes tab of the meeting page: the newest ready minutes with their earlier versions,
// the generation from a template of the meeting's type with its writing state, opening a
// document in the word processor and deleting one.
import { motion, useReducedMotion } from "framer-motion";
import { ChevronDown, ExternalLink, FileText, Sparkles, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  closeAtaTemplate,
  deleteAta,
  generateAta,
  listAtas,
  listAtaTemplates,
  openAta,
  type MinutesTemplate,
  type MinutesTemplateNotice,
  type GeneratedMinutes,
} from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { useCommandData } from "../lib/useCommandData";
import { useEvent } from "../lib/useEvent";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { IconButton } from "../ui/IconButton";
import { dateTimeText, dayMonthText } from "../lib/dates";
import { field, formatSize, minutesErrorText, noticeErrorText, versionAt } from "./format";

interface Loaded {
  templates: MinutesTemplate[];
  /** The minutes whose status is "pronta", newest first. */
  ready: GeneratedMinutes[];
}

/** The end of a generation: any event whose `tipo` is neither "inicio" nor "andamento". */
function endsGeneration(tipo: unknown): boolean {
  return tipo !== "inicio" && tipo !== "andamento";
}

function useLanguage(): string {
  const { i18n } = useTranslation();
  return i18n.resolvedLanguage ?? i18n.language;
}

function WritingState() {
  const { t } = useTranslation();
  const still = useReducedMotion();
  return (
    <div data-testid="ata-escrevendo" role="status" className="flex flex-col gap-3 rounded-lg border border-border bg-card p-5">
      <p className="text-sm font-medium">{t("minutes.panel.writing")}</p>
      <div className="flex flex-col gap-2" aria-hidden>
        {Array.from({ length: 8 }, (_, i) => (
          <motion.div
            key={i}
            data-testid="ata-barra"
            className="h-2.5 rounded bg-muted-foreground"
            style={{ width: `${92 - ((i * 37) % 45)}%`, opacity: still ? 0.6 : undefined }}
            animate={still ? undefined : { opacity: [0.35, 0.85, 0.35] }}
            transition={still ? undefined : { duration: 1.8, repeat: Infinity, ease: "easeInOut", delay: i * 0.14 }}
          />
        ))}
      </div>
    </div>
  );
}

function TemplateChoice({
  templates,
  chosen,
  onChoose,
}: {
  templates: MinutesTemplate[];
  chosen: string | null;
  onChoose: (id: string) => void;
}) {
  const { t } = useTranslation();
  if (templates.length <= 1) return null;
  return (
    <select
      aria-label={t("minutes.panel.chooseTemplate")}
      data-testid="ata-escolha-modelo"
      value={chosen ?? ""}
      onChange={(e) => onChoose(e.target.value)}
      className="h-9 min-w-0 max-w-xs rounded-md border border-field bg-background px-2 text-sm"
    >
      {chosen === null && (
        <option value="" disabled>
          {t("minutes.panel.chooseTemplate")}
        </option>
      )}
      {templates.map((m) => (
        <option key={m.id} value={m.id}>
          {`${m.name} · ${t("minutes.templates.version", { n: m.version })}`}
        </option>
      ))}
    </select>
  );
}

function NewestCard({
  ata,
  version,
  notice,
  openError,
  onOpen,
  onDelete,
}: {
  ata: GeneratedMinutes;
  version: number;
  notice: MinutesTemplateNotice | null;
  openError: string | null;
  onOpen: () => void;
  onDelete: () => void;
}) {
  const { t } = useTranslation();
  const language = useLanguage();
  const mine = notice && notice.templateId === ata.id ? notice : null;
  const failed = mine && (mine.estado === "conflito" || mine.estado === "erro");
  return (
    <section data-testid="ata-recente" className="rounded-lg border border-border bg-card p-4">
      <div className="flex items-start gap-3">
        <FileText className="mt-0.5 h-5 w-5 shrink-0 text-primary" aria-hidden />
        <h3 className="min-w-0 flex-1 break-words font-medium">{ata.fileName || ata.templateName}</h3>
        <span data-testid="ata-selo" className="shrink-0 rounded-full bg-muted px-2 py-0.5 text-xs font-medium text-foreground">
          {t("minutes.panel.table.version")} {version}
        </span>
      </div>
      <dl className="mt-3 grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
        <dt className="text-muted-foreground">{t("minutes.panel.table.template")}</dt>
        <dd>
          {ata.templateName} v{ata.templateVersion}
        </dd>
        <dt className="text-muted-foreground">{t("minutes.panel.table.when")}</dt>
        <dd>{dateTimeText(ata.createdAt, language)}</dd>
        {ata.sizeBytes ? (
          <>
            <dt className="text-muted-foreground">{t("minutes.panel.table.size")}</dt>
            <dd data-testid="ata-tamanho">{formatSize(ata.sizeBytes)}</dd>
          </>
        ) : null}
      </dl>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        <button type="button" className="btn-primary" disabled={!ata.url} onClick={onOpen}>
          <ExternalLink className="h-4 w-4" aria-hidden />
          {t("minutes.panel.open")}
        </button>
        <button type="button" className="btn-ghost" onClick={onDelete} data-testid="ata-apagar">
          <Trash2 className="h-4 w-4" aria-hidden />
          {t("common.delete")}
        </button>
      </div>
      {mine && (
        <p data-testid="ata-aviso" role={failed ? "alert" : "status"} className={`mt-2 text-sm ${failed ? "text-destructive" : "text-muted-foreground"}`}>
          {failed ? noticeErrorText(t, mine.codigo, mine.detalhe) : t(`minutes.panel.edit.${mine.estado}`)}
        </p>
      )}
      {openError && (
        <p role="alert" className="mt-2 text-sm text-destructive">
          {minutesErrorText(t, openError)}
        </p>
      )}
    </section>
  );
}

function EarlierVersions({
  earlier,
  count,
  onOpen,
  onDelete,
}: {
  earlier: GeneratedMinutes[];
  count: number;
  onOpen: (ata: GeneratedMinutes) => void;
  onDelete: (ata: GeneratedMinutes) => void;
}) {
  const { t } = useTranslation();
  const language = useLanguage();
  const [open, setOpen] = useState(false);
  return (
    <div className="flex flex-col gap-2">
      <button
        type="button"
        className="btn-ghost self-start"
        aria-expanded={open}
        aria-controls="ata-anteriores"
        onClick={() => setOpen((o) => !o)}
      >
        <ChevronDown className={`h-4 w-4 transition-transform ${open ? "rotate-180" : ""}`} aria-hidden />
        {t("minutes.panel.olderVersions", { n: earlier.length })}
      </button>
      {open && (
        <table id="ata-anteriores" data-testid="ata-anteriores" className="w-full text-left text-sm">
          <thead className="text-xs text-muted-foreground">
            <tr>
              <th className="py-1 pr-3 font-normal">{t("minutes.panel.table.version")}</th>
              <th className="py-1 pr-3 font-normal">{t("minutes.panel.table.template")}</th>
              <th className="py-1 pr-3 font-normal">{t("minutes.panel.table.when")}</th>
              <th className="py-1 font-normal">
                <span className="sr-only">{t("minutes.panel.table.actions")}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {earlier.map((ata, i) => {
              const full = dateTimeText(ata.createdAt, language) + (ata.sizeBytes ? ` · ${formatSize(ata.sizeBytes)}` : "");
              return (
                <tr key={ata.id} data-minutes-id={ata.id} className="border-t border-border">
                  <td className="py-1.5 pr-3 font-medium">V{versionAt(i + 1, count)}</td>
                  <td className="py-1.5 pr-3">{ata.templateName}</td>
                  <td className="py-1.5 pr-3" title={full}>
                    {dayMonthText(ata.createdAt, language)}
                  </td>
                  <td className="py-1.5">
                    <div className="flex justify-end gap-1">
                      <IconButton label={t("minutes.panel.open")} icon={ExternalLink} disabled={!ata.url} onClick={() => onOpen(ata)} />
                      <IconButton label={t("common.delete")} icon={Trash2} onClick={() => onDelete(ata)} />
                    </div>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );
}

export function MinutesTab({
  meetingId,
  typeId,
  guest = false,
  onCount,
}: {
  meetingId: string;
  typeId: string | null;
  guest?: boolean;
  /** Told the number of ready minutes after each load. */
  onCount?: (count: number) => void;
}) {
  const { t } = useTranslation();
  const language = useLanguage();
  const [chosen, setChosen] = useState<string | null>(null);
  const [writing, setWriting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const [pending, setPending] = useState<GeneratedMinutes | null>(null);
  const [notice, setNotice] = useState<MinutesTemplateNotice | null>(null);
  const counted = useRef(onCount);
  counted.current = onCount;

  // 1. Templates and minutes together; a failure is the tab's error, the lists stay.
  const data = useCommandData<Loaded>(async () => {
    try {
      const [templates, minutesList] = await Promise.all([
        typeId ? listAtaTemplates({ meetingTypeId: typeId }) : Promise.resolve<MinutesTemplate[]>([]),
        listAtas({ meetingId }),
      ]);
      const ready = minutesList.filter((a) => a.status === "pronta");
      counted.current?.(ready.length);
      setChosen((c) => (c !== null && templates.some((m) => m.id === c) ? c : (templates[0]?.id ?? null)));
      return { templates, ready };
    } catch (e) {
      setError(errorCode(e) ?? "unknown");
      throw e;
    }
  }, [meetingId, typeId]);
  const { reload } = data;

  // Only the generation this tab started drives its writing state and error: the writing ends
  // when its own call settles (after all of its events); a failure reported in the stream while
  // it runs is its error. A final event of any other generation only reloads the list.
  const writingNow = useRef(false);
  const generation = useRef(0);
  useEffect(() => {
    generation.current++;
    writingNow.current = false;
    setWriting(false);
    setError(null);
    setOpenError(null);
  }, [meetingId]);
  const stopWriting = useCallback(() => {
    writingNow.current = false;
    setWriting(false);
  }, []);

  useEvent("ata:geracao", (payload) => {
    const tipo = field(payload, "tipo");
    if (!endsGeneration(tipo)) return;
    if (writingNow.current && tipo === "erro") {
      const motivo = field(payload, "motivo");
      setError(typeof motivo === "string" ? motivo : "unknown");
    }
    void reload();
  });

  useEvent("ata:template", (payload) => {
    setNotice(payload.estado === "fechado" ? null : payload);
    if (payload.estado === "enviado") void reload();
  });

  // 7. Leaving the tab releases any editing under way.
  useEffect(() => () => void closeAtaTemplate().catch(() => undefined), []);

  const generate = () => {
    if (!chosen) return;
    const mine = ++generation.current;
    setError(null);
    writingNow.current = true;
    setWriting(true);
    generateAta({ meetingId, templateId: chosen }).then(
      () => {
        if (mine !== generation.current) return;
        stopWriting();
        void reload();
      },
      (e: unknown) => {
        if (mine !== generation.current) return;
        setError(errorCode(e) ?? "unknown");
        stopWriting();
        void reload();
      },
    );
  };

  const open = (ata: GeneratedMinutes, newest: boolean) => {
    if (newest) setOpenError(null);
    if (!ata.url) {
      if (newest) setOpenError(t("minutes.panel.noFile"));
      return;
    }
    openAta({
      ataId: ata.id,
      url: ata.url,
      name: ata.fileName || ata.templateName,
      baseHash: ata.contentHash ?? "",
    }).catch((e: unknown) => {
      if (newest) setOpenError(errorCode(e) ?? "unknown");
    });
  };

  const confirmDeletion = () => {
    const ata = pending;
    setPending(null);
    if (!ata) return;
    setError(null);
    deleteAta({ ataId: ata.id }).then(
      () => void reload(),
      (e: unknown) => {
        setError(errorCode(e) ?? "unknown");
        void reload();
      },
    );
  };

  const loaded = data.data;
  const body = (() => {
    if (guest) return <p className="text-sm text-muted-foreground">{t("minutes.panel.guest")}</p>;
    if (data.status === "loading") {
      return (
        <div
          data-testid="ata-carregando"
          aria-busy="true"
          aria-label={t("minutes.panel.loading")}
          className="h-40 animate-pulse rounded-lg border border-border bg-card motion-reduce:animate-none"
        />
      );
    }
    if (!typeId) return <p className="text-sm text-muted-foreground">{t("minutes.panel.noType")}</p>;
    // The first load failed: nothing is known to show but why, and a way to ask again.
    if (!loaded) {
      return (
        <div className="flex flex-col items-start gap-2">
          <ErrorLine error={error} />
          <button type="button" className="btn-ghost" onClick={() => void reload()}>
            {t("common.retry")}
          </button>
        </div>
      );
    }
    if (loaded.templates.length === 0) return <p className="text-sm text-muted-foreground">{t("minutes.panel.noTemplate")}</p>;
    if (writing) return <WritingState />;
    const choice = <TemplateChoice templates={loaded.templates} chosen={chosen} onChoose={setChosen} />;
    const button = (
      <button type="button" className="btn-primary" disabled={!chosen} onClick={generate} data-testid="ata-gerar">
        <Sparkles className="h-4 w-4" aria-hidden />
        {t("minutes.panel.generate")}
      </button>
    );
    const count = loaded.ready.length;
    if (count === 0) {
      return (
        <div data-testid="ata-primeira" className="flex flex-col items-start gap-3 rounded-lg border border-dashed border-border p-6">
          <h3 className="font-display text-lg">{t("minutes.panel.firstTitle")}</h3>
          <p className="text-sm text-muted-foreground">{t("minutes.panel.firstBody")}</p>
          <div className="flex flex-wrap items-center gap-2">
            {choice}
            {button}
          </div>
          <ErrorLine error={error} />
        </div>
      );
    }
    const [newest, ...earlier] = loaded.ready;
    return (
      <div className="flex flex-col gap-4">
        <NewestCard
          ata={newest}
          version={count}
          notice={notice}
          openError={openError}
          onOpen={() => open(newest, true)}
          onDelete={() => setPending(newest)}
        />
        <div data-testid="ata-nova-versao" className="flex flex-wrap items-center gap-2">
          <span className="text-sm text-muted-foreground">{t("minutes.panel.newVersion")}</span>
          {choice}
          {button}
        </div>
        <ErrorLine error={error} />
        {earlier.length > 0 && (
          <EarlierVersions earlier={earlier} count={count} onOpen={(a) => open(a, false)} onDelete={setPending} />
        )}
      </div>
    );
  })();

  return (
    <div data-testid="aba-ata" className="flex flex-col gap-4">
      {body}
      <ConfirmDialog
        open={pending !== null}
        onOpenChange={(o) => !o && setPending(null)}
        title={t("minutes.panel.deleteTitle")}
        body={pending ? t("minutes.panel.deleteBody", { nome: pending.templateName, quando: dateTimeText(pending.createdAt, language) }) : ""}
        cancelLabel={t("common.cancel")}
        confirmLabel={t("common.delete")}
        onConfirm={confirmDeletion}
        destructive
      />
    </div>
  );
}

function ErrorLine({ error }: { error: string | null }) {
  const { t } = useTranslation();
  if (!error) return null;
  return (
    <p role="alert" data-testid="ata-erro" className="text-sm text-destructive">
      {minutesErrorText(t, error)}
    </p>
  );
}
