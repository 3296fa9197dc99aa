// What a card's panel and the board are given by whoever shows them: who is looking, the board's
// people, the notices, and the kanban's file store.
import type { Awareness } from "y-protocols/awareness";
import type { ImageCodec } from "../../noteEditor/images";
import type { NoticeToSend } from "../server";
import type { Person } from "./document";

export interface PanelContext {
  me: Person;
  /** The board's people, who can be assigned and mentioned. */
  people: Person[];
  notify: (notice: NoticeToSend) => void;
  copy: (text: string) => Promise<void> | void;
  now?: () => number;
  /** Stores a prepared image (a data URL) in the kanban's file store; answers an error code on failure. */
  storeFile?: (fileId: string, dataUrl: string) => Promise<string | null>;
  /** How images are read and re-encoded before they go (the window's canvas unless a test gives one). */
  codec?: ImageCodec;
  /** A stored file as a data URL (null when missing). */
  readFile?: (fileId: string) => Promise<string | null>;
  /** Deletes files of the kanban's file store (failures only logged). */
  deleteFiles?: (ids: string[]) => void;
  /** The live document's presence: other people's cursors in the description. */
  awareness?: Awareness | null;
}

/** What the board reads and deletes of the kanban's file store. */
export type FileAccess = Pick<PanelContext, "readFile" | "deleteFiles">;
