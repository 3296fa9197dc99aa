import * as Dialog from "@radix-ui/react-dialog";
import { Download, Loader2, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { openManualDownload } from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { checkForUpdate, downloadAndInstall, errorDetail, relaunch, type DownloadEvent, type Update } from "../lib/updater";

type Phase = "idle" | "available" | "downloading" | "error";

interface Progress {
  total: number;
  downloaded: number;
  /** 0..100, or null while the length is unknown. */
  percent: number | null;
}

export function progressAfter(progress: Progress, e: DownloadEvent): Progress {
  switch (e.event) {
    case "Started": {
      const total = e.data.contentLength;
      return { total, downloaded: 0, percent: total > 0 ? 0 : null };
    }
    case "Progress": {
      const downloaded = progress.downloaded + e.data.chunkLength;
      const percent = progress.total > 0 ? Math.min(100, (downloaded / progress.total) * 100) : null;
      return { ...progress, downloaded, percent };
    }
    case "Finished":
      return { ...progress, percent: 100 };
  }
}

const startProgress: Progress = { total: 0, downloaded: 0, percent: null };

/** The mandatory update prompt of the main window: hidden unless the updater has a newer version. */
export function UpdateDialog() {
  const { t, i18n } = useTranslation();
  const [update, setUpdate] = useState<Update | null>(null);
  const [phase, setPhase] = useState<Phase>("idle");
  const [progress, setProgress] = useState<Progress>(startProgress);
  const [detail, setDetail] = useState("");
  // The failure's code: its reason shows in the interface's language when there is a text for it.
  const [reasonCode, setReasonCode] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let alive = true;
    void checkForUpdate().then((found) => {
      if (alive && found) {
        setUpdate(found);
        setPhase("available");
      }
    });
    return () => {
      alive = false;
      clearTimeout(copiedTimer.current);
    };
  }, []);

  const install = async () => {
    if (!update) return;
    setPhase("downloading");
    setProgress(startProgress);
    try {
      await downloadAndInstall(update, (e) => setProgress((p) => progressAfter(p, e)));
    } catch (e) {
      setDetail(errorDetail(e));
      setReasonCode(errorCode(e));
      setPhase("error");
      return;
    }
    try {
      await relaunch();
    } catch (e) {
      setDetail(`relaunch: ${errorDetail(e)}`);
      setReasonCode(null);
      setPhase("error");
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(detail);
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), 1500);
    } catch {
      // clipboard refused: the detail stays selectable
    }
  };

  if (phase === "idle" || !update) return null;

  const reason = reasonCode !== null && i18n.exists(`update.reason.${reasonCode}`) ? t(`update.reason.${reasonCode}`) : null;
  const title = phase === "error" ? t("update.errorTitle") : t("update.title");
  return (
    <Dialog.Root open onOpenChange={() => undefined}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-[100] bg-black/60 backdrop-blur-sm" />
        <Dialog.Content
          onEscapeKeyDown={(e) => e.preventDefault()}
          onPointerDownOutside={(e) => e.preventDefault()}
          onInteractOutside={(e) => e.preventDefault()}
          className="fixed left-1/2 top-1/2 z-[101] w-[min(30rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-card p-6 text-card-foreground shadow-2xl"
        >
          <div className="flex items-start gap-3">
            <div className="mt-0.5 text-primary">
              {phase === "error" ? (
                <TriangleAlert className="h-5 w-5 text-destructive" aria-hidden />
              ) : phase === "downloading" ? (
                <Loader2 className="h-5 w-5 animate-spin" aria-hidden />
              ) : (
                <Download className="h-5 w-5" aria-hidden />
              )}
            </div>
            <div className="min-w-0 flex-1">
              <Dialog.Title className="font-display text-lg">{title}</Dialog.Title>
              {phase === "available" && (
                <>
                  <Dialog.Description className="mt-1 text-sm">
                    {t("update.sub", { version: update.version })}
                  </Dialog.Description>
                  <p className="mt-2 text-sm text-muted-foreground">{t("update.mandatory")}</p>
                  <div className="mt-5 flex justify-end">
                    <button type="button" className="btn-primary" onClick={() => void install()}>
                      {t("update.install")}
                    </button>
                  </div>
                </>
              )}
              {phase === "downloading" && (
                <>
                  <Dialog.Description className="mt-1 text-sm">{t("update.downloading")}</Dialog.Description>
                  <ProgressBar percent={progress.percent} />
                </>
              )}
              {phase === "error" && (
                <>
                  {reason && (
                    <p className="mt-1 text-sm font-medium" data-testid="motivo-da-atualizacao">
                      {reason}
                    </p>
                  )}
                  <Dialog.Description className="mt-1 text-sm">{t("update.errorSub")}</Dialog.Description>
                  <pre
                    aria-label={t("update.errorDetail")}
                    className="selectable mt-3 max-h-40 overflow-auto whitespace-pre-wrap break-words rounded-md border border-border bg-muted p-2 text-xs"
                  >
                    {detail}
                  </pre>
                  <div className="mt-5 flex flex-wrap justify-end gap-2">
                    <button type="button" className="btn-ghost" onClick={() => void copy()}>
                      {copied ? t("update.copied") : t("update.copy")}
                    </button>
                    <button
                      type="button"
                      className="btn-ghost"
                      onClick={() => void openManualDownload().catch(() => undefined)}
                    >
                      {t("update.manual")}
                    </button>
                    <button type="button" className="btn-primary" onClick={() => void install()}>
                      {t("update.retry")}
                    </button>
                  </div>
                </>
              )}
            </div>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function ProgressBar({ percent }: { percent: number | null }) {
  const rounded = percent === null ? null : Math.round(percent);
  return (
    <div className="mt-4">
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={rounded ?? undefined}
        className="h-2 w-full overflow-hidden rounded-full bg-muted"
      >
        {rounded === null ? (
          <div className="h-full w-full animate-pulse bg-primary/60" />
        ) : (
          <div className="h-full bg-primary transition-[width]" style={{ width: `${rounded}%` }} />
        )}
      </div>
      {rounded !== null && <div className="mt-1 text-right text-xs text-muted-foreground">{rounded}%</div>}
    </div>
  );
}
