// The copilot on the meeting page: the pill that switches it and opens its panel, the panel of
// this meeting's tips, the tips floating in while the panel is closed, and one tip's card.
import { AudioLines, Bot, BotOff, CircleQuestionMark, Info, Lightbulb, MessageCircleQuestionMark, PanelRight, TriangleAlert, type LucideIcon } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { useFeatures } from "../features/useFeatures";
import { SidePanel } from "../meeting/SidePanel";
import type { TipOnScreen } from "./useCopilot";
import { useVoiceNames } from "./useVoiceNames";
import { replaceVoiceMarks } from "./voiceMarks";

export const TOAST_MS = 8_000;
export const HIGH_TOAST_MS = 12_000;
export const TOASTS_SHOWN = 3;

const KINDS: Record<string, { icon: LucideIcon; tone: string }> = {
  unanswered: { icon: MessageCircleQuestionMark, tone: "text-amber-500" },
  struggle: { icon: CircleQuestionMark, tone: "text-orange-500" },
  risk: { icon: TriangleAlert, tone: "text-red-500" },
  suggestion: { icon: Lightbulb, tone: "text-sky-500" },
  info: { icon: Info, tone: "text-muted-foreground" },
};
const kindOf = (kind: string) => KINDS[kind] ?? KINDS.info;
const KNOWN = new Set(Object.keys(KINDS));

interface TipCardProps {
  tip: TipOnScreen;
  compact?: boolean;
  onAnswer?: (key: number, text: string) => void;
  onMoment?: (moment: string) => void;
  onClose?: (key: number) => void;
}

export function TipCard({ tip, compact = false, onAnswer, onMoment, onClose }: TipCardProps) {
  const { t } = useTranslation();
  const names = useVoiceNames(tip.meetingId);
  const [draft, setDraft] = useState("");
  const { icon: Icon, tone } = kindOf(tip.kind);
  const high = tip.severity === "high";
  const text = replaceVoiceMarks(tip.text, names, (label) => t("meetings.speakerLabeled", { label }));
  return (
    <article
      data-tip={tip.id}
      data-kind={tip.kind}
      className={`rounded-lg border p-3 text-sm ${high ? "border-destructive/50 bg-destructive/10" : "border-border bg-card"}`}
    >
      <div className="flex items-start gap-2">
        <Icon className={`mt-0.5 h-4 w-4 shrink-0 ${tone}`} aria-hidden />
        <p className="min-w-0 flex-1 whitespace-pre-wrap">{text}</p>
        {onClose && (
          <button type="button" className="shrink-0 px-1 text-xs text-muted-foreground hover:text-foreground" aria-label={t("common.close")} onClick={() => onClose(tip.key)}>
            ✕
          </button>
        )}
      </div>
      {(tip.moment || !compact) && (
        <div className="mt-1 flex items-center gap-2 pl-6 text-xs text-muted-foreground">
          {tip.moment &&
            (onMoment ? (
              <button
                type="button"
                data-opens-transcript
                className="inline-flex items-center gap-1 tabular-nums hover:text-foreground hover:underline"
                title={t("copilot.seeInTranscript")}
                aria-label={t("copilot.seeInTranscriptAt", { moment: tip.moment })}
                onClick={() => onMoment(tip.moment!)}
              >
                <AudioLines className="h-3 w-3" aria-hidden />
                {tip.moment}
              </button>
            ) : (
              <span className="tabular-nums">{tip.moment}</span>
            ))}
          {!compact && <span>{t(`copilot.kind.${KNOWN.has(tip.kind) ? tip.kind : "info"}`)}</span>}
        </div>
      )}
      {tip.kind === "struggle" && tip.answer == null && onAnswer && (
        <form
          className="mt-2 flex gap-2 pl-6"
          onSubmit={(e) => {
            e.preventDefault();
            if (!draft.trim()) return;
            onAnswer(tip.key, draft);
            setDraft("");
          }}
        >
          <input
            className="field min-w-0 flex-1 px-2 py-1 text-xs"
            placeholder={t("copilot.answerPlaceholder")}
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
          />
          <button type="submit" className="btn-ghost px-2 py-1 text-xs" disabled={!draft.trim()}>
            {t("copilot.answer")}
          </button>
        </form>
      )}
      {tip.answer != null && <p className="mt-2 ml-6 border-l-2 border-border pl-2 text-xs text-muted-foreground">{tip.answer}</p>}
    </article>
  );
}

interface TipToastsProps {
  unread: TipOnScreen[];
  /** Another side panel is open: the toasts float beside it. */
  shifted?: boolean;
  /** The id of a heading of the page the column must not cover: it moves below it while they would meet. */
  clearOf?: string;
  onDismiss: (key: number) => void;
  onAnswer: (key: number, text: string) => void;
  onMoment: (moment: string) => void;
}

/** One floating card: it leaves on its own after its time, never for a "struggle" tip. */
function Toast({ tip, onDismiss, onAnswer, onMoment }: { tip: TipOnScreen } & Omit<TipToastsProps, "unread" | "shifted">) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setShown(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  // The timer starts with the card and is not restarted when the page re-renders.
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;
  useEffect(() => {
    if (tip.kind === "struggle") return;
    const timer = setTimeout(() => dismiss.current(tip.key), tip.severity === "high" ? HIGH_TOAST_MS : TOAST_MS);
    return () => clearTimeout(timer);
  }, [tip.key, tip.kind, tip.severity]);
  return (
    <div
      className={`shadow-lg transition-all duration-300 motion-reduce:transition-none ${shown ? "translate-x-0 opacity-100" : "translate-x-6 opacity-0"}`}
    >
      <TipCard tip={tip} compact onAnswer={onAnswer} onMoment={onMoment} onClose={onDismiss} />
    </div>
  );
}

/** The column's top below its page's top, as its class places it (top-16). */
const TOASTS_TOP_PX = 64;
const TOASTS_GAP_PX = 8;

/**
 * The column's top in px when it must move below the heading `id` (which would stand under it at
 * its usual place), else null; followed through scrolls and resizes.
 */
function useTopClearOf(id: string | undefined, column: RefObject<HTMLDivElement | null>, count: number): number | null {
  const [top, setTop] = useState<number | null>(null);
  useLayoutEffect(() => {
    if (!id) return;
    const place = () => {
      const el = column.current;
      const page = el?.offsetParent;
      const heading = document.getElementById(id);
      if (!el || !page || !heading) return setTop(null);
      const p = page.getBoundingClientRect();
      const h = heading.getBoundingClientRect();
      const c = el.getBoundingClientRect();
      const usualTop = p.top + TOASTS_TOP_PX;
      const meets = h.width > 0 && h.left < c.right && h.right > c.left && h.bottom > usualTop && h.top < usualTop + c.height;
      setTop(meets ? h.bottom - p.top + TOASTS_GAP_PX : null);
    };
    place();
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
    };
  }, [id, column, count]);
  return top;
}

export function TipToasts({ unread, shifted = false, clearOf, onDismiss, onAnswer, onMoment }: TipToastsProps) {
  // At the page's top right, below the title row, so they never cover its buttons.
  const column = useRef<HTMLDivElement>(null);
  const shown = unread.slice(-TOASTS_SHOWN);
  const top = useTopClearOf(clearOf, column, shown.length);
  return (
    <div
      ref={column}
      aria-live="polite"
      data-testid="dicas-flutuantes"
      className={`pointer-events-auto absolute top-16 z-30 flex w-80 flex-col gap-2 ${shifted ? "right-[21rem]" : "right-4"}`}
      style={top === null ? undefined : { top }}
    >
      {shown.map((tip) => (
        <Toast key={tip.key} tip={tip} onDismiss={onDismiss} onAnswer={onAnswer} onMoment={onMoment} />
      ))}
    </div>
  );
}

/** The kinds of the tips, most frequent first; ties keep the order of first appearance. */
export function kindChips(tips: readonly { kind: string }[]): { kind: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const tip of tips) counts.set(tip.kind, (counts.get(tip.kind) ?? 0) + 1);
  return [...counts].map(([kind, count]) => ({ kind, count })).sort((a, b) => b.count - a.count);
}

interface CopilotPanelProps {
  tips: TipOnScreen[];
  on: boolean;
  capped: boolean;
  onAnswer: (key: number, text: string) => void;
  onMoment: (moment: string) => void;
  onClose: () => void;
}

export function CopilotPanel({ tips, on, capped, onAnswer, onMoment, onClose }: CopilotPanelProps) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState<ReadonlySet<string>>(new Set());
  const chips = useMemo(() => kindChips(tips), [tips]);
  const shown = useMemo(() => tips.filter((tip) => filter.size === 0 || filter.has(tip.kind)).reverse(), [tips, filter]);
  const flip = (kind: string) =>
    setFilter((now) => {
      const next = new Set(now);
      if (!next.delete(kind)) next.add(kind);
      return next;
    });
  const empty = capped ? t("copilot.capped") : on ? t("copilot.listening") : t("copilot.offHint");
  const toolbar = chips.length > 1 && (
    <div className="flex flex-wrap gap-1 border-b border-border px-3 py-2" data-testid="filtros-do-copiloto">
      {chips.map(({ kind, count }) => {
        const { icon: Icon, tone } = kindOf(kind);
        return (
          <button
            key={kind}
            type="button"
            aria-pressed={filter.has(kind)}
            data-kind={kind}
            title={t(`copilot.kind.${KNOWN.has(kind) ? kind : "info"}`)}
            className="inline-flex items-center gap-1 rounded-full border border-border px-2 py-0.5 text-xs aria-pressed:border-primary aria-pressed:bg-primary/10"
            onClick={() => flip(kind)}
          >
            <Icon className={`h-3 w-3 ${tone}`} aria-hidden />
            <span className="tabular-nums">{count}</span>
          </button>
        );
      })}
    </div>
  );
  return (
    <SidePanel
      title={t("copilot.label")}
      label={t("copilot.history")}
      icon={<Bot className="h-4 w-4 text-emerald-500" aria-hidden />}
      closeLabel={t("copilot.hidePanel")}
      onClose={onClose}
      testId="painel-do-copiloto"
      toolbar={toolbar}
    >
      {tips.length === 0 ? (
        <p className="text-sm text-muted-foreground">{empty}</p>
      ) : shown.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t("copilot.noneOfKind")}</p>
      ) : (
        shown.map((tip) => <TipCard key={tip.key} tip={tip} onAnswer={onAnswer} onMoment={onMoment} />)
      )}
    </SidePanel>
  );
}

interface CopilotPillProps {
  on: boolean;
  capped: boolean;
  live: boolean;
  tips: number;
  unread: number;
  panelOpen: boolean;
  onToggle: () => void;
  onPanel: () => void;
}

export function CopilotPill({ on, capped, live, tips, unread, panelOpen, onToggle, onPanel }: CopilotPillProps) {
  const { t } = useTranslation();
  const { can } = useFeatures();
  if (!can("meeting.copilot")) return null;
  const title = capped ? t("copilot.capped") : live ? (on ? t("copilot.turnOff") : t("copilot.turnOn")) : t("copilot.needsRecording");
  const showUnread = unread > 0 && !panelOpen;
  return (
    <div className="inline-flex items-center rounded-full border border-border text-xs" data-testid="pilula-do-copiloto">
      <button
        type="button"
        className="inline-flex items-center gap-1 rounded-l-full px-2 py-1 disabled:opacity-50"
        disabled={!live}
        aria-pressed={on}
        title={title}
        onClick={onToggle}
      >
        {on ? <Bot className="h-3.5 w-3.5 text-emerald-500" aria-hidden /> : <BotOff className="h-3.5 w-3.5" aria-hidden />}
        <span className="hidden min-[960px]:inline">{t("copilot.label")}</span>
      </button>
      <button
        type="button"
        className="inline-flex items-center gap-1 rounded-r-full border-l border-border px-2 py-1"
        aria-pressed={panelOpen}
        title={panelOpen ? t("copilot.hidePanel") : t("copilot.showPanel")}
        aria-label={panelOpen ? t("copilot.hidePanel") : t("copilot.showPanel")}
        onClick={onPanel}
      >
        {tips > 0 && <span className={`tabular-nums ${showUnread ? "font-semibold text-emerald-500" : ""}`}>{showUnread ? unread : tips}</span>}
        <PanelRight className="h-3.5 w-3.5" aria-hidden />
      </button>
    </div>
  );
}
