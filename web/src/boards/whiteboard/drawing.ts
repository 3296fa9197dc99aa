// A whiteboard's drawing as data: the shared element map ("lousa:" + id in a Yjs document) and
// the rule that decides which copy of an element is written into it, the pass that clears the
// maps of whiteboards a note no longer holds, the signature that tells whether a drawing changed
// since its last snapshot, the text that describes a drawing to search and the AI, and the
// sticky note. Nothing here loads the drawing editor.
import * as Y from "yjs";

/** The fields of a drawing element this code reads; the editor's elements carry many more. */
export interface Element {
  id: string;
  type: string;
  version: number;
  versionNonce: number;
  index?: string | null;
  isDeleted?: boolean;
  fileId?: string | null;
  text?: string;
  originalText?: string;
  name?: string | null;
  containerId?: string | null;
  startBinding?: { elementId: string } | null;
  endBinding?: { elementId: string } | null;
  customData?: Record<string, unknown>;
  [field: string]: unknown;
}

/** Transactions a whiteboard makes on its document carry this origin. */
export const WHITEBOARD_ORIGIN = "lousa";
export const MAP_PREFIX = "lousa:";

export const mapName = (id: string) => MAP_PREFIX + id;

/** The whiteboard's map in a document. */
export function whiteboardMap(doc: Y.Doc, id: string): Y.Map<Element> {
  return doc.getMap<Element>(mapName(id));
}

const byIndexThenId = (a: Element, b: Element) => {
  const ia = a.index ?? "";
  const ib = b.index ?? "";
  if (ia !== ib) return ia < ib ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
};

/** The drawing a map holds: its elements ordered by `index` as text (none counts as empty), then id. */
export function mapElements(map: Y.Map<Element>): Element[] {
  return [...map.values()].sort(byIndexThenId);
}

/**
 * The map's drawing for an editor's scene, each element a copy of its own: the editor changes
 * its elements in place, and an edit made on the map's own object would change the stored copy
 * with it, so the edit would never win over it, never be written and never reach the others.
 */
export function sceneElements(map: Y.Map<Element>): Element[] {
  return mapElements(map).map((e) => structuredClone(e));
}

/** Whether `mine` should replace `stored` in the map: newer, or the same version with a lower nonce. */
export function wins(mine: Element, stored: Element | undefined): boolean {
  if (!stored) return true;
  if (mine.version !== stored.version) return mine.version > stored.version;
  return mine.versionNonce !== stored.versionNonce && mine.versionNonce < stored.versionNonce;
}

/**
 * Writes the editor's elements into the map, in one transaction with the whiteboard origin: each
 * one that wins over the stored copy, as a deep copy, but never the element being drawn (its
 * half-made shape reaches the others when it is finished). Answers how many were written.
 */
export function writeElements(doc: Y.Doc, map: Y.Map<Element>, elements: readonly Element[], drawing: string | null): number {
  let written = 0;
  doc.transact(() => {
    for (const element of elements) {
      if (element.id === drawing) continue;
      if (!wins(element, map.get(element.id))) continue;
      map.set(element.id, structuredClone(element));
      written++;
    }
  }, WHITEBOARD_ORIGIN);
  return written;
}

export const SHARED_WRITE_MS = 150;

/**
 * Writes an editor's drawing into its shared map `delayMs` after the editor's last change and
 * once on close. A change is an element's new version, or the end of the element being drawn:
 * finishing a shape leaves its version as the last move made it, and a write that ran while it
 * was being drawn left it out, so its end must be written too.
 */
export class SharedWriter {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private elements: readonly Element[] = [];
  private drawing: string | null = null;

  constructor(
    private readonly doc: Y.Doc,
    private readonly map: Y.Map<Element>,
    private readonly delayMs = SHARED_WRITE_MS,
  ) {}

  /** The scene after a change the editor reported, with the element being drawn (if any);
   * `changed`: some element's version changed since the last report. */
  seen(elements: readonly Element[], drawing: string | null, changed: boolean): void {
    const finished = this.drawing !== null && this.drawing !== drawing;
    this.elements = elements;
    this.drawing = drawing;
    if (!changed && !finished) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.write();
    }, this.delayMs);
  }

  /** The scene after others' changes merged into it: nothing of theirs needs writing. */
  merged(elements: readonly Element[]): void {
    this.elements = elements;
  }

  /** Writes what is left, the element being drawn included. */
  close(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.drawing = null;
    this.write();
  }

  private write(): void {
    writeElements(this.doc, this.map, this.elements, this.drawing);
  }
}

/**
 * Clears the map of every whiteboard whose id is not in `kept` (the note's whiteboard blocks), in
 * one transaction with the whiteboard origin. Run it only on a document that finished loading:
 * a partial text names fewer blocks and would empty whiteboards that still exist.
 */
export function clearOrphans(doc: Y.Doc, kept: ReadonlySet<string>): string[] {
  const cleared: string[] = [];
  doc.transact(() => {
    for (const name of [...doc.share.keys()]) {
      if (!name.startsWith(MAP_PREFIX) || kept.has(name.slice(MAP_PREFIX.length))) continue;
      const map = doc.getMap(name);
      if (map.size === 0) continue;
      map.clear();
      cleared.push(name.slice(MAP_PREFIX.length));
    }
  }, WHITEBOARD_ORIGIN);
  return cleared;
}

export const visible = (elements: readonly Element[]) => elements.filter((e) => !e.isDeleted);

/** What a snapshot stands for: the owner and every element's id and version, in id order. */
export function signature(ownerKind: string, ownerId: string, elements: readonly Element[]): string {
  const parts = visible(elements)
    .map((e) => `${e.id}:${e.version}`)
    .sort();
  return JSON.stringify([ownerKind, ownerId, parts]);
}

// ---- The text description ----

const SHAPES: Record<string, string> = { rectangle: "retângulo", ellipse: "elipse", diamond: "losango", frame: "quadro", magicframe: "quadro" };

const isSticky = (e: Element) => e.type === "rectangle" && e.customData?.postit === true;

function kindOf(e: Element): string | null {
  if (isSticky(e)) return "post-it";
  return SHAPES[e.type] ?? null;
}

const collapse = (s: string) => s.replace(/\s+/g, " ").trim();
const quoted = (s: string) => `"${s}"`;

/**
 * The words of a drawing: its shapes, arrows and lines with what they join, its free texts and
 * how many freehand strokes it has, under the heading "Lousa (desenhada na nota):"; empty when
 * the drawing has none of them.
 */
export function describe(elements: readonly Element[]): string {
  const shown = visible(elements);
  const byId = new Map(shown.map((e) => [e.id, e]));
  const boundText = new Map<string, string>();
  for (const e of shown) {
    if (e.type !== "text" || !e.containerId) continue;
    const text = collapse(e.originalText ?? e.text ?? "");
    if (text) boundText.set(e.containerId, text);
  }
  const labelOf = (e: Element) => boundText.get(e.id) ?? collapse(typeof e.text === "string" ? e.text : (e.name ?? ""));
  const nameOf = (e: Element, kind: string) => {
    const label = labelOf(e);
    return label ? quoted(label) : `(${kind} sem texto)`;
  };
  const endOf = (binding: { elementId: string } | null | undefined) => {
    const target = binding ? byId.get(binding.elementId) : undefined;
    if (!target) return "(solta)";
    return nameOf(target, kindOf(target) ?? target.type);
  };

  const shapes: string[] = [];
  const arrows: string[] = [];
  const texts: string[] = [];
  let strokes = 0;
  for (const e of shown) {
    const kind = kindOf(e);
    if (kind) {
      shapes.push(`${nameOf(e, kind)} (${kind})`);
    } else if (e.type === "arrow" || e.type === "line") {
      const label = boundText.get(e.id);
      arrows.push(`${endOf(e.startBinding)} → ${endOf(e.endBinding)}${label ? ` (${quoted(label)})` : ""}`);
    } else if (e.type === "text" && !e.containerId) {
      const text = collapse(e.originalText ?? e.text ?? "");
      if (text) texts.push(quoted(text));
    } else if (e.type === "freedraw") {
      strokes++;
    }
  }
  const lines: string[] = [];
  if (shapes.length) lines.push(`- Formas: ${shapes.join(", ")}`);
  if (arrows.length) lines.push(`- Setas: ${arrows.join("; ")}`);
  if (texts.length) lines.push(`- Textos soltos: ${texts.join(", ")}`);
  if (strokes) lines.push(`- ${strokes} traço(s) à mão livre`);
  return lines.length ? ["Lousa (desenhada na nota):", ...lines].join("\n") : "";
}

// ---- Sticky notes ----

export const STICKY_COLOURS = ["#fff9b1", "#ffc98f", "#ffcee0", "#d9c5f2", "#a6ccf5", "#9fe3dc", "#d5f692", "#e6e6e6"] as const;
export const STICKY_SIZE = 200;

/** The sticky note put where the user clicked (scene coordinates): a square centred on the click. */
export function stickyNote(x: number, y: number, colour: string) {
  return {
    type: "rectangle" as const,
    x: x - STICKY_SIZE / 2,
    y: y - STICKY_SIZE / 2,
    width: STICKY_SIZE,
    height: STICKY_SIZE,
    backgroundColor: colour,
    fillStyle: "solid" as const,
    strokeColor: "transparent",
    strokeWidth: 1,
    roughness: 0,
    roundness: null,
    customData: { postit: true },
  };
}

/** Whether a key press selects the sticky-note tool: "N" alone, outside fields and text editing. */
export function selectsSticky(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey" | "target">, editingText: boolean): boolean {
  if (event.key.toLowerCase() !== "n" || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
  if (editingText) return false;
  const target = event.target as HTMLElement | null;
  if (target && typeof target.closest === "function" && target.closest("input, textarea, select, [contenteditable='true'], [contenteditable='']")) return false;
  return true;
}
