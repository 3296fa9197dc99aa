// One prompt of the invitation window: its kind's icon (highlighted, with a pulsing dot, for
// everything but a meeting that starts soon), the two texts its notification would carry (each
// wrapped to at most two lines), the main button and dismiss.
import { CalendarClock, Phone, Users, Video } from "lucide-react";
import { useTranslation } from "react-i18next";
import { promptBody, promptTitle, type Prompt } from "./prompts";

const ICONS = { join: Users, record: Video, soon: CalendarClock, call: Phone } as const;

export function PromptCard({ prompt, onAct, onDismiss }: { prompt: Prompt; onAct: () => void; onDismiss: () => void }) {
  const { t } = useTranslation();
  const Icon = ICONS[prompt.kind];
  const highlighted = prompt.kind !== "soon";
  return (
    <div
      data-prompt={prompt.id}
      className="flex items-center gap-3 rounded-xl border border-white/10 bg-[#151312]/95 p-3 text-[#f4f1ec] shadow-[0_2px_6px_rgba(0,0,0,0.45)]"
    >
      <span
        className={`relative flex h-9 w-9 shrink-0 items-center justify-center rounded-lg ${
          highlighted ? "bg-gradient-to-br from-[#e8962d] via-[#ee6534] to-[#fc4849] text-white" : "bg-white/10 text-[#c9c4bb]"
        }`}
      >
        <Icon aria-hidden className="h-4 w-4" />
        {highlighted && (
          <span aria-hidden className="absolute -right-0.5 -top-0.5 h-2.5 w-2.5 animate-pulse rounded-full bg-emerald-400 ring-2 ring-[#151312]" />
        )}
      </span>
      <div className="min-w-0 flex-1">
        <p className="line-clamp-2 break-words text-sm font-semibold" data-testid="titulo-convite">
          {promptTitle(prompt, t)}
        </p>
        <p className="line-clamp-2 break-words text-xs text-[#c9c4bb]" data-testid="corpo-convite">
          {promptBody(prompt, t)}
        </p>
      </div>
      <div className="flex shrink-0 flex-col gap-1">
        <button
          type="button"
          onClick={onAct}
          className={`rounded-md px-3 py-1 text-xs font-medium ${
            highlighted ? "bg-[#c2410c] text-white hover:bg-[#9a3412]" : "border border-white/20 text-[#f4f1ec] hover:bg-white/10"
          }`}
        >
          {prompt.kind === "join" ? t("meetings.happening.join") : t("meetings.happening.record")}
        </button>
        <button type="button" onClick={onDismiss} className="rounded-md px-3 py-1 text-xs text-[#c9c4bb] hover:bg-white/10">
          {t("meetings.happening.dismiss")}
        </button>
      </div>
    </div>
  );
}
