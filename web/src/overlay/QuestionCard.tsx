// The still-going question as a card: the reason, a countdown to the core's deadline, stop and
// keep going, and a bar that runs out with the time. The deadline is the core's: the card
// neither stops nor answers by itself.
import { Clock, MicOff, PhoneOff } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { RecordingQuestion } from "../generated/commands";
import { questionReason, secondsLeft } from "./prompts";

const TICK_MS = 250;

function ReasonIcon({ motivo }: { motivo: string }) {
  const Icon = motivo === "hora" ? Clock : motivo === "silencio" ? MicOff : PhoneOff;
  return <Icon aria-hidden className="h-4 w-4" />;
}

export function QuestionCard({ question, onAnswer }: { question: RecordingQuestion; onAnswer: (keep: boolean) => void }) {
  const { t } = useTranslation();
  const [now, setNow] = useState(() => Date.now());
  // The time left when the card first showed: the bar's whole run.
  const [run] = useState(() => Math.max(0, question.prazoMs - Date.now()));
  const [started, setStarted] = useState(false);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    const frame = requestAnimationFrame(() => setStarted(true));
    return () => {
      clearInterval(timer);
      cancelAnimationFrame(frame);
    };
  }, []);
  const titleId = `pergunta-${question.id}`;
  return (
    <div
      role="alertdialog"
      aria-labelledby={titleId}
      className="relative overflow-hidden rounded-xl border border-red-500/30 bg-[#151312]/95 p-3 text-[#f4f1ec] shadow-[0_2px_6px_rgba(0,0,0,0.45)]"
    >
      <div className="flex items-start gap-3">
        <span className="mt-0.5 flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-red-500/15 text-red-400">
          <ReasonIcon motivo={question.motivo} />
        </span>
        <div className="min-w-0 flex-1">
          <p id={titleId} className="text-sm font-semibold">
            {t("meetings.stillHappening.title")}
          </p>
          <p className="mt-0.5 text-xs text-[#c9c4bb]" data-testid="pergunta-texto">
            {questionReason(question, t)}{" "}
            {t("meetings.stillHappening.stopsIn", { count: secondsLeft(question, now, 0) })}
          </p>
          <div className="mt-2 flex justify-end gap-2">
            {([false, true] as const).map((keep) => (
              <button
                key={String(keep)}
                type="button"
                className={`rounded-md px-3 py-1 text-xs font-medium text-white ${
                  keep ? "bg-emerald-700 hover:bg-emerald-800" : "bg-red-700 hover:bg-red-800"
                }`}
                onClick={() => onAnswer(keep)}
              >
                {keep ? t("meetings.stillHappening.keep") : t("meetings.stillHappening.stop")}
              </button>
            ))}
          </div>
        </div>
      </div>
      <div
        data-testid="pergunta-barra"
        className="absolute bottom-0 left-0 h-0.5 bg-red-500"
        style={{ width: started ? "0%" : "100%", transition: started ? `width ${run}ms linear` : "none" }}
      />
    </div>
  );
}
