// What the shared note needs of the core: its commands and its events, as one object so that
// tests can join two notes through a relay of their own.
import {
  loadLocalNoteState,
  loadSharedNote,
  recordingRoom,
  roomPresence,
  saveLocalNoteState,
  saveSharedNote,
  sendNoteUpdate,
  sendPresenceUpdate,
  sharedNoteScreen,
  transcriptionState,
  unwatchSharedNote,
  watchSharedNote,
  type EventName,
  type EventPayloads,
} from "../generated/commands";
import { onEvent } from "../lib/useEvent";
import { readStored, writeStored } from "../lib/storage";
import type { NoteStorage } from "./identity";

type Command<F extends (...args: never[]) => unknown> = F;

export interface NoteLink {
  watchSharedNote: Command<typeof watchSharedNote>;
  unwatchSharedNote: Command<typeof unwatchSharedNote>;
  sendNoteUpdate: Command<typeof sendNoteUpdate>;
  loadSharedNote: Command<typeof loadSharedNote>;
  saveSharedNote: Command<typeof saveSharedNote>;
  sharedNoteScreen: Command<typeof sharedNoteScreen>;
  recordingRoom: Command<typeof recordingRoom>;
  sendPresenceUpdate: Command<typeof sendPresenceUpdate>;
  saveLocalNoteState: Command<typeof saveLocalNoteState>;
  loadLocalNoteState: Command<typeof loadLocalNoteState>;
  roomPresence: Command<typeof roomPresence>;
  transcriptionState: Command<typeof transcriptionState>;
  /** Follows a core event; answers the function that stops following it. */
  onEvent<K extends EventName>(name: K, handler: (payload: EventPayloads[K]) => void): Promise<() => void>;
  storage: NoteStorage;
}

export const coreLink: NoteLink = {
  watchSharedNote,
  unwatchSharedNote,
  sendNoteUpdate,
  loadSharedNote,
  saveSharedNote,
  sharedNoteScreen,
  recordingRoom,
  sendPresenceUpdate,
  saveLocalNoteState,
  loadLocalNoteState,
  roomPresence,
  transcriptionState,
  onEvent,
  storage: { read: readStored, write: writeStored },
};
