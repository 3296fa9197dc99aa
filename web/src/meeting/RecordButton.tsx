import { Play, Square } from "lucide-react";
import { useTranslation } from "react-i18next";

/** The round button that starts (green) or stops (red) the transcription of this meeting; while
 * another meeting records (`otherTitle` set), its label says that starting here replaces it. It
 * stays disabled until the core's state is `known`: a press on the idle guess could start a
 * recording over a running one without asking, or start one that is already running. */
export function RecordButton({
  recording,
  busy,
  known = true,
  otherTitle = null,
  onStart,
  onStop,
}: {
  recording: boolean;
  busy: boolean;
  known?: boolean;
  otherTitle?: string | null;
  onStart: () => void;
  onStop: () => void;
}) {
  const { t } = useTranslation();
  const label = recording
    ? t("meetings.stopRecording")
    : otherTitle !== null
      ? t("meetings.replace.button", { title: otherTitle || t("meetings.untitled") })
      : t("meetings.startRecording");
  return (
    <button
      type="button"
      data-testid="botao-gravar"
      aria-pressed={recording}
      aria-label={label}
      title={label}
      disabled={busy || !known}
      onClick={recording ? onStop : onStart}
      className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-full transition-opacity hover:opacity-90 disabled:opacity-50 ${
        recording ? "bg-rec text-rec-foreground" : "bg-go text-go-foreground"
      }`}
    >
      {busy ? (
        <span className="h-3.5 w-3.5 animate-spin rounded-full border-2 border-current border-t-transparent" aria-hidden />
      ) : recording ? (
        <Square className="h-3.5 w-3.5 fill-current" aria-hidden />
      ) : (
        <Play className="ml-0.5 h-3.5 w-3.5 fill-current" aria-hidden />
      )}
    </button>
  );
}
