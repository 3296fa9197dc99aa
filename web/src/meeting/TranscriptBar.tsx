import { ChevronUp, ScrollText, TriangleAlert } from "lucide-react";
import { useEffect, useState, type Ref } from "react";
import { silentMicrophone } from "../audio/AudioCard";
import { useAudioMeter } from "../audio/AudioLevels";
import { formatOffset } from "./transcript";
import { useTranslation } from "react-i18next";
import { errorTextFrom } from "../i18n/errors";
import { GAVE_UP, ROOM_DROPPED } from "../shell/useRecording";
import { RecordButton } from "./RecordButton";
import { RecordingWave } from "./RecordingWave";
import type { LiveTranscription } from "./useLiveTranscription";

/** A start failure's text: the meeting's own, else audio's, else the generic one. */
export function startErrorText(t: Parameters<typeof errorTextFrom>[0], code: string): string {
  return errorTextFrom(t, ["meetings.errors.", "audio.errors."], code, "meetings.errors.unknown");
}

/** The text of a recording's failure reason. */
export function failureText(t: Parameters<typeof errorTextFrom>[0], reason: string): string {
  if (reason === ROOM_DROPPED) return t("meetings.sttReconnecting");
  return GAVE_UP.includes(reason) ? t(`meetings.sttGaveUp.${reason}`) : t("meetings.sttFailed", { reason });
}

/** How long this recording has run, from its clock origin, counted every second. */
function Elapsed({ originMs }: { originMs: number }) {
  const { t } = useTranslation();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, []);
  const text = formatOffset(now - originMs);
  return (
    <span data-testid="tempo-gravando" role="timer" aria-label={t("meetings.elapsed", { time: text })} className="px-1 font-mono text-xs tabular-nums text-muted-foreground">
      {text}
    </span>
  );
}

/** Whether the microphone has been silent long enough for the audio card's warning. */
export function useSilentMicrophone(): boolean {
  return silentMicrophone(useAudioMeter().levels.mic);
}

/** While recording, the microphone's silence warning of the audio card, in short. */
function SilentMicrophone() {
  const { t } = useTranslation();
  if (!useSilentMicrophone()) return null;
  return (
    <div role="status" data-testid="microfone-mudo-gravando" className="flex max-w-md items-center gap-2 rounded-md border border-warning bg-warning-surface px-3 py-2 text-sm text-warning-foreground shadow">
      <TriangleAlert className="h-4 w-4 shrink-0" aria-hidden />
      {t("audio.silentTitle")}
    </div>
  );
}

/** The bar at the foot of the meeting page: the transcript toggle and the record button. */
export function TranscriptBar({
  live,
  otherTitle,
  panelOpen,
  onTogglePanel,
  toggleRef,
}: {
  live: LiveTranscription;
  /** The title of the meeting recording elsewhere, or null. */
  otherTitle: string | null;
  panelOpen: boolean;
  onTogglePanel: () => void;
  /** The transcript toggle, where focus returns when the panel closes from the keyboard. */
  toggleRef?: Ref<HTMLButtonElement>;
}) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col items-center gap-2">
      {live.error && !panelOpen && (
        <div role="alert" data-testid="erro-gravacao" className="max-w-md rounded-md border border-destructive bg-card px-3 py-2 text-sm text-destructive shadow">
          {startErrorText(t, live.error)}
        </div>
      )}
      {live.failure && !live.error && !panelOpen && (
        <div
          role={live.failure === ROOM_DROPPED ? "status" : "alert"}
          data-testid="falha-gravacao"
          className={`max-w-md rounded-md border bg-card px-3 py-2 text-sm shadow ${
            live.failure === ROOM_DROPPED ? "border-warning text-foreground" : "border-destructive text-destructive"
          }`}
        >
          {failureText(t, live.failure)}
        </div>
      )}
      {/* An open transcript shows the silence warning itself, as it does the errors: a notice
          floating above the bar would lie over the panel in a small or zoomed window. */}
      {live.recording && !panelOpen && <SilentMicrophone />}
      {/* Pressing anything on the bar (the record button too) leaves the transcript open. */}
      <div
        data-testid="barra-transcricao"
        data-opens-transcript=""
        data-failure={live.failure ?? undefined}
        className={`flex items-center gap-1 rounded-full border-2 bg-card p-1 shadow-lg ${
          live.failure && live.recording ? "border-warning" : live.recording ? "border-go" : "border-border"
        }`}
      >
        <button
          ref={toggleRef}
          type="button"
          aria-expanded={panelOpen}
          aria-controls="painel-transcricao"
          onClick={onTogglePanel}
          className="flex h-8 items-center gap-2 rounded-full px-3 text-sm hover:bg-accent"
        >
          {live.recording ? <RecordingWave /> : <ScrollText className="h-4 w-4" aria-hidden />}
          <span>{t("meetings.transcript")}</span>
          <ChevronUp className={`h-4 w-4 transition-transform ${panelOpen ? "rotate-180" : ""}`} aria-hidden />
        </button>
        <span className="mx-1 h-5 w-px bg-border" aria-hidden />
        {live.recording && live.state.clockOriginMs !== null && <Elapsed originMs={live.state.clockOriginMs} />}
        <RecordButton recording={live.recording} busy={live.busy} known={live.known} otherTitle={otherTitle} onStart={() => void live.start()} onStop={() => void live.stop()} />
      </div>
    </div>
  );
}
