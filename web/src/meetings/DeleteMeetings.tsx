// The confirmation before meetings are deleted: they go from this computer, from the server
// and, when shared, for everyone who took part. One meeting goes through `delete_meeting`,
// a selection through `delete_meetings`.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { deleteMeeting, deleteMeetings } from "../generated/commands";
import { errorCode, errorTextFrom } from "../i18n/errors";
import { trackServer } from "../shell/connection";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import type { TFunction } from "i18next";

// A deletion's failure says what became of the meeting; other codes read as anywhere else.
function deleteErrorText(t: TFunction, error: unknown): string {
  const code = errorCode(error) ?? "";
  return errorTextFrom(t, ["meetings.deleteErrors.", "meetings.errors."], code, "meetings.errors.unknown");
}

export type Deletion = { kind: "one"; id: string } | { kind: "many"; ids: string[] };

export function DeleteMeetingsDialog({
  deletion,
  onClose,
  onDeleted,
  onBusy,
}: {
  /** What to delete; null keeps the dialog closed. */
  deletion: Deletion | null;
  onClose: () => void;
  /** After the deletion succeeded (the dialog has closed). */
  onDeleted: (deletion: Deletion) => void;
  /** Told when the deletion starts and when it has ended, either way. */
  onBusy?: (busy: boolean) => void;
}) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const many = deletion?.kind === "many";
  const count = deletion?.kind === "many" ? deletion.ids.length : 1;

  const close = () => {
    if (busy) return;
    setError(null);
    onClose();
  };

  const confirm = async () => {
    if (!deletion || busy) return;
    setBusy(true);
    onBusy?.(true);
    setError(null);
    try {
      if (deletion.kind === "one") await trackServer(deleteMeeting({ id: deletion.id }));
      else await trackServer(deleteMeetings({ ids: deletion.ids }));
      setBusy(false);
      onClose();
      onDeleted(deletion);
    } catch (e) {
      setBusy(false);
      setError(errorCode(e) ?? "unknown");
    } finally {
      onBusy?.(false);
    }
  };

  return (
    <ConfirmDialog
      open={deletion !== null}
      onOpenChange={(open) => !open && close()}
      title={many ? t("meetings.delete.titleMany", { count }) : t("meetings.delete.titleOne")}
      body={many ? t("meetings.delete.bodyMany") : t("meetings.delete.bodyOne")}
      error={error ? deleteErrorText(t, error) : null}
      cancelLabel={t("common.cancel")}
      confirmLabel={busy ? t("meetings.delete.deleting") : t("meetings.delete.confirm")}
      destructive
      busy={busy}
      onConfirm={() => void confirm()}
    />
  );
}
