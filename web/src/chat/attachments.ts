// The attachments of a message being written: images shrunk and re-encoded here before they
// travel, documents turned into text by the core as soon as they are attached, within the
// per-message limits, every failure shown and never thrown.
import { FileCode, FileSpreadsheet, FileText, Presentation, type LucideIcon } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import { chatReadFile, type ExtractedText } from "../generated/commands";
import { dataUrlParts, readDataUrl } from "../lib/dataUrl";

export const MAX_IMAGES = 6;
export const MAX_DOCUMENTS = 5;
/** Documents above this many bytes are refused before they are read. */
export const MAX_DOCUMENT_BYTES = 20 * 1024 * 1024;
/** The longest side an image is sent with, in pixels. */
export const MAX_SIDE = 2048;
/** What a re-encoded image aims at, in bytes. */
export const TARGET_BYTES = 2_500_000;
export const JPEG_QUALITY = 0.86;
export const IMAGE_TYPES: readonly string[] = ["image/png", "image/jpeg", "image/webp", "image/gif"];
/** What the file picker offers. */
export const ACCEPTED_FILES = [
  ...IMAGE_TYPES,
  ...".docx .xlsx .pptx .pdf .txt .md .csv .tsv .json .xml .log .html .htm .css .js .mjs .cjs .jsx .ts .tsx .doc .xls .ppt".split(" "),
].join(",");

export interface PreparedImage {
  name: string;
  mime: string;
  /** The base64 part of `url`. */
  data: string;
  /** The data URL. */
  url: string;
}

export type DocumentState = "lendo" | "pronto" | "erro";

export interface AttachedDocument {
  key: string;
  name: string;
  size: number;
  state: DocumentState;
  record: ExtractedText | null;
  error: string | null;
}

/** The name with its last extension replaced by ".jpg" (added when it has none). */
export function jpgName(name: string): string {
  return /\.[\p{L}\p{N}_]+$/u.test(name) ? name.replace(/\.[\p{L}\p{N}_]+$/u, ".jpg") : `${name}.jpg`;
}

/** A decoded image and the way to draw it again at another size. */
export interface DecodedImage {
  width: number;
  height: number;
  /** The image drawn at that size and encoded in that type, as a data URL. */
  encode: (width: number, height: number, mime: string, quality?: number) => string;
}

export type Decoder = (url: string) => Promise<DecodedImage>;

/** Decodes with the browser's image element and draws on a canvas. */
export const decodeInBrowser: Decoder = (url) =>
  new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () =>
      resolve({
        width: img.naturalWidth,
        height: img.naturalHeight,
        encode: (width, height, mime, quality) => {
          const canvas = document.createElement("canvas");
          canvas.width = width;
          canvas.height = height;
          const ctx = canvas.getContext("2d");
          if (!ctx) throw new Error("sem canvas");
          ctx.drawImage(img, 0, 0, width, height);
          return canvas.toDataURL(mime, quality);
        },
      });
    img.onerror = () => reject(new Error("imagem ilegível"));
    img.src = url;
  });

/**
 * An image as it is sent: a GIF, or one small enough in pixels and bytes, unchanged; else drawn
 * at most 2048 pixels on its longer side, kept a PNG when that fits the byte target, else a JPEG.
 * Null when it cannot be read.
 */
export async function prepareImage(file: File, decode: Decoder = decodeInBrowser): Promise<PreparedImage | null> {
  try {
    const name = file.name || "imagem";
    const original = await readDataUrl(file);
    const prepared = (url: string, name: string): PreparedImage => ({ name, url, ...dataUrlParts(url) });
    if (file.type === "image/gif") return prepared(original, name);
    const img = await decode(original);
    const side = Math.max(img.width, img.height);
    if (side <= 0) return null;
    if (side <= MAX_SIDE && file.size <= TARGET_BYTES) return prepared(original, name);
    const scale = Math.min(1, MAX_SIDE / side);
    const width = Math.max(1, Math.round(img.width * scale));
    const height = Math.max(1, Math.round(img.height * scale));
    if (file.type === "image/png") {
      const png = img.encode(width, height, "image/png");
      if (png.length * 0.75 <= TARGET_BYTES) return prepared(png, name);
    }
    return prepared(img.encode(width, height, "image/jpeg", JPEG_QUALITY), jpgName(name));
  } catch {
    return null;
  }
}

/** A size as people read it: "{n} B", "{x} KB" or "{x} MB", with at most one decimal in the language. */
export function readableSize(bytes: number, language: string): string {
  const formatNumber = (x: number) => new Intl.NumberFormat(language, { maximumFractionDigits: 1 }).format(x);
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${formatNumber(bytes / 1024)} KB`;
  return `${formatNumber(bytes / (1024 * 1024))} MB`;
}

const SPREADSHEET = new Set(["xlsx", "xls", "csv", "tsv"]);
const PRESENTATION = new Set(["pptx", "ppt"]);
const CODE = new Set(["html", "htm", "css", "js", "mjs", "cjs", "jsx", "ts", "tsx", "json", "xml"]);

/** A document's icon: by the kind the core read, else by the name's extension. */
export function documentIcon(name: string, kind?: string | null): LucideIcon {
  if (kind) {
    if (kind === "excel") return FileSpreadsheet;
    if (kind === "powerpoint") return Presentation;
    if (kind === "codigo") return FileCode;
    return FileText;
  }
  const ext = /\.([^.]+)$/.exec(name)?.[1]?.toLowerCase() ?? "";
  if (SPREADSHEET.has(ext)) return FileSpreadsheet;
  if (PRESENTATION.has(ext)) return Presentation;
  if (CODE.has(ext)) return FileCode;
  return FileText;
}

function newKey(): string {
  return globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random()}`;
}

export interface MessageAttachments {
  images: PreparedImage[];
  documents: AttachedDocument[];
  notice: string | null;
  /** The records of the documents read, in list order. */
  readFiles: ExtractedText[];
  /** Some document is still being read. */
  reading: boolean;
  add: (files: Iterable<File>) => void;
  remove: (index: number) => void;
  removeDocument: (key: string) => void;
  clear: () => void;
}

/** Reads a document's text through the core; a rejection's code, else "arquivo_quebrado". */
async function readDocument(file: File): Promise<{ record: ExtractedText } | { error: string }> {
  if (file.size > MAX_DOCUMENT_BYTES) return { error: "arquivo_grande" };
  let data: string;
  try {
    data = dataUrlParts(await readDataUrl(file)).data;
  } catch {
    return { error: "arquivo_quebrado" };
  }
  try {
    return { record: await chatReadFile({ name: file.name || "arquivo", data }) };
  } catch (error: unknown) {
    return { error: typeof error === "string" && error !== "" ? error : "arquivo_quebrado" };
  }
}

export function useAttachments(decode: Decoder = decodeInBrowser): MessageAttachments {
  const [images, setImages] = useState<PreparedImage[]>([]);
  const [documents, setDocuments] = useState<AttachedDocument[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  // The lists as the next change sees them: several additions may run before a render.
  const latest = useRef({ images, documents });
  const replaceImages = useCallback((next: PreparedImage[]) => {
    latest.current.images = next;
    setImages(next);
  }, []);
  const updateDocuments = useCallback((update: (d: AttachedDocument[]) => AttachedDocument[]) => {
    latest.current.documents = update(latest.current.documents);
    setDocuments(latest.current.documents);
  }, []);

  const add = useCallback(
    (files: Iterable<File>) => {
      const all = [...files];
      if (all.length === 0) return;
      setNotice(null);
      const images = all.filter((f) => IMAGE_TYPES.includes(f.type));
      const others = all.filter((f) => !IMAGE_TYPES.includes(f.type));

      if (others.length > 0) {
        const free = Math.max(0, MAX_DOCUMENTS - latest.current.documents.length);
        if (others.length > free) setNotice("chat_too_many_files");
        const taken = others.slice(0, free).map((file) => ({ file, key: newKey() }));
        updateDocuments((d) => [
          ...d,
          ...taken.map(({ file, key }) => ({
            key,
            name: file.name || "arquivo",
            size: file.size,
            state: "lendo" as const,
            record: null,
            error: null,
          })),
        ]);
        for (const { file, key } of taken) {
          void readDocument(file).then((r) =>
            // A document removed while it was read is gone from the list: its result is dropped.
            updateDocuments((d) =>
              d.map((x) =>
                x.key !== key ? x : "record" in r ? { ...x, state: "pronto", record: r.record } : { ...x, state: "erro", error: r.error },
              ),
            ),
          );
        }
      }

      if (images.length > 0) {
        void Promise.all(images.map((f) => prepareImage(f, decode))).then((prepared) => {
          const good = prepared.filter((p): p is PreparedImage => p !== null);
          if (good.length < images.length) setNotice("chat_image_type");
          const joined = [...latest.current.images, ...good];
          if (joined.length > MAX_IMAGES) setNotice("chat_too_many_images");
          replaceImages(joined.slice(0, MAX_IMAGES));
        });
      }
    },
    [decode, updateDocuments, replaceImages],
  );

  const remove = useCallback(
    (index: number) => {
      setNotice(null);
      replaceImages(latest.current.images.filter((_, i) => i !== index));
    },
    [replaceImages],
  );
  const removeDocument = useCallback(
    (key: string) => {
      setNotice(null);
      updateDocuments((d) => d.filter((x) => x.key !== key));
    },
    [updateDocuments],
  );
  const clear = useCallback(() => {
    setNotice(null);
    replaceImages([]);
    updateDocuments(() => []);
  }, [updateDocuments, replaceImages]);

  const readFiles = useMemo(() => documents.flatMap((d) => (d.state === "pronto" && d.record ? [d.record] : [])), [documents]);
  const reading = documents.some((d) => d.state === "lendo");
  return { images, documents, notice, readFiles, reading, add, remove, removeDocument, clear };
}

/** Whether a message can be sent: not busy, no document being read, and something to send. */
export function canSend(text: string, attachments: Pick<MessageAttachments, "images" | "documents" | "reading">, busy: boolean): boolean {
  if (busy || attachments.reading) return false;
  return text.trim() !== "" || attachments.images.length > 0 || attachments.documents.some((d) => d.state === "pronto");
}
