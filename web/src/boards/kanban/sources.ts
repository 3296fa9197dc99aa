// Where the kanbans embedded in notes live. A private meeting note's or a notebook note's
// kanban is a document of its own kept on this machine (read with `kanban_get`, saved with
// `kanban_save` 500 ms after the last change and once more when it is closed), with the people
// of the workspace's projects and the local image store under its id. A shared note's kanbans
// live inside the note's own document under "kanban:" + id + ":", with the note's awareness and
// the meeting room's files.
import * as Y from "yjs";
import type { Awareness } from "y-protocols/awareness";
import {
  kanbanGet,
  kanbanSave,
  listProjects,
  meetingLousaFileDelete,
  meetingLousaFileGet,
  meetingLousaFilePut,
  whiteboardFileDelete,
  whiteboardFileGet,
  whiteboardFilePut,
} from "../../generated/commands";
import { fromBase64, toBase64 } from "../../lib/base64";
import type { FileStore, KanbanSource } from "../../noteEditor/sources";
import { Kanban, MAP_NAMES } from "./document";

export const SAVE_MS = 500;
export const PEOPLE_FRESH_MS = 60_000;
/** A released document stays this long, so a view that opens it again meanwhile (a block just
 * converted, a note reopened) takes it as it is instead of reading a save still on its way. */
export const RELEASED_MS = 5_000;
/** The origin of a local kanban's document as read from the disk: never saved back. */
export const FROM_DISK = "disco";

/** What the local kanbans need of the core (tests give their own). */
export interface LocalBackend {
  readKanban(id: string): Promise<string | null>;
  saveKanban(id: string, state: string): Promise<unknown>;
  projects(): Promise<unknown[]>;
  files(id: string): FileStore;
}

const coreBackend: LocalBackend = {
  readKanban: (id) => kanbanGet({ id }),
  saveKanban: (id, state) => kanbanSave({ id, state }),
  projects: () => listProjects(),
  files: (id) => ({
    upload: async (fileId, dataUrl) => void (await whiteboardFilePut({ id, fileId, dataUrl })),
    download: (fileId) => whiteboardFileGet({ id, fileId }),
    delete: async (fileId) => void (await whiteboardFileDelete({ id, fileId })),
  }),
};

type Person = { email: string; name: string };

/** The distinct people (lower-case e-mails) of every project, by name else e-mail. */
export function projectPeople(projects: unknown[]): Person[] {
  const byEmail = new Map<string, Person>();
  for (const p of projects) {
    const people = (p as { people?: unknown })?.people;
    if (!Array.isArray(people)) continue;
    for (const x of people) {
      const email = typeof x?.email === "string" ? x.email.trim().toLowerCase() : "";
      if (!email || byEmail.has(email)) continue;
      byEmail.set(email, { email, name: typeof x?.name === "string" ? x.name : "" });
    }
  }
  return [...byEmail.values()].sort((a, b) => (a.name || a.email).localeCompare(b.name || b.email));
}

/** The source of kanbans kept on this machine. */
export function localKanbanSource(backend: LocalBackend = coreBackend): KanbanSource {
  const openDocs = new Map<string, { kanban: Kanban; uses: number; save: () => void; close: () => void; closeTimer: ReturnType<typeof setTimeout> | null }>();
  let peopleCache: { list: Promise<Person[]>; at: number } | null = null;

  const openDocument = (id: string) => {
    const doc = new Y.Doc();
    let timer: ReturnType<typeof setTimeout> | null = null;
    let dirty = false;
    // Nothing is saved before the stored state is in: a save of a half-read document would
    // write over the stored one.
    let loaded = false;
    let closed = false;
    const save = () => {
      if (timer) clearTimeout(timer);
      timer = null;
      if (!dirty || !loaded) return;
      dirty = false;
      backend.saveKanban(id, toBase64(Y.encodeStateAsUpdate(doc))).catch((e: unknown) => console.warn("[kanban] não gravou:", e));
    };
    const finish = () => {
      save();
      doc.destroy();
    };
    doc.on("update", (_u: Uint8Array, origin: unknown) => {
      if (origin === FROM_DISK) return;
      dirty = true;
      if (timer) clearTimeout(timer);
      timer = setTimeout(save, SAVE_MS);
    });
    const apply = (state: string | null) => {
      const bytes = fromBase64(state);
      if (!bytes) return;
      try {
        Y.applyUpdate(doc, bytes, FROM_DISK);
      } catch (e) {
        console.warn("[kanban] não leu:", e);
      }
    };
    backend
      .readKanban(id)
      .then(apply, (e: unknown) => console.warn("[kanban] não leu:", e))
      .finally(() => {
        loaded = true;
        if (closed) finish();
        else if (dirty && !timer) timer = setTimeout(save, SAVE_MS);
      });
    return {
      kanban: new Kanban(doc),
      uses: 0,
      save,
      close: () => {
        closed = true;
        if (loaded) finish();
      },
      closeTimer: null as ReturnType<typeof setTimeout> | null,
    };
  };

  return {
    open(id) {
      let entry = openDocs.get(id);
      if (!entry) {
        entry = openDocument(id);
        openDocs.set(id, entry);
      }
      entry.uses++;
      if (entry.closeTimer) clearTimeout(entry.closeTimer);
      entry.closeTimer = null;
      const held = entry;
      let released = false;
      return {
        scope: held.kanban,
        release() {
          if (released) return;
          released = true;
          if (--held.uses > 0) return;
          held.save();
          held.closeTimer = setTimeout(() => {
            if (held.uses > 0) return;
            if (openDocs.get(id) === held) openDocs.delete(id);
            held.close();
          }, RELEASED_MS);
        },
      };
    },
    awareness: null,
    people() {
      const now = Date.now();
      if (!peopleCache || now - peopleCache.at >= PEOPLE_FRESH_MS) {
        const list = backend.projects().then(projectPeople, () => [] as Person[]);
        peopleCache = { list, at: now };
      }
      return peopleCache.list;
    },
    files: (id) => backend.files(id),
  };
}

/** The source of a shared note's kanbans, inside the note's document. */
export function sharedNoteSource(doc: Y.Doc, awareness: Awareness | null, meetingId: string, people: () => Promise<Person[]>): KanbanSource {
  return {
    open: (id) => ({ scope: new Kanban(doc, `kanban:${id}:`), release: () => undefined }),
    awareness,
    people,
    files: () => ({
      upload: async (fileId, dataUrl) => void (await meetingLousaFilePut({ meetingId, fileId, dataUrl })),
      download: (fileId) => meetingLousaFileGet({ meetingId, fileId }),
      delete: async (fileId) => void (await meetingLousaFileDelete({ meetingId, fileId })),
    }),
  };
}

/**
 * Clears the "kanban:" maps of every kanban whose id no longer appears in a kanban block of the
 * note's text; answers the ids of their attachments, whose files are to be deleted.
 */
export function clearOrphanKanbans(doc: Y.Doc, noteText: string): string[] {
  const live = new Set<string>();
  for (const m of noteText.matchAll(/^(?:```|~~~)\s*kanban\s*\n *id: *([A-Za-z0-9]{8,64}) *$/gm)) live.add(m[1]);
  const orphans = new Set<string>();
  for (const name of doc.share.keys()) {
    const m = /^kanban:([A-Za-z0-9]{8,64}):/.exec(name);
    if (m && !live.has(m[1])) orphans.add(m[1]);
  }
  const attachmentIds: string[] = [];
  doc.transact(() => {
    for (const id of orphans) {
      const kanban = new Kanban(doc, `kanban:${id}:`);
      for (const c of kanban.allCards()) attachmentIds.push(...c.attachments.map((a) => a.id));
      for (const name of MAP_NAMES) doc.getMap(`kanban:${id}:${name}`).clear();
    }
  });
  return attachmentIds;
}
