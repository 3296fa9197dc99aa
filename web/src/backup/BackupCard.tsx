// The backup card of the header: the saved backups, "Back up now" and restoring one of them.
import { DatabaseBackup, Loader2, LockKeyhole } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../auth/AuthProvider";
import { backupCreate, backupList, backupRestore, type BackupEntry } from "../generated/commands";
import { errorCode, errorText } from "../i18n/errors";
import { HeaderPopover } from "../ui/HeaderControls";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { dateTimeText } from "../lib/dates";
import { backupSize } from "./format";

type Busy = null | { kind: "create" } | { kind: "restore"; id: string };

export function BackupCard() {
  const { status } = useAuth();
  if (status !== "authenticated") return null;
  return <Card />;
}

function Card() {
  const { t, i18n } = useTranslation();
  const { session } = useAuth();
  const language = i18n.resolvedLanguage ?? "pt";
  const [list, setList] = useState<BackupEntry[] | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [message, setMessage] = useState<"created" | "restored" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState<BackupEntry | null>(null);
  const [open, setOpen] = useState(false);

  const failed = (e: unknown) => setError(errorCode(e) ?? "unknown");

  const onOpenChange = (next: boolean) => {
    // The confirmation sits above the card: the card stays open beneath it.
    if (!next && asking) return;
    setOpen(next);
    if (!next) return;
    setMessage(null);
    setError(null);
    setList(null);
    backupList().then(setList, (e: unknown) => {
      setList([]);
      failed(e);
    });
  };

  const create = async () => {
    setBusy({ kind: "create" });
    setMessage(null);
    setError(null);
    try {
      setList(await backupCreate());
      setMessage("created");
    } catch (e) {
      failed(e);
    } finally {
      setBusy(null);
    }
  };

  const restore = async (entry: BackupEntry) => {
    setAsking(null);
    setBusy({ kind: "restore", id: entry.id });
    setMessage(null);
    setError(null);
    try {
      await backupRestore({ id: entry.id });
      setMessage("restored");
    } catch (e) {
      failed(e);
    } finally {
      setBusy(null);
    }
  };

  const size = (bytes: number) => {
    const { unit, value } = backupSize(bytes, language);
    return t(unit === "kb" ? "backup.sizeKb" : "backup.sizeMb", { n: value });
  };

  return (
    <>
      <HeaderPopover
        label={t("backup.title")}
        description={t("headerCards.backup")}
        icon={<DatabaseBackup className="h-4 w-4" aria-hidden />}
        open={open}
        onOpenChange={onOpenChange}
        panelLabel={t("backup.title")}
      >
        <h2 className="font-display text-base">{t("backup.title")}</h2>
        <p className="mt-1 text-xs text-muted-foreground">{t("backup.intro")}</p>
        <button
          type="button"
          className="btn-primary mt-3 w-full justify-center"
          disabled={busy !== null}
          onClick={() => void create()}
        >
          {busy?.kind === "create" ? (
            <>
              <Loader2 className="h-4 w-4 animate-spin" aria-hidden />
              {t("backup.running")}
            </>
          ) : (
            t("backup.now")
          )}
        </button>
        {message && (
          <p role="status" className="mt-2 text-xs text-emerald-600 dark:text-emerald-400">
            {t(`backup.${message}`)}
          </p>
        )}
        {error && (
          <p role="alert" className="mt-2 text-xs text-destructive">
            {errorText(t, "backup", error)}
          </p>
        )}
        <div className="mt-3 border-t border-border pt-3">
          {list === null ? (
            <p className="flex items-center gap-2 text-xs text-muted-foreground">
              <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden />
              {t("backup.loading")}
            </p>
          ) : list.length === 0 ? (
            <p className="text-xs text-muted-foreground">{t("backup.empty")}</p>
          ) : (
            <ul className="flex flex-col gap-1.5" aria-label={t("backup.saved")}>
              {list.map((entry) => {
                const restoring = busy?.kind === "restore" && busy.id === entry.id;
                return (
                  <li key={entry.id} className="flex items-center gap-2 text-sm">
                    <span className="min-w-0 flex-1 truncate">{dateTimeText(entry.createdAt, language)}</span>
                    <span className="shrink-0 text-xs text-muted-foreground">{size(entry.sizeBytes)}</span>
                    <button
                      type="button"
                      className="btn-ghost shrink-0 px-2 py-1 text-xs"
                      disabled={busy !== null}
                      aria-busy={restoring}
                      onClick={() => setAsking(entry)}
                    >
                      {restoring && <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden />}
                      {t("backup.restore")}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
        <p className="mt-3 flex gap-1.5 text-[11px] leading-snug text-muted-foreground">
          <LockKeyhole className="mt-0.5 h-3 w-3 shrink-0" aria-hidden />
          <span>
            {session?.email
              ? t("backup.encrypted", { email: session.email })
              : t("backup.encryptedNoEmail")}
          </span>
        </p>
      </HeaderPopover>
      <ConfirmDialog
        open={asking !== null}
        onOpenChange={(open) => !open && setAsking(null)}
        title={t("backup.confirmTitle")}
        body={asking ? t("backup.confirmBody", { data: dateTimeText(asking.createdAt, language) }) : ""}
        cancelLabel={t("common.cancel")}
        confirmLabel={t("backup.restore")}
        destructive
        busy={busy !== null}
        onConfirm={() => asking && void restore(asking)}
      />
    </>
  );
}
