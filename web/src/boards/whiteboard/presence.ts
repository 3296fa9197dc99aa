// Who else is on a shared whiteboard: the awareness states of the other editors whose field
// "lousa" points at this whiteboard, with their name, photo and colour from `user`.
import type { Awareness } from "y-protocols/awareness";
import type { PointerAt } from "./pointer";

export interface OtherPointer {
  client: string;
  name: string;
  email: string;
  color: string;
  photo: string | null;
  x: number;
  y: number;
}

interface UserField {
  name?: unknown;
  email?: unknown;
  color?: unknown;
  photo?: unknown;
  picture?: unknown;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The other editors' pointers on whiteboard `id`, read from awareness states. */
export function pointersOn(id: string, states: Map<number, Record<string, unknown>>, me: number): OtherPointer[] {
  const out: OtherPointer[] = [];
  for (const [client, state] of states) {
    if (client === me) continue;
    const at = state["lousa"] as Partial<PointerAt> | null | undefined;
    if (!at || at.id !== id || typeof at.x !== "number" || typeof at.y !== "number") continue;
    const user = (state.user ?? {}) as UserField;
    const email = text(user.email);
    out.push({
      client: String(client),
      name: text(user.name) || email,
      email,
      color: text(user.color) || "#6366f1",
      photo: text(user.photo) || text(user.picture) || null,
      x: at.x,
      y: at.y,
    });
  }
  return out;
}

/** What an editor needs of a shared document's presence. */
export interface WhiteboardPresence {
  point(at: PointerAt | null): void;
  pointers(): OtherPointer[];
  subscribe(changed: () => void): () => void;
}

/** The presence of a Yjs awareness, for whiteboard `id`. */
export function awarenessPresence(awareness: Awareness, id: string): WhiteboardPresence {
  return {
    point: (at) => awareness.setLocalStateField("lousa", at),
    pointers: () => pointersOn(id, awareness.getStates() as Map<number, Record<string, unknown>>, awareness.clientID),
    subscribe: (changed) => {
      awareness.on("change", changed);
      return () => awareness.off("change", changed);
    },
  };
}
