// The pointer a whiteboard shows the others: put into the awareness at most once per window, the
// last position of a window sent when it ends, and cleared when the editor leaves.

export const POINTER_WINDOW_MS = 50;

export interface PointerAt {
  id: string;
  x: number;
  y: number;
}

/** A sender of pointer positions limited to one per `windowMs`; `clear` sends null and stops. */
export function pointerSender(send: (at: PointerAt | null) => void, windowMs = POINTER_WINDOW_MS) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending: PointerAt | null = null;
  const open = () => {
    timer = setTimeout(() => {
      timer = null;
      if (!pending) return;
      const next = pending;
      pending = null;
      send(next);
      open();
    }, windowMs);
  };
  return {
    move(at: PointerAt) {
      if (timer) {
        pending = at;
        return;
      }
      send(at);
      open();
    },
    clear() {
      if (timer) clearTimeout(timer);
      timer = null;
      pending = null;
      send(null);
    },
  };
}
