// The page of the whiteboard benchmark, on a drawing of 5,000 elements (rectangles with labels,
// free texts, arrows between shapes, freehand strokes): the pass that writes the drawing into
// the shared map after one element moved, beside rewriting every element; the description
// text; and the snapshot's PNG export (run when a whiteboard closes, never on a change).
import { convertToExcalidrawElements } from "@excalidraw/excalidraw";
import * as Y from "yjs";
import { describe, whiteboardMap, writeElements, type Element } from "../src/boards/whiteboard/drawing";
import { exportPng } from "../src/boards/whiteboard/Whiteboard";

const SIZE = 5000;

function drawing(): Element[] {
  const skeletons: Parameters<typeof convertToExcalidrawElements>[0] = [];
  // A labelled rectangle is two elements (the shape and its text).
  for (let i = 0, count = 0; count < SIZE; i++, count += i % 4 === 1 ? 2 : 1) {
    const x = (i % 50) * 220;
    const y = Math.floor(i / 50) * 160;
    // fontFamily 2 is a system face: the page fetches no font file.
    switch (i % 4) {
      case 0:
        skeletons.push({ type: "rectangle", x, y, width: 160, height: 90, label: { text: `Etapa ${i}`, fontFamily: 2 } });
        break;
      case 1:
        skeletons.push({ type: "text", x, y, text: `nota solta ${i}`, fontFamily: 2 });
        break;
      case 2:
        skeletons.push({ type: "arrow", x, y, width: 120, height: 0 });
        break;
      default:
        skeletons.push({ type: "ellipse", x, y, width: 120, height: 80 });
    }
  }
  return convertToExcalidrawElements(skeletons) as unknown as Element[];
}

const time = (work: () => void) => {
  const start = performance.now();
  work();
  return performance.now() - start;
};

async function run(runs: number) {
  const elements = drawing();
  const doc = new Y.Doc();
  const map = whiteboardMap(doc, "board");
  writeElements(doc, map, elements, null);
  const write: number[] = [];
  const rewrite: number[] = [];
  const words: number[] = [];
  let written = 0;
  for (let r = 0; r < runs; r++) {
    const moved = elements.map((e, i) => (i === r ? { ...e, x: (e.x as number) + 1, version: e.version + 1 } : e));
    write.push(time(() => (written = writeElements(doc, map, moved, null))));
    rewrite.push(time(() => doc.transact(() => moved.forEach((e) => map.set(e.id, structuredClone(e))), "bench")));
    words.push(time(() => describe(moved)));
  }
  const png: number[] = [];
  let bytes = 0;
  for (let r = 0; r < Math.min(runs, 5); r++) {
    const start = performance.now();
    const base64 = await exportPng(elements, {});
    png.push(performance.now() - start);
    bytes = Math.floor((base64.length * 3) / 4);
  }
  return { elements: elements.length, written, write, rewrite, words, png, pngBytes: bytes };
}

(window as unknown as { bench: { run: typeof run } }).bench = { run };
