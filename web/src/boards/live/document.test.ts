import * as Y from "yjs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EventName } from "../../generated/commands";
import { fromBase64, toBase64 } from "../../lib/base64";
import { openBoard, pendingKey, STORE_MS, REJOIN_MS, STORE_RETRY_MS, LEAVE_ROOM_MS, ROOM_RETURN_MS, type BoardView } from "./document";
import type { BoardConnection } from "./connection";

const B = "board-1";
const ANA = { email: "ana.souza@zel.app", name: "Ana Souza" };
const BRUNO = { email: "bruno.lima@zel.app", name: "Bruno Lima" };

/** The server's copy of the board document, shared by every machine of a test. */
function fakeServer() {
  const server = {
    updates: [] as Uint8Array[],
    down: false,
    posts: 0,
    read: () => (server.updates.length ? toBase64(Y.mergeUpdates(server.updates)) : null),
  };
  return server;
}
type Server = ReturnType<typeof fakeServer>;

/** One machine's core: its commands answer from the test, its events come from the room. */
function fakeCore(server: Server) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const storage = new Map<string, string>();
  const core = {
    sent: [] as Array<{ update: string; snapshot: boolean }>,
    presences: [] as string[],
    joins: 0,
    leaves: 0,
    stores: 0,
    canJoin: () => true,
    inRoom: false,
    toOthers: (_m: { update?: string; state?: string }) => undefined as void,
    storage,
    emit(event: EventName, payload: unknown) {
      for (const h of [...(handlers.get(event) ?? [])]) h(payload);
    },
    connection: null as unknown as BoardConnection,
  };
  core.connection = {
    join: async () => {
      core.joins++;
      if (!core.canJoin()) throw "sync_offline";
      core.inRoom = true;
      return null;
    },
    leave: async () => {
      core.leaves++;
      core.inRoom = false;
      return null;
    },
    send: async (_b, update, snapshot) => {
      core.sent.push({ update, snapshot });
      if (!core.inRoom) return false;
      core.toOthers({ update });
      return true;
    },
    sendPresence: async (_b, state) => {
      core.presences.push(state);
      if (!core.inRoom) return false;
      core.toOthers({ state });
      return true;
    },
    readDocument: async () => {
      if (server.down) throw "sync_offline";
      return server.read();
    },
    storeDocument: async (_b, update) => {
      server.posts++;
      core.stores++;
      if (server.down) throw "sync_offline";
      server.updates.push(fromBase64(update)!);
      return server.read();
    },
    onEvent: async (name, handler) => {
      const set = handlers.get(name) ?? new Set();
      handlers.set(name, set);
      const h = handler as (payload: unknown) => void;
      set.add(h);
      return () => set.delete(h);
    },
    storage: { read: (k) => storage.get(k) ?? null, write: (k, v) => void storage.set(k, v), remove: (k) => void storage.delete(k) },
  };
  return core;
}
type Core = ReturnType<typeof fakeCore>;

/** The board's room between machines: what one sends reaches the others as room events. */
function joinRoom(...cores: Core[]) {
  for (const from of cores)
    from.toOthers = (m) => {
      for (const to of cores)
        if (to !== from && to.inRoom)
          queueMicrotask(() =>
            m.update !== undefined
              ? to.emit("board:update", { boardId: B, update: m.update })
              : to.emit("board:presence", { boardId: B, update: m.state! }),
          );
    };
}

async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

const columns = (v: BoardView) => v.liveDocument.doc.getMap<string>("colunas");
const setColumn = (v: BoardView, id: string, title: string) => columns(v).set(id, title);

describe("a board's live document", () => {
  let server: Server;
  let opened: BoardView[];
  const open = (core: Core, user = ANA) => {
    const v = openBoard(B, user, core.connection);
    opened.push(v);
    return v;
  };

  beforeEach(() => {
    vi.useFakeTimers();
    server = fakeServer();
    opened = [];
  });
  afterEach(async () => {
    for (const v of opened) v.close();
    await advance(LEAVE_ROOM_MS);
    vi.useRealTimers();
  });

  it("loads the stored document, joins, sends its whole state and shows who is there", async () => {
    // Stored as two edits, as the server merges them: the overwritten title is still in its
    // text, which an encoding of the loaded document would have dropped.
    const initial = new Y.Doc();
    initial.on("update", (u: Uint8Array) => server.updates.push(u));
    initial.getMap("colunas").set("c1", "Rascunho");
    initial.getMap("colunas").set("c1", "A fazer");
    const ana = fakeCore(server);
    const bruno = fakeCore(server);
    joinRoom(ana, bruno);
    const loaded = server.read();
    const va = open(ana);
    expect(va.liveDocument.snapshot().loading).toBe(true);
    await advance(0);
    expect(va.liveDocument.snapshot()).toMatchObject({ loading: false, live: true, failure: null, unsaved: false });
    expect(columns(va).get("c1")).toBe("A fazer");
    // The whole state went to the room at once as the server's own text, and was not stored again.
    expect(ana.sent).toHaveLength(1);
    expect(ana.sent[0]).toEqual({ update: loaded, snapshot: false });
    expect(server.posts).toBe(0);

    const vb = open(bruno, BRUNO);
    await advance(0);
    const emails = (v: BoardView) => v.liveDocument.snapshot().present.map((p) => p.email);
    expect(emails(va)).toEqual([ANA.email, BRUNO.email]);
    expect(emails(vb).sort()).toEqual([ANA.email, BRUNO.email]);
    const brunoPresent = vb.liveDocument.snapshot().present.find((p) => p.email === BRUNO.email)!;
    expect(brunoPresent.name).toBe("Bruno Lima");
    expect(brunoPresent.color).toMatch(/^hsl\(\d+ 70% 55%\)$/);
    expect(vb.liveDocument.awareness.getLocalState()?.user).toEqual({
      name: "Bruno Lima",
      email: BRUNO.email,
      color: brunoPresent.color,
      colorLight: brunoPresent.color.replace("55%)", "88%)"),
    });
  });

  it("stores a room's update with the next batch without echoing it, and takes the server's reply silently", async () => {
    const ana = fakeCore(server);
    const bruno = fakeCore(server);
    joinRoom(ana, bruno);
    const va = open(ana);
    const vb = open(bruno, BRUNO);
    // Joined, with the whole state (encoded when idle: nothing came from the server) sent.
    await advance(10);
    const sentBefore = bruno.sent.length;
    setColumn(va, "c1", "Doing");
    await advance(0);
    expect(columns(vb).get("c1")).toBe("Doing");
    expect(bruno.sent.length).toBe(sentBefore);

    await advance(STORE_MS);
    // Both stored the change: Ana's own and Bruno's from the room.
    expect(server.posts).toBe(2);
    // The replies added nothing to send or store.
    await advance(STORE_MS * 3);
    expect(server.posts).toBe(2);
    expect(bruno.sent.length).toBe(sentBefore);
  });

  it("keeps edits going to the room while the server is out, and retries the store every 5 s", async () => {
    const ana = fakeCore(server);
    const bruno = fakeCore(server);
    joinRoom(ana, bruno);
    const va = open(ana);
    const vb = open(bruno, BRUNO);
    await advance(0);
    server.down = true;
    setColumn(va, "c1", "A fazer");
    await advance(0);
    expect(columns(vb).get("c1")).toBe("A fazer");
    await advance(STORE_MS);
    expect(ana.stores).toBe(1);
    expect(va.liveDocument.snapshot().unsaved).toBe(true);
    await advance(STORE_RETRY_MS - 1);
    expect(ana.stores).toBe(1);
    await advance(1);
    expect(ana.stores).toBe(2);
    server.down = false;
    await advance(STORE_RETRY_MS);
    expect(va.liveDocument.snapshot().unsaved).toBe(false);
    const stored = new Y.Doc();
    Y.applyUpdate(stored, Y.mergeUpdates(server.updates));
    expect(stored.getMap("colunas").get("c1")).toBe("A fazer");
    expect(ana.storage.size).toBe(0);
  });

  it("leaves the room only when the last view of the board closes", async () => {
    const ana = fakeCore(server);
    const first = open(ana);
    const second = open(ana);
    expect(second.liveDocument).toBe(first.liveDocument);
    await advance(0);
    first.close();
    await advance(LEAVE_ROOM_MS * 2);
    expect(ana.leaves).toBe(0);
    expect(second.liveDocument.snapshot().live).toBe(true);
    second.close();
    await advance(LEAVE_ROOM_MS - 1);
    expect(ana.leaves).toBe(0);
    await advance(1);
    expect(ana.leaves).toBe(1);
  });

  it("keeps the changes of a board closed offline and stores them when it opens again", async () => {
    const ana = fakeCore(server);
    const va = open(ana);
    await advance(0);
    server.down = true;
    setColumn(va, "c1", "Feito offline");
    va.close();
    await advance(LEAVE_ROOM_MS);
    expect(ana.storage.get(pendingKey(B))).toBeTruthy();
    expect(server.updates).toHaveLength(0);

    server.down = false;
    const initial = new Y.Doc();
    initial.getMap("colunas").set("c0", "Do servidor");
    server.updates.push(Y.encodeStateAsUpdate(initial));
    const sentBefore = ana.sent.length;
    const again = open(ana);
    await advance(0);
    expect(columns(again).get("c1")).toBe("Feito offline");
    await advance(10);
    // The room got the whole state: the server's document with the kept change.
    const whole = ana.sent.slice(sentBefore).filter((m) => {
      const d = new Y.Doc();
      Y.applyUpdate(d, fromBase64(m.update)!);
      return d.getMap("colunas").get("c0") === "Do servidor" && d.getMap("colunas").get("c1") === "Feito offline";
    });
    expect(whole).toHaveLength(1);
    expect(again.liveDocument.snapshot().unsaved).toBe(true);
    await advance(STORE_MS);
    expect(again.liveDocument.snapshot().unsaved).toBe(false);
    expect(ana.storage.has(pendingKey(B))).toBe(false);
    const stored = new Y.Doc();
    Y.applyUpdate(stored, Y.mergeUpdates(server.updates));
    expect(stored.getMap("colunas").get("c1")).toBe("Feito offline");
  });

  it("keeps what the server has not taken when the window goes away with changes queued", async () => {
    const page = new EventTarget();
    vi.stubGlobal("addEventListener", page.addEventListener.bind(page));
    vi.stubGlobal("removeEventListener", page.removeEventListener.bind(page));
    const ana = fakeCore(server);
    const va = open(ana);
    await advance(0);
    setColumn(va, "c1", "Antes de sair");
    page.dispatchEvent(new Event("pagehide"));
    vi.unstubAllGlobals();
    const stored = new Y.Doc();
    Y.applyUpdate(stored, fromBase64(ana.storage.get(pendingKey(B)))!);
    expect(stored.getMap("colunas").get("c1")).toBe("Antes de sair");
    // Stored after all: nothing is kept.
    await advance(STORE_MS);
    expect(ana.storage.has(pendingKey(B))).toBe(false);
  });

  it("rejoins after a failed join, after the room closes, and answers a compaction with a snapshot", async () => {
    const ana = fakeCore(server);
    ana.canJoin = () => false;
    const va = open(ana);
    await advance(0);
    expect(va.liveDocument.snapshot().live).toBe(false);
    ana.canJoin = () => true;
    await advance(REJOIN_MS - 1);
    expect(ana.joins).toBe(1);
    await advance(1);
    expect(ana.joins).toBe(2);
    expect(va.liveDocument.snapshot().live).toBe(true);

    ana.emit("board:closed", B);
    expect(va.liveDocument.snapshot().live).toBe(false);
    await advance(ROOM_RETURN_MS);
    expect(ana.joins).toBe(3);
    expect(va.liveDocument.snapshot().live).toBe(true);

    ana.emit("board:compact", "outro-board");
    ana.emit("board:compact", B);
    await advance(0);
    expect(ana.sent.at(-1)?.snapshot).toBe(true);
    expect(ana.sent.filter((e) => e.snapshot)).toHaveLength(1);
  });

  it("ends loading with the failure code, and drops an unreadable room update", async () => {
    server.down = true;
    const ana = fakeCore(server);
    const va = open(ana);
    await advance(0);
    expect(va.liveDocument.snapshot()).toMatchObject({ loading: false, failure: "sync_offline", live: false });
    expect(ana.joins).toBe(0);

    server.down = false;
    const bruno = fakeCore(server);
    const vb = open(bruno, BRUNO);
    await advance(0);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    bruno.emit("board:update", { boardId: B, update: "não é base64" });
    expect(warn).toHaveBeenCalledWith("[board] alteração da sala ilegível:", expect.any(String));
    warn.mockRestore();
    expect(vb.liveDocument.snapshot().failure).toBeNull();
  });
});
