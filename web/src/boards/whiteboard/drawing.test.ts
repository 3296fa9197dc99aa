import * as Y from "yjs";
import { hangLimit } from "../../test/hangLimit";
import {
  SHARED_WRITE_MS,
  SharedWriter,
  WHITEBOARD_ORIGIN,
  clearOrphans,
  describe as describeDrawing,
  mapElements,
  sceneElements,
  selectsSticky,
  signature,
  stickyNote,
  whiteboardMap,
  wins,
  writeElements,
  type Element,
} from "./drawing";
import { clearOrphanWhiteboards, whiteboardText, whiteboardIdsIn, whiteboardTexts } from "./shared";

const el = (id: string, fields: Partial<Element> = {}): Element => ({ id, type: "rectangle", version: 1, versionNonce: 100, ...fields });

/** Two documents that exchange every update, as two editors of one whiteboard do through the room. */
function pair() {
  const a = new Y.Doc();
  const b = new Y.Doc();
  a.on("update", (u: Uint8Array, origin: unknown) => origin !== "remote" && Y.applyUpdate(b, u, "remote"));
  b.on("update", (u: Uint8Array, origin: unknown) => origin !== "remote" && Y.applyUpdate(a, u, "remote"));
  return [a, b] as const;
}

describe("the shared element map", () => {
  it.each([
    ["no stored copy", el("x"), undefined, true],
    ["higher version", el("x", { version: 3 }), el("x", { version: 2 }), true],
    ["lower version", el("x", { version: 2 }), el("x", { version: 3, versionNonce: 999 }), false],
    ["equal version, lower nonce", el("x", { versionNonce: 5 }), el("x", { versionNonce: 9 }), true],
    ["equal version, higher nonce", el("x", { versionNonce: 9 }), el("x", { versionNonce: 5 }), false],
    ["the very same element", el("x"), el("x"), false],
  ])("writes an element over the stored one: %s", (_case, mine, stored, expected) => {
    expect(wins(mine, stored)).toBe(expected);
  });

  it("ends both editors on the same element when they move it at once", () => {
    const [a, b] = pair();
    const mapA = whiteboardMap(a, "board");
    const mapB = whiteboardMap(b, "board");
    writeElements(a, mapA, [el("x", { x: 0 })], null);
    // Both move it to version 2; b's nonce is lower, so b's copy must win everywhere.
    writeElements(a, mapA, [el("x", { version: 2, versionNonce: 50, x: 10 })], null);
    writeElements(b, mapB, [el("x", { version: 2, versionNonce: 20, x: 99 })], null);
    // a writes its copy again (its next pass): the stored copy has the lower nonce and stays.
    writeElements(a, mapA, [el("x", { version: 2, versionNonce: 50, x: 10 })], null);
    expect(mapA.get("x")?.x).toBe(99);
    expect(mapB.get("x")?.x).toBe(99);
  });

  it("writes only what changed, as a deep copy, skips the element being drawn, in one transaction", () => {
    const doc = new Y.Doc();
    const map = whiteboardMap(doc, "board");
    const moving = el("a", { points: [[0, 0]] });
    writeElements(doc, map, [moving, el("b")], null);
    const origins: unknown[] = [];
    doc.on("afterTransaction", (tr: Y.Transaction) => origins.push(tr.origin));
    const written = writeElements(doc, map, [el("a", { version: 2, points: [[0, 0]] }), el("b"), el("c")], "c");
    expect(written).toBe(1);
    expect(origins).toEqual([WHITEBOARD_ORIGIN]);
    expect(map.has("c")).toBe(false);
    (moving.points as number[][])[0][0] = 7;
    expect(map.get("a")?.points).toEqual([[0, 0]]);
  });

  it("gives the editor copies, so an edit in place of the other's element is written and reaches them", () => {
    const [a, b] = pair();
    const mapA = whiteboardMap(a, "board");
    const mapB = whiteboardMap(b, "board");
    writeElements(a, mapA, [el("x", { x: 0 })], null);
    // The editor moves an element by changing it in place, with a new version and nonce.
    const scene = sceneElements(mapB);
    Object.assign(scene[0], { x: 40, version: 2, versionNonce: 7 });
    expect(mapB.get("x")?.x).toBe(0);
    expect(writeElements(b, mapB, scene, null)).toBe(1);
    expect(mapA.get("x")).toMatchObject({ x: 40, version: 2 });
  });

  it("orders the drawing by index as text, a missing index first, then by id", () => {
    const doc = new Y.Doc();
    const map = whiteboardMap(doc, "board");
    writeElements(doc, map, [el("z", { index: "a1" }), el("b", { index: "a0" }), el("y"), el("a", { index: "a1" }), el("x", { index: null })], null);
    expect(mapElements(map).map((e) => e.id)).toEqual(["x", "y", "b", "a", "z"]);
  });
});

describe("writing an editor's drawing", () => {
  afterEach(() => vi.useRealTimers());

  it("writes 150 ms after the last change, and the end of a shape drawn more slowly than that", () => {
    vi.useFakeTimers();
    const doc = new Y.Doc();
    const map = whiteboardMap(doc, "board");
    const writer = new SharedWriter(doc, map);
    const drawn = [el("a", { version: 3 })];
    // The shape's last move, then nothing for longer than the wait: the write leaves it out.
    writer.seen(drawn, "a", true);
    vi.advanceTimersByTime(SHARED_WRITE_MS);
    expect(map.has("a")).toBe(false);
    // Releasing it changes no version, only ends the drawing.
    writer.seen(drawn, null, false);
    vi.advanceTimersByTime(SHARED_WRITE_MS - 1);
    expect(map.has("a")).toBe(false);
    vi.advanceTimersByTime(1);
    expect(map.get("a")?.version).toBe(3);
    // Reports that change nothing (pointer moves) write nothing.
    const origins: unknown[] = [];
    doc.on("afterTransaction", (tr: Y.Transaction) => origins.push(tr.origin));
    writer.seen(drawn, null, false);
    vi.advanceTimersByTime(SHARED_WRITE_MS * 2);
    expect(origins).toEqual([]);
  });

  it("writes on close at once, the element being drawn included, and not what others merged in", () => {
    vi.useFakeTimers();
    const doc = new Y.Doc();
    const map = whiteboardMap(doc, "board");
    const writer = new SharedWriter(doc, map);
    writer.seen([el("a"), el("b")], "b", true);
    writer.close();
    expect([...map.keys()].sort()).toEqual(["a", "b"]);
    const other = new SharedWriter(doc, map);
    other.merged([el("c")]);
    vi.advanceTimersByTime(SHARED_WRITE_MS * 2);
    expect(map.has("c")).toBe(false);
  });
});

describe("clearing orphan whiteboards", () => {
  const note = (ids: string[]) => ids.map((id) => "```lousa\n" + id + "\n```").join("\ntext\n");

  it("clears the map of a block deleted from the note and keeps the others", () => {
    const doc = new Y.Doc();
    for (const id of ["keep1", "gone1"]) writeElements(doc, whiteboardMap(doc, id), [el("e")], null);
    doc.getMap("imagens").set("i", { nome: "x", em: 1 });
    expect(clearOrphanWhiteboards(doc, note(["keep1"]))).toEqual(["gone1"]);
    expect(whiteboardMap(doc, "gone1").size).toBe(0);
    expect(whiteboardMap(doc, "keep1").size).toBe(1);
    expect(doc.getMap("imagens").size).toBe(1);
  });

  it("deletes the images only the cleared whiteboards used", async () => {
    const doc = new Y.Doc();
    writeElements(doc, whiteboardMap(doc, "gone1"), [el("i1", { type: "image", fileId: "only" }), el("i2", { type: "image", fileId: "both" })], null);
    writeElements(doc, whiteboardMap(doc, "keep1"), [el("i3", { type: "image", fileId: "both" })], null);
    const deleteFile = vi.fn(async () => undefined);
    clearOrphanWhiteboards(doc, note(["keep1"]), { upload: vi.fn(), download: vi.fn(), delete: deleteFile });
    await vi.waitFor(() => expect(deleteFile).toHaveBeenCalled(), { timeout: hangLimit(1000) });
    expect(deleteFile.mock.calls).toEqual([["only"]]);
  });

  it("finds maps that arrived from another document and were never opened here", () => {
    const [a, b] = pair();
    writeElements(a, whiteboardMap(a, "far"), [el("e")], null);
    expect(clearOrphans(b, new Set())).toEqual(["far"]);
    expect(whiteboardMap(a, "far").size).toBe(0);
  });

  it("reads block ids only from whiteboard fences", () => {
    expect([...whiteboardIdsIn("```lousa\nabc123\n```\n```kanban\nid: abcdefgh\n```\n```lousa\n\n```\n~~~lousa\n  def456  \n~~~")]).toEqual(["abc123", "def456"]);
  });
});

describe("the words of a drawing", () => {
  const box = (id: string, fields: Partial<Element> = {}) => el(id, { type: "rectangle", ...fields });
  const text = (id: string, value: string, fields: Partial<Element> = {}) => el(id, { type: "text", text: value, originalText: value, ...fields });
  const arrow = (id: string, from: string | null, to: string | null) => el(id, { type: "arrow", startBinding: from ? { elementId: from } : null, endBinding: to ? { elementId: to } : null });

  it.each<[string, Element[], string]>([
    ["an empty drawing", [], ""],
    ["only deleted elements", [box("a", { isDeleted: true })], ""],
    ["an empty free text", [text("t", "   ")], ""],
    [
      "shapes with and without labels",
      [box("a"), text("la", "  Início\n do  fluxo ", { containerId: "a" }), el("e", { type: "ellipse" }), el("d", { type: "diamond" }), el("f", { type: "frame", name: "Área" }), box("p", { customData: { postit: true } })],
      'Lousa (desenhada na nota):\n- Formas: "Início do fluxo" (retângulo), (elipse sem texto) (elipse), (losango sem texto) (losango), "Área" (quadro), (post-it sem texto) (post-it)',
    ],
    [
      "arrows and lines with bound, unbound and labelled ends",
      [box("a"), text("la", "A", { containerId: "a" }), el("b", { type: "ellipse" }), arrow("r1", "a", "b"), text("lr", "sim", { containerId: "r1" }), el("l1", { type: "line" }), arrow("r2", "gone", null)],
      'Lousa (desenhada na nota):\n- Formas: "A" (retângulo), (elipse sem texto) (elipse)\n- Setas: "A" → (elipse sem texto) ("sim"); (solta) → (solta); (solta) → (solta)',
    ],
    [
      "free texts and freehand strokes",
      [text("t1", "olá"), text("t2", "mundo"), el("f1", { type: "freedraw" }), el("f2", { type: "freedraw" }), el("img", { type: "image", fileId: "x" })],
      'Lousa (desenhada na nota):\n- Textos soltos: "olá", "mundo"\n- 2 traço(s) à mão livre',
    ],
  ])("describes %s", (_case, elements, expected) => {
    expect(describeDrawing(elements)).toBe(expected);
  });

  it("gives the meeting page each shared whiteboard of the note that has words", () => {
    const doc = new Y.Doc();
    writeElements(doc, whiteboardMap(doc, "w1"), [el("f", { type: "freedraw" })], null);
    writeElements(doc, whiteboardMap(doc, "w2"), [], null);
    expect(whiteboardText(doc, "nowhere")).toBe("");
    expect(whiteboardTexts(doc, "```lousa\nw1\n```\n```lousa\nw2\n```")).toEqual({ w1: "Lousa (desenhada na nota):\n- 1 traço(s) à mão livre" });
  });
});

describe("the snapshot signature", () => {
  it("changes with an element's version, an added element and the owner, not with order or deleted elements", () => {
    const base = signature("notebook", "n1", [el("a"), el("b")]);
    expect(signature("notebook", "n1", [el("b"), el("a"), el("c", { isDeleted: true })])).toBe(base);
    expect(signature("notebook", "n1", [el("a", { version: 2 }), el("b")])).not.toBe(base);
    expect(signature("notebook", "n1", [el("a"), el("b"), el("c")])).not.toBe(base);
    expect(signature("notes", "n1", [el("a"), el("b")])).not.toBe(base);
  });
});

describe("sticky notes", () => {
  it("is a 200 square centred on the click in the chosen colour, flat and marked", () => {
    expect(stickyNote(300, 100, "#a6ccf5")).toEqual({
      type: "rectangle",
      x: 200,
      y: 0,
      width: 200,
      height: 200,
      backgroundColor: "#a6ccf5",
      fillStyle: "solid",
      strokeColor: "transparent",
      strokeWidth: 1,
      roughness: 0,
      roundness: null,
      customData: { postit: true },
    });
  });

  const key = (k: string, mods: Partial<KeyboardEvent> = {}, target: unknown = null) =>
    ({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, target, ...mods }) as KeyboardEvent;
  const field = { closest: (sel: string) => (sel.includes("input") ? {} : null) };
  const canvas = { closest: () => null };

  it.each([
    ["n on the canvas", key("n", {}, canvas), false, true],
    ["N with caps lock", key("N", {}, canvas), false, true],
    ["with Ctrl", key("n", { ctrlKey: true }), false, false],
    ["with Shift", key("N", { shiftKey: true }), false, false],
    ["in a field", key("n", {}, field), false, false],
    ["while editing text", key("n", {}, canvas), true, false],
    ["another key", key("m", {}, canvas), false, false],
  ])("picks the tool by key: %s", (_case, event, editing, expected) => {
    expect(selectsSticky(event, editing)).toBe(expected);
  });
});
