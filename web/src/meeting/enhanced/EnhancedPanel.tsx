// The enhanced-notes tab's content: a run being typed in, its failure, the enhanced notes in the
// note editor (saved for everyone), or the empty state that starts a run.
import { Loader2, Sparkles } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { AiMarkdown } from "../../ai/AiMarkdown";
import { WaitingOrbit } from "../../ai/WaitingOrbit";
import { settledBlocks } from "../../ai/typing";
import type { Meeting } from "../../generated/commands";
import { errorTextFrom } from "../../i18n/errors";
import { NoteEditor } from "../../noteEditor/NoteEditor";
import type { NoteText } from "../../noteEditor/noteText";
import { useEnhancedSaving, type SaveStatus } from "./enhancedSaving";
import { FollowingScroll } from "./FollowingScroll";
import { prefersReducedMotion, type Enhancement } from "./useEnhancement";

const SAVE_TEXTS: Record<Exclude<SaveStatus, "ocioso">, string> = {
  "salvando": "meetings.enhancedSave.saving",
  "salvo": "meetings.enhancedSave.saved",
  "mudou": "meetings.enhancedSave.changed",
  offline: "meetings.enhancedSave.offline",
  "recusado": "meetings.enhancedSave.refused",
};

/** One settled block, parsed as Markdown once. */
const SettledBlock = memo(function SettledBlock({ text }: { text: string }) {
  return <AiMarkdown text={text} />;
});

/** The settled part, block by block: a growing answer never parses its earlier blocks again. */
function Settled({ text }: { text: string }) {
  const parts = useMemo(() => settledBlocks(text), [text]);
  return (
    <div className="flex flex-col" data-testid="melhoria-assentada">
      {parts.map((part, i) => (
        <SettledBlock key={i} text={part} />
      ))}
    </div>
  );
}

/** The run being typed in. */
export function Streaming({ enhancement }: { enhancement: Enhancement }) {
  const { t } = useTranslation();
  const still = prefersReducedMotion();
  return (
    <article aria-busy={enhancement.running} data-testid="melhoria-em-curso" className="flex flex-col gap-2">
      {enhancement.running && (
        <p role="status" className="flex items-center gap-2 text-sm text-muted-foreground" data-testid="fase-da-melhoria">
          <WaitingOrbit />
          {errorTextFrom(t, ["meetings.phase."], enhancement.phase, "meetings.generating")}
        </p>
      )}
      <Settled text={enhancement.settled} />
      {enhancement.tail.length > 0 && (
        <p className="whitespace-pre-wrap text-sm leading-relaxed text-notes-foreground" data-testid="melhoria-recente">
          {enhancement.tail.map((piece, i) => (
            <span key={i} className={still ? undefined : "zel-fade-in"}>
              {piece}
            </span>
          ))}
        </p>
      )}
      <FollowingScroll active={enhancement.running} />
    </article>
  );
}

export interface EnhancedPanelProps {
  meeting: Meeting;
  enhancement: Enhancement;
  /** "pt-BR" or "en-US". */
  locale: string;
  /** Reads the meeting again (after the room's version won over an edit). */
  onReload: () => void;
}

/** Keyed by meeting: a page showing another meeting makes a new one. */
export function EnhancedPanel({ meeting, enhancement, locale, onReload }: EnhancedPanelProps) {
  const { t } = useTranslation();
  const stored = { text: meeting.enhancedNotes ?? "", at: meeting.enhancedAtMs ?? null };
  const [shown, setShown] = useState(stored);
  const [showKept, setShowKept] = useState(false);
  const save = useEnhancedSaving(
    meeting.id,
    shown.at,
    (at) => setShown((s) => ({ ...s, at })),
    (conflict) => {
      if (conflict.enhancedNotes !== null) setShown({ text: conflict.enhancedNotes, at: conflict.enhancedAtMs });
      onReload();
    },
  );

  // A newer stored version is taken only while no edit of this page waits or is being saved.
  const { busy, rebase } = save;
  useEffect(() => {
    if (busy() || (stored.at ?? 0) <= (shown.at ?? 0)) return;
    setShown(stored);
    rebase(stored.at);
  }, [stored.text, stored.at, shown.at, busy, rebase]);

  const onChange = useCallback(
    (read: NoteText) => {
      // The panel shows and compares the text it keeps: it reads it at once.
      const text = read();
      setShown((s) => ({ ...s, text }));
      save.edit(text);
    },
    [save],
  );

  if (enhancement.running || enhancement.settled || enhancement.tail.length > 0) return <Streaming enhancement={enhancement} />;
  if (enhancement.error !== null) {
    return (
      <p role="alert" className="text-sm text-destructive" data-testid="erro-da-melhoria">
        {errorTextFrom(t, ["meetings.errors."], enhancement.error, "meetings.errors.unknown")}
      </p>
    );
  }
  if (shown.text !== "" || shown.at !== null) {
    const when = shown.at !== null ? new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(new Date(shown.at)) : null;
    const failed = save.status === "offline" || save.status === "recusado";
    return (
      <div className="flex flex-col gap-2" data-testid="melhorada">
        <p className="text-xs text-muted-foreground" data-testid="melhorada-quando">
          {when && t("meetings.enhancedAt", { when })}
          {save.status !== "ocioso" && (
            <span className={failed ? "text-destructive" : undefined} role="status">
              {when ? " · " : ""}
              {t(SAVE_TEXTS[save.status])}
            </span>
          )}
        </p>
        {save.conflict && (
          <div role="alert" className="flex flex-col gap-2 rounded-md border border-border bg-muted/40 p-3 text-sm" data-testid="edicao-guardada">
            <p>{t("meetings.enhancedKept.body")}</p>
            <div className="flex flex-wrap gap-2">
              <button type="button" className="btn-ghost px-2 py-1 text-xs" aria-expanded={showKept} onClick={() => setShowKept((v) => !v)}>
                {showKept ? t("meetings.enhancedKept.hide") : t("meetings.enhancedKept.show")}
              </button>
              <button
                type="button"
                className="btn-primary px-2 py-1 text-xs"
                onClick={() => {
                  const text = save.conflict?.rejectedText ?? "";
                  setShown((s) => ({ ...s, text }));
                  save.restore();
                  setShowKept(false);
                }}
              >
                {t("meetings.enhancedKept.restore")}
              </button>
              <button type="button" className="btn-ghost px-2 py-1 text-xs" onClick={save.dismiss}>
                {t("meetings.enhancedKept.discard")}
              </button>
            </div>
            {showKept && <pre className="max-h-60 overflow-auto whitespace-pre-wrap rounded bg-card p-2 font-sans text-xs">{save.conflict.rejectedText}</pre>}
          </div>
        )}
        <div className="rounded-lg border border-border bg-card" data-testid="editor-da-melhorada">
          <NoteEditor
            value={shown.text}
            onChange={onChange}
            emptyText={t("meetings.enhancedPlaceholder")}
            label={t("meetings.enhancedLabel")}
            whiteboards={false}
            kanban={false}
            images={false}
          />
        </div>
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-border px-6 py-12 text-center" data-testid="melhorada-vazia">
      <Sparkles className="h-6 w-6 text-muted-foreground" aria-hidden />
      <p className="font-medium">{t("meetings.noEnhancedTitle")}</p>
      <p className="max-w-md text-sm text-muted-foreground">{t("meetings.noEnhancedBody")}</p>
      <button type="button" className="btn-primary mt-2 px-3 py-1.5 text-sm" disabled={enhancement.running} onClick={enhancement.run}>
        {enhancement.running && <Loader2 className="h-4 w-4 animate-spin" aria-hidden />}
        {t("meetings.generate")}
      </button>
    </div>
  );
}
