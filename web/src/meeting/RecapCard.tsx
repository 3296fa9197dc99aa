// The recap of the previous meeting of the same kind: offered when there is one to write, its
// summary and open items once written, each item ticked here and in the shared room.
import { ChevronDown, History } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { checkRecapItem, meetingRecap, meetingRecapPreview, type Recap, type RecapPreview } from "../generated/commands";
import { errorText } from "../i18n/errors";
import { useCommandData } from "../lib/useCommandData";
import { useEvent } from "../lib/useEvent";

/** After the last "meetings:changed", the preview is asked again this much later. */
export const RECAP_SETTLE_MS = 800;

export function RecapCard({ meetingId }: { meetingId: string }) {
  const { t, i18n } = useTranslation();
  const preview = useCommandData<RecapPreview | null>(() => meetingRecapPreview({ meetingId }).catch(() => null), [meetingId]);
  const [open, setOpen] = useState(false);
  const [writing, setWriting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const { reload, set } = preview;
  const settle = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(settle.current), [meetingId]);
  useEvent("meetings:changed", () => {
    window.clearTimeout(settle.current);
    settle.current = window.setTimeout(() => void reload(), RECAP_SETTLE_MS);
  });
  useEvent("live:recap", (recapMeetingId) => {
    if (recapMeetingId === meetingId) void reload();
  });

  const data = preview.data;
  if (!data) return null;
  const ready = data.ready;
  const pending = ready ? ready.items.filter((i) => !i.done).length : 0;
  const when = new Intl.DateTimeFormat(i18n.resolvedLanguage ?? i18n.language, { day: "2-digit", month: "2-digit" }).format(
    new Date(data.sourceStartedAtMs),
  );

  const tick = (text: string, done: boolean) => {
    set((p) =>
      p && p.ready ? { ...p, ready: { ...p.ready, items: p.ready.items.map((i) => (i.text === text ? { ...i, done } : i)) } } : p,
    );
    checkRecapItem({ meetingId, text, done }).catch(() => undefined);
  };

  const write = async () => {
    setWriting(true);
    setError(null);
    try {
      const recap: Recap | null = await meetingRecap({ meetingId });
      if (recap) {
        set((p) => (p ? { ...p, ready: recap } : p));
        setOpen(true);
      } else await reload();
    } catch (e) {
      setError(errorText(t, "meetings", e));
    } finally {
      setWriting(false);
    }
  };

  return (
    <section data-testid="recap" className="rounded-lg border border-border bg-card text-sm">
      <div className="flex items-center gap-2 px-3 py-2">
        <History className="h-4 w-4 shrink-0 text-primary" aria-hidden />
        <div className="min-w-0 flex-1">
          <div className="font-medium">{t("meetings.recap.title")}</div>
          <div className="truncate text-xs text-muted-foreground">{t("meetings.recap.from", { title: data.sourceTitle || t("meetings.untitled"), date: when })}</div>
        </div>
        {ready ? (
          <button type="button" className="btn-ghost px-2 py-1 text-xs" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
            {pending > 0 ? t("meetings.recap.pending", { count: pending }) : t("meetings.recap.allDone")}
            <ChevronDown className={`h-3.5 w-3.5 transition-transform ${open ? "rotate-180" : ""}`} aria-hidden />
          </button>
        ) : (
          <button type="button" className="btn-ghost px-2 py-1 text-xs" disabled={writing} onClick={() => void write()}>
            {writing ? t("meetings.recap.writing") : t("meetings.recap.write")}
          </button>
        )}
      </div>
      {error && (
        <p role="alert" className="px-3 pb-2 text-xs text-destructive">
          {error}
        </p>
      )}
      {ready && open && (
        <div className="border-t border-border px-3 py-2">
          {ready.summary && <p className="selectable whitespace-pre-wrap text-sm">{ready.summary}</p>}
          {ready.items.length > 0 && (
            <ul className="mt-2 flex flex-col gap-1">
              {ready.items.map((item, i) => (
                <li key={`${item.text}-${i}`}>
                  <label className="flex items-start gap-2">
                    <input
                      type="checkbox"
                      checked={item.done}
                      onChange={(e) => tick(item.text, e.target.checked)}
                      className="mt-0.5 h-4 w-4 shrink-0 accent-[var(--primary)]"
                    />
                    <span className={item.done ? "text-muted-foreground line-through" : ""}>
                      {item.text}
                      {item.owner && <span className="text-xs text-muted-foreground"> — {item.owner}</span>}
                    </span>
                  </label>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
