import { act, renderHook } from "@testing-library/react";
import * as Y from "yjs";
import type { EventName } from "../generated/commands";
import { lineMarks } from "./authorship";
import { fromBase64, toBase64 } from "../lib/base64";
import { identityKey, type NoteStorage } from "./identity";
import type { NoteLink } from "./link";
import { useSharedNote, type SharedNote } from "./useSharedNote";

const M = "reuniao-1";
const ANA = { email: "ana.souza@zel.app", name: "Ana Souza" };
const BRUNO = { email: "bruno.lima@zel.app", name: "Bruno Lima" };

interface Sent {
  update: string;
  snapshot: boolean;
}

/** A scripted core for one hook: its answers, what it was sent, and its events. */
function fakeCore(storage: NoteStorage = memoryStorage()) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const core = {
    watch: (): string | null => "sala-1",
    sendOk: (): boolean => true,
    saveAnswer: (update: string): string | null => update,
    localState: null as string | null,
    recording: { recording: false, meetingId: null as string | null },
    sent: [] as Sent[],
    presence: [] as string[],
    saves: [] as string[],
    localSaves: [] as string[],
    watches: 0,
    unwatches: 0,
    texts: [] as string[],
    onSend: (_update: string, _snapshot: boolean) => undefined as void,
    onPresence: (_state: string) => undefined as void,
    emit(event: EventName, payload: unknown) {
      for (const h of [...(handlers.get(event) ?? [])]) h(payload);
    },
    link: null as unknown as NoteLink,
  };
  core.link = {
    watchSharedNote: async () => {
      core.watches++;
      return core.watch();
    },
    unwatchSharedNote: async () => {
      core.unwatches++;
      return null;
    },
    sendNoteUpdate: async ({ update, snapshot }) => {
      const ok = core.sendOk();
      core.sent.push({ update, snapshot: snapshot === true });
      if (ok) core.onSend(update, snapshot === true);
      return ok;
    },
    loadSharedNote: async () => ({ respondeu: true, update: null }),
    saveSharedNote: async ({ update }) => {
      core.saves.push(update);
      return core.saveAnswer(update);
    },
    sharedNoteScreen: async () => null,
    recordingRoom: async () => null,
    sendPresenceUpdate: async ({ state }) => {
      core.presence.push(state);
      core.onPresence(state);
      return true;
    },
    saveLocalNoteState: async ({ state }) => {
      core.localSaves.push(state);
      return null;
    },
    loadLocalNoteState: async () => core.localState,
    roomPresence: async () => [],
    transcriptionState: async () => ({ ...core.recording, clockOriginMs: null, systemAudio: false }),
    onEvent: async (name, handler) => {
      const set = handlers.get(name) ?? new Set();
      handlers.set(name, set);
      const h = handler as (payload: unknown) => void;
      set.add(h);
      return () => set.delete(h);
    },
    storage,
  };
  return core;
}
type FakeCore = ReturnType<typeof fakeCore>;

function memoryStorage(): NoteStorage & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return { map, read: (k) => map.get(k) ?? null, write: (k, v) => void map.set(k, v) };
}

/** The room between two machines: what one sends reaches the other as the room's events. */
function joinByRoom(a: FakeCore, b: FakeCore) {
  const pass = (to: FakeCore) => ({
    note: (update: string) => queueMicrotask(() => to.emit("live:note", { meetingId: M, update })),
    presence: (state: string) => queueMicrotask(() => to.emit("live:presence", { meetingId: M, update: state })),
  });
  a.onSend = pass(b).note;
  a.onPresence = pass(b).presence;
  b.onSend = pass(a).note;
  b.onPresence = pass(a).presence;
}

function mount(core: FakeCore, user = ANA, recording = false) {
  return renderHook(
    (props: { recording: boolean }) =>
      useSharedNote({ meetingId: M, email: user.email, name: user.name, onText: (t) => core.texts.push(t), recording: props.recording, link: core.link }),
    { initialProps: { recording } },
  );
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function edit(note: SharedNote, change: (text: Y.Text) => void) {
  act(() => change(note.text!));
}

/** A saved document state with one text written by `client`. */
function savedState(client: number, text: string): string {
  const doc = new Y.Doc();
  doc.clientID = client;
  doc.getText("shared").insert(0, text);
  return toBase64(Y.encodeStateAsUpdate(doc));
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("two machines on one note", () => {
  it("converge on the same text, credit each author and see each other's presence", async () => {
    const a = fakeCore();
    const b = fakeCore();
    joinByRoom(a, b);
    const ana = mount(a, ANA);
    const bruno = mount(b, BRUNO);
    await advance(10);
    expect(ana.result.current.inRoom).toBe(true);
    expect(ana.result.current.loading).toBe(false);

    edit(ana.result.current, (t) => t.insert(0, "Pauta: orçamento"));
    await advance(10);
    edit(bruno.result.current, (t) => t.insert(t.length, "\nDecisão: aprovar"));
    await advance(10);

    const textA = ana.result.current.text!.toString();
    expect(textA).toBe("Pauta: orçamento\nDecisão: aprovar");
    expect(bruno.result.current.text!.toString()).toBe(textA);
    // Each line belongs to the one who wrote it, on both machines.
    for (const note of [ana.result.current, bruno.result.current]) {
      const marks = lineMarks(note.text!, note.doc!.getMap("authors"));
      expect(marks.map((m) => m?.top)).toEqual([ANA.email, BRUNO.email]);
    }
    expect(ana.result.current.peers).toEqual([{ email: BRUNO.email, name: BRUNO.name, color: expect.stringMatching(/^hsl\(/) }]);
    expect(bruno.result.current.peers.map((p) => p.email)).toEqual([ANA.email]);

    // Leaving withdraws the presence.
    bruno.unmount();
    await advance(10);
    expect(ana.result.current.peers).toEqual([]);
    expect(b.unwatches).toBeGreaterThan(0);
    ana.unmount();
  });

  it("repairs an update the room never got with a full state at the next debt check", async () => {
    const a = fakeCore();
    const b = fakeCore();
    joinByRoom(a, b);
    const ana = mount(a, ANA);
    const bruno = mount(b, BRUNO);
    await advance(10);
    edit(ana.result.current, (t) => t.insert(0, "primeira"));
    await advance(10);

    // The next send fails: the update is lost on its way.
    let lose = 1;
    a.sendOk = () => lose-- <= 0;
    edit(ana.result.current, (t) => t.insert(t.length, " segunda"));
    await advance(10);
    expect(bruno.result.current.text!.toString()).toBe("primeira");

    const before = a.sent.length;
    await advance(2000);
    expect(bruno.result.current.text!.toString()).toBe("primeira segunda");
    const repair = a.sent.slice(before);
    expect(repair).toHaveLength(1);
    expect(repair[0].snapshot).toBe(false);
    // Settled: no more full states.
    await advance(4000);
    expect(a.sent.length).toBe(before + 1);
    ana.unmount();
    bruno.unmount();
  });

  it("sends the full state as a snapshot on becoming live and again at the next update of its own", async () => {
    const a = fakeCore();
    let answer: (room: string | null) => void = () => undefined;
    a.link.watchSharedNote = () => new Promise((resolve) => (answer = resolve));
    const ana = mount(a, ANA);
    await advance(10);
    expect(a.sent).toEqual([]);
    await act(async () => answer("sala-1"));
    await advance(10);
    expect(a.sent.filter((s) => s.snapshot)).toHaveLength(1);
    edit(ana.result.current, (t) => t.insert(0, "x"));
    edit(ana.result.current, (t) => t.insert(1, "y"));
    await advance(10);
    expect(a.sent.filter((s) => s.snapshot)).toHaveLength(2);
    expect(a.sent.filter((s) => !s.snapshot)).toHaveLength(2);
    // A compaction request for another meeting is ignored; for this one it sends a snapshot.
    act(() => a.emit("live:noteCompact", "outra"));
    await advance(10);
    expect(a.sent.filter((s) => s.snapshot)).toHaveLength(2);
    act(() => a.emit("live:noteCompact", M));
    await advance(10);
    expect(a.sent.filter((s) => s.snapshot)).toHaveLength(3);
    ana.unmount();
  });
});

describe("saves", () => {
  it("saves to the server 2 s after the last edit: the room's first save a full state, then merges", async () => {
    const a = fakeCore();
    const ana = mount(a, ANA);
    await advance(10);
    for (const word of ["um ", "dois ", "três "]) {
      edit(ana.result.current, (t) => t.insert(t.length, word));
      await advance(1500);
    }
    expect(a.saves).toHaveLength(0);
    await advance(500);
    expect(a.saves).toHaveLength(1);
    const first = new Y.Doc();
    Y.applyUpdate(first, fromBase64(a.saves[0])!);
    expect(first.getText("shared").toString()).toBe("um dois três ");

    edit(ana.result.current, (t) => t.insert(t.length, "quatro"));
    await advance(2000);
    expect(a.saves).toHaveLength(2);
    // Only the new edit: applied alone to an empty document it cannot stand.
    const merged = fromBase64(a.saves[1])!;
    expect(merged.length).toBeLessThan(fromBase64(a.saves[0])!.length);
    Y.applyUpdate(first, merged);
    expect(first.getText("shared").toString()).toBe("um dois três quatro");
    ana.unmount();
  });

  it("retries a save answered null after 4 s with the same payload, and applies the text answer", async () => {
    const a = fakeCore();
    const ana = mount(a, ANA);
    await advance(10);
    edit(ana.result.current, (t) => t.insert(0, "nota"));
    let nulls = 2;
    const server = new Y.Doc();
    server.getText("shared").insert(0, "do servidor ");
    a.saveAnswer = () => (nulls-- > 0 ? null : toBase64(Y.encodeStateAsUpdate(server)));
    await advance(2000);
    expect(a.saves).toHaveLength(1);
    await advance(3999);
    expect(a.saves).toHaveLength(1);
    await advance(1);
    expect(a.saves).toHaveLength(2);
    await advance(4000);
    expect(a.saves).toHaveLength(3);
    expect(new Set(a.saves).size).toBe(1);
    expect(ana.result.current.text!.toString()).toContain("do servidor ");
    // The server's answer is not queued again.
    await advance(10000);
    expect(a.saves).toHaveLength(3);
    ana.unmount();
  });

  it("saves locally and hands the plain text 500 ms after the last change, and once more on leaving", async () => {
    const storage = memoryStorage();
    const a = fakeCore(storage);
    const ana = mount(a, ANA);
    await advance(10);
    const saves = a.localSaves.length;
    edit(ana.result.current, (t) => t.insert(0, "a"));
    await advance(400);
    edit(ana.result.current, (t) => t.insert(1, "b"));
    await advance(499);
    expect(a.localSaves.length).toBe(saves);
    expect(a.texts).toEqual([]);
    await advance(1);
    expect(a.localSaves.length).toBe(saves + 1);
    expect(a.texts).toEqual(["ab"]);
    expect(JSON.parse(storage.map.get(identityKey(M))!)).toEqual({
      "sala": "sala-1",
      "cliente": ana.result.current.doc!.clientID,
      "dono": ANA.email,
    });

    edit(ana.result.current, (t) => t.insert(2, "c"));
    ana.unmount();
    await advance(0);
    expect(a.texts).toEqual(["ab", "abc"]);
    expect(a.localSaves.length).toBe(saves + 2);
    // The last server save ran at once.
    expect(a.saves.length).toBe(1);
  });
});

describe("identity and saved state", () => {
  /** A machine coming back to the note: a stored identity (or raw text) and a state saved by client 4242. */
  async function comeBack(identity: unknown, options: { holdWatch?: boolean } = {}) {
    const storage = memoryStorage();
    storage.map.set(identityKey(M), typeof identity === "string" ? identity : JSON.stringify(identity));
    const core = fakeCore(storage);
    core.localState = savedState(4242, "de antes");
    let answer: (room: string | null) => void = () => undefined;
    if (options.holdWatch) core.link.watchSharedNote = () => new Promise((resolve) => (answer = resolve));
    const view = mount(core, ANA);
    await advance(10);
    return { view, note: () => view.result.current, answer: (room: string) => act(async () => answer(room)) };
  }

  it.each([
    ["the same room and person: planted, client id reused", { "sala": "sala-1", "cliente": 4242, "dono": ANA.email }, true, true],
    ["another room: refused, new client id", { "sala": "sala-velha", "cliente": 4242, "dono": ANA.email }, false, false],
    ["another person's: planted under a new client id", { "sala": "sala-1", "cliente": 4242, "dono": BRUNO.email }, true, false],
    ["a malformed identity reads as none: planted, new client id", '{"sala":"sala-1","cliente":1.5,"dono":"x"}', true, false],
  ])("%s", async (_, identity, planted, reused) => {
    const { view, note } = await comeBack(identity);
    expect(note().text!.toString()).toBe(planted ? "de antes" : "");
    expect(note().doc!.clientID === 4242).toBe(reused);
    const authors = note().doc!.getMap("authors");
    // Only this person's own client ids are theirs.
    expect(authors.get("4242")).toBe(reused ? ANA.email : undefined);
    expect(authors.get(String(note().doc!.clientID))).toBe(ANA.email);
    expect(note().awareness!.getLocalState()?.user?.email).toBe(ANA.email);
    view.unmount();
  });

  it("plants a saved state of no room before the watch answers", async () => {
    const { view, note, answer } = await comeBack({ "sala": null, "cliente": 4242, "dono": ANA.email }, { holdWatch: true });
    expect(note().text!.toString()).toBe("de antes");
    expect(note().doc!.clientID).toBe(4242);
    await answer("sala-1");
    view.unmount();
  });

  it("waits for the watch while the stored identity names a room: nothing planted, no user yet", async () => {
    const { view, note, answer } = await comeBack({ "sala": "sala-1", "cliente": 4242, "dono": ANA.email }, { holdWatch: true });
    await advance(1000);
    expect(note().text!.toString()).toBe("");
    expect(note().awareness!.getLocalState()?.user).toBeUndefined();
    await answer("sala-1");
    await advance(10);
    expect(note().text!.toString()).toBe("de antes");
    expect(note().awareness!.getLocalState()?.user?.email).toBe(ANA.email);
    view.unmount();
  });
});

describe("room membership", () => {
  it("re-watches a failed watch every 4 s, five times at most, and again after the room closes", async () => {
    const a = fakeCore();
    a.watch = () => null;
    const ana = mount(a, ANA);
    await advance(10);
    expect(a.watches).toBe(1);
    expect(ana.result.current.inRoom).toBe(false);
    await advance(3980);
    expect(a.watches).toBe(1);
    await advance(20);
    expect(a.watches).toBe(2);
    await advance(4000 * 10);
    expect(a.watches).toBe(6);

    a.watch = () => "sala-2";
    act(() => a.emit("live:noteRoomClosed", M));
    await advance(3999);
    expect(a.watches).toBe(6);
    await advance(1);
    expect(a.watches).toBe(7);
    expect(ana.result.current.inRoom).toBe(true);
    ana.unmount();
  });

  it("while recording, takes the recording's room and follows nothing itself", async () => {
    const a = fakeCore();
    a.recording = { recording: true, meetingId: M };
    let asks = 0;
    a.link.recordingRoom = async () => (++asks < 3 ? null : "sala-gravando");
    const ana = mount(a, ANA, true);
    await advance(10);
    expect(ana.result.current.inRoom).toBe(true);
    expect(a.watches).toBe(0);
    expect(a.unwatches).toBe(1);
    await advance(4000);
    expect(asks).toBe(3);
    edit(ana.result.current, (t) => t.insert(0, "gravando"));
    await advance(2000);
    expect(a.saves).toHaveLength(1);
    ana.unmount();
  });

  it("is not live while another meeting records here", async () => {
    const a = fakeCore();
    a.recording = { recording: true, meetingId: "outra" };
    const ana = mount(a, ANA);
    await advance(10);
    edit(ana.result.current, (t) => t.insert(0, "só aqui"));
    await advance(3000);
    expect(a.sent).toEqual([]);
    act(() => a.emit("transcription:state", { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false }));
    await advance(10);
    expect(a.sent.filter((s) => s.snapshot)).toHaveLength(1);
    ana.unmount();
  });
});
