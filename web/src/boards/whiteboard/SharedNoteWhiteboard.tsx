// A whiteboard of a meeting's shared note: the note's document holds the drawing, the room files
// its images, and the note's presence shows who points where.
import { useMemo } from "react";
import { whiteboardMap } from "./drawing";
import { awarenessPresence } from "./presence";
import type { SharedWhiteboard } from "./shared";
import { Whiteboard } from "./Whiteboard";

export function SharedNoteWhiteboard({ whiteboard, dark, focusOnOpen = false }: { whiteboard: SharedWhiteboard; dark: boolean; focusOnOpen?: boolean }) {
  const { id, doc, awareness, files, owner } = whiteboard;
  const shared = useMemo(() => ({ doc, map: whiteboardMap(doc, id), presence: awareness ? awarenessPresence(awareness, id) : null }), [doc, id, awareness]);
  return <Whiteboard id={id} shared={shared} files={files} snapshotOwner={owner} dark={dark} focusOnOpen={focusOnOpen} />;
}

export default SharedNoteWhiteboard;
