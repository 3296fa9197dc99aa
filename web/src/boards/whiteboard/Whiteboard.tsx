// The drawing editor of every whiteboard (loaded on demand: it is large). It is shown without
// loading, saving to file or switching theme; its theme follows the application's and its
// language is English or Brazilian Portuguese. Its fonts come from the interface's own files.
// A shared whiteboard writes its elements into the document's map 150 ms after the last change
// and on close, and merges the others' changes without touching the undo history; a whiteboard
// with a file store sends and fetches its images; a sticky-note tool sits beside the toolbar.
import "@excalidraw/excalidraw/index.css";
import {
  CaptureUpdateAction,
  Excalidraw,
  convertToExcalidrawElements,
  exportToBlob,
  hashElementsVersion,
  reconcileElements,
} from "@excalidraw/excalidraw";
import type { ExcalidrawElement, OrderedExcalidrawElement } from "@excalidraw/excalidraw/element/types";
import type { AppState, BinaryFileData, BinaryFiles, Collaborator, ExcalidrawImperativeAPI, SocketId } from "@excalidraw/excalidraw/types";
import { StickyNote } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import type * as Y from "yjs";
import { readStored, writeStored } from "../../lib/storage";
import { newImageId } from "../../noteEditor/images";
import type { FileStore } from "../../noteEditor/sources";
import { STICKY_COLOURS, SharedWriter, WHITEBOARD_ORIGIN, sceneElements, selectsSticky, stickyNote, type Element } from "./drawing";
import { WhiteboardImages, imageIds, type EditorFile } from "./images";
import { pointerSender } from "./pointer";
import type { WhiteboardPresence } from "./presence";
import { pngBase64, saveSnapshot } from "./snapshot";

// The editor looks for its fonts under this path of the interface's files.
(window as unknown as { EXCALIDRAW_ASSET_PATH: string }).EXCALIDRAW_ASSET_PATH = "/excalidraw/";

const STICKY_TOOL = "postit";
const STICKY_KEY = "zel.lousa.postit";
const COLOUR_NAMES = ["yellow", "orange", "pink", "violet", "blue", "cyan", "green", "gray"] as const;

export interface WhiteboardProps {
  /** The whiteboard's id ("board" on a whiteboard board, the block's id in a note). */
  id: string;
  /** The drawing at opening (a local whiteboard); a shared one reads its map instead. */
  initial?: readonly Element[];
  /** The document whose map "lousa:" + id holds a shared whiteboard. */
  shared?: { doc: Y.Doc; map: Y.Map<Element>; presence: WhiteboardPresence | null };
  /** Where its images are stored; without one the image tool is hidden. */
  files: FileStore | null;
  /** Told with every element (deleted ones too) when the drawing changed after loading. */
  onElements?: (elements: readonly Element[]) => void;
  /** A whiteboard in a note: its snapshot is saved on close when the drawing changed. */
  snapshotOwner?: { kind: string; id: string } | null;
  dark: boolean;
  /** Takes the keyboard when it opens (a layer of its own); a page's whiteboard waits to be pressed. */
  focusOnOpen?: boolean;
}

/** The PNG of a drawing for its snapshot: white, light, at most 1,200 px, 24 px of padding, with its images. */
export async function exportPng(elements: readonly Element[], files: BinaryFiles): Promise<string> {
  const blob = await exportToBlob({
    elements: elements as unknown as ExcalidrawElement[],
    files,
    mimeType: "image/png",
    maxWidthOrHeight: 1200,
    exportPadding: 24,
    appState: { exportBackground: true, viewBackgroundColor: "#ffffff", exportWithDarkMode: false, theme: "light" },
  });
  const dataUrl = await new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("leitura"));
    reader.readAsDataURL(blob);
  });
  return pngBase64(dataUrl);
}

function stickyColour(): string {
  const stored = readStored(STICKY_KEY);
  return stored && (STICKY_COLOURS as readonly string[]).includes(stored) ? stored : STICKY_COLOURS[0];
}

function StickyTool({ active, colour, onPick, onColour }: { active: boolean; colour: string; onPick: () => void; onColour: (c: string) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div className="relative flex items-center gap-1" data-testid="ferramenta-postit">
      <button
        type="button"
        aria-pressed={active}
        title={t("meetings.lousa.postit")}
        aria-label={t("meetings.lousa.postit")}
        onClick={onPick}
        data-testid="postit"
        className={`flex h-9 w-9 items-center justify-center rounded-lg border border-border ${active ? "bg-primary text-primary-foreground" : "bg-background hover:bg-accent"}`}
      >
        <StickyNote className="h-4 w-4" aria-hidden />
      </button>
      <button
        type="button"
        aria-label={t("meetings.lousa.postitColor")}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        data-testid="cor-do-postit"
        className="h-6 w-6 rounded-full border border-border"
        style={{ background: colour }}
      />
      {open && (
        <div role="listbox" aria-label={t("meetings.lousa.postitColor")} className="absolute right-0 top-10 z-10 grid grid-cols-4 gap-1 rounded-lg border border-border bg-popover p-2 shadow-lg">
          {STICKY_COLOURS.map((c, i) => (
            <button
              key={c}
              type="button"
              role="option"
              aria-selected={c === colour}
              aria-label={t(`meetings.lousa.colors.${COLOUR_NAMES[i]}`)}
              onClick={() => {
                onColour(c);
                setOpen(false);
              }}
              className={`h-6 w-6 rounded-full border ${c === colour ? "border-foreground" : "border-border"}`}
              style={{ background: c }}
            />
          ))}
        </div>
      )}
    </div>
  );
}

/**
 * What the drawing editor draws is mended for assistive technology, and again whenever the editor
 * draws it anew: its main menu's button (an icon only) is named; the zoom button's name holds the
 * figure it shows; its footer, inside the page's main landmark, is no landmark of its own.
 */
function useAccessibleEditor(box: RefObject<HTMLDivElement | null>, menuName: string): void {
  useEffect(() => {
    const root = box.current;
    if (!root) return;
    const mend = () => {
      for (const button of root.querySelectorAll<HTMLElement>(".main-menu-trigger")) {
        if (button.getAttribute("aria-label") !== menuName) button.setAttribute("aria-label", menuName);
        if (!button.title) button.title = menuName;
      }
      for (const button of root.querySelectorAll<HTMLElement>(".reset-zoom-button")) {
        const shown = button.textContent?.trim() ?? "";
        // The editor's own name for it, kept before it is first replaced.
        const said = (button.dataset.ownName ??= button.title || button.getAttribute("aria-label") || "");
        const name = said.includes(shown) ? said : `${shown} — ${said}`;
        if (shown && button.getAttribute("aria-label") !== name) button.setAttribute("aria-label", name);
      }
      for (const footer of root.querySelectorAll<HTMLElement>("footer[role=contentinfo]")) footer.setAttribute("role", "group");
    };
    mend();
    const watcher = new MutationObserver(mend);
    watcher.observe(root, { childList: true, subtree: true, characterData: true });
    return () => watcher.disconnect();
  }, [box, menuName]);
}

export function Whiteboard({ id, initial, shared, files, onElements, snapshotOwner, dark, focusOnOpen = false }: WhiteboardProps) {
  const { i18n, t } = useTranslation();
  const [api, setApi] = useState<ExcalidrawImperativeAPI | null>(null);
  const [colour, setColour] = useState(stickyColour);
  const [stickyActive, setStickyActive] = useState(false);
  const latest = useRef({ onElements, snapshotOwner, colour });
  latest.current = { onElements, snapshotOwner, colour };
  const lang = i18n.language?.startsWith("pt") ? "pt-BR" : "en";

  const start = useMemo(() => (shared ? sceneElements(shared.map) : [...(initial ?? [])]), [shared, initial]);
  const images = useMemo(() => (files && api ? new WhiteboardImages(files, (f) => api.addFiles(f as unknown as BinaryFileData[])) : null), [files, api]);

  // The drawing's version when last seen: the editor reports every pointer move too.
  const seen = useRef<number | null>(null);
  // The scene as last reported (every element, the one being drawn, the images): the editor
  // empties its own scene when it closes, before this component's clean-up runs.
  const lastElements = useRef<readonly Element[]>(start);
  const lastFiles = useRef<BinaryFiles>({});
  const box = useRef<HTMLDivElement>(null);
  useAccessibleEditor(box, t("meetings.lousa.menu"));
  const writer = useMemo(() => (shared ? new SharedWriter(shared.doc, shared.map) : null), [shared]);

  // Images there at opening need no upload; missing ones are fetched.
  useEffect(() => {
    if (!images || !api) return;
    images.known(imageIds(start));
    void Promise.all(images.fetchMissing(start, (fileId) => fileId in api.getFiles()));
    return () => images.close();
  }, [images, api, start]);

  // Others' changes to the shared map merge into the scene, outside the undo history.
  useEffect(() => {
    if (!shared || !api) return;
    const merge = (_events: unknown, tr: Y.Transaction) => {
      if (tr.origin === WHITEBOARD_ORIGIN) return;
      const remote = sceneElements(shared.map) as unknown as Parameters<typeof reconcileElements>[1];
      const elements = reconcileElements(api.getSceneElementsIncludingDeleted(), remote, api.getAppState());
      api.updateScene({ elements, captureUpdate: CaptureUpdateAction.NEVER });
      seen.current = hashElementsVersion(elements);
      lastElements.current = elements as unknown as Element[];
      writer?.merged(lastElements.current);
      images?.fetchMissing(elements as unknown as Element[], (fileId) => fileId in api.getFiles());
    };
    shared.map.observeDeep(merge);
    return () => shared.map.unobserveDeep(merge);
  }, [shared, api, images, writer]);

  // Closing writes the shared map once more, saves what the host keeps and the snapshot.
  useEffect(() => {
    if (!api) return;
    return () => {
      writer?.close();
      const { snapshotOwner } = latest.current;
      if (snapshotOwner) {
        const filesNow = lastFiles.current;
        void saveSnapshot(id, snapshotOwner, lastElements.current, (els) => exportPng(els, filesNow)).catch((e: unknown) =>
          console.warn("[lousa] não salvou o retrato:", e),
        );
      }
    };
  }, [api, id, writer]);

  // The pointer goes into the shared presence, at most every 50 ms; leaving clears it.
  const pointer = useMemo(() => (shared?.presence ? pointerSender((at) => shared.presence!.point(at)) : null), [shared]);
  useEffect(() => () => pointer?.clear(), [pointer]);

  // The others' pointers, with their name, photo and colour.
  useEffect(() => {
    const presence = shared?.presence;
    if (!presence || !api) return;
    let drawn = "";
    const draw = () => {
      const pointers = presence.pointers();
      // Our own pointer's moves change the presence too: nothing to draw for those.
      const key = JSON.stringify(pointers);
      if (key === drawn) return;
      drawn = key;
      const collaborators = new Map<SocketId, Collaborator>();
      for (const p of pointers) {
        collaborators.set(p.client as SocketId, {
          username: p.name,
          avatarUrl: p.photo ?? undefined,
          color: { background: p.color, stroke: p.color },
          pointer: { x: p.x, y: p.y, tool: "pointer" },
          id: p.email,
        });
      }
      api.updateScene({ collaborators, captureUpdate: CaptureUpdateAction.NEVER });
      if (box.current) box.current.dataset.pointers = [...collaborators.values()].map((c) => c.id).join(" ");
    };
    draw();
    return presence.subscribe(draw);
  }, [shared, api]);

  // The drawing takes the keyboard when it opens and whenever it is pressed: keys and pastes go
  // to whatever has the focus, and a note's editor behind a whiteboard's layer must not get them.
  const takeFocus = useCallback(() => {
    const dom = box.current;
    if (dom && !dom.contains(document.activeElement)) dom.querySelector<HTMLElement>(".excalidraw")?.focus({ preventScroll: true });
  }, []);
  useEffect(() => {
    if (api && focusOnOpen) takeFocus();
  }, [api, takeFocus, focusOnOpen]);

  // "N" picks the sticky-note tool outside fields and text editing.
  useEffect(() => {
    if (!api) return;
    const onKey = (e: KeyboardEvent) => {
      if (!selectsSticky(e, api.getAppState().editingTextElement != null)) return;
      e.preventDefault();
      e.stopPropagation();
      api.setActiveTool({ type: "custom", customType: STICKY_TOOL });
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [api]);

  const onChange = (elements: readonly OrderedExcalidrawElement[], state: AppState, filesNow: BinaryFiles) => {
    // What the drawing holds, on the element itself, for whoever checks the page.
    const dom = box.current;
    const version = hashElementsVersion(elements);
    if (dom) {
      dom.dataset.elements = String(elements.filter((e) => !e.isDeleted).length);
      dom.dataset.images = String(Object.keys(filesNow).length);
      dom.dataset.version = String(version);
    }
    const tool = state.activeTool;
    const sticky = tool.type === "custom" && tool.customType === STICKY_TOOL;
    if (sticky !== stickyActive) setStickyActive(sticky);
    if (!api) return;
    lastFiles.current = filesNow;
    images?.upload(filesNow as unknown as Record<string, EditorFile>);
    // The first report is the drawing as it opened.
    const changed = seen.current !== null && version !== seen.current;
    seen.current = version;
    lastElements.current = elements as unknown as Element[];
    writer?.seen(lastElements.current, state.newElement?.id ?? null, changed);
    if (!changed) return;
    latest.current.onElements?.(lastElements.current);
    images?.fetchMissing(elements as unknown as Element[], (fileId) => fileId in filesNow);
  };

  const putSticky = (x: number, y: number) => {
    if (!api) return;
    const [note] = convertToExcalidrawElements([stickyNote(x, y, latest.current.colour)]);
    api.updateScene({ elements: [...api.getSceneElementsIncludingDeleted(), note], captureUpdate: CaptureUpdateAction.IMMEDIATELY });
    api.setActiveTool({ type: "selection" });
  };

  return (
    <div ref={box} className="h-full w-full" data-testid="lousa" data-whiteboard={id} onPointerDownCapture={takeFocus}>
      <Excalidraw
        excalidrawAPI={setApi}
        autoFocus={focusOnOpen}
        initialData={{ elements: start as unknown as ExcalidrawElement[], scrollToContent: true }}
        theme={dark ? "dark" : "light"}
        langCode={lang}
        isCollaborating={Boolean(shared?.presence)}
        generateIdForFile={() => newImageId()}
        UIOptions={{
          canvasActions: { loadScene: false, saveToActiveFile: false, toggleTheme: null, export: false, saveAsImage: false },
          tools: { image: files !== null },
        }}
        onChange={onChange}
        onPointerUpdate={({ pointer: at }) => pointer?.move({ id, x: at.x, y: at.y })}
        onPointerDown={(tool, down) => {
          if (tool.type === "custom" && tool.customType === STICKY_TOOL) putSticky(down.origin.x, down.origin.y);
        }}
        renderTopRightUI={() => (
          <StickyTool
            active={stickyActive}
            colour={colour}
            onPick={() => api?.setActiveTool({ type: "custom", customType: STICKY_TOOL })}
            onColour={(c) => {
              setColour(c);
              writeStored(STICKY_KEY, c);
              api?.setActiveTool({ type: "custom", customType: STICKY_TOOL });
            }}
          />
        )}
      />
    </div>
  );
}
