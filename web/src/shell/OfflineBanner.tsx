import { CloudOff } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useServerStatus } from "./connection";

/** A quiet line under the header while the server does not answer. */
export function OfflineBanner({ onRetry }: { onRetry: () => void }) {
  const { t } = useTranslation();
  const offline = useServerStatus() === "offline";
  return (
    <div role="status" aria-live="polite">
      {offline && (
        <div
          data-testid="aviso-sem-conexao"
          className="flex items-center gap-2 border-b border-border bg-muted px-3 py-1.5 text-xs text-muted-foreground"
        >
          <CloudOff className="h-3.5 w-3.5 shrink-0" aria-hidden />
          <span className="min-w-0 flex-1">{t("shell.offlineBanner")}</span>
          <button
            type="button"
            className="shrink-0 whitespace-nowrap rounded px-1.5 py-0.5 font-medium text-foreground hover:bg-accent"
            onClick={onRetry}
          >
            {t("common.retry")}
          </button>
        </div>
      )}
    </div>
  );
}
