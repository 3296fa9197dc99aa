import { answer, calls, fail } from "../../test/fakeBridge";
import type { FileStore } from "../../noteEditor/sources";
import type { Element } from "./drawing";
import { DOWNLOAD_PAUSE_MS, WhiteboardImages, deleteImages, download } from "./images";
import { LOCAL_SAVE_MS, LocalSaver, observeLocal, readLocal } from "./local";
import { pointerSender } from "./pointer";
import { pointersOn } from "./presence";
import { forgetSnapshots, saveSnapshot } from "./snapshot";

const image = (id: string, fileId: string): Element => ({ id, type: "image", version: 1, versionNonce: 1, fileId });
const file = (id: string) => ({ id, dataURL: `data:image/png;base64,${id}`, mimeType: "image/png" });

function store(over: Partial<FileStore> = {}): FileStore {
  return { upload: vi.fn(async () => undefined), download: vi.fn(async () => null), delete: vi.fn(async () => undefined), ...over };
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => undefined));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("whiteboard images", () => {
  it("uploads each new image once, and stops after three failed uploads", async () => {
    const ok = store();
    const images = new WhiteboardImages(ok, () => undefined);
    images.known(["old"]);
    await Promise.all(images.upload({ a: file("a"), old: file("old") }));
    await Promise.all(images.upload({ a: file("a") }));
    expect(ok.upload).toHaveBeenCalledTimes(1);
    expect(ok.upload).toHaveBeenCalledWith("a", "data:image/png;base64,a");

    const broken = store({ upload: vi.fn(async () => Promise.reject(new Error("rede"))) });
    const failing = new WhiteboardImages(broken, () => undefined);
    for (let change = 0; change < 5; change++) await Promise.all(failing.upload({ b: file("b") }));
    expect(broken.upload).toHaveBeenCalledTimes(3);
  });

  it("fetches a missing image with growing pauses and leaves a placeholder after eight failures", async () => {
    vi.useFakeTimers();
    const broken = store({ download: vi.fn(async () => null) });
    const added = vi.fn();
    const images = new WhiteboardImages(broken, added);
    const run = images.fetchMissing([image("e", "f1")], () => false);
    await flush();
    expect(broken.download).toHaveBeenCalledTimes(1);
    // The second attempt waits 1,500 ms, the third 3,000 ms more.
    await vi.advanceTimersByTimeAsync(DOWNLOAD_PAUSE_MS - 1);
    expect(broken.download).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(broken.download).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(2 * DOWNLOAD_PAUSE_MS);
    expect(broken.download).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(DOWNLOAD_PAUSE_MS * (3 + 4 + 5 + 6 + 7 + 8));
    await Promise.all(run);
    expect(broken.download).toHaveBeenCalledTimes(8);
    expect(added).not.toHaveBeenCalled();
    // Given up: later changes do not start it again.
    expect(images.fetchMissing([image("e", "f1")], () => false)).toEqual([]);
  });

  it("adds a fetched image and skips images already loaded or deleted", async () => {
    const files = store({ download: vi.fn(async (id: string) => ({ dataUrl: `data:image/png;base64,${id}`, mimeType: "image/png" })) });
    const added = vi.fn();
    const images = new WhiteboardImages(files, added);
    await Promise.all(images.fetchMissing([image("e", "f1"), image("g", "loaded"), { ...image("h", "f3"), isDeleted: true }], (id) => id === "loaded"));
    expect(files.download).toHaveBeenCalledTimes(1);
    expect(added).toHaveBeenCalledWith([{ id: "f1", dataURL: "data:image/png;base64,f1", mimeType: "image/png" }]);
    // What came from the store is not sent back.
    await Promise.all(images.upload({ f1: file("f1") }));
    expect(files.upload).not.toHaveBeenCalled();
  });

  it("shares one download per store and file, and forgets a failed one", async () => {
    let answers = 0;
    const files = store({ download: vi.fn(async () => (++answers === 1 ? null : { dataUrl: "data:image/png;base64,x", mimeType: "image/png" })) });
    expect(await download(files, "x")).toBeNull();
    const [a, b] = await Promise.all([download(files, "x"), download(files, "x")]);
    expect(a).toEqual(b);
    expect(files.download).toHaveBeenCalledTimes(2);
  });

  it("deletes every file of a whiteboard, going on past a failure", async () => {
    const deleteFile = vi.fn(async (id: string) => (id === "b" ? Promise.reject(new Error("x")) : undefined));
    await deleteImages(store({ delete: deleteFile }), ["a", "b", "c"]);
    expect(deleteFile.mock.calls.map((c) => c[0])).toEqual(["a", "b", "c"]);
  });
});

describe("pointer presence", () => {
  it("sends at most one position per 50 ms, the last of a window when it ends, and clears on leaving", async () => {
    vi.useFakeTimers();
    const sent: unknown[] = [];
    const pointer = pointerSender((at) => sent.push(at ? at.x : null));
    pointer.move({ id: "board", x: 1, y: 0 });
    pointer.move({ id: "board", x: 2, y: 0 });
    pointer.move({ id: "board", x: 3, y: 0 });
    expect(sent).toEqual([1]);
    await vi.advanceTimersByTimeAsync(50);
    expect(sent).toEqual([1, 3]);
    await vi.advanceTimersByTimeAsync(50);
    expect(sent).toEqual([1, 3]);
    pointer.move({ id: "board", x: 4, y: 0 });
    pointer.move({ id: "board", x: 5, y: 0 });
    pointer.clear();
    await vi.advanceTimersByTimeAsync(100);
    expect(sent).toEqual([1, 3, 4, null]);
  });

  it("shows the other editors pointing at this whiteboard, with their name, photo and colour", () => {
    const states = new Map<number, Record<string, unknown>>([
      [1, { user: { name: "Me", email: "me@x" }, lousa: { id: "board", x: 1, y: 1 } }],
      [2, { user: { name: "Ana", email: "ana@x", color: "#f00", photo: "data:image/png;base64,a" }, lousa: { id: "board", x: 5, y: 6 } }],
      [3, { user: { email: "bia@x" }, lousa: { id: "other", x: 0, y: 0 } }],
      [4, { user: { email: "caio@x" }, lousa: null }],
    ]);
    expect(pointersOn("board", states, 1)).toEqual([{ client: "2", name: "Ana", email: "ana@x", color: "#f00", photo: "data:image/png;base64,a", x: 5, y: 6 }]);
  });
});

describe("local whiteboards", () => {
  it.each([
    ["absent", null, []],
    ["not JSON", "{", []],
    ["not an array", '{"a":1}', []],
    ["an array", '[{"id":"a","type":"rectangle"},3]', [{ id: "a", type: "rectangle" }]],
  ])("reads a stored drawing that is %s", async (_case, stored, expected) => {
    answer("whiteboard_get", stored);
    expect(await readLocal("w1")).toEqual(expected);
  });

  it("saves 600 ms after the last change without deleted elements, tells listeners, and saves the rest on close", async () => {
    vi.useFakeTimers();
    answer("whiteboard_save", null);
    const told = vi.fn();
    const stop = observeLocal("w1", told);
    const saver = new LocalSaver("w1");
    const a = { id: "a", type: "rectangle", version: 1, versionNonce: 1 };
    saver.changed([a]);
    await vi.advanceTimersByTimeAsync(LOCAL_SAVE_MS - 1);
    saver.changed([a, { ...a, id: "b", isDeleted: true }]);
    await vi.advanceTimersByTimeAsync(LOCAL_SAVE_MS - 1);
    expect(calls.filter((c) => c.command === "whiteboard_save")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.filter((c) => c.command === "whiteboard_save").map((c) => c.args)).toEqual([{ id: "w1", elements: JSON.stringify([a]) }]);
    expect(told).toHaveBeenCalledTimes(1);
    saver.changed([]);
    await saver.close();
    expect(calls.filter((c) => c.command === "whiteboard_save").map((c) => c.args.elements)).toEqual([JSON.stringify([a]), "[]"]);
    expect(told).toHaveBeenCalledTimes(2);
    stop();
  });

  it("logs a failed save on close", async () => {
    fail("whiteboard_save", "storage");
    const saver = new LocalSaver("w1");
    saver.changed([]);
    await saver.close();
    expect(console.warn).toHaveBeenCalledWith("[lousa] não gravou ao fechar:", "storage");
  });
});

describe("snapshots", () => {
  afterEach(forgetSnapshots);

  it("saves the description and picture, not again for an unchanged drawing, again once an element moved", async () => {
    answer("whiteboard_snapshot_save", null);
    const png = vi.fn(async () => "iVBOR");
    const owner = { kind: "notebook", id: "n1" };
    const drawing = [{ id: "t", type: "text", text: "oi", version: 1, versionNonce: 1 }];
    expect(await saveSnapshot("w1", owner, drawing, png)).toBe(true);
    expect(await saveSnapshot("w1", owner, [...drawing], png)).toBe(false);
    expect(await saveSnapshot("w1", owner, [{ ...drawing[0], version: 2 }], png)).toBe(true);
    const saved = calls.filter((c) => c.command === "whiteboard_snapshot_save").map((c) => c.args);
    expect(saved).toHaveLength(2);
    expect(saved[0]).toEqual({ id: "w1", ownerKind: "notebook", ownerId: "n1", text: 'Lousa (desenhada na nota):\n- Textos soltos: "oi"', image: "iVBOR" });
    expect(png).toHaveBeenCalledTimes(2);
  });

  it("saves an empty drawing without a picture and tries again after a failed save", async () => {
    const png = vi.fn(async () => "x");
    fail("whiteboard_snapshot_save", "storage");
    await expect(saveSnapshot("w2", { kind: "shared", id: "m1" }, [], png)).rejects.toBe("storage");
    answer("whiteboard_snapshot_save", null);
    expect(await saveSnapshot("w2", { kind: "shared", id: "m1" }, [], png)).toBe(true);
    expect(calls.filter((c) => c.command === "whiteboard_snapshot_save").at(-1)?.args).toEqual({ id: "w2", ownerKind: "shared", ownerId: "m1", text: "", image: null });
    expect(png).not.toHaveBeenCalled();
  });
});
