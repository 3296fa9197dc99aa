import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { RouterProvider } from "../shell/router";
import { answer, callsOf, emit, fail, settled } from "../test/fakeBridge";
import { MeetingList, PAGE_SIZE } from "./MeetingList";
import { mt } from "../test/meetingTypes";

const all = Array.from({ length: 3000 }, (_, i) => ({ id: `m${i}`, title: i % 10 === 0 ? "" : `Reunião ${i}`, startedAtMs: 3e12 - i * 1000 }));

/** `list_meetings` over `all`, newest first, paged by the cursor. */
function serveMeetings() {
  answer("list_meetings", ({ cursor, limit }: { cursor: { id: string } | null; limit: number }) => {
    const from = cursor ? all.findIndex((m) => m.id === cursor.id) + 1 : 0;
    const items = all.slice(from, from + limit);
    const last = items[items.length - 1];
    return { items, nextCursor: from + limit < all.length ? { startedAtMs: last.startedAtMs, id: last.id } : null };
  });
}

async function settle() {
  await act(async () => {
    await settled();
  });
}

function renderList(filter = {}, scoped = false) {
  render(
    <RouterProvider>
      <MeetingList filter={filter} scoped={scoped} projects={[]} types={new Map()} />
    </RouterProvider>,
  );
}

const rows = () => screen.getAllByRole("listitem");
const firstPages = () => callsOf("list_meetings").filter((c) => c.args.cursor === null);

describe("meeting list", () => {
  it("draws only the rows in view of thousands, and reads the next page near the end", async () => {
    serveMeetings();
    renderList({ projectId: "p1" });
    await settle();
    expect(callsOf("list_meetings")[0].args).toEqual({ cursor: null, filter: { projectId: "p1" }, limit: PAGE_SIZE });
    expect(rows().length).toBeLessThan(PAGE_SIZE);
    expect(rows()[0]).toHaveTextContent("Untitled");
    // Without layout the list draws its first rows and nothing more; scrolling to the end of
    // the loaded rows asks for the next page with the last row as cursor.
    const list = screen.getByRole("list");
    Object.defineProperty(list, "clientHeight", { value: 520, configurable: true });
    list.scrollTop = 52 * 45;
    fireEvent.scroll(list);
    await settle();
    expect(callsOf("list_meetings")[1].args).toEqual({
      cursor: { startedAtMs: all[PAGE_SIZE - 1].startedAtMs, id: `m${PAGE_SIZE - 1}` },
      filter: { projectId: "p1" },
      limit: PAGE_SIZE,
    });
    expect(document.querySelector('[data-meeting-id="m60"]')).not.toBeNull();
    expect(rows().length).toBeLessThan(60);
  });

  it("reads the list again when meetings change, as long as it was", async () => {
    serveMeetings();
    renderList();
    await settle();
    const shown = document.querySelectorAll("[data-meeting-id]").length > 0 ? callsOf("list_meetings").length * PAGE_SIZE : 0;
    await act(() => emit("meetings:changed"));
    await settle();
    expect(firstPages()).toHaveLength(2);
    // One page as long as what was loaded, so the list keeps its place.
    expect(firstPages()[1].args.limit).toBe(shown);
  });

  it("deletes the selection after the confirmation, clears it and reads the list again", async () => {
    serveMeetings();
    answer("delete_meetings", 2);
    renderList();
    await settle();
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Reunião 1" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Reunião 2" }));
    expect(screen.getByTestId("selecao")).toHaveTextContent("2 selected");
    fireEvent.click(within(screen.getByTestId("selecao")).getByRole("button", { name: "Delete" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("Delete 2 meetings?");
    expect(dialog).toHaveTextContent(
      "They disappear from this computer and from the server and, the shared ones, for everyone who took part. This cannot be undone.",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await settle();
    expect(callsOf("delete_meetings")[0].args).toEqual({ ids: ["m1", "m2"] });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByTestId("selecao")).toBeNull();
    expect(firstPages()).toHaveLength(2);
  });

  it("deletes one meeting with its own confirmation; a refusal shows why and keeps it", async () => {
    serveMeetings();
    fail("delete_meeting", "nao_participa");
    renderList();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Delete Reunião 3" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("Delete this meeting?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await settle();
    expect(callsOf("delete_meeting")[0].args).toEqual({ id: "m3" });
    expect(within(screen.getByRole("dialog")).getByRole("alert")).toHaveTextContent(
      "Only people who took part in the meeting can delete it. It is still here.",
    );
    fail("delete_meeting", "sync_offline");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(within(screen.getByRole("dialog")).getByRole("alert")).toHaveTextContent(/Could not delete it on the server/);
  });

  it.each([
    [false, "No meetings yet"],
    [true, "No meetings here yet"],
  ])("says what to do first when empty (a folder: %s)", async (scoped, title) => {
    answer("list_meetings", { items: [], nextCursor: null });
    renderList({}, scoped);
    await settle();
    expect(screen.getByTestId("lista-vazia")).toHaveTextContent(title);
  });

  it("moves with the arrows and deletes the focused row with the Delete key", async () => {
    serveMeetings();
    renderList();
    await settle();
    const list = screen.getByRole("list");
    const first = list.querySelector<HTMLElement>('[data-index="0"] [data-open]')!;
    first.focus();
    fireEvent.keyDown(list, { key: "ArrowDown" });
    await act(async () => new Promise((r) => requestAnimationFrame(() => r())));
    expect(document.activeElement).toBe(list.querySelector('[data-index="1"] [data-open]'));
    fireEvent.keyDown(list, { key: "Delete" });
    expect(screen.getByRole("dialog")).toHaveTextContent("Delete this meeting?");
  });
});

describe("the home's type and period filters", () => {
  const NOW = new Date(2026, 2, 11, 10, 30).getTime();
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it("send the chosen type and the start of the last N days with the scope's filter, from the first page", async () => {
    serveMeetings();
    const types = new Map([
      ["t-daily", mt("t-daily", null, { name: "Daily" })],
      ["t-retro", mt("t-retro", "t-daily", { name: "Retro" })],
    ]);
    render(
      <RouterProvider>
        <MeetingList filter={{ projectId: "p1" }} scoped projects={[]} types={types} />
      </RouterProvider>,
    );
    await settle();
    const typeFilter = screen.getByRole("combobox", { name: "Meeting type" });
    expect(within(typeFilter).getAllByRole("option").map((o) => o.textContent)).toEqual(["Any type", "Daily", "\u00a0\u00a0Retro"]);
    fireEvent.change(typeFilter, { target: { value: "t-retro" } });
    await settle();
    fireEvent.change(screen.getByRole("combobox", { name: "Period" }), { target: { value: "7" } });
    await settle();
    const since = new Date(2026, 2, 4).getTime();
    expect(firstPages().map((c) => c.args.filter)).toEqual([
      { projectId: "p1" },
      { projectId: "p1", meetingTypeId: "t-retro" },
      { projectId: "p1", meetingTypeId: "t-retro", sinceMs: since },
    ]);
    fireEvent.change(typeFilter, { target: { value: "" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Period" }), { target: { value: "" } });
    await settle();
    expect(firstPages().at(-1)?.args.filter).toEqual({ projectId: "p1" });
  });
});
