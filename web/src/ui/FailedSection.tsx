// What could not be shown or done, said where it would have been, with a button that tries again
// where trying again can help: a whole screen (a board or a plug-in that did not open) or a line
// (a chat answer, a summary).
import { RotateCw, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export interface FailedSectionProps {
  /** What went wrong, in the user's words. */
  message: ReactNode;
  /** Tries again; without it no button is shown. */
  onRetry?: () => void;
  retryLabel: string;
  retryDisabled?: boolean;
  retryIcon?: LucideIcon;
  /** "screen" centres it in the space of what failed; "line" keeps it in the flow of the text. */
  layout?: "screen" | "line";
  /** A picture above the message (screen only). */
  picture?: ReactNode;
  /** Other ways out, before the retry button. */
  actions?: ReactNode;
  testId?: string;
  /** The failure's code, for whoever reads the page. */
  code?: string;
  /** Colours the message as a danger. */
  danger?: boolean;
}

const SCREEN_BUTTON =
  "flex items-center gap-1.5 rounded-md border border-border px-3 py-1.5 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50";
const LINE_BUTTON =
  "inline-flex items-center gap-1 rounded-md border border-border px-2 py-0.5 text-xs font-medium text-foreground hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50";

export function FailedSection({
  message,
  onRetry,
  retryLabel,
  retryDisabled,
  retryIcon: RetryIcon = RotateCw,
  layout = "screen",
  picture,
  actions,
  testId,
  code,
  danger = layout === "line",
}: FailedSectionProps) {
  const screen = layout === "screen";
  const retry = onRetry && (
    <button type="button" data-testid="tentar-de-novo" disabled={retryDisabled} onClick={onRetry} className={screen ? SCREEN_BUTTON : LINE_BUTTON}>
      <RetryIcon className={screen ? "h-4 w-4" : "h-3 w-3"} aria-hidden />
      {retryLabel}
    </button>
  );
  return (
    <div
      role="alert"
      data-testid={testId}
      data-code={code}
      className={
        screen
          ? "flex h-full flex-1 flex-col items-center justify-center gap-3 p-6 text-center"
          : "flex flex-wrap items-center gap-x-3 gap-y-1 text-sm"
      }
    >
      {screen && picture}
      <span className={`min-w-0 ${screen ? "max-w-md text-sm" : ""} ${danger ? "text-danger" : ""}`}>{message}</span>
      {screen ? (
        (actions || retry) && (
          <div className="flex gap-2">
            {actions}
            {retry}
          </div>
        )
      ) : (
        <>
          {actions}
          {retry}
        </>
      )}
    </div>
  );
}
