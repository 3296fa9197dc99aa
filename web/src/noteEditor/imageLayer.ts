// The note images in the editor: image lines drawn as their images (kept as text, with the image
// below, on the lines the cursor is on), the markers of images on their way in, and paste, drop
// and the palette's picker adding images one file after another.
import { isolateHistory } from "@codemirror/commands";
import { Facet, StateEffect, StateField, type EditorState, type Extension, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet } from "@codemirror/view";
import { Loader2, Trash2 } from "lucide-react";
import { removeLines } from "./blockRemove";
import { translateFacet } from "./formatBar";
import { iconElement } from "./icons";
import { ImageError, imageLine, imageMarkup, imageName, newImageId, prepareImage, type ImageCodec } from "./images";
import { activeLines } from "./shared";
import type { FileStore, ImageSource } from "./sources";
import { mentionField, mentions } from "./mentions";

/** The image source of the editor (none: the note has no images). */
export const imageSourceFacet = Facet.define<ImageSource | null, ImageSource | null>({
  combine: (values) => values.find((v) => v) ?? null,
});

// ---- Downloads, shared by every view of one source ----

type Download = Promise<{ dataUrl: string; mimeType: string } | null>;
const downloads = new WeakMap<FileStore, Map<string, Download>>();

function downloadsOf(store: FileStore): Map<string, Download> {
  let map = downloads.get(store);
  if (!map) downloads.set(store, (map = new Map()));
  return map;
}

/** The image under `id`: one request per store and id, forgotten when it fails or finds nothing. */
export function download(store: FileStore, id: string): Download {
  const map = downloadsOf(store);
  let pending = map.get(id);
  if (!pending) {
    pending = store.download(id).then(
      (file) => {
        if (!file) map.delete(id);
        return file;
      },
      (e) => {
        map.delete(id);
        throw e;
      },
    );
    map.set(id, pending);
  }
  return pending;
}

/** An image just stored is shown from what was sent, without asking for it back. */
function remember(store: FileStore, id: string, dataUrl: string, mimeType: string) {
  downloadsOf(store).set(id, Promise.resolve({ dataUrl, mimeType }));
}

/** Waits before the 2nd to 6th attempt at an image: 1.5 s, 3 s, 4.5 s, 6 s, 7.5 s. */
export const RETRY_DELAYS_MS = [1500, 3000, 4500, 6000, 7500];

// ---- The full-window view ----

function openLarge(src: string, alt: string) {
  const backdrop = document.createElement("div");
  backdrop.className = "cm-note-image-viewer";
  backdrop.dataset.testid = "imagem-ampliada";
  backdrop.setAttribute("role", "dialog");
  backdrop.setAttribute("aria-modal", "true");
  backdrop.setAttribute("aria-label", alt);
  backdrop.tabIndex = -1;
  Object.assign(backdrop.style, {
    position: "fixed",
    inset: "0",
    zIndex: "1000",
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    padding: "2rem",
    background: "rgb(0 0 0 / 0.85)",
    cursor: "zoom-out",
    outline: "none",
  });
  const img = document.createElement("img");
  img.src = src;
  img.alt = alt;
  Object.assign(img.style, { maxWidth: "100%", maxHeight: "100%", objectFit: "contain", borderRadius: "6px" });
  backdrop.appendChild(img);
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const close = () => {
    document.removeEventListener("keydown", onKey, true);
    backdrop.remove();
    before?.focus();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };
  backdrop.addEventListener("click", close);
  document.addEventListener("keydown", onKey, true);
  document.body.appendChild(backdrop);
  backdrop.focus();
}

// ---- The image widget ----

class ImageWidget extends WidgetType {
  constructor(
    readonly id: string,
    readonly name: string,
  ) {
    super();
  }
  eq(other: ImageWidget) {
    return other.id === this.id && other.name === this.name;
  }
  get estimatedHeight() {
    return 200;
  }
  toDOM(view: EditorView): HTMLElement {
    const t = view.state.facet(translateFacet);
    const source = view.state.facet(imageSourceFacet);
    const box = document.createElement("div");
    box.className = "cm-note-image";
    box.dataset.testid = "imagem-da-nota";
    box.dataset.imageId = this.id;
    const status = document.createElement("span");
    status.className = "cm-note-image-status";
    status.textContent = t("meetings.noteImage.loading");
    box.appendChild(status);

    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "cm-note-image-remove";
    remove.dataset.testid = "tirar-imagem";
    remove.title = t("meetings.noteImage.remove");
    remove.setAttribute("aria-label", t("meetings.noteImage.remove"));
    remove.appendChild(iconElement(Trash2, "cm-block-remove-icon"));
    remove.addEventListener("mousedown", (e) => e.preventDefault());
    remove.addEventListener("click", (e) => {
      e.preventDefault();
      e.stopPropagation();
      const line = imageLineNear(view.state, view.posAtDOM(box), this.id);
      if (line) removeLines(view, line.from, line.to);
    });
    box.appendChild(remove);

    if (!source) return box;
    let attempt = 0;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = (src: string) => {
      const img = document.createElement("img");
      img.src = src;
      img.alt = this.name;
      img.title = t("meetings.noteImage.open");
      img.draggable = false;
      img.addEventListener("mousedown", (e) => e.preventDefault());
      img.addEventListener("click", (e) => {
        e.preventDefault();
        openLarge(src, this.name);
      });
      status.replaceWith(img);
    };
    const again = () => {
      if (attempt >= RETRY_DELAYS_MS.length) {
        status.textContent = t("meetings.noteImage.unavailable");
        box.dataset.unavailable = "true";
        return;
      }
      // A box no longer in the page (its editor closed) stops asking.
      timer = setTimeout(() => {
        if (box.isConnected) load();
      }, RETRY_DELAYS_MS[attempt++]);
    };
    const load = () => {
      timer = undefined;
      download(source.files, this.id).then(
        (file) => {
          if (stopped) return;
          if (file) show(file.dataUrl);
          else again();
        },
        () => {
          if (!stopped) again();
        },
      );
    };
    load();
    (box as HTMLElement & { stop?: () => void }).stop = () => {
      stopped = true;
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    };
    return box;
  }
  destroy(dom: HTMLElement) {
    (dom as HTMLElement & { stop?: () => void }).stop?.();
  }
  ignoreEvent() {
    return true;
  }
}

/** The image line holding `id` at or next to `pos`. */
function imageLineNear(state: EditorState, pos: number, id: string) {
  const at = state.doc.lineAt(Math.min(pos, state.doc.length));
  for (const n of [at.number, at.number - 1, at.number + 1]) {
    if (n < 1 || n > state.doc.lines) continue;
    const line = state.doc.line(n);
    if (imageLine(line.text)?.id === id) return line;
  }
  return null;
}

const IMAGE_MARK = ["zel-img:"];
const imageMarks = mentionField(IMAGE_MARK);

/** The image decorations of lines `first` to `last`. */
function imageLines(state: EditorState, first: number, last: number, active: Set<number>): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  for (let n = first; n <= last; n++) {
    const line = state.doc.line(n);
    if (!line.text.includes("zel-img:")) continue;
    const image = imageLine(line.text);
    if (!image) continue;
    const widget = new ImageWidget(image.id, image.name);
    if (active.has(n)) out.push(Decoration.widget({ widget, block: true, side: 1 }).range(line.to));
    else out.push(Decoration.replace({ widget, block: true }).range(line.from, line.to));
  }
  return out;
}

/** Every image line of the note drawn. */
export function drawImages(state: EditorState): DecorationSet {
  if (!state.facet(imageSourceFacet) || !mentions(state, imageMarks, IMAGE_MARK)) return Decoration.none;
  return Decoration.set(imageLines(state, 1, state.doc.lines, activeLines(state)), true);
}

/**
 * The drawn image lines after `tr`: moved with the text, and drawn again only on the lines the
 * change touched and the lines the cursor left or reached. A keystroke draws its own line.
 */
export function redrawImages(set: DecorationSet, tr: Transaction): DecorationSet {
  const { state } = tr;
  if (tr.startState.facet(imageSourceFacet) !== state.facet(imageSourceFacet)) return drawImages(state);
  if (!state.facet(imageSourceFacet) || !mentions(state, imageMarks, IMAGE_MARK)) return Decoration.none;
  const { doc } = state;
  const active = activeLines(state);
  const lines: number[] = [...active];
  for (const n of activeLines(tr.startState)) lines.push(doc.lineAt(tr.changes.mapPos(tr.startState.doc.line(n).from)).number);
  const regions: [number, number][] = [];
  tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => regions.push([doc.lineAt(fromB).number, doc.lineAt(toB).number]));
  for (const n of lines) regions.push([n, n]);
  regions.sort((a, b) => a[0] - b[0]);
  let out = set.map(tr.changes);
  for (let i = 0; i < regions.length; ) {
    let [first, last] = regions[i++];
    while (i < regions.length && regions[i][0] <= last + 1) last = Math.max(last, regions[i++][1]);
    out = out.update({ filter: () => false, filterFrom: doc.line(first).from, filterTo: doc.line(last).to, add: imageLines(state, first, last, active), sort: true });
  }
  return out;
}

// ---- Markers of images on their way in ----

interface MarkerSpec {
  key: number;
  pos: number;
  error?: string;
}
const addMarker = StateEffect.define<MarkerSpec>();
const failMarker = StateEffect.define<{ key: number; error: string }>();
const dropMarker = StateEffect.define<number>();

class MarkerWidget extends WidgetType {
  constructor(
    readonly key: number,
    readonly text: string,
    readonly failed: boolean,
  ) {
    super();
  }
  eq(other: MarkerWidget) {
    return other.key === this.key && other.text === this.text && other.failed === this.failed;
  }
  toDOM(): HTMLElement {
    const mark = document.createElement("span");
    mark.className = this.failed ? "cm-image-marker cm-image-marker-failed" : "cm-image-marker";
    mark.dataset.testid = this.failed ? "imagem-falhou" : "imagem-enviando";
    mark.setAttribute("role", "status");
    if (!this.failed) mark.appendChild(iconElement(Loader2, "cm-image-marker-spin"));
    mark.appendChild(document.createTextNode(this.text));
    return mark;
  }
}

const markers = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(set, tr) {
    set = set.map(tr.changes);
    const t = tr.state.facet(translateFacet);
    for (const e of tr.effects) {
      if (e.is(addMarker)) {
        const widget = new MarkerWidget(e.value.key, t("meetings.noteImage.sending"), false);
        set = set.update({ add: [Decoration.widget({ widget, side: 1 }).range(e.value.pos)] });
      } else if (e.is(failMarker)) {
        const key = e.value.key;
        let at = -1;
        set.between(0, tr.state.doc.length, (from, _to, d) => {
          if ((d.spec.widget as MarkerWidget).key === key) at = from;
        });
        if (at < 0) continue;
        const widget = new MarkerWidget(key, t(`meetings.noteImage.error.${e.value.error}`), true);
        set = set.update({ filter: (_f, _t, d) => (d.spec.widget as MarkerWidget).key !== key, add: [Decoration.widget({ widget, side: 1 }).range(at)] });
      } else if (e.is(dropMarker)) {
        set = set.update({ filter: (_f, _t, d) => (d.spec.widget as MarkerWidget).key !== e.value });
      }
    }
    return set;
  },
  provide: (f) => EditorView.decorations.from(f),
});

function markerPos(state: EditorState, key: number): number | null {
  let at: number | null = null;
  state.field(markers).between(0, state.doc.length, (from, _to, d) => {
    if ((d.spec.widget as MarkerWidget).key === key) at = from;
  });
  return at;
}

// ---- Image lines drawn, kept on document, selection and marker changes ----

const images = StateField.define<DecorationSet>({
  create: (state) => drawImages(state),
  update(set, tr) {
    if (!tr.docChanged && !tr.selection && !tr.effects.length && tr.startState.facet(imageSourceFacet) === tr.state.facet(imageSourceFacet)) return set;
    try {
      return redrawImages(set, tr);
    } catch (e) {
      console.warn("[nota] imagens desligadas neste estado:", e);
      return Decoration.none;
    }
  },
  provide: (f) => EditorView.decorations.from(f),
});

// ---- Adding ----

/** Views that have been closed: adding stops inserting into them. */
const closed = new WeakSet<EditorView>();
const watchClosing = ViewPlugin.define((view) => ({
  destroy: () => closed.add(view),
}));

let nextMarker = 1;
const MARKER_ERROR_MS = 5000;

/** How adding reads files; a test puts a stand-in codec and clock here. */
export const adding = { codec: undefined as ImageCodec | undefined, now: () => new Date() };

/**
 * Adds the image files at `pos`, one after another: each gets a marker, is prepared and stored,
 * and its line goes where the marker stands then. Files that are not images are skipped.
 */
export async function addImages(view: EditorView, files: readonly File[], pos: number): Promise<void> {
  const source = view.state.facet(imageSourceFacet);
  if (!source) return;
  let at = pos;
  for (const file of files) {
    if (!file.type.toLowerCase().startsWith("image/")) continue;
    if (closed.has(view)) return;
    const key = nextMarker++;
    view.dispatch({ effects: addMarker.of({ key, pos: Math.min(at, view.state.doc.length) }) });
    try {
      const prepared = await prepareImage(file, adding.codec);
      const id = newImageId();
      const name = imageName(file.name, file.type, adding.now());
      await source.files.upload(id, prepared.dataUrl);
      remember(source.files, id, prepared.dataUrl, prepared.mimeType);
      if (!closed.has(view)) {
        const state = view.state;
        const where = markerPos(state, key) ?? Math.min(at, state.doc.length);
        const line = state.doc.lineAt(where);
        const before = state.doc.sliceString(line.from, where).trim() !== "" ? "\n" : "";
        const insert = `${before}${imageMarkup(id, name)}\n`;
        const sel = state.selection.main;
        const cursorAtMarker = sel.empty && sel.head === where;
        // Its own undo step: never joined to the typing just before or after it.
        view.dispatch({
          changes: { from: where, insert },
          effects: dropMarker.of(key),
          selection: cursorAtMarker ? { anchor: where + insert.length } : undefined,
          annotations: isolateHistory.of("full"),
        });
        at = where + insert.length;
      }
      source.record(id, name);
      if (closed.has(view)) return;
    } catch (e) {
      console.warn("[nota] a imagem não entrou:", e);
      if (closed.has(view)) return;
      const code = e instanceof ImageError ? (e.code === "falhou" ? "falhou" : e.code) : "falhou";
      at = markerPos(view.state, key) ?? at;
      view.dispatch({ effects: failMarker.of({ key, error: code }) });
      setTimeout(() => {
        if (!closed.has(view)) view.dispatch({ effects: dropMarker.of(key) });
      }, MARKER_ERROR_MS);
    }
  }
}

const imageFiles = (list: FileList | null | undefined) => Array.from(list ?? []).filter((f) => f.type.toLowerCase().startsWith("image/"));

/** Opens a picker of image files and adds the chosen ones at the cursor. */
export function pickImages(view: EditorView): void {
  const input = document.createElement("input");
  input.type = "file";
  input.accept = "image/*";
  input.multiple = true;
  input.addEventListener("change", () => {
    void addImages(view, imageFiles(input.files), view.state.selection.main.head);
  });
  input.click();
}

const handlers = EditorView.domEventHandlers({
  paste(e, view) {
    if (!view.state.facet(imageSourceFacet)) return false;
    const data = e.clipboardData;
    if (!data || (data.getData("text/plain") ?? "") !== "") return false;
    const files = imageFiles(data.files);
    if (files.length === 0) return false;
    e.preventDefault();
    void addImages(view, files, view.state.selection.main.head);
    return true;
  },
  drop(e, view) {
    if (!view.state.facet(imageSourceFacet)) return false;
    const list = e.dataTransfer?.files;
    if (!list || list.length === 0) return false;
    e.preventDefault();
    const pos = view.posAtCoords({ x: e.clientX, y: e.clientY }) ?? view.state.selection.main.head;
    void addImages(view, imageFiles(list), pos);
    return true;
  },
});

const look = EditorView.baseTheme({
  ".cm-note-image": { position: "relative", display: "block", width: "fit-content", maxWidth: "100%", margin: "4px 0" },
  ".cm-note-image img": { display: "block", maxWidth: "100%", maxHeight: "28rem", borderRadius: "6px", cursor: "zoom-in" },
  ".cm-note-image-status": { display: "inline-block", padding: "8px 12px", fontSize: "0.85em", color: "var(--muted-foreground)", background: "var(--muted)", borderRadius: "6px" },
  ".cm-note-image-remove, .cm-block-remove": {
    position: "absolute",
    top: "6px",
    right: "6px",
    display: "flex",
    alignItems: "center",
    gap: "4px",
    padding: "4px",
    border: "1px solid var(--border)",
    borderRadius: "6px",
    background: "var(--card)",
    color: "var(--foreground)",
    opacity: "0",
    cursor: "pointer",
  },
  ".cm-note-image:hover .cm-note-image-remove, .cm-note-image-remove:focus-visible, .cm-block:hover .cm-block-remove, .cm-block-remove:focus-visible, .cm-block-remove[data-armed=true]": { opacity: "1" },
  ".cm-block-remove[data-armed=true]": { background: "var(--destructive)", color: "var(--destructive-foreground)", borderColor: "var(--destructive)" },
  ".cm-block-remove-icon": { width: "14px", height: "14px" },
  ".cm-image-marker": { display: "inline-flex", alignItems: "center", gap: "6px", padding: "1px 8px", margin: "0 2px", borderRadius: "999px", fontSize: "0.85em", background: "var(--muted)", color: "var(--muted-foreground)" },
  ".cm-image-marker-failed": { background: "var(--destructive)", color: "var(--destructive-foreground)" },
  ".cm-image-marker-spin": { width: "14px", height: "14px", animation: "spin 1s linear infinite" },
});

/** The images of a note stored in `source`; without one, nothing. */
export function noteImages(source: ImageSource | null | undefined): Extension {
  if (!source) return [];
  return [imageSourceFacet.of(source), imageMarks, markers, images, watchClosing, handlers, look];
}
