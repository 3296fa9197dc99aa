// The column of copilot tips while a recording runs and the main window is out of view: the
// newest three, each leaving after a while ("struggle" tips stay until closed). A click on a
// tip brings the main window back at its moment of the transcript. The page reports the
// column's height when it changes, so the core can size, place and show the window.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { copilotToastsSize, meetingVoices, overlayRestore, type Tip } from "../generated/commands";
import { emit } from "../lib/bridge";
import { useEvent } from "../lib/useEvent";
import { namesOfVoices, withSpeakerNames, type SpeakerNames } from "./speakers";

export const MAX_TIPS = 3;
export const HIGH_TIP_MS = 14_000;
export const TIP_MS = 9_000;

/** A tip as the column shows it, with this window's own key: a tip whose storing failed arrives with
 * id 0, like any other such tip. */
type TipView = Tip & { key: number };

/** Speaker names per meeting on screen: asked when a meeting's first tip shows, and again
 * when its voices change. */
function useSpeakerNames(meetings: readonly string[]): Record<string, SpeakerNames> {
  const [names, setNames] = useState<Record<string, SpeakerNames>>({});
  const asked = useRef(new Set<string>());
  const ask = (meetingId: string) => {
    asked.current.add(meetingId);
    meetingVoices({ meetingId }).then(
      (answer) => setNames((all) => ({ ...all, [meetingId]: namesOfVoices(answer) })),
      () => undefined,
    );
  };
  const onScreen = useRef(meetings);
  onScreen.current = meetings;
  const key = meetings.join("\u0000");
  useEffect(() => {
    for (const m of onScreen.current) if (!asked.current.has(m)) ask(m);
  }, [key]);
  useEvent("meeting:voices", (payload) => {
    if (payload) {
      ask(payload);
      return;
    }
    // No meeting named: every meeting on screen again, the others forgotten.
    asked.current = new Set();
    setNames({});
    for (const m of onScreen.current) ask(m);
  });
  return names;
}

export function TipsColumn() {
  const { t } = useTranslation();
  const [tips, setTips] = useState<TipView[]>([]);
  const column = useRef<HTMLDivElement>(null);
  const reported = useRef<number | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const nextKey = useRef(1);
  const remove = (key: number) => setTips((list) => list.filter((tip) => tip.key !== key));

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  useEvent("copilot:tip", (payload) => {
    const tip: TipView = { ...payload, key: nextKey.current++ };
    // A stored tip sent again replaces its card; unstored ones (id 0) are all distinct.
    setTips((list) => [...list.filter((shown) => tip.id === 0 || shown.id !== tip.id), tip].slice(-MAX_TIPS));
    if (tip.kind === "struggle") return;
    const timer = setTimeout(
      () => {
        timers.current.delete(timer);
        remove(tip.key);
      },
      tip.severity === "high" ? HIGH_TIP_MS : TIP_MS,
    );
    timers.current.add(timer);
  });

  const names = useSpeakerNames([...new Set(tips.map((tip) => tip.meetingId))]);

  useLayoutEffect(() => {
    const height = tips.length > 0 && column.current ? Math.ceil(column.current.getBoundingClientRect().height) : 0;
    if (height === reported.current) return;
    reported.current = height;
    void copilotToastsSize({ height }).catch(() => undefined);
  }, [tips]);

  const open = (tip: TipView) => {
    void overlayRestore().catch(() => undefined);
    if (tip.moment) void emit("copilot:abrir-trecho", { meetingId: tip.meetingId, moment: tip.moment }).catch(() => undefined);
  };

  return (
    <div data-window="copilot-toasts" ref={column} className="flex flex-col gap-2 p-2">
      {tips.map((tip) => {
        const high = tip.severity === "high";
        return (
          <div
            key={tip.key}
            data-tip={tip.id}
            className={`flex items-start gap-2 rounded-xl border bg-[#0c0b0a]/95 p-3 text-[#f4f1ec] shadow-[0_4px_16px_rgba(0,0,0,0.45)] backdrop-blur ${
              high ? "border-red-500/40" : "border-white/10"
            }`}
          >
            <span aria-hidden className={`mt-1.5 h-2 w-2 shrink-0 rounded-full ${high ? "bg-red-500" : "bg-emerald-400"}`} />
            <button
              type="button"
              className="min-w-0 flex-1 text-left"
              title={tip.moment ? t("copilot.seeInTranscript") : undefined}
              onClick={() => open(tip)}
            >
              <span className="block whitespace-pre-wrap text-sm">{withSpeakerNames(tip.text, names[tip.meetingId] ?? {}, t)}</span>
              {tip.moment && <span className="mt-1 block text-[11px] tabular-nums text-[#8f8a82]">{tip.moment}</span>}
            </button>
            <button
              type="button"
              aria-label={t("meetings.happening.dismiss")}
              className="shrink-0 rounded px-1 text-xs text-[#8f8a82] hover:text-[#f4f1ec]"
              onClick={() => remove(tip.key)}
            >
              ✕
            </button>
          </div>
        );
      })}
    </div>
  );
}
