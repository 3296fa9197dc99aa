// A page that prepares images with the window's own decoding and encoding, for the end-to-end
// table that runs it in Chromium: each case makes a file on a canvas (or of raw bytes) and
// answers what the preparation gave (its type and size, the stored picture's width) or its code.
import { ImageError, prepareImage } from "../../noteEditor/images";

type Case =
  | { kind: "canvas"; width: number; height: number; type: string; noise: number; name?: string; quality?: number }
  | { kind: "bytes"; size: number; type: string; head: number[] };

/** A picture whose noisy share (0 to 1) sets how large it encodes. */
async function canvasFile(c: Extract<Case, { kind: "canvas" }>): Promise<File> {
  const canvas = document.createElement("canvas");
  canvas.width = c.width;
  canvas.height = c.height;
  const g = canvas.getContext("2d")!;
  g.fillStyle = "#336699";
  g.fillRect(0, 0, c.width, c.height);
  const rows = Math.round(c.height * c.noise);
  if (rows > 0) {
    const image = g.createImageData(c.width, rows);
    let seed = 7;
    for (let i = 0; i < image.data.length; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      image.data[i] = i % 4 === 3 ? 255 : seed >>> 24;
    }
    g.putImageData(image, 0, 0);
  }
  const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), c.type, c.quality));
  return new File([blob], c.name ?? "picture", { type: c.type });
}

async function widthOf(dataUrl: string): Promise<number> {
  const img = new Image();
  img.src = dataUrl;
  await img.decode();
  return img.naturalWidth;
}

async function prepare(c: Case) {
  let file: File;
  if (c.kind === "canvas") file = await canvasFile(c);
  else {
    const bytes = new Uint8Array(c.size);
    bytes.set(c.head);
    file = new File([bytes], "raw", { type: c.type });
  }
  try {
    const out = await prepareImage(file);
    return { inBytes: file.size, type: out.mimeType, same: out.dataUrl.length === Math.ceil(file.size / 3) * 4 + `data:${file.type};base64,`.length, width: out.mimeType === "image/gif" ? null : await widthOf(out.dataUrl) };
  } catch (e) {
    return { inBytes: file.size, code: e instanceof ImageError ? e.code : String(e) };
  }
}

(window as unknown as { prepare: typeof prepare }).prepare = prepare;
