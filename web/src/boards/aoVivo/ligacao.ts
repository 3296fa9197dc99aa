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
import { servidor } from "../servidor";

export interface ArmazemLocal {
  read(key: string): string | null;
  write(key: string, value: string): void;
  remove(key: string): void;
}

export interface LigacaoDoBoard {
  entrar: (boardId: string) => Promise<unknown>;
  sair: (boardId: string) => Promise<unknown>;
  enviar: (boardId: string, update: string, snapshot: boolean) => Promise<boolean>;
  presenca: (boardId: string, state: string) => Promise<boolean>;
  /** The stored document (base64), or null when the server holds none. */
  lerDocumento: (boardId: string) => Promise<string | null>;
  /** Stores changes; answers the update the server gives back (null when none). */
  gravarDocumento: (boardId: string, update: string) => Promise<string | null>;
  onEvent<K extends EventName>(name: K, handler: (payload: EventPayloads[K]) => void): Promise<() => void>;
  armazem: ArmazemLocal;
}

export const ligacaoDoCore: LigacaoDoBoard = {
  entrar: (boardId) => boardLiveJoin({ boardId }),
  sair: (boardId) => boardLiveLeave({ boardId }),
  enviar: async (boardId, update, snapshot) => (await boardLiveSend({ boardId, update, snapshot })) === true,
  presenca: async (boardId, state) => (await boardLivePresence({ boardId, state })) === true,
  lerDocumento: (boardId) => servidor.lerDocumento(boardId),
  gravarDocumento: (boardId, update) => servidor.gravarDocumento(boardId, update),
  onEvent,
  armazem: { read: readStored, write: writeStored, remove: removeStored },
};
