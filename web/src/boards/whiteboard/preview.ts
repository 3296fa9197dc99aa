// The picture a whiteboard block shows: the drawing rendered small by the editor's own export.
import { exportToCanvas } from "@excalidraw/excalidraw";
import type { ExcalidrawElement } from "@excalidraw/excalidraw/element/types";
import type { BinaryFiles } from "@excalidraw/excalidraw/types";
import type { Element } from "./drawing";

export async function previewOf(elements: readonly Element[], dark: boolean): Promise<string> {
  const canvas = await exportToCanvas({
    elements: elements as unknown as ExcalidrawElement[],
    files: {} as BinaryFiles,
    maxWidthOrHeight: 800,
    exportPadding: 16,
    appState: { exportBackground: false, exportWithDarkMode: dark, theme: dark ? "dark" : "light" },
  });
  return canvas.toDataURL("image/png");
}
