// A whiteboard's images, kept apart from the drawing in a file store chosen by the place (board
// files, the meeting's room files, or this machine's store under the whiteboard's id). New images
// go up once each, a failed upload is tried again on later changes up to three failures; images
// the drawing shows but this editor lacks come down with growing pauses, up to eight attempts,
// one download per store and file shared by every editor.
import type { FileStore } from "../../noteEditor/sources";
import type { Element } from "./drawing";

export const MAX_UPLOAD_FAILURES = 3;
export const MAX_DOWNLOADS = 8;
export const DOWNLOAD_PAUSE_MS = 1500;

export interface ImageFile {
  dataUrl: string;
  mimeType: string;
}

/** An image as the editor holds it. */
export interface EditorFile {
  id: string;
  dataURL: string;
  mimeType: string;
}

const downloads = new WeakMap<FileStore, Map<string, Promise<ImageFile | null>>>();

/** One download per store and file id; a failed or empty answer is forgotten so it can be asked again. */
export function download(store: FileStore, fileId: string): Promise<ImageFile | null> {
  let pending = downloads.get(store);
  if (!pending) downloads.set(store, (pending = new Map()));
  const cached = pending.get(fileId);
  if (cached) return cached;
  const asked = store.download(fileId).then(
    (file) => {
      if (!file) pending.delete(fileId);
      return file;
    },
    (e: unknown) => {
      pending.delete(fileId);
      throw e;
    },
  );
  pending.set(fileId, asked);
  return asked;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The image files one editor sends and fetches. */
export class WhiteboardImages {
  private readonly sent = new Set<string>();
  private readonly sending = new Set<string>();
  private readonly failures = new Map<string, number>();
  private readonly fetching = new Set<string>();
  private readonly givenUp = new Set<string>();
  private closed = false;

  constructor(
    readonly store: FileStore,
    private readonly add: (files: EditorFile[]) => void,
  ) {}

  /** Files that came from the store (or were there at load) need no upload. */
  known(ids: Iterable<string>) {
    for (const id of ids) this.sent.add(id);
  }

  /** Sends every file not sent yet, once each; an upload that failed three times is not tried again. */
  upload(files: Record<string, EditorFile>): Promise<void>[] {
    const runs: Promise<void>[] = [];
    for (const [id, file] of Object.entries(files)) {
      if (this.sent.has(id) || this.sending.has(id) || (this.failures.get(id) ?? 0) >= MAX_UPLOAD_FAILURES) continue;
      this.sending.add(id);
      runs.push(
        this.store.upload(id, file.dataURL).then(
          () => {
            this.sent.add(id);
            this.sending.delete(id);
          },
          (e: unknown) => {
            this.failures.set(id, (this.failures.get(id) ?? 0) + 1);
            this.sending.delete(id);
            console.warn("[lousa] a imagem não subiu:", e);
          },
        ),
      );
    }
    return runs;
  }

  /** Fetches the images of `elements` that `loaded` lacks; each gives up after eight attempts. */
  fetchMissing(elements: readonly Element[], loaded: (fileId: string) => boolean): Promise<void>[] {
    const runs: Promise<void>[] = [];
    for (const e of elements) {
      const id = e.type === "image" && !e.isDeleted ? e.fileId : null;
      if (!id || loaded(id) || this.fetching.has(id) || this.givenUp.has(id)) continue;
      this.fetching.add(id);
      runs.push(this.fetch(id).finally(() => this.fetching.delete(id)));
    }
    return runs;
  }

  private async fetch(id: string): Promise<void> {
    for (let attempt = 1; attempt <= MAX_DOWNLOADS; attempt++) {
      if (this.closed) return;
      try {
        const file = await download(this.store, id);
        if (file) {
          if (this.closed) return;
          this.sent.add(id);
          this.add([{ id, dataURL: file.dataUrl, mimeType: file.mimeType }]);
          return;
        }
      } catch (e) {
        console.warn("[lousa] a imagem não desceu:", e);
      }
      if (attempt < MAX_DOWNLOADS) await wait(DOWNLOAD_PAUSE_MS * attempt);
    }
    this.givenUp.add(id);
  }

  close() {
    this.closed = true;
  }
}

/** Deletes the files of a whiteboard's or card's images; a failure is only logged. */
export async function deleteImages(store: FileStore, fileIds: Iterable<string>): Promise<void> {
  for (const id of fileIds) {
    try {
      await store.delete(id);
    } catch (e) {
      console.warn("[lousa] a imagem não foi apagada:", e);
    }
  }
}

/** The file ids the image elements of a drawing use. */
export function imageIds(elements: readonly Element[]): Set<string> {
  const ids = new Set<string>();
  for (const e of elements) if (e.type === "image" && e.fileId) ids.add(e.fileId);
  return ids;
}
