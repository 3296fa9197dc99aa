// "Where we left off": the recap of the previous meeting of the same kind. A button in the
// header row (beside the copilot pill) shows whether one can be written, is being written or
// has open items; the side panel shows it, with its items ticked here and in the shared room.
import { RotateCcwClock, Sparkles } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { Recap, RecapPreview } from "../generated/commands";
import { FailedSection } from "../ui/FailedSection";
import { SidePanel } from "./SidePanel";
import type { RecapState } from "./useRecap";

interface RecapButtonProps {
  preview: RecapPreview | null;
  recap: Recap | null;
  writing: boolean;
  panelOpen: boolean;
  onToggle: () => void;
}

export function RecapButton({ preview, recap, writing, panelOpen, onToggle }: RecapButtonProps) {
  const { t } = useTranslation();
  if (!preview) return null;
  const available = !recap && !writing;
  const open = recap ? recap.items.filter((item) => !item.done).length : 0;
  const title = writing ? t("meetings.recap.writing") : available ? t("meetings.recap.availableTitle") : t("meetings.recap.title");
  return (
    <button
      type="button"
      data-testid="botao-do-recap"
      className="inline-flex items-center gap-1.5 rounded-full border border-border px-2 py-1 text-xs hover:bg-accent aria-pressed:border-primary aria-pressed:bg-primary/10"
      aria-pressed={panelOpen}
      aria-busy={writing}
      title={title}
      onClick={onToggle}
    >
      <RotateCcwClock className={`h-3.5 w-3.5 text-primary ${writing ? "animate-pulse" : ""}`} aria-hidden />
      <span className="hidden min-[960px]:inline">{t("meetings.recap.title")}</span>
      {writing ? (
        <span className="animate-pulse" aria-hidden>
          …
        </span>
      ) : available ? (
        <span className="inline-flex items-center gap-0.5 rounded-full bg-primary/10 px-1.5 text-primary">
          <Sparkles className="h-3 w-3" aria-hidden />
          <span className="hidden min-[960px]:inline">{t("meetings.recap.availableBadge")}</span>
        </span>
      ) : (
        open > 0 && <span className="rounded-full bg-muted px-1.5 tabular-nums">{open}</span>
      )}
    </button>
  );
}

/** The writing placeholder: three lines of text, then four rows of a box and a line. */
function Placeholder() {
  return (
    <div className="flex animate-pulse flex-col gap-2" data-testid="recap-escrevendo" aria-hidden>
      {["w-full", "w-11/12", "w-2/3"].map((w) => (
        <div key={w} className={`h-3 rounded bg-muted ${w}`} />
      ))}
      <div className="mt-2 flex flex-col gap-2">
        {["w-3/4", "w-full", "w-4/5", "w-2/3"].map((w) => (
          <div key={w} className="flex items-center gap-2">
            <div className="h-4 w-4 shrink-0 rounded bg-muted" />
            <div className={`h-3 rounded bg-muted ${w}`} />
          </div>
        ))}
      </div>
    </div>
  );
}

type RecapPanelProps = RecapState & {
  locale: string;
  onOpenSource: (meetingId: string) => void;
  onClose: () => void;
};

export function RecapPanel({ preview, recap, writing, failed, generate, check, locale, onOpenSource, onClose }: RecapPanelProps) {
  const { t } = useTranslation();
  if (!preview) return null;
  const source = preview.sourceTitle.trim() || t("meetings.untitled");
  const day = new Date(preview.sourceStartedAtMs).toLocaleDateString(locale, { day: "2-digit", month: "2-digit" });
  return (
    <SidePanel
      title={t("meetings.recap.title")}
      icon={<RotateCcwClock className={`h-4 w-4 text-primary ${writing ? "animate-pulse" : ""}`} aria-hidden />}
      closeLabel={t("meetings.recap.hidePanel")}
      onClose={onClose}
      testId="painel-do-recap"
    >
      <button
        type="button"
        className="self-start truncate text-left text-xs text-muted-foreground hover:text-foreground hover:underline"
        title={t("meetings.recap.openSource")}
        data-testid="origem-do-recap"
        onClick={() => onOpenSource(preview.sourceId)}
      >
        {`${source} · ${day}`}
      </button>
      {writing ? (
        <Placeholder />
      ) : recap ? (
        <>
          {recap.summary.trim() && <p className="selectable whitespace-pre-wrap text-sm">{recap.summary}</p>}
          {recap.items.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t("meetings.recap.allDone")}</p>
          ) : (
            <ul className="flex flex-col gap-1.5 text-sm">
              {recap.items.map((item, i) => (
                <li key={`${i}-${item.text}`} className="zel-slide-in" style={{ animationDelay: `${0.04 + 0.03 * i}s` }}>
                  <label className="flex items-start gap-2">
                    <input
                      type="checkbox"
                      checked={item.done}
                      aria-label={item.text}
                      onChange={(e) => check(item.text, e.target.checked)}
                      className="mt-0.5 h-4 w-4 shrink-0 accent-[var(--primary)]"
                    />
                    <span>
                      <span className={item.done ? "text-muted-foreground line-through" : ""}>{item.text}</span>
                      {item.owner && <span className="ml-1 text-xs text-muted-foreground">{item.owner}</span>}
                    </span>
                  </label>
                </li>
              ))}
            </ul>
          )}
        </>
      ) : failed ? (
        <FailedSection layout="line" message={t("meetings.recap.failed")} retryLabel={t("meetings.recap.retry")} retryIcon={Sparkles} onRetry={generate} />
      ) : (
        <div className="flex flex-col items-start gap-2 text-sm">
          <p className="text-muted-foreground">{t("meetings.recap.available")}</p>
          <button type="button" className="btn-ghost inline-flex items-center gap-1 px-2 py-1 text-xs" onClick={generate}>
            <Sparkles className="h-3.5 w-3.5" aria-hidden />
            {t("meetings.recap.generate")}
          </button>
        </div>
      )}
    </SidePanel>
  );
}
