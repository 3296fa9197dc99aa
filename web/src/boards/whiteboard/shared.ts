// Whiteboards inside a meeting's shared note: the drawing lives in the note's own Yjs document
// (map "lousa:" + the block's id), its images in the meeting's room files, and each image of
// the note is recorded in the document's map "imagens". These are the shared note's sources for
// the note editor, and the words of each whiteboard for questions about the meeting.
import type * as Y from "yjs";
import type { Awareness } from "y-protocols/awareness";
import { fencedBlocks, whiteboardId } from "../../noteEditor/blocks";
import type { FileStore, ImageSource, WhiteboardSource } from "../../noteEditor/sources";
import { Text } from "@codemirror/state";
import { deleteImages, imageIds } from "./images";
import { meetingFiles } from "./stores";
import { MAP_PREFIX, clearOrphans, describe, mapElements, visible, whiteboardMap, type Element } from "./drawing";

/** One whiteboard of a shared note, as its dialog opens it. */
export interface SharedWhiteboard {
  id: string;
  doc: Y.Doc;
  awareness: Awareness | null;
  files: FileStore;
  owner: { kind: string; id: string };
}

/** The shared note's image source: the room files, each image recorded in the map "imagens". */
export function sharedImageSource(doc: Y.Doc, meetingId: string): ImageSource {
  const recorded = doc.getMap<{ nome: string; em: number }>("imagens");
  return {
    files: meetingFiles(meetingId),
    record: (imageId, name) => recorded.set(imageId, { nome: name, em: Date.now() }),
    storedIds: async () => [...recorded.keys()],
    forget: (imageId) => recorded.delete(imageId),
  };
}

/** The shared note's whiteboard source; `abrir` opens the whiteboard's dialog. */
export function sharedWhiteboardSource(doc: Y.Doc, meetingId: string, open: (id: string) => void): WhiteboardSource {
  return {
    open,
    readElements: async (id) => visible(mapElements(whiteboardMap(doc, id))),
    watch: (id, changed) => {
      const map = whiteboardMap(doc, id);
      const listener = () => changed();
      map.observeDeep(listener);
      return () => map.unobserveDeep(listener);
    },
    owner: { kind: "shared", id: meetingId },
    filesOf: () => meetingFiles(meetingId),
  };
}

/** The ids of the whiteboard blocks a note's text holds. */
export function whiteboardIdsIn(text: string): Set<string> {
  const ids = new Set<string>();
  if (!text.includes("lousa")) return ids;
  for (const block of fencedBlocks(Text.of(text.split("\n")))) {
    const id = whiteboardId(block);
    if (id) ids.add(id);
  }
  return ids;
}

/** The image files the whiteboards of a document use, those of `skip` left out. */
function imagesOfWhiteboards(doc: Y.Doc, skip: ReadonlySet<string> = new Set()): Set<string> {
  const ids = new Set<string>();
  for (const name of doc.share.keys()) {
    if (!name.startsWith(MAP_PREFIX) || skip.has(name.slice(MAP_PREFIX.length))) continue;
    for (const id of imageIds(mapElements(doc.getMap<Element>(name)))) ids.add(id);
  }
  return ids;
}

/**
 * Clears the maps of whiteboards the note no longer holds (only for a fully loaded document),
 * and deletes from `files` the images only they used.
 */
export function clearOrphanWhiteboards(doc: Y.Doc, text: string, files: FileStore | null = null): string[] {
  const kept = whiteboardIdsIn(text);
  const before = files ? imagesOfWhiteboards(doc) : new Set<string>();
  const cleared = clearOrphans(doc, kept);
  if (files && cleared.length) {
    const still = imagesOfWhiteboards(doc);
    void deleteImages(files, [...before].filter((id) => !still.has(id)));
  }
  return cleared;
}

/** The words of one whiteboard of a shared note (empty when it has nothing). */
export function whiteboardText(doc: Y.Doc, id: string): string {
  if (!doc.share.has(MAP_PREFIX + id)) return "";
  return describe(mapElements(whiteboardMap(doc, id)) as readonly Element[]);
}

/** Each whiteboard of the note's text that has words, by id: what questions about the meeting take. */
export function whiteboardTexts(doc: Y.Doc, text: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const id of whiteboardIdsIn(text)) {
    const words = whiteboardText(doc, id);
    if (words) out[id] = words;
  }
  return out;
}
