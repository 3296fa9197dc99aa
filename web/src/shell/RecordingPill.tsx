import { Square } from "lucide-react";
import { useTranslation } from "react-i18next";
import { stopTranscription } from "../generated/commands";
import { RecordingWave } from "../meeting/RecordingWave";
import { useRouter } from "./router";
import { useMeetingTitle, type RecordingState } from "./useRecording";

/** While this machine records and the meeting's page is not open: the meeting's title and a stop button. */
export function RecordingPill({ recording }: { recording: RecordingState }) {
  const { t } = useTranslation();
  const { route, go } = useRouter();
  const meetingId = recording.recording ? recording.meetingId : null;
  const title = useMeetingTitle(meetingId);

  if (!meetingId) return null;
  if (route.kind === "meeting" && route.meetingId === meetingId) return null;

  return (
    <div data-testid="pilula-gravacao" className="flex items-center gap-1 rounded-full border border-border bg-card px-1 py-0.5">
      <button
        type="button"
        title={t("meetings.backToRecording")}
        className="flex max-w-[14rem] items-center gap-2 rounded-full px-2 py-0.5 text-xs hover:bg-accent"
        onClick={() => go({ kind: "meeting", meetingId })}
      >
        <RecordingWave />
        <span className={`truncate ${title ? "" : "text-muted-foreground"}`}>{title || t("meetings.untitled")}</span>
      </button>
      <button
        type="button"
        aria-label={t("meetings.stopRecording")}
        title={t("meetings.stopRecording")}
        className="flex h-6 w-6 items-center justify-center rounded-full text-red-500 hover:bg-accent"
        onClick={() => void stopTranscription().catch(() => undefined)}
      >
        <Square className="h-3 w-3 fill-current" aria-hidden />
      </button>
    </div>
  );
}
