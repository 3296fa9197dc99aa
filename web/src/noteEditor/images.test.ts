import { EditorSelection, EditorState, type TransactionSpec } from "@codemirror/state";
import type { DecorationSet } from "@codemirror/view";
import { drawImages, imageSourceFacet, redrawImages } from "./imageLayer";
import { cleanUpImages, decodedSize, ImageError, imageLine, imageName, newImageId, prepareImage, referencedImages, type Bitmap, type ImageCodec } from "./images";
import type { ImageSource } from "./sources";

const ID = "0123456789abcdef0123456789abcdef";

describe("image lines", () => {
  it.each([
    [`![print.png](zel-img:${ID})`, { name: "print.png", id: ID }],
    [`  \t![](zel-img:abc_DEF-1)  `, { name: "", id: "abc_DEF-1" }],
    [`![a](zel-img:${"x".repeat(128)})`, { name: "a", id: "x".repeat(128) }],
    // Not a whole image line, or not an image id.
    [`see ![a](zel-img:${ID})`, null],
    [`![a](zel-img:${ID}) after`, null],
    ["![a](zel-img:abcdefg)", null],
    ["![a](zel-img:abcd.efgh)", null],
    [`![a](zel-img:${"x".repeat(129)})`, null],
    [`![a](http://x.test/${ID})`, null],
  ])("%j", (line, expected) => {
    expect(imageLine(line)).toEqual(expected);
  });

  it("counts a reference anywhere in the text, and only well-formed ones", () => {
    const text = `intro ![a](zel-img:${ID}) mid\n![b](zel-img:second_id)\n![c](zel-img:short)\n![d](zel-img:has.dots)`;
    expect([...referencedImages(text)].sort()).toEqual([ID, "second_id"]);
    expect(referencedImages("no images").size).toBe(0);
  });

  it("new ids are dash-less UUIDs", () => {
    const id = newImageId();
    expect(id).toMatch(/^[0-9a-f]{32}$/);
    expect(imageLine(`![x](zel-img:${id})`)?.id).toBe(id);
  });
});

describe("image names", () => {
  const at = new Date(2026, 2, 5, 9, 7);
  it.each([
    ["image.png", "image/png", "print-2026-03-05-0907.png"],
    ["IMAGE.JPEG", "image/jpeg", "print-2026-03-05-0907.jpeg"],
    ["", "image/svg+xml", "print-2026-03-05-0907.svg"],
    ["  ", "image/", "print-2026-03-05-0907.png"],
    ["  Diagrama final.png ", "image/png", "Diagrama final.png"],
    // Markup in a name stays text: brackets, parentheses and line breaks become single spaces.
    ["a](javascript:alert(1)) b", "image/png", "a javascript:alert 1 b"],
    ["linha um\r\nlinha dois.png", "image/png", "linha um linha dois.png"],
    ["[]()", "image/png", "imagem"],
  ])("%j (%s) → %j", (file, mime, name) => {
    expect(imageName(file, mime, at)).toBe(name);
  });

  it("a hostile name written into a line still makes exactly one image line", () => {
    const name = imageName("a](javascript:alert(1)) b\n![x](zel-img:aaaaaaaaaa)", "image/png", at);
    expect(imageLine(`![${name}](zel-img:${ID})`)).toEqual({ name, id: ID });
    expect([...referencedImages(`![${name}](zel-img:${ID})`)]).toEqual([ID]);
  });
});

/** A stand-in decoder: a picture of the given size that encodes to data URLs of the given types. */
function codec(width: number, height: number, encodes: Record<string, number> = {}, fails = false) {
  const encoded: { width: number; height: number; type: string; quality?: number }[] = [];
  const c: ImageCodec = {
    readDataUrl: async (file) => `data:${file.type};base64,${"A".repeat(Math.ceil(file.size / 3) * 4)}`,
    decode: async () => {
      if (fails) throw new Error("not a picture");
      const bitmap: Bitmap = {
        width,
        height,
        encode(w, h, type, quality) {
          encoded.push({ width: w, height: h, type, quality });
          // A canvas without the type's encoder answers PNG.
          const answered = type in encodes ? type : "image/png";
          return `data:${answered};base64,${"A".repeat(encodes[answered] ?? 8)}`;
        },
        close: () => undefined,
      };
      return bitmap;
    },
  };
  return { c, encoded };
}

const file = (size: number, type: string, name = "f") => new File([new Uint8Array(size)], name, { type });
const MiB = 1024 * 1024;

describe("preparing an image", () => {
  it("refuses what is not an image or does not decode", async () => {
    await expect(prepareImage(file(10, "application/pdf"), codec(10, 10).c)).rejects.toEqual(new ImageError("naoImagem"));
    await expect(prepareImage(file(10, "image/png"), codec(10, 10, {}, true).c)).rejects.toEqual(new ImageError("naoImagem"));
  });

  it("keeps GIF and SVG as they are, up to 10 MiB", async () => {
    const { c, encoded } = codec(4000, 4000);
    expect((await prepareImage(file(2 * MiB, "image/gif"), c)).mimeType).toBe("image/gif");
    await expect(prepareImage(file(10 * MiB + 1, "image/gif"), c)).rejects.toEqual(new ImageError("grande"));
    expect(encoded).toEqual([]);
  });

  it("keeps a small image of an accepted type and size, and re-encodes a large one as WebP", async () => {
    const small = codec(1000, 800, { "image/webp": 8 });
    expect(await prepareImage(file(MiB, "image/png"), small.c)).toMatchObject({ mimeType: "image/png" });
    expect(small.encoded).toEqual([]);

    const heavy = codec(1000, 800, { "image/webp": 8 });
    expect(await prepareImage(file(2 * MiB, "image/png"), heavy.c)).toMatchObject({ mimeType: "image/webp" });
    expect(heavy.encoded).toEqual([{ width: 1000, height: 800, type: "image/webp", quality: 0.85 }]);

    const wide = codec(4000, 3000, { "image/webp": 8 });
    await prepareImage(file(MiB, "image/jpeg"), wide.c);
    expect(wide.encoded[0]).toMatchObject({ width: 1920, height: 1440 });

    // A type outside the accepted ones is re-encoded even when small.
    const bmp = codec(10, 10, { "image/webp": 8 });
    expect((await prepareImage(file(100, "image/bmp"), bmp.c)).mimeType).toBe("image/webp");
  });

  it("falls back to PNG for a PNG and to JPEG otherwise when the canvas cannot write WebP", async () => {
    const png = codec(4000, 100, { "image/png": 8 });
    expect((await prepareImage(file(MiB, "image/png"), png.c)).mimeType).toBe("image/png");
    const jpeg = codec(4000, 100, { "image/png": 8, "image/jpeg": 8 });
    expect((await prepareImage(file(MiB, "image/jpeg"), jpeg.c)).mimeType).toBe("image/jpeg");
    expect(jpeg.encoded.map((e) => e.type)).toEqual(["image/webp", "image/jpeg"]);
    expect(jpeg.encoded[1].quality).toBe(0.85);
  });

  it("refuses a result over 10 MiB decoded, and takes an 11 MB JPEG that re-encodes smaller", async () => {
    const over = Math.ceil(((10 * MiB + 1) * 4) / 3);
    await expect(prepareImage(file(MiB, "image/bmp"), codec(3000, 3000, { "image/webp": over }).c)).rejects.toEqual(new ImageError("grande"));
    expect((await prepareImage(file(11 * MiB, "image/jpeg"), codec(1000, 1000, { "image/webp": 4000 }).c)).mimeType).toBe("image/webp");
    expect(decodedSize("data:image/png;base64,AAAA")).toBe(3);
  });
});

describe("cleaning up orphaned images", () => {
  afterEach(() => vi.restoreAllMocks());
  function source(stored: string[] | Error, failing: string[] = []) {
    const deleted: string[] = [];
    const forgotten: string[] = [];
    const s: ImageSource = {
      files: {
        upload: async () => undefined,
        download: async () => null,
        delete: async (id) => {
          if (failing.includes(id)) throw new Error("storage");
          deleted.push(id);
        },
      },
      record: () => undefined,
      storedIds: async () => {
        if (stored instanceof Error) throw stored;
        return stored;
      },
      forget: (id) => forgotten.push(id),
    };
    return { s, deleted, forgotten };
  }

  it("deletes and forgets the stored images the text does not reference, going on past a failure", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { s, deleted, forgotten } = source(["keep_0001", "gone_0001", "fail_0001", "gone_0002"], ["fail_0001"]);
    expect(await cleanUpImages(s, "text ![a](zel-img:keep_0001) more")).toBe(2);
    expect(deleted).toEqual(["gone_0001", "gone_0002"]);
    expect(forgotten).toEqual(deleted);
    expect(warn).toHaveBeenCalledWith("[nota] a imagem tirada da nota não foi apagada:", expect.any(Error));
    expect(info).toHaveBeenCalledWith("[nota] 2 imagem(ns) tirada(s) da nota foram apagadas");
  });

  it("stops when the list fails, and logs nothing when nothing went", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const failed = source(new Error("storage"));
    expect(await cleanUpImages(failed.s, "")).toBe(0);
    expect(warn).toHaveBeenCalledWith("[nota] não deu para listar as imagens:", expect.any(Error));
    const all = source([ID]);
    expect(await cleanUpImages(all.s, `![a](zel-img:${ID})`)).toBe(0);
    expect(info).not.toHaveBeenCalled();
  });
});

describe("image lines drawn from change to change", () => {
  const A = "a".repeat(16);
  const B = "b".repeat(16);
  const NOTE = ["intro", `![one](zel-img:${A})`, "text", "", `![two](zel-img:${B})`, "end"].join("\n");
  const drawn = (set: DecorationSet) => {
    const out: string[] = [];
    set.between(0, 1e9, (from, to, d) => void out.push(`${from}-${to} ${(d.spec.widget as { id: string }).id.slice(0, 1)}${d.spec.side === 1 ? " below" : ""}`));
    return out;
  };
  const line = (state: EditorState, n: number) => state.doc.line(n);

  it.each<[string, (s: EditorState) => TransactionSpec]>([
    ["the cursor reaches an image line", (s) => ({ selection: { anchor: line(s, 2).to } })],
    ["the cursor leaves it", () => ({ selection: { anchor: 0 } })],
    ["typing on the image line breaks it", (s) => ({ changes: { from: line(s, 2).to, insert: " x" } })],
    ["typing above moves the images", () => ({ changes: { from: 0, insert: "new line\n" } })],
    ["pasting an image line", (s) => ({ changes: { from: line(s, 3).to, insert: `\n![three](zel-img:${"c".repeat(16)})` } })],
    ["deleting across both images", (s) => ({ changes: { from: line(s, 2).from + 3, to: line(s, Math.min(5, s.doc.lines)).from + 2 } })],
    ["two cursors, one on each image", (s) => ({ selection: EditorSelection.create([EditorSelection.cursor(line(s, 2).from), EditorSelection.cursor(line(s, 5).from)]) })],
    ["selecting everything", (s) => ({ selection: { anchor: 0, head: s.doc.length } })],
  ])("%s: the same as drawing every line", (_name, spec) => {
    const source = { files: {}, record: () => undefined, storedIds: async () => [], forget: () => undefined } as unknown as ImageSource;
    // The cursor starts on the second image's line.
    let state = EditorState.create({ doc: NOTE, selection: { anchor: NOTE.indexOf("end") - 2 }, extensions: [imageSourceFacet.of(source), EditorState.allowMultipleSelections.of(true)] });
    let set = drawImages(state);
    for (const next of [spec, () => ({ selection: { anchor: 0 } }), spec]) {
      const tr = state.update(next(state));
      set = redrawImages(set, tr);
      state = tr.state;
      expect(drawn(set)).toEqual(drawn(drawImages(state)));
    }
  });
});
