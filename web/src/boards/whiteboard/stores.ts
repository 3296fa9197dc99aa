// The file stores a whiteboard's images live in, one object per place and key: a board's files
// on the server, a meeting's room files, and this machine's store under a key (a whiteboard's id,
// or a note's owner key for the note's own images).
import { boardFileDelete, boardFileGet, boardFilePut, meetingLousaFileDelete, meetingLousaFileGet, meetingLousaFilePut, whiteboardFileDelete, whiteboardFileGet, whiteboardFilePut } from "../../generated/commands";
import type { FileStore } from "../../noteEditor/sources";

const stores = new Map<string, FileStore>();

function once(key: string, make: () => FileStore): FileStore {
  let store = stores.get(key);
  if (!store) stores.set(key, (store = make()));
  return store;
}

/** A board's files on the server. */
export const boardFiles = (boardId: string): FileStore =>
  once(`board:${boardId}`, () => ({
    upload: async (fileId, dataUrl) => void (await boardFilePut({ boardId, fileId, dataUrl })),
    download: (fileId) => boardFileGet({ boardId, fileId }),
    delete: async (fileId) => void (await boardFileDelete({ boardId, fileId })),
  }));

/** A meeting's room files. */
export const meetingFiles = (meetingId: string): FileStore =>
  once(`meeting:${meetingId}`, () => ({
    upload: async (fileId, dataUrl) => void (await meetingLousaFilePut({ meetingId, fileId, dataUrl })),
    download: (fileId) => meetingLousaFileGet({ meetingId, fileId }),
    delete: async (fileId) => void (await meetingLousaFileDelete({ meetingId, fileId })),
  }));

/** This machine's image store under `id`. */
export const localFiles = (id: string): FileStore =>
  once(`local:${id}`, () => ({
    upload: async (fileId, dataUrl) => void (await whiteboardFilePut({ id, fileId, dataUrl })),
    download: (fileId) => whiteboardFileGet({ id, fileId }),
    delete: async (fileId) => void (await whiteboardFileDelete({ id, fileId })),
  }));
