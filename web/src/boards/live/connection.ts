// What a live board needs of the core: the room commands, the board document's two routes,
// the room's events and the window's storage, as one object so that tests can join two
// boards through a room of their own.
import {
  boardLiveJoin,
  boardLiveLeave,
  boardLivePresence,
  boardLiveSend,
  type EventName,
  type EventPayloads,
} from "../../generated/commands";
import { readStored, removeStored, writeStored } from "../../lib/storage";
import { onEvent } from "../../lib/useEvent";
import { boardServer } from "../server";

export interface LocalStore {
  read(key: string): string | null;
  write(key: string, value: string): void;
  remove(key: string): void;
}

export interface BoardConnection {
  join: (boardId: string) => Promise<unknown>;
  leave: (boardId: string) => Promise<unknown>;
  send: (boardId: string, update: string, snapshot: boolean) => Promise<boolean>;
  sendPresence: (boardId: string, state: string) => Promise<boolean>;
  /** The stored document (base64), or null when the server holds none. */
  readDocument: (boardId: string) => Promise<string | null>;
  /** Stores changes; answers the update the server gives back (null when none). */
  storeDocument: (boardId: string, update: string) => Promise<string | null>;
  onEvent<K extends EventName>(name: K, handler: (payload: EventPayloads[K]) => void): Promise<() => void>;
  storage: LocalStore;
}

export const coreConnection: BoardConnection = {
  join: (boardId) => boardLiveJoin({ boardId }),
  leave: (boardId) => boardLiveLeave({ boardId }),
  send: async (boardId, update, snapshot) => (await boardLiveSend({ boardId, update, snapshot })) === true,
  sendPresence: async (boardId, state) => (await boardLivePresence({ boardId, state })) === true,
  readDocument: (boardId) => boardServer.readDocument(boardId),
  storeDocument: (boardId, update) => boardServer.storeDocument(boardId, update),
  onEvent,
  storage: { read: readStored, write: writeStored, remove: removeStored },
};
