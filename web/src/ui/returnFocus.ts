// Where the focus goes when a dialog closes. Radix gives it back only to a dialog's own trigger;
// the app's dialogs open from shortcuts and plain buttons, so each remembers what had the focus
// when it opened and gives it back there, while that control is still on the page.
import { useCallback, useLayoutEffect, useRef } from "react";

/** The close handler of a dialog's content (`onCloseAutoFocus`) that returns the focus to its opener. */
export function useReturnFocus(open: boolean): (event: Event) => void {
  const opener = useRef<HTMLElement | null>(null);
  // A layout effect runs before the dialog's focus trap moves the focus inside.
  useLayoutEffect(() => {
    if (!open) return;
    const active = document.activeElement;
    opener.current = active instanceof HTMLElement && active !== document.body ? active : null;
  }, [open]);
  return useCallback((event: Event) => {
    const target = opener.current;
    opener.current = null;
    if (!target || !target.isConnected) return;
    event.preventDefault();
    target.focus({ preventScroll: true });
  }, []);
}
