// The recap of the previous meeting of the same kind: offered when there is one to write, its
// summary and open items once written, each item ticked here and in the shared room.
import { ChevronDown, History } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useRecap } from "./useRecap";

export { RECAP_SETTLE_MS } from "./useRecap";

export function RecapCard({ meetingId }: { meetingId: string }) {
  const { t, i18n } = useTranslation();
  const { preview: data, recap: ready, writing, failed, generate, check: tick } = useRecap(meetingId);
  const [open, setOpen] = useState(false);

  if (!data) return null;
  const pending = ready ? ready.items.filter((i) => !i.done).length : 0;
  const when = new Intl.DateTimeFormat(i18n.resolvedLanguage ?? i18n.language, { day: "2-digit", month: "2-digit" }).format(
    new Date(data.sourceStartedAtMs),
  );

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
          <button type="button" className="btn-ghost px-2 py-1 text-xs" disabled={writing} onClick={() => { setOpen(true); generate(); }}>
            {writing ? t("meetings.recap.writing") : t("meetings.recap.write")}
          </button>
        )}
      </div>
      {failed && !ready && (
        <p role="alert" className="px-3 pb-2 text-xs text-destructive">
          {t("meetings.recap.failed")}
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
