// The app's confirmation dialog: a title, a sentence, a button that closes it, and the action
// it asks about (last, in the destructive colour when it deletes or ends something).
import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";

export function ConfirmDialog({
  open,
  onOpenChange,
  title,
  body,
  cancelLabel,
  confirmLabel,
  onConfirm,
  destructive = false,
  busy = false,
  confirmDisabled = false,
  error = null,
  children,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  body: string;
  /** Closes the dialog; focused when it opens, so Enter never confirms by accident. */
  cancelLabel: string;
  confirmLabel: string;
  onConfirm: () => void;
  destructive?: boolean;
  /** While the action runs: every button is disabled and the dialog does not close. */
  busy?: boolean;
  confirmDisabled?: boolean;
  /** Why the action failed, under the sentence. */
  error?: string | null;
  /** Other answers, between the two. */
  children?: ReactNode;
}) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => (busy && !next ? undefined : onOpenChange(next))}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 w-[min(28rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-card p-6 shadow-2xl">
          <Dialog.Title className="font-display text-lg">{title}</Dialog.Title>
          <Dialog.Description className="mt-2 text-sm text-muted-foreground">{body}</Dialog.Description>
          {error && (
            <p role="alert" className="mt-3 text-sm text-danger">
              {error}
            </p>
          )}
          <div className="mt-5 flex flex-wrap justify-end gap-2">
            <Dialog.Close asChild>
              <button type="button" className="btn-ghost" disabled={busy}>
                {cancelLabel}
              </button>
            </Dialog.Close>
            {children}
            <button
              type="button"
              className={destructive ? "btn-primary bg-destructive text-destructive-foreground" : "btn-primary"}
              disabled={busy || confirmDisabled}
              onClick={onConfirm}
            >
              {confirmLabel}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
