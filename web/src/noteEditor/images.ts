// Note images as text: the image line, the references a text makes, new ids and the names written
// into the line; how a file becomes a stored image (reduced and re-encoded unless small enough);
// and the clean-up of stored images that the text no longer references.
import { readDataUrl } from "../lib/dataUrl";
import type { ImageSource } from "./sources";

const ID = "[A-Za-z0-9_-]{8,128}";
/** A whole line that shows an image: `![name](zel-img:<id>)` with white space around it. */
const IMAGE_LINE = new RegExp(`^\\s*!\\[([^\\]\\r\\n]*)\\]\\(zel-img:(${ID})\\)\\s*$`);
/** The same form anywhere in a text, as a reference to a stored image. */
const REFERENCE = new RegExp(`!\\[[^\\]\\r\\n]*\\]\\(zel-img:(${ID})\\)`, "g");

/** The image a line shows, or null when the line is not an image line. */
export function imageLine(text: string): { name: string; id: string } | null {
  const m = IMAGE_LINE.exec(text);
  return m ? { name: m[1], id: m[2] } : null;
}

/** Every image id the text references, wherever the reference stands. */
export function referencedImages(text: string): Set<string> {
  const ids = new Set<string>();
  if (!text.includes("zel-img:")) return ids;
  for (const m of text.matchAll(REFERENCE)) ids.add(m[1]);
  return ids;
}

/** A random UUID without its dashes: 32 lower-case hexadecimal characters. */
export function newImageId(): string {
  return crypto.randomUUID().replace(/-/g, "");
}

const two = (n: number) => String(n).padStart(2, "0");

/** The extension a MIME type gives a pasted image's name: its subtype without "+xml", else "png". */
function extensionOf(mime: string): string {
  const sub = mime.split("/")[1]?.split(";")[0]?.replace(/\+xml$/i, "").trim();
  return sub ? sub : "png";
}

/**
 * The name an image takes in its line. A clipboard image ("image.png" in any case, or no name)
 * is named after the moment it came in; brackets, parentheses and line breaks become spaces so
 * that no name can close the image's markup or start another.
 */
export function imageName(fileName: string, mime: string, now: Date = new Date()): string {
  let name = fileName.trim();
  if (name === "" || /^image\.[^.\s]+$/i.test(name)) {
    const stamp = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}-${two(now.getHours())}${two(now.getMinutes())}`;
    name = `print-${stamp}.${extensionOf(mime)}`;
  }
  name = name.replace(/[[\]()\r\n]/g, " ").replace(/\s+/g, " ").trim();
  return name === "" ? "imagem" : name;
}

/** The line that shows a stored image. */
export function imageMarkup(id: string, name: string): string {
  return `![${name}](zel-img:${id})`;
}

// ---- Preparing a file ----

/** The largest image kept, in decoded bytes (10 MiB). */
export const MAX_IMAGE_BYTES = 10 * 1024 * 1024;
/** Below this size (1.5 MiB) an image of an accepted type and size is kept as it came. */
const KEEP_BYTES = 1.5 * 1024 * 1024;
const MAX_SIDE = 1920;
const QUALITY = 0.85;
const ACCEPTED = new Set(["image/png", "image/jpeg", "image/gif", "image/webp", "image/svg+xml", "image/avif"]);

export type ImageFailure = "naoImagem" | "grande" | "falhou";

export class ImageError extends Error {
  constructor(readonly code: ImageFailure) {
    super(code);
  }
}

/** A decoded picture: its size, and its encoding at a size into a data URL of a type. */
export interface Bitmap {
  width: number;
  height: number;
  encode(width: number, height: number, type: string, quality?: number): string;
  close(): void;
}

/** How the page reads files and decodes pictures (the canvas in the window; a stand-in in tests). */
export interface ImageCodec {
  readDataUrl(file: Blob): Promise<string>;
  decode(file: Blob): Promise<Bitmap>;
}

/** Decoded bytes of a base64 data URL: three quarters of its payload's length. */
export function decodedSize(dataUrl: string): number {
  const comma = dataUrl.indexOf(",");
  return Math.floor(((dataUrl.length - comma - 1) * 3) / 4);
}

const typeOf = (dataUrl: string) => /^data:([^;,]*)/.exec(dataUrl)?.[1] ?? "";

/** A file as the image stored for it: {dataUrl, mimeType}, or an ImageError. */
export async function prepareImage(file: File, codec: ImageCodec = canvasCodec): Promise<{ dataUrl: string; mimeType: string }> {
  const type = file.type.toLowerCase();
  if (!type.startsWith("image/")) throw new ImageError("naoImagem");
  if (type === "image/gif" || type === "image/svg+xml") {
    if (file.size > MAX_IMAGE_BYTES) throw new ImageError("grande");
    return { dataUrl: await codec.readDataUrl(file), mimeType: type };
  }
  let bitmap: Bitmap;
  try {
    bitmap = await codec.decode(file);
  } catch {
    throw new ImageError("naoImagem");
  }
  try {
    const scale = Math.min(1, MAX_SIDE / Math.max(bitmap.width, bitmap.height));
    if (scale === 1 && file.size <= KEEP_BYTES && ACCEPTED.has(type)) return { dataUrl: await codec.readDataUrl(file), mimeType: type };
    const width = Math.max(1, Math.round(bitmap.width * scale));
    const height = Math.max(1, Math.round(bitmap.height * scale));
    let dataUrl = bitmap.encode(width, height, "image/webp", QUALITY);
    // A canvas that cannot write WebP answers PNG instead (WebKitGTK): then PNG stays PNG and
    // everything else becomes JPEG.
    if (typeOf(dataUrl) !== "image/webp") {
      dataUrl = type === "image/png" ? (typeOf(dataUrl) === "image/png" ? dataUrl : bitmap.encode(width, height, "image/png")) : bitmap.encode(width, height, "image/jpeg", QUALITY);
    }
    if (decodedSize(dataUrl) > MAX_IMAGE_BYTES) throw new ImageError("grande");
    return { dataUrl, mimeType: typeOf(dataUrl) };
  } finally {
    bitmap.close();
  }
}

/** A picture decoded from a file: a bitmap where the window makes one, else an image element. */
async function decodePicture(file: Blob): Promise<{ source: CanvasImageSource; width: number; height: number; close(): void }> {
  if (typeof createImageBitmap === "function") {
    try {
      const bitmap = await createImageBitmap(file);
      return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
    } catch {
      // Some types decode only through an image element; the page's rules allow it data URLs.
    }
  }
  const img = new Image();
  img.src = await readDataUrl(file);
  await img.decode();
  return { source: img, width: img.naturalWidth, height: img.naturalHeight, close: () => undefined };
}

/** The window's codec: the file read by a reader, decoded by the window, drawn on a canvas. */
export const canvasCodec: ImageCodec = {
  readDataUrl,
  async decode(file) {
    const picture = await decodePicture(file);
    const { width, height } = picture;
    if (!width || !height) {
      picture.close();
      throw new Error("sem tamanho");
    }
    return {
      width,
      height,
      encode(w, h, type, quality) {
        const canvas = document.createElement("canvas");
        canvas.width = w;
        canvas.height = h;
        const g = canvas.getContext("2d");
        if (!g) throw new ImageError("falhou");
        // JPEG has no transparency: what was transparent becomes white, not black.
        if (type === "image/jpeg") {
          g.fillStyle = "#fff";
          g.fillRect(0, 0, w, h);
        }
        g.imageSmoothingQuality = "high";
        g.drawImage(picture.source, 0, 0, w, h);
        return canvas.toDataURL(type, quality);
      },
      close: () => picture.close(),
    };
  },
};

// ---- Cleaning up ----

/**
 * Deletes the stored images the text does not reference, and answers how many went. Run only
 * with the note's real text: a text not loaded yet names no image and would take them all.
 */
export async function cleanUpImages(source: ImageSource, text: string): Promise<number> {
  let stored: string[];
  try {
    stored = await source.storedIds();
  } catch (e) {
    console.warn("[nota] não deu para listar as imagens:", e);
    return 0;
  }
  const kept = referencedImages(text);
  let deleted = 0;
  for (const id of stored) {
    if (kept.has(id)) continue;
    try {
      await source.files.delete(id);
      source.forget(id);
      deleted++;
    } catch (e) {
      console.warn("[nota] a imagem tirada da nota não foi apagada:", e);
    }
  }
  if (deleted > 0) console.info(`[nota] ${deleted} imagem(ns) tirada(s) da nota foram apagadas`);
  return deleted;
}
