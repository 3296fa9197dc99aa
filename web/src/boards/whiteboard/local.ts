// Whiteboards kept on this machine (in a notebook note or a meeting's private note): read with
// `whiteboard_get` (absent or unreadable: an empty drawing), saved 600 ms after each change once
// loaded and at once on close, the whiteboard's listeners told after every save. Their images
// live in the local store under the whiteboard's id. This is the whiteboard source the note
// editor's whiteboard blocks use.
import { whiteboardGet, whiteboardSave } from "../../generated/commands";
import type { NoteOwner, WhiteboardSource } from "../../noteEditor/sources";
import { visible, type Element } from "./drawing";
import { localFiles } from "./stores";

export const LOCAL_SAVE_MS = 600;

/** Reads a local whiteboard's elements; anything but a JSON array is an empty drawing. */
export async function readLocal(id: string): Promise<Element[]> {
  let text: string | null;
  try {
    text = await whiteboardGet({ id });
  } catch (e) {
    console.warn("[lousa] não leu:", e);
    return [];
  }
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed.filter((e) => e && typeof e === "object" && typeof (e as Element).id === "string") as Element[]) : [];
  } catch {
    return [];
  }
}

const listeners = new Map<string, Set<() => void>>();

/** Listens for the saves of one whiteboard; answers the unsubscribe. */
export function observeLocal(id: string, changed: () => void): () => void {
  let set = listeners.get(id);
  if (!set) listeners.set(id, (set = new Set()));
  set.add(changed);
  return () => {
    set.delete(changed);
    if (set.size === 0) listeners.delete(id);
  };
}

function told(id: string) {
  for (const listener of [...(listeners.get(id) ?? [])]) listener();
}

/** The saving of one open local whiteboard. */
export class LocalSaver {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pending: readonly Element[] | null = null;

  constructor(readonly id: string) {}

  /** A change of the editor (after the first load): saved 600 ms after the last one. */
  changed(elements: readonly Element[]) {
    this.pending = elements;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flush().catch((e: unknown) => console.warn("[lousa] não gravou:", e));
    }, LOCAL_SAVE_MS);
  }

  /** Closing saves what is pending. */
  async close(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    await this.flush().catch((e: unknown) => console.warn("[lousa] não gravou ao fechar:", e));
  }

  private async flush() {
    const elements = this.pending;
    if (!elements) return;
    this.pending = null;
    await whiteboardSave({ id: this.id, elements: JSON.stringify(visible(elements)) });
    told(this.id);
  }
}

/** The whiteboard source of a note kept on this machine; `abrir` opens the whiteboard's dialog. */
export function localWhiteboardSource(owner: NoteOwner | null, open: (id: string) => void): WhiteboardSource {
  return {
    open,
    readElements: readLocal,
    watch: observeLocal,
    owner,
    filesOf: localFiles,
  };
}
