import { answer, calls, fail } from "../test/fakeBridge";
import { hangLimit } from "../test/hangLimit";
import { createNotices } from "./notices";
import { createBoardList } from "./boardList";
import type { JsonValue } from "../generated/commands";
import type { Notice, Board } from "./server";

const board = (id: string, updatedAt: string): Board => ({
  id,
  kind: "kanban",
  title: id,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt,
  ownerEmail: "ana@zel.app",
  members: [],
});

const notice = (id: string, readAt: string | null = null, card = `c-${id}`): Notice => ({
  id,
  kind: "mention",
  actor: { name: "Bruno", email: "bruno@zel.app" },
  board: { id: "b1", title: "Portal" },
  card: { id: card, title: "Card" },
  snippet: null,
  createdAt: "2026-03-01T10:00:00Z",
  readAt,
});

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  calls.length = 0;
});

describe("the board list", () => {
  it("shares one request among callers, replaces the list on success and keeps it on failure", async () => {
    let requests = 0;
    let pending = deferred<Board[]>();
    const list = createBoardList(() => {
      requests++;
      return pending.promise;
    });
    const a = list.fetch();
    const b = list.fetch(); // a focus while the first is pending
    expect(requests).toBe(1);
    pending.resolve([board("old", "2026-01-01T00:00:00Z"), board("new", "2026-02-01T00:00:00Z")]);
    await Promise.all([a, b]);
    expect(list.snapshot()).toEqual({ boards: [board("new", "2026-02-01T00:00:00Z"), board("old", "2026-01-01T00:00:00Z")], error: null });

    pending = deferred<Board[]>();
    const c = list.fetch();
    expect(requests).toBe(2);
    pending.reject("sync_offline");
    await c;
    expect(list.snapshot().error).toBe("sync_offline");
    expect(list.snapshot().boards).toHaveLength(2);

    pending = deferred<Board[]>();
    const d = list.fetch();
    pending.reject({ weird: true });
    await d;
    expect(list.snapshot().error).toBe("unknown");
  });

  it("puts a board in place newest first, and a removed board leaves with its folder place", async () => {
    answer("board_move", null);
    const list = createBoardList(() => Promise.resolve([board("a", "2026-01-02T00:00:00Z"), board("b", "2026-01-01T00:00:00Z")]));
    await list.fetch();
    list.upsert(board("b", "2026-03-01T00:00:00Z"));
    expect(list.snapshot().boards?.map((x) => x.id)).toEqual(["b", "a"]);
    list.remove("b");
    expect(list.snapshot().boards?.map((x) => x.id)).toEqual(["a"]);
    expect(calls.filter((c) => c.command === "board_move").map((c) => c.args)).toEqual([{ boardId: "b", folderId: null }]);
  });

  it("logs a folder place that could not be cleared", async () => {
    fail("board_move", "storage_query");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const list = createBoardList(() => Promise.resolve([]));
    list.remove("b");
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("[boards] lugar não saiu:", "storage_query"), { timeout: hangLimit(1000) });
    warn.mockRestore();
  });
});

describe("the notices", () => {
  function fakeServer(initial: Notice[]) {
    const state = { notices: initial, marks: [] as Array<"todos" | string[]>, markReply: deferred<number | null>(), failures: 0 };
    const api = {
      notices: vi.fn(async () => {
        if (state.failures > 0) {
          state.failures--;
          throw "sync_offline";
        }
        return { notices: state.notices, unread: state.notices.filter((a) => !a.readAt).length };
      }),
      markRead: vi.fn((which: "todos" | string[]) => {
        state.marks.push(which);
        return state.markReply.promise;
      }),
    };
    return { state, api };
  }
  const now = () => new Date("2026-03-13T12:00:00Z");

  it("answers nothing new on the first fetch, then only the notices it had not seen", async () => {
    const { state, api } = fakeServer([notice("a"), notice("lido", "2026-03-01T00:00:00Z")]);
    const notices = createNotices(api, now);
    expect(await notices.fetch()).toEqual([]);
    expect(notices.snapshot().unread).toBe(1);
    state.notices = [notice("b"), notice("a"), notice("lido", "2026-03-01T00:00:00Z")];
    expect((await notices.fetch()).map((a) => a.id)).toEqual(["b"]);
    expect(await notices.fetch()).toEqual([]);
    // One fetch at a time.
    const p1 = notices.fetch();
    const p2 = notices.fetch();
    await Promise.all([p1, p2]);
    expect(api.notices).toHaveBeenCalledTimes(4);
  });

  it("marks all read at once, then takes the server's count; a failed mark fetches again", async () => {
    const { state, api } = fakeServer([notice("a"), notice("b"), notice("c", "2026-03-01T00:00:00Z")]);
    const notices = createNotices(api, now);
    await notices.fetch();
    expect(notices.snapshot().unread).toBe(2);
    const marking = notices.markRead("todos");
    expect(notices.snapshot().unread).toBe(0);
    expect(notices.snapshot().list?.map((a) => a.readAt)).toEqual(["2026-03-13T12:00:00.000Z", "2026-03-13T12:00:00.000Z", "2026-03-01T00:00:00Z"]);
    expect(state.marks).toEqual(["todos"]);
    state.markReply.resolve(1); // someone mentioned the user meanwhile
    await marking;
    expect(notices.snapshot().unread).toBe(1);

    // Nothing unread: nothing sent.
    await notices.markRead("todos");
    expect(state.marks).toHaveLength(1);

    state.notices = [notice("d"), notice("e")];
    await notices.fetch();
    state.markReply = deferred();
    const justOne = notices.markRead(["d"]);
    expect(notices.snapshot().unread).toBe(1);
    state.markReply.reject("sync_offline");
    await justOne;
    expect(state.marks.at(-1)).toEqual(["d"]);
    expect(api.notices).toHaveBeenCalledTimes(3); // fetched again after the failure
    expect(notices.snapshot().list?.find((a) => a.id === "d")?.readAt).toBeNull(); // the server's word
  });

  it("never counts below zero, and opening a card marks that card's notices", async () => {
    const { state, api } = fakeServer([notice("a", null, "c1"), notice("b", null, "c1"), notice("c", null, "c2")]);
    const notices = createNotices(api, now);
    await notices.fetch();
    state.markReply.resolve(null);
    // The server said 1 unread although the list holds 3.
    api.notices.mockResolvedValueOnce({ notices: state.notices, unread: 1 });
    await notices.fetch();
    await notices.cardOpened("b1", "c1");
    expect(state.marks).toEqual([["a", "b"]]);
    expect(notices.snapshot().unread).toBe(0);
  });

  it("keeps the list on a failed fetch (an empty one when none came yet)", async () => {
    const { state, api } = fakeServer([notice("a")]);
    const notices = createNotices(api, now);
    state.failures = 1;
    await notices.fetch();
    expect(notices.snapshot().list).toEqual([]);
    await notices.fetch();
    state.failures = 1;
    await notices.fetch();
    expect(notices.snapshot().list?.map((a) => a.id)).toEqual(["a"]);
  });
});

describe("the relay's replies, as the server sent them", () => {
  it.each<[string, JsonValue, unknown]>([
    ["the list", { boards: [{ id: "b1", kind: "mural" }], ok: true }, [{ id: "b1", kind: "mural" }]],
    ["the list from an empty reply", null, []],
    ["the list from a list", [1, 2], []],
  ])("reads %s", async (_what, reply, boards) => {
    const { boardServer } = await import("./server");
    answer("board_api", reply);
    await expect(boardServer.list()).resolves.toEqual(boards);
  });

  it("reads what each route gives, and a kind other than a whiteboard's is a kanban", async () => {
    const { boardServer, kindOf } = await import("./server");
    answer("board_api", { unread: 0, "marcadas": 3 });
    await expect(boardServer.markRead("todos")).resolves.toBe(0);
    answer("board_api", null);
    await expect(boardServer.markRead(["a"])).resolves.toBeNull();
    await expect(boardServer.readDocument("b1")).resolves.toBeNull();
    await expect(boardServer.removeMember("b1", "a@zel.app")).resolves.toBeNull();
    await expect(boardServer.readBoard("b1")).rejects.toBe("interno");
    answer("board_api", { notifications: [notice("a"), notice("b", "2026-03-02T00:00:00Z")] });
    await expect(boardServer.notices()).resolves.toMatchObject({ unread: 1 });
    expect([{ kind: "lousa" as const }, { kind: "kanban" as const }, {}].map(kindOf)).toEqual(["lousa", "kanban", "kanban"]);
  });
});

describe("sending a notice", () => {
  it("sends nothing to nobody, posts the body to the board's route, and only logs a failure", async () => {
    const { sendNotice } = await import("./server");
    answer("board_api", {});
    await sendNotice("b 1", { kind: "assigned", cardId: "c1", cardTitle: "Contrato", "para": [] });
    expect(calls.filter((c) => c.command === "board_api")).toEqual([]);
    await sendNotice("b 1", { kind: "assigned", cardId: "c1", cardTitle: "Contrato", "para": ["bruno@zel.app"] });
    expect(calls.filter((c) => c.command === "board_api").map((c) => c.args)).toEqual([
      { method: "POST", path: "/boards/b%201/notifications", body: { kind: "assigned", cardId: "c1", cardTitle: "Contrato", "para": ["bruno@zel.app"] } },
    ]);
    fail("board_api", "sem_acesso");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await expect(
      sendNotice("b1", { kind: "mention", cardId: "c1", cardTitle: "C", commentId: "k1", snippet: "@Bruno", "para": ["bruno@zel.app"] }),
    ).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("[boards] aviso não saiu:", "sem_acesso");
    warn.mockRestore();
  });
});
