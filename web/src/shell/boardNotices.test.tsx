import { act, renderHook } from "@testing-library/react";
import i18n from "i18next";
import { forgetNativeAnswer } from "../lib/notifications";
import { answer, callsOf, emit } from "../test/fakeBridge";
import type { BoardNotice } from "../generated/commands";
import { NOTICES_EVERY_MS, noticeNotification, useBoardNotices } from "./boardNotices";
import type { Route } from "./routes";

const notice = (id: string, extra: Partial<BoardNotice> = {}): BoardNotice => ({
  id,
  kind: "mention",
  actor: { name: " Ana ", email: "ana@zel.app" },
  board: { id: "b1", title: "Roadmap" },
  card: { id: `c-${id}`, title: "Launch" },
  snippet: "can you look?",
  createdAt: "2026-03-10T13:00:00Z",
  readAt: null,
  ...extra,
});

let server: BoardNotice[] = [];
function core(native: boolean) {
  answer("notifications_native", native);
  answer("notifications_show", null);
  answer("overlay_restore", null);
  answer("board_api", (args: Record<string, unknown>) =>
    args.method === "GET" ? { notifications: server, unread: server.length } : { unread: 0 },
  );
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const shownIds = () => callsOf("notifications_show").map((c) => (c.args as { aviso: { id: string } }).aviso.id);
const fetches = () => callsOf("board_api").filter((c) => c.args.method === "GET").length;

beforeEach(() => {
  vi.useFakeTimers();
  forgetNativeAnswer();
  server = [];
});
afterEach(() => vi.useRealTimers());

describe("a board notice as a notification", () => {
  const en = i18n.getFixedT("en");
  const pt = i18n.getFixedT("pt");

  it.each([
    ["a mention with its snippet", notice("n1"), "Ana mentioned you in Launch", "can you look?"],
    ["a mention without one", notice("n1", { snippet: null }), "Ana mentioned you in Launch", "Roadmap"],
    [
      "an assignment by someone known by e-mail only",
      notice("n1", { kind: "assigned", actor: { name: "  ", email: "bia.souza@zel.app" } }),
      "bia.souza made you responsible for Launch",
      "Roadmap",
    ],
  ])("%s", (_, notice, title, body) => {
    expect(noticeNotification(notice, en)).toEqual({ id: "board:n1", titulo: title, corpo: body, grupo: "board:b1" });
  });

  it("is written in the interface's language", () => {
    expect(noticeNotification(notice("n1"), pt).titulo).toBe("Ana mencionou você em Launch");
  });
});

describe("the main window's board notices", () => {
  it("posts each new unread notice after the first answer, every 30 seconds and on focus", async () => {
    core(true);
    server = [notice("old")];
    renderHook(() => useBoardNotices(true, () => undefined));
    await settle();
    expect(fetches()).toBe(1);
    expect(shownIds()).toEqual([]);

    server = [notice("old"), notice("new"), notice("seen", { readAt: "2026-03-10T14:00:00Z" })];
    await settle(NOTICES_EVERY_MS);
    expect(fetches()).toBe(2);
    expect(shownIds()).toEqual(["board:new"]);

    server = [notice("old"), notice("new"), notice("later")];
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(shownIds()).toEqual(["board:new", "board:later"]);
    expect(callsOf("notifications_show")[0].args.aviso).not.toHaveProperty("categoria");
  });

  it("posts nothing while native notifications are off, and asks nothing while the module is off", async () => {
    core(false);
    const { rerender } = renderHook(({ on }) => useBoardNotices(on, () => undefined), { initialProps: { on: false } });
    await settle(NOTICES_EVERY_MS);
    expect(fetches()).toBe(0);
    expect(callsOf("notification_responses")).toHaveLength(0);
    rerender({ on: true });
    await settle();
    server = [notice("new")];
    await settle(NOTICES_EVERY_MS);
    expect(fetches()).toBe(2);
    expect(shownIds()).toEqual([]);
  });

  it("opens the board at the card when a notice is clicked, and marks it read", async () => {
    core(true);
    server = [notice("n1", { board: { id: "b7", title: "Ops" } })];
    const go = vi.fn<(route: Route) => void>();
    answer("notification_responses", []);
    renderHook(() => useBoardNotices(true, go));
    await settle();
    expect(callsOf("notification_responses")[0].args).toEqual({ so: "board:", exceto: null });

    answer("notification_responses", [
      { id: "board:n1", acao: "dismiss" },
      { id: "board:n1", acao: "open" },
    ]);
    await act(() => emit("notification:response", null));
    await settle();
    expect(callsOf("overlay_restore")).toHaveLength(1);
    expect(callsOf("board_api").at(-1)?.args).toEqual({
      method: "POST",
      path: "/boards/notifications/read",
      body: { ids: ["n1"] },
    });
    expect(go).toHaveBeenCalledTimes(1);
    expect(go).toHaveBeenLastCalledWith({ kind: "board", boardId: "b7", cardId: "c-n1" });

    // A notice this page has not seen yet: asked again once; still unknown, the Boards home.
    server = [notice("n1"), notice("n2")];
    answer("notification_responses", [{ id: "board:n2", acao: "open" }]);
    await act(() => emit("notification:response", null));
    await settle();
    expect(go).toHaveBeenLastCalledWith({ kind: "board", boardId: "b1", cardId: "c-n2" });
    const before = fetches();
    answer("notification_responses", [{ id: "board:gone", acao: "open" }]);
    await act(() => emit("notification:response", null));
    await settle();
    expect(fetches()).toBe(before + 1);
    expect(go).toHaveBeenLastCalledWith({ kind: "nav", navId: "boards" });
  });
});
