// One meeting's shared note on this machine: the Yjs document (text "shared", map "authors")
// and its awareness, kept in step with the other participants through the room, with the
// server's copy, with this machine's saved state and with the meeting's plain text.
// The React hook (useSharedNote) makes one per meeting shown and disposes of it on leaving.
import * as Y from "yjs";
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate } from "y-protocols/awareness";
import type { EventName, EventPayloads, TranscriptionState } from "../generated/commands";
import { fromBase64, toBase64 } from "../lib/base64";
import { emailColor, lightColor } from "./colors";
import { decide, readIdentity, writeIdentity, type Decision, type Stance } from "./identity";
import type { NoteLink } from "./link";

/** Origins of updates applied from outside. */
export const FROM_ROOM = "sala";
export const FROM_SERVER = "servidor";
export const FROM_DISK = "disco";

export const TEXT_AND_LOCAL_SAVE_MS = 500;
export const LOADING_LIMIT_MS = 1500;
export const SERVER_SAVE_MS = 2000;
export const DEBT_CHECK_MS = 2000;
export const RECORDING_ROOM_RETRY_MS = 2000;
export const SAVE_RETRY_MS = 4000;
export const REWATCH_MS = 4000;
export const MAX_REWATCHES = 5;

export interface NoteUser {
  email: string;
  name: string;
}

export interface Peer {
  email: string;
  name: string;
  color: string;
}

export interface NoteView {
  peers: Peer[];
  loading: boolean;
  inRoom: boolean;
  serverRead: boolean;
}

interface AwarenessChange {
  added: number[];
  updated: number[];
  removed: number[];
}

type Timer = ReturnType<typeof setTimeout>;

function randomClientId(): number {
  const n = new Uint32Array(1);
  crypto.getRandomValues(n);
  return n[0];
}

async function orElse<T>(call: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await call();
  } catch {
    return fallback;
  }
}

function sameStance(a: Stance, b: Stance): boolean {
  return a.kind === b.kind && (a.kind !== "room" || a.room === (b as { room: string }).room);
}

export class SharedNoteSession {
  readonly doc = new Y.Doc();
  readonly text: Y.Text = this.doc.getText("shared");
  readonly authors: Y.Map<string> = this.doc.getMap<string>("authors");
  readonly awareness = new Awareness(this.doc);

  private view: NoteView = { peers: [], loading: true, inRoom: false, serverRead: false };
  private readonly watchers = new Set<() => void>();
  private readonly stops: Array<Promise<() => void>> = [];
  private disposed = false;

  private user: NoteUser;
  private recording: boolean;
  private onText: (text: string) => void;

  // The live transcription's state: unknown until read; a recording of another meeting.
  private recordingKnown = false;
  private recordingOther = false;
  private live = false;
  private snapshotAtNextEdit = false;
  private debtTimer: ReturnType<typeof setInterval> | null = null;
  private failed = 0;
  private settled = 0;

  // Room membership.
  private stance: Stance = { kind: "asking" };
  private room: string | null = null;
  private run = 0;
  private runWatched = false;
  private firstWatch = true;
  private watchFailures = 0;
  private membershipTimer: Timer | null = null;

  // Identity and saved state.
  private identity: "idle" | "reading" | "done" = "idle";
  private identityRun = 0;

  // Server copy.
  private serverRoom: string | null = null;
  private readonly roomsRead = new Set<string>();
  private queue: Uint8Array[] = [];
  private nextSaveFull = true;
  private saveTimer: Timer | null = null;
  private saving = false;
  private saveAgain = false;

  // Local saves.
  private localTimer: Timer | null = null;
  private localDirty = false;
  private textTimer: Timer | null = null;
  private textDirty = false;
  private loadingTimer: Timer | null = null;
  private readonly seen = new Set<number>();

  constructor(
    readonly meetingId: string,
    private readonly link: NoteLink,
    options: { user: NoteUser; recording: boolean; onText: (text: string) => void },
  ) {
    this.user = options.user;
    this.recording = options.recording;
    this.onText = options.onText;

    this.doc.on("update", (update: Uint8Array, origin: unknown) => this.documentChanged(update, origin));
    this.text.observe(() => this.textChanged());
    this.awareness.on("update", (change: AwarenessChange, origin: unknown) => this.presenceUpdated(change, origin));
    this.awareness.on("change", (change: AwarenessChange, origin: unknown) => this.presenceChanged(change, origin));
    this.follow();

    this.loadingTimer = setTimeout(() => this.endLoading(), LOADING_LIMIT_MS);
    void orElse(() => link.transcriptionState(), null).then((state) => this.takeRecordingState(state));
    this.startMembership();
    this.decideIdentity();
  }

  // ---- what the screen reads ----

  current(): NoteView {
    return this.view;
  }

  subscribe(watcher: () => void): () => void {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  }

  private publish(change: Partial<NoteView>): void {
    const next = { ...this.view, ...change };
    if (
      next.loading === this.view.loading &&
      next.inRoom === this.view.inRoom &&
      next.serverRead === this.view.serverRead &&
      next.peers === this.view.peers
    )
      return;
    this.view = next;
    for (const w of [...this.watchers]) w();
  }

  private endLoading(): void {
    if (this.loadingTimer) clearTimeout(this.loadingTimer);
    this.loadingTimer = null;
    if (!this.disposed) this.publish({ loading: false });
  }

  // ---- inputs ----

  setUser(user: NoteUser): void {
    const emailChanged = user.email !== this.user.email;
    this.user = user;
    if (this.identity === "done") this.giveUser();
    else if (emailChanged) this.decideIdentity();
    this.refreshPeers();
  }

  setRecording(recording: boolean): void {
    if (recording === this.recording) return;
    this.recording = recording;
    this.watchFailures = 0;
    this.startMembership();
  }

  setOnText(onText: (text: string) => void): void {
    this.onText = onText;
  }

  // ---- events ----

  private follow(): void {
    const on = <K extends EventName>(name: K, handler: (payload: EventPayloads[K]) => void) => {
      this.stops.push(
        this.link.onEvent(name, (payload) => {
          if (!this.disposed) handler(payload);
        }),
      );
    };
    const mine = (meetingId: string) => meetingId === this.meetingId;
    on("live:note", (p) => {
      if (!mine(p.meetingId)) return;
      this.apply(p.update, FROM_ROOM);
      this.endLoading();
    });
    on("live:presence", (p) => {
      if (!mine(p.meetingId)) return;
      const bytes = fromBase64(p.update);
      if (!bytes) return;
      try {
        applyAwarenessUpdate(this.awareness, bytes, FROM_ROOM);
      } catch {
        // a damaged presence message is dropped
      }
    });
    on("live:noteCompact", (p) => {
      if (mine(p)) void this.sendFullState(true);
    });
    on("live:noteRoomClosed", (p) => {
      if (!mine(p) || this.recording) return;
      this.leaveRoom({ kind: "none" });
      this.watchFailures = 0;
      this.startMembership(REWATCH_MS);
    });
    on("transcription:state", (p) => this.takeRecordingState(p));
    on("transcription:reconnected", (p) => {
      if (!mine(p)) return;
      void this.sendFullState(true);
      this.reannounce();
    });
  }

  private takeRecordingState(state: TranscriptionState | null): void {
    if (this.disposed) return;
    this.recordingKnown = true;
    this.recordingOther = state !== null && state.recording && state.meetingId !== this.meetingId;
    this.updateLive();
  }

  // ---- live or not ----

  private updateLive(): void {
    const live = this.recordingKnown && !this.recordingOther && (this.recording || this.room !== null || this.stanceInRoom());
    if (live === this.live) return;
    this.live = live;
    if (live) {
      void this.sendFullState(true);
      this.snapshotAtNextEdit = true;
      this.reannounce();
      this.debtTimer = setInterval(() => {
        if (this.failed > this.settled) void this.sendFullState(false);
      }, DEBT_CHECK_MS);
    } else {
      this.snapshotAtNextEdit = false;
      if (this.debtTimer) clearInterval(this.debtTimer);
      this.debtTimer = null;
    }
  }

  private stanceInRoom(): boolean {
    return this.stance.kind === "room";
  }

  private async sendFullState(snapshot: boolean): Promise<void> {
    const at = this.failed;
    const update = toBase64(Y.encodeStateAsUpdate(this.doc));
    const ok = await orElse(() => this.link.sendNoteUpdate({ meetingId: this.meetingId, update, snapshot }), false);
    if (ok === true) this.settled = Math.max(this.settled, at);
    else this.failed++;
  }

  private async sendUpdate(update: Uint8Array): Promise<void> {
    const ok = await orElse(
      () => this.link.sendNoteUpdate({ meetingId: this.meetingId, update: toBase64(update), snapshot: false }),
      false,
    );
    if (ok !== true) this.failed++;
  }

  // ---- the document ----

  /** Applies a base64 update from outside; a damaged one is dropped. */
  private apply(update: unknown, origin: string): boolean {
    const bytes = fromBase64(update);
    if (!bytes) return false;
    try {
      Y.applyUpdate(this.doc, bytes, origin);
      return true;
    } catch {
      return false;
    }
  }

  private documentChanged(update: Uint8Array, origin: unknown): void {
    if (this.disposed) return;
    if (origin !== FROM_SERVER && this.serverRoom !== null) {
      this.queue.push(update);
      this.scheduleSave(SERVER_SAVE_MS);
    }
    if (origin !== FROM_ROOM && this.live) {
      void this.sendUpdate(update);
      if (this.snapshotAtNextEdit) {
        this.snapshotAtNextEdit = false;
        void this.sendFullState(true);
      }
    }
    this.localDirty = true;
    if (this.localTimer) clearTimeout(this.localTimer);
    this.localTimer = setTimeout(() => this.saveLocal(), TEXT_AND_LOCAL_SAVE_MS);
  }

  private textChanged(): void {
    if (this.disposed) return;
    this.textDirty = true;
    if (this.textTimer) clearTimeout(this.textTimer);
    this.textTimer = setTimeout(() => this.handText(), TEXT_AND_LOCAL_SAVE_MS);
  }

  private handText(): void {
    if (this.textTimer) clearTimeout(this.textTimer);
    this.textTimer = null;
    if (!this.textDirty) return;
    this.textDirty = false;
    this.onText(this.text.toString());
  }

  // ---- room membership ----

  /** A new run: the previous one is cancelled (and unwatched when it watched). */
  private startMembership(delay?: number): void {
    const run = ++this.run;
    if (this.membershipTimer) clearTimeout(this.membershipTimer);
    this.membershipTimer = null;
    if (this.runWatched) void orElse(() => this.link.unwatchSharedNote(), null);
    this.runWatched = false;

    if (this.recording) {
      // The recording's socket carries the note: the core follows nothing for it.
      this.setStance(this.room !== null ? { kind: "room", room: this.room } : { kind: "pending" });
      this.publish({ inRoom: true });
      this.updateLive();
      void orElse(() => this.link.unwatchSharedNote(), null);
      const ask = async () => {
        const room = await orElse(() => this.link.recordingRoom({ meetingId: this.meetingId }), null);
        if (this.disposed || run !== this.run) return;
        if (typeof room === "string" && room !== "") this.enterRoom(room);
        else this.membershipTimer = setTimeout(() => void ask(), RECORDING_ROOM_RETRY_MS);
      };
      void ask();
      return;
    }

    if (this.room === null) this.publish({ inRoom: false });
    this.updateLive();
    const watch = async () => {
      this.membershipTimer = null;
      this.runWatched = true;
      const room = await orElse(() => this.link.watchSharedNote({ meetingId: this.meetingId }), null);
      if (this.disposed || run !== this.run) return;
      if (typeof room === "string" && room !== "") {
        this.watchFailures = 0;
        this.enterRoom(room);
        this.reannounce();
        return;
      }
      this.leaveRoom({ kind: "none" });
      if (this.watchFailures < MAX_REWATCHES) {
        this.watchFailures++;
        this.startMembership(REWATCH_MS);
      }
    };
    const wait = delay ?? (this.firstWatch ? 0 : REWATCH_MS);
    this.firstWatch = false;
    if (wait === 0) void watch();
    else this.membershipTimer = setTimeout(() => void watch(), wait);
  }

  private setStance(stance: Stance): void {
    if (sameStance(stance, this.stance)) return;
    this.stance = stance;
    if (this.identity === "idle") this.decideIdentity();
  }

  private enterRoom(room: string): void {
    if (this.room !== null && this.room !== room) this.leaveServerRoom();
    const entering = this.room !== room;
    this.room = room;
    this.setStance({ kind: "room", room });
    this.publish({ inRoom: true });
    if (entering) this.enterServerRoom(room);
    this.updateLive();
  }

  private leaveRoom(stance: Stance): void {
    if (this.room !== null) this.leaveServerRoom();
    this.room = null;
    this.setStance(stance);
    this.publish({ inRoom: this.recording });
    this.updateLive();
  }

  // ---- identity and saved state ----

  private decideIdentity(): void {
    if (this.identity !== "idle" || this.disposed || !this.user.email) return;
    const decision = decide(readIdentity(this.link.storage, this.meetingId), this.stance);
    if (decision === "wait") return;
    this.identity = "reading";
    const run = ++this.identityRun;
    void orElse(() => this.link.loadLocalNoteState({ meetingId: this.meetingId }), null).then((saved) =>
      this.plant(run, decision, saved),
    );
  }

  private plant(run: number, decision: Decision, saved: string | null): void {
    if (this.disposed || run !== this.identityRun) return;
    const email = this.user.email;
    const stored = readIdentity(this.link.storage, this.meetingId);
    // Inputs that moved while the read was out: decide again.
    if (!email || decide(stored, this.stance) !== decision) {
      this.identity = "idle";
      this.decideIdentity();
      return;
    }
    const applied = decision === "plant" && this.apply(saved, FROM_DISK);
    const client = applied && stored && stored.owner === email ? stored.client : randomClientId();
    this.switchClient(client >>> 0, email);
    this.identity = "done";
    this.saveLocal();
    this.giveUser();
    this.endLoading();
  }

  /** Moves the document and the awareness to another Yjs client id. */
  private switchClient(client: number, email: string): void {
    const before = this.doc.clientID;
    const wrote = this.doc.store.clients.has(before);
    const state = this.awareness.getLocalState();
    this.awareness.setLocalState(null);
    this.doc.clientID = client;
    this.awareness.clientID = client;
    const previous = this.awareness.meta.get(client)?.clock ?? -1;
    this.awareness.meta.set(client, { clock: Math.max(Date.now(), previous + 1), lastUpdated: Date.now() });
    this.awareness.setLocalState(state);
    this.doc.transact(() => {
      if (wrote && this.authors.get(String(before)) !== email) this.authors.set(String(before), email);
      if (this.authors.get(String(client)) !== email) this.authors.set(String(client), email);
    });
  }

  private giveUser(): void {
    const { email, name } = this.user;
    if (!email) return;
    const color = emailColor(email);
    const user = { name: name || email, email, color, colorLight: lightColor(color) };
    const state = this.awareness.getLocalState() ?? {};
    const old = state.user as typeof user | undefined;
    if (old && old.name === user.name && old.email === user.email) return;
    this.awareness.setLocalStateField("user", user);
  }

  // ---- presence ----

  private presenceUpdated(change: AwarenessChange, origin: unknown): void {
    if (this.disposed || origin === FROM_ROOM || !this.live) return;
    const clients = [...change.added, ...change.updated, ...change.removed];
    if (clients.length === 0) return;
    const state = toBase64(encodeAwarenessUpdate(this.awareness, clients));
    void orElse(() => this.link.sendPresenceUpdate({ meetingId: this.meetingId, state }), false);
  }

  private presenceChanged(change: AwarenessChange, origin: unknown): void {
    if (this.disposed) return;
    if (origin === FROM_ROOM) {
      let newcomer = false;
      for (const id of [...change.added, ...change.updated]) {
        if (id === this.awareness.clientID || this.seen.has(id)) continue;
        this.seen.add(id);
        newcomer = true;
      }
      const local = this.awareness.getLocalState();
      // The newcomer learns of this user at once.
      if (newcomer && local !== null) this.awareness.setLocalState(local);
    }
    this.refreshPeers();
  }

  private reannounce(): void {
    const local = this.awareness.getLocalState();
    if (local && local.user) this.awareness.setLocalState({ ...local });
  }

  private refreshPeers(): void {
    const own = this.user.email.toLowerCase();
    const byEmail = new Map<string, Peer>();
    this.awareness.getStates().forEach((state, id) => {
      if (id === this.awareness.clientID) return;
      const user = (state as { user?: { email?: unknown; name?: unknown; color?: unknown } }).user;
      if (!user || typeof user.email !== "string" || user.email === "") return;
      const key = user.email.toLowerCase();
      if (key === own || byEmail.has(key)) return;
      byEmail.set(key, {
        email: user.email,
        name: typeof user.name === "string" && user.name !== "" ? user.name : user.email,
        color: typeof user.color === "string" && user.color !== "" ? user.color : emailColor(user.email),
      });
    });
    const peers = [...byEmail.values()];
    const same =
      peers.length === this.view.peers.length &&
      peers.every((p, i) => p.email === this.view.peers[i].email && p.name === this.view.peers[i].name && p.color === this.view.peers[i].color);
    if (!same) this.publish({ peers });
  }

  // ---- server copy ----

  private enterServerRoom(room: string): void {
    this.serverRoom = room;
    this.nextSaveFull = true;
    this.queue = [];
    if (!this.roomsRead.has(room)) {
      this.roomsRead.add(room);
      void orElse(() => this.link.loadSharedNote({ liveMeetingId: room }), { respondeu: false, update: null }).then((answer) => {
        if (this.disposed) return;
        const update = answer?.update;
        if (typeof update === "string" && update !== "") this.apply(update, FROM_SERVER);
        this.publish({ serverRead: true });
        this.endLoading();
      });
    }
    if (this.text.length > 0) this.scheduleSave(SERVER_SAVE_MS);
  }

  private leaveServerRoom(): void {
    const pending = this.saveTimer !== null;
    if (pending) void this.save(true);
    this.clearSaveTimer();
    this.serverRoom = null;
    this.queue = [];
  }

  private scheduleSave(delay: number): void {
    this.clearSaveTimer();
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      void this.save(false);
    }, delay);
  }

  private clearSaveTimer(): void {
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = null;
  }

  /** One save of the room's copy; `last` saves are not retried. */
  private async save(last: boolean): Promise<void> {
    const room = this.serverRoom;
    if (room === null) return;
    if (this.saving) {
      this.saveAgain = true;
      return;
    }
    this.clearSaveTimer();
    const full = this.nextSaveFull;
    const payload = full ? Y.encodeStateAsUpdate(this.doc) : this.queue.length > 0 ? Y.mergeUpdates(this.queue) : null;
    if (!payload) return;
    this.queue = [];
    this.saving = true;
    const answer = await orElse(() => this.link.saveSharedNote({ liveMeetingId: room, update: toBase64(payload) }), null);
    this.saving = false;
    const stillHere = !this.disposed && this.serverRoom === room;
    if (typeof answer === "string" && answer !== "") {
      if (stillHere) {
        this.nextSaveFull = false;
        this.apply(answer, FROM_SERVER);
      }
    } else if (stillHere) {
      this.queue.unshift(payload);
      if (full) this.nextSaveFull = true;
      if (!last) this.scheduleSave(SAVE_RETRY_MS);
    }
    if (this.saveAgain && stillHere) {
      this.saveAgain = false;
      if (!this.saveTimer) this.scheduleSave(SERVER_SAVE_MS);
    }
  }

  // ---- local saves ----

  private saveLocal(): void {
    if (this.localTimer) clearTimeout(this.localTimer);
    this.localTimer = null;
    // The saved state is written over only once it was read (or there is nobody to read it for).
    if (this.user.email && this.identity !== "done") return;
    this.localDirty = false;
    const state = toBase64(Y.encodeStateAsUpdate(this.doc));
    const stored = readIdentity(this.link.storage, this.meetingId);
    const identity = {
      room: this.room ?? stored?.room ?? null,
      client: this.doc.clientID,
      owner: this.user.email || stored?.owner || "",
    };
    void orElse(() => this.link.saveLocalNoteState({ meetingId: this.meetingId, state }), null).then(() => {
      if (identity.owner) writeIdentity(this.link.storage, this.meetingId, identity);
    });
  }

  // ---- leaving ----

  dispose(): void {
    if (this.disposed) return;
    this.handText();
    if (this.localDirty) this.saveLocal();
    if (this.serverRoom !== null && (this.saveTimer !== null || this.queue.length > 0)) void this.save(true);
    if (this.live) {
      const me = this.awareness.clientID;
      this.live = false;
      this.awareness.setLocalState(null);
      const state = toBase64(encodeAwarenessUpdate(this.awareness, [me]));
      void orElse(() => this.link.sendPresenceUpdate({ meetingId: this.meetingId, state }), false);
    }
    if (this.runWatched) void orElse(() => this.link.unwatchSharedNote(), null);
    this.disposed = true;
    this.run++;
    this.identityRun++;
    for (const t of [this.membershipTimer, this.saveTimer, this.localTimer, this.textTimer, this.loadingTimer]) if (t) clearTimeout(t);
    if (this.debtTimer) clearInterval(this.debtTimer);
    for (const stop of this.stops) void stop.then((unlisten) => unlisten());
    this.watchers.clear();
    this.awareness.destroy();
    this.doc.destroy();
  }
}
