// One open board on this machine: its Yjs document and awareness, kept in step with everyone
// who has the board open through the board's live room, and stored on the server in batches.
// Changes the server has not taken yet outlive the board's closing and the program's end in
// the window's storage, and are stored the next time the board opens.
//
//   const view = openBoard("b1", { email, name });         // one per view; views of one board share it
//   view.liveDocument.doc … view.liveDocument.snapshot() … // the document and what the header shows
//   view.close();                                          // the last view closes the document
import * as Y from "yjs";
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate, removeAwarenessStates } from "y-protocols/awareness";
import type { EventName, EventPayloads } from "../../generated/commands";
import { errorCode } from "../../i18n/errors";
import { afterNextPaint } from "../../lib/afterPaint";
import { fromBase64, toBase64 } from "../../lib/base64";
import { emailColor, lightColor } from "../../sharedNote/colors";
import { coreConnection, type BoardConnection } from "./connection";

/** Origins of changes that are not this machine's own. */
export const FROM_ROOM = "sala";
export const FROM_SERVER = "servidor";
/** Changes kept in the window's storage from an earlier opening: sent and stored like local ones. */
export const FROM_DRAFT = "rascunho";

export const STORE_MS = 2000;
export const STORE_RETRY_MS = 5000;
export const REJOIN_MS = 6000;
export const ROOM_RETURN_MS = 3000;
export const LEAVE_ROOM_MS = 300;

/** The window-storage key of a board's changes the server has not taken. */
export const pendingKey = (boardId: string) => `zel.boards.pending.${boardId}`;

export interface LiveUser {
  email: string;
  name: string;
}

export interface PresentPerson {
  email: string;
  name: string;
  color: string;
}

export interface LiveBoardState {
  loading: boolean;
  /** The failure code of the load, or null. */
  failure: string | null;
  live: boolean;
  unsaved: boolean;
  present: PresentPerson[];
}

interface AwarenessChange {
  added: number[];
  updated: number[];
  removed: number[];
}

type Timer = ReturnType<typeof setTimeout>;

/** Runs `f` when the page has nothing else to do (within a second), or on the next task. */
function whenIdle(f: () => void): void {
  if (typeof requestIdleCallback === "function") requestIdleCallback(() => f(), { timeout: 1000 });
  else setTimeout(f, 0);
}

async function orFalse(call: () => Promise<boolean>): Promise<boolean> {
  try {
    return (await call()) === true;
  } catch {
    return false;
  }
}

export class LiveDocument {
  readonly doc = new Y.Doc();
  readonly awareness = new Awareness(this.doc);

  private state: LiveBoardState = { loading: true, failure: null, live: false, unsaved: false, present: [] };
  private readonly listeners = new Set<() => void>();
  private readonly unsubscribers: Array<Promise<() => void>> = [];
  private closed = false;

  private queue: Uint8Array[] = [];
  private storeTimer: Timer | null = null;
  private storing = false;
  private joinTimer: Timer | null = null;
  private readonly seenClients = new Set<number>();
  /**
   * The server's text of the document while the document holds nothing else: its whole state,
   * sent to the room as it came instead of encoded again (at 10,000 cards an encoding blocks
   * the page for about 0.4 s and leaves megabytes to collect).
   */
  private loadedText: string | null = null;
  private readonly onPageHide = () => this.keepPending();
  private readonly onUpdate = (update: Uint8Array, origin: unknown) => this.changed(update, origin);

  constructor(
    readonly boardId: string,
    private user: LiveUser,
    private readonly connection: BoardConnection = coreConnection,
  ) {
    this.doc.on("update", this.onUpdate);
    this.awareness.on("update", (m: AwarenessChange, origin: unknown) => this.awarenessUpdated(m, origin));
    this.awareness.on("change", (m: AwarenessChange, origin: unknown) => this.awarenessChanged(m, origin));
    this.publishUser();
    this.followRoom();
    globalThis.addEventListener?.("pagehide", this.onPageHide);
    void this.load();
  }

  // ---- what the screen reads ----

  snapshot(): LiveBoardState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private publish(change: Partial<LiveBoardState>): void {
    const next = { ...this.state, ...change };
    const keys = Object.keys(change) as Array<keyof LiveBoardState>;
    if (keys.every((k) => next[k] === this.state[k])) return;
    this.state = next;
    for (const o of [...this.listeners]) o();
  }

  setUser(user: LiveUser): void {
    if (user.email === this.user.email && user.name === this.user.name) return;
    this.user = user;
    this.publishUser();
  }

  private publishUser(): void {
    const { email, name } = this.user;
    if (!email) return;
    const color = emailColor(email);
    this.awareness.setLocalStateField("user", { name: name || email, email, color, colorLight: lightColor(color) });
  }

  // ---- opening ----

  private async load(): Promise<void> {
    let stored: string | null = null;
    try {
      stored = await this.connection.readDocument(this.boardId);
    } catch (error) {
      if (this.closed) return;
      this.publish({ loading: false, failure: errorCode(error) ?? "unknown" });
      return;
    }
    if (this.closed) return;
    if (stored && this.apply(stored, FROM_SERVER)) this.loadedText = stored;
    this.resumePending();
    this.publish({ loading: false });
    // The room (and the whole state sent to it) comes after the board's first frame.
    afterNextPaint(() => void this.join());
  }

  /** Changes an earlier opening could not store: applied as this machine's own, so they are stored. */
  private resumePending(): void {
    const key = pendingKey(this.boardId);
    const pending = this.connection.storage.read(key);
    if (!pending) return;
    this.apply(pending, FROM_DRAFT);
    if (this.queue.length > 0) this.publish({ unsaved: true });
    else this.connection.storage.remove(key);
  }

  private async join(): Promise<void> {
    this.joinTimer = null;
    if (this.closed) return;
    let joined = true;
    try {
      await this.connection.join(this.boardId);
    } catch {
      joined = false;
    }
    if (this.closed) return;
    if (!joined) {
      this.publish({ live: false });
      this.joinTimer = setTimeout(() => void this.join(), REJOIN_MS);
      return;
    }
    this.publish({ live: true });
    this.sendAll(false);
    this.announce();
  }

  private followRoom(): void {
    const on = <K extends EventName>(name: K, handle: (payload: EventPayloads[K]) => void) => {
      this.unsubscribers.push(
        this.connection.onEvent(name, (payload) => {
          if (!this.closed) handle(payload);
        }),
      );
    };
    on("board:update", (p) => {
      if (p.boardId !== this.boardId) return;
      if (!this.apply(p.update, FROM_ROOM)) console.warn("[board] alteração da sala ilegível:", p.update.slice(0, 64));
    });
    on("board:presence", (p) => {
      if (p.boardId !== this.boardId) return;
      const bytes = fromBase64(p.update);
      if (!bytes) return;
      try {
        applyAwarenessUpdate(this.awareness, bytes, FROM_ROOM);
      } catch {
        // an unreadable presence is ignored
      }
    });
    on("board:compact", (id) => {
      if (id === this.boardId) this.sendAll(true);
    });
    on("board:closed", (id) => {
      if (id !== this.boardId) return;
      this.publish({ live: false });
      if (this.joinTimer) clearTimeout(this.joinTimer);
      this.joinTimer = setTimeout(() => void this.join(), ROOM_RETURN_MS);
    });
  }

  // ---- the document ----

  /** Applies a base64 update; false when it cannot be read. */
  private apply(update: unknown, origin: string): boolean {
    const bytes = fromBase64(update);
    if (!bytes) return false;
    // The server's state is neither sent nor queued: without a listener of updates, Yjs does not
    // encode it once more (the whole document, when the board opens) only for it to be dropped.
    const unheard = origin === FROM_SERVER;
    if (unheard) {
      this.loadedText = null;
      this.doc.off("update", this.onUpdate);
    }
    try {
      Y.applyUpdate(this.doc, bytes, origin);
      return true;
    } catch {
      return false;
    } finally {
      if (unheard) this.doc.on("update", this.onUpdate);
    }
  }

  private changed(update: Uint8Array, origin: unknown): void {
    if (this.closed || origin === FROM_SERVER) return;
    this.loadedText = null;
    if (origin !== FROM_ROOM) void orFalse(() => this.connection.send(this.boardId, toBase64(update), false));
    this.queue.push(update);
    this.scheduleStore(STORE_MS);
  }

  /**
   * Sends the document's whole state: the server's text while nothing else changed it, else an
   * encoding made when the page is idle, so it does not stand before the answer to a click.
   */
  private sendAll(snapshot: boolean): void {
    const send = (update: string) => void orFalse(() => this.connection.send(this.boardId, update, snapshot));
    if (this.loadedText !== null) return send(this.loadedText);
    whenIdle(() => {
      if (!this.closed) send(toBase64(Y.encodeStateAsUpdate(this.doc)));
    });
  }

  // ---- storing ----

  private scheduleStore(ms: number): void {
    if (this.storeTimer) clearTimeout(this.storeTimer);
    this.storeTimer = setTimeout(() => {
      this.storeTimer = null;
      void this.store();
    }, ms);
  }

  private async store(): Promise<void> {
    if (this.storing || this.queue.length === 0) return;
    const taken = this.queue;
    this.queue = [];
    this.storing = true;
    let reply: string | null = null;
    let failed = false;
    try {
      reply = await this.connection.storeDocument(this.boardId, toBase64(Y.mergeUpdates(taken)));
    } catch {
      failed = true;
    }
    this.storing = false;
    if (this.closed) return;
    if (failed) {
      this.queue = [...taken, ...this.queue];
      this.publish({ unsaved: true });
      this.keepPending();
      this.scheduleStore(STORE_RETRY_MS);
      return;
    }
    if (reply) this.apply(reply, FROM_SERVER);
    this.publish({ unsaved: false });
    if (this.queue.length > 0) this.scheduleStore(STORE_MS);
    else this.connection.storage.remove(pendingKey(this.boardId));
  }

  /** Keeps what the server has not taken in the window's storage (nothing kept when all was taken). */
  private keepPending(): void {
    if (this.queue.length === 0) return;
    this.connection.storage.write(pendingKey(this.boardId), toBase64(Y.mergeUpdates(this.queue)));
  }

  // ---- presence ----

  private awarenessUpdated(m: AwarenessChange, origin: unknown): void {
    if (this.closed || origin === FROM_ROOM) return;
    const clients = [...m.added, ...m.updated, ...m.removed];
    if (clients.length === 0) return;
    const state = toBase64(encodeAwarenessUpdate(this.awareness, clients));
    void orFalse(() => this.connection.sendPresence(this.boardId, state));
  }

  private awarenessChanged(m: AwarenessChange, origin: unknown): void {
    if (this.closed) return;
    if (origin === FROM_ROOM) {
      // Someone new learns of this user at once.
      let fresh = false;
      for (const id of [...m.added, ...m.updated]) {
        if (id === this.awareness.clientID || this.seenClients.has(id)) continue;
        this.seenClients.add(id);
        fresh = true;
      }
      if (fresh) this.announce();
    }
    this.updatePresent();
  }

  private announce(): void {
    const local = this.awareness.getLocalState();
    if (local) this.awareness.setLocalState({ ...local });
  }

  private updatePresent(): void {
    const byEmail = new Map<string, PresentPerson>();
    this.awareness.getStates().forEach((state) => {
      const user = (state as { user?: { email?: unknown; name?: unknown; color?: unknown } }).user;
      if (!user || typeof user.email !== "string" || user.email === "") return;
      const key = user.email.toLowerCase();
      if (byEmail.has(key)) return;
      byEmail.set(key, {
        email: user.email,
        name: typeof user.name === "string" && user.name !== "" ? user.name : user.email,
        color: typeof user.color === "string" && user.color !== "" ? user.color : emailColor(user.email),
      });
    });
    const present = [...byEmail.values()];
    const before = this.state.present;
    const same =
      present.length === before.length &&
      present.every((p, i) => p.email === before[i].email && p.name === before[i].name && p.color === before[i].color);
    if (!same) this.publish({ present });
  }

  // ---- closing ----

  close(): void {
    if (this.closed) return;
    removeAwarenessStates(this.awareness, [this.awareness.clientID], "saindo");
    this.closed = true;
    globalThis.removeEventListener?.("pagehide", this.onPageHide);
    for (const t of [this.storeTimer, this.joinTimer]) if (t) clearTimeout(t);
    for (const stop of this.unsubscribers) void stop.then((p) => p());
    this.listeners.clear();
    if (this.queue.length > 0) {
      // Kept first: when the last store fails, the next opening stores it.
      this.keepPending();
      const update = Y.mergeUpdates(this.queue);
      this.queue = [];
      const key = pendingKey(this.boardId);
      const stored = this.connection.storage.read(key);
      this.connection.storeDocument(this.boardId, toBase64(update)).then(
        () => {
          if (this.connection.storage.read(key) === stored) this.connection.storage.remove(key);
        },
        () => undefined,
      );
    }
    this.awareness.destroy();
    this.doc.destroy();
  }
}

// ---- views ----

const openDocuments = new Map<string, { liveDocument: LiveDocument; connection: BoardConnection; views: number }>();
const viewsByBoard = new Map<string, number>();

/** How many views of the board are open in this window. */
export function openViews(boardId: string): number {
  return viewsByBoard.get(boardId) ?? 0;
}

export interface BoardView {
  liveDocument: LiveDocument;
  close(): void;
}

/** Opens a view of a board: views of one board share its document; the last one to close leaves the room. */
export function openBoard(boardId: string, user: LiveUser, connection: BoardConnection = coreConnection): BoardView {
  viewsByBoard.set(boardId, openViews(boardId) + 1);
  let entry = openDocuments.get(boardId);
  if (!entry || entry.connection !== connection) {
    entry = { liveDocument: new LiveDocument(boardId, user, connection), connection, views: 0 };
    openDocuments.set(boardId, entry);
  }
  entry.views++;
  const mine = entry;
  let viewClosed = false;
  return {
    liveDocument: mine.liveDocument,
    close() {
      if (viewClosed) return;
      viewClosed = true;
      mine.views--;
      if (mine.views === 0) {
        mine.liveDocument.close();
        if (openDocuments.get(boardId) === mine) openDocuments.delete(boardId);
      }
      viewsByBoard.set(boardId, openViews(boardId) - 1);
      setTimeout(() => {
        if (openViews(boardId) > 0) return;
        viewsByBoard.delete(boardId);
        void connection.leave(boardId).catch(() => undefined);
      }, LEAVE_ROOM_MS);
    },
  };
}
