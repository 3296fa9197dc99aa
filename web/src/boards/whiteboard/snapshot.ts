// The snapshot of a whiteboard in a note: its description and a picture, saved for search and
// the AI when the drawing changed since the last one saved for it. The picture is made by the
// editor's export, off the typing path (when the whiteboard closes), never on every change.
import { whiteboardSnapshotSave } from "../../generated/commands";
import { describe, signature, visible, type Element } from "./drawing";

/** Exports a drawing as a PNG's base64 (no data-URL prefix). */
export type PngExport = (elements: readonly Element[]) => Promise<string>;

const lastSaved = new Map<string, string>();

/**
 * Saves the snapshot of whiteboard `id` when its signature differs from the last one saved; an
 * empty drawing is saved with no picture. Answers whether one was saved.
 */
export async function saveSnapshot(id: string, owner: { kind: string; id: string }, elements: readonly Element[], exportPng: PngExport): Promise<boolean> {
  const sig = signature(owner.kind, owner.id, elements);
  if (lastSaved.get(id) === sig) return false;
  const shown = visible(elements);
  const image = shown.length ? await exportPng(shown) : null;
  await whiteboardSnapshotSave({ id, ownerKind: owner.kind, ownerId: owner.id, text: describe(shown), image });
  lastSaved.set(id, sig);
  return true;
}

/** Forgets what was saved (tests). */
export function forgetSnapshots() {
  lastSaved.clear();
}

/** The base64 of a PNG data URL, without its prefix. */
export function pngBase64(dataUrl: string): string {
  return dataUrl.slice(dataUrl.indexOf(",") + 1);
}
