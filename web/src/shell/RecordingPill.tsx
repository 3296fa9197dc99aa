import { AlertTriangle, Square, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { stopTranscription } from "../generated/commands";
import { RecordingWave } from "../meeting/RecordingWave";
import { failureText } from "../meeting/TranscriptBar";
import { useRouter } from "./router";
import { ROOM_DROPPED, useMeetingTitle, useRecordingTrouble, type RecordingState } from "./useRecording";

/** While this machine records and the meeting's page is not open: the meeting's title and a stop
 * button. A recording whose connection dropped says so, and one that stopped by itself stays as
 * a warning with its reason until it is dismissed or the meeting is opened. */
export function RecordingPill({ recording }: { recording: RecordingState }) {
  const { t } = useTranslation();
  const { route, go } = useRouter();
  const [trouble, dismiss] = useRecordingTrouble(recording);
  const live = recording.recording ? recording.meetingId : null;
  const stopped = !live && trouble && trouble.reason !== ROOM_DROPPED ? trouble : null;
  const meetingId = live ?? stopped?.meetingId ?? null;
  const title = useMeetingTitle(meetingId);

  if (!meetingId) return null;
  if (route.kind === "meeting" && route.meetingId === meetingId) return null;
  const reconnecting = live !== null && trouble?.reason === ROOM_DROPPED;
  const name = <span className={`truncate ${title ? "" : "text-muted-foreground"}`}>{title || t("meetings.untitled")}</span>;

  if (stopped) {
    const why = failureText(t, stopped.reason);
    return (
      <div
        data-testid="pilula-gravacao"
        data-state="parou"
        role="alert"
        className="flex items-center gap-1 rounded-full border border-destructive bg-card px-1 py-0.5 text-destructive"
      >
        <button
          type="button"
          title={why}
          className="flex max-w-[16rem] items-center gap-2 rounded-full px-2 py-0.5 text-xs hover:bg-accent"
          onClick={() => {
            dismiss();
            go({ kind: "meeting", meetingId });
          }}
        >
          <AlertTriangle className="h-3.5 w-3.5 shrink-0" aria-hidden />
          <span className="shrink-0 font-medium">{t("meetings.pill.stopped")}</span>
          {name}
        </button>
        <button
          type="button"
          aria-label={t("meetings.pill.dismiss")}
          title={t("meetings.pill.dismiss")}
          className="flex h-6 w-6 items-center justify-center rounded-full hover:bg-accent"
          onClick={dismiss}
        >
          <X className="h-3 w-3" aria-hidden />
        </button>
        <span className="sr-only">{why}</span>
      </div>
    );
  }

  return (
    <div
      data-testid="pilula-gravacao"
      data-state={reconnecting ? "reconectando" : "gravando"}
      className={`flex items-center gap-1 rounded-full border bg-card px-1 py-0.5 ${reconnecting ? "border-warning" : "border-border"}`}
    >
      <button
        type="button"
        title={reconnecting ? t("meetings.sttReconnecting") : t("meetings.backToRecording")}
        className="flex max-w-[16rem] items-center gap-2 rounded-full px-2 py-0.5 text-xs hover:bg-accent"
        onClick={() => go({ kind: "meeting", meetingId })}
      >
        {reconnecting ? <AlertTriangle className="h-3.5 w-3.5 shrink-0 text-warning" aria-hidden /> : <RecordingWave />}
        {reconnecting && (
          <span role="status" className="shrink-0 font-medium">
            {t("meetings.pill.reconnecting")}
          </span>
        )}
        {name}
      </button>
      <button
        type="button"
        aria-label={t("meetings.stopRecording")}
        title={t("meetings.stopRecording")}
        className="flex h-6 w-6 items-center justify-center rounded-full text-rec hover:bg-accent"
        onClick={() => void stopTranscription().catch(() => undefined)}
      >
        <Square className="h-3 w-3 fill-current" aria-hidden />
      </button>
    </div>
  );
}
