// Asking before a start on this page ends the recording of another meeting.
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import type { LiveTranscription } from "./useLiveTranscription";

export function ReplaceRecordingDialog({ live, otherTitle }: { live: LiveTranscription; otherTitle: string }) {
  const { t } = useTranslation();
  const title = otherTitle || t("meetings.untitled");
  return (
    <ConfirmDialog
      open={live.replacing !== null}
      onOpenChange={(open) => !open && live.cancelReplace()}
      title={t("meetings.replace.title", { title })}
      body={t("meetings.replace.body", { title })}
      cancelLabel={t("meetings.replace.keep")}
      confirmLabel={t("meetings.replace.confirm")}
      onConfirm={() => void live.confirmReplace()}
    />
  );
}
