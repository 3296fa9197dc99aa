import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { RouterProvider, useRouter } from "../../shell/router";
import { routeKey } from "../../shell/routes";
import { answer, calls, callsOf, emit, fail, settled } from "../../test/fakeBridge";
import { MeetingsTree } from "./MeetingsTree";
import { MEETING_DRAG_TYPE } from "./treeModel";

const projects = [
  { id: "p1", clientId: "c1", title: "Portal", done: false, people: [], client: { id: "c1", name: "Acme", logo: null } },
  { id: "p2", clientId: "c1", title: "ERP", done: false, people: [], client: { id: "c1", name: "Acme", logo: null } },
];
const front = { id: "g1", name: "Front", icon: "code", color: "violet", context: null };
const generalGroup = { id: "gg", name: "Diretoria", icon: null, color: null, context: null };
const meeting = (id: string, extra = {}) => ({ id, title: `Reunião ${id}`, startedAtMs: Date.UTC(2026, 2, 10), ...extra });

function RouteProbe() {
  const { route } = useRouter();
  return <output data-testid="rota">{routeKey(route)}</output>;
}

async function settle() {
  await act(async () => {
    await settled();
  });
}

function workspace() {
  answer("list_projects", projects);
  answer("list_meeting_types", []);
  answer("meeting_counts", { byProject: { p1: 2 }, byGroup: { g1: 1 }, orphan: 1 });
  answer("list_groups", ({ projectId }: { projectId: string | null }) => (projectId === "p1" ? [front] : projectId === null ? [generalGroup] : []));
  answer("sync_groups", { groups: [] });
  answer("unfiled_meetings", { meetings: [{ id: "srv-u", title: "Solta", startedAtMs: 0, localId: null }] });
  answer("project_meetings", {
    meetings: [
      { id: "srv-1", title: "Só no servidor", startedAtMs: Date.UTC(2026, 1, 3), localId: null, group: null },
      { id: "srv-2", title: "Já aqui", startedAtMs: 0, localId: "m-here" },
    ],
  });
  answer("group_meetings", { meetings: [] });
  answer("list_meetings", ({ filter }: { filter: Record<string, unknown> }) => ({
    items: filter.orphan ? [meeting("orfa")] : filter.groupId ? [meeting(`de-${filter.groupId}`)] : [meeting(`de-${filter.projectId}`)],
    nextCursor: null,
  }));
}

async function renderTree() {
  render(
    <Tooltip.Provider>
      <RouterProvider>
        <MeetingsTree />
        <RouteProbe />
      </RouterProvider>
    </Tooltip.Provider>,
  );
  await settle();
}

const row = (key: string) => {
  const el = document.querySelector(`[role="treeitem"][data-key="${key}"]`);
  if (!el) throw new Error(`sem linha ${key}`);
  return el as HTMLElement;
};
const rowKeys = () => [...document.querySelectorAll('[role="treeitem"]')].map((e) => e.getAttribute("data-key"));

function dropOn(key: string, meetingId: string) {
  const dataTransfer = { types: [MEETING_DRAG_TYPE], getData: (t: string) => (t === MEETING_DRAG_TYPE ? meetingId : ""), dropEffect: "" };
  fireEvent.dragOver(row(key), { dataTransfer });
  fireEvent.drop(row(key), { dataTransfer });
}

beforeEach(workspace);

describe("meetings tree", () => {
  it("reads the general groups from the store, asks the server, reads again; and the loose server meetings", async () => {
    await renderTree();
    expect(calls.filter((c) => c.command === "list_groups" || c.command === "sync_groups").slice(0, 3)).toEqual([
      { command: "list_groups", args: { projectId: null } },
      { command: "sync_groups", args: { projectId: null } },
      { command: "list_groups", args: { projectId: null } },
    ]);
    expect(callsOf("unfiled_meetings")).toHaveLength(1);
    expect(rowKeys()).toEqual(["c:c1", "#geral", "g:gg", "#outras"]);
    expect(row("#outras")).toHaveTextContent("2"); // one local orphan and one only on the server
  });

  it("opening a project reads its groups, its meetings outside groups and its server meetings", async () => {
    await renderTree();
    fireEvent.click(row("c:c1"));
    await settle();
    expect(screen.getByTestId("rota")).toHaveTextContent("nav:meetings");
    fireEvent.click(row("p1"));
    await settle();
    expect(callsOf("list_meetings").map((c) => c.args)).toContainEqual({ cursor: null, filter: { projectId: "p1", ungrouped: true }, limit: 25 });
    expect(callsOf("project_meetings")).toEqual([{ command: "project_meetings", args: { projectId: "p1" } }]);
    expect(callsOf("sync_groups").map((c) => c.args)).toContainEqual({ projectId: "p1" });
    expect(rowKeys()).toEqual(["c:c1", "p2", "p1", "g:g1", "m:p1:de-p1", "s:p1:srv-1", "#geral", "g:gg", "#outras"]);
    const server = row("s:p1:srv-1");
    expect(server).toHaveAttribute("title", "Meeting · Só no servidor · Only on the server so far. Opening it brings it to this machine.");
    expect(server.querySelector(".italic")).toHaveTextContent("Só no servidor");
  });

  it("moves a dropped meeting: project then group on a project group; only the project on a project without groups", async () => {
    await renderTree();
    fireEvent.click(row("c:c1"));
    fireEvent.click(row("p1"));
    await settle();
    answer("set_meeting_project", null);
    answer("set_meeting_group", {});
    dropOn("g:g1", "m9");
    await settle();
    const moves = calls.filter((c) => c.command === "set_meeting_project" || c.command === "set_meeting_group");
    expect(moves).toEqual([
      { command: "set_meeting_project", args: { meetingId: "m9", projectId: "p1" } },
      { command: "set_meeting_group", args: { id: "m9", groupId: "g1" } },
    ]);
    dropOn("p2", "m9");
    await settle();
    expect(callsOf("set_meeting_project").at(-1)!.args).toEqual({ meetingId: "m9", projectId: "p2" });
    expect(callsOf("set_meeting_group")).toHaveLength(1);
    dropOn("p1", "m9");
    await settle();
    expect(callsOf("set_meeting_group").at(-1)!.args).toEqual({ id: "m9", groupId: null });
    dropOn("#outras", "m8");
    await settle();
    expect(callsOf("set_meeting_project").at(-1)!.args).toEqual({ meetingId: "m8", projectId: null });
    expect(callsOf("set_meeting_group").at(-1)!.args).toEqual({ id: "m8", groupId: null });
  });

  it("brings a server meeting here and opens it; a failed import reads the list again", async () => {
    await renderTree();
    fireEvent.click(row("#outras"));
    await settle();
    fail("import_meeting", "sem_acesso");
    fireEvent.click(row("s:#outras:srv-u"));
    await settle();
    expect(callsOf("unfiled_meetings")).toHaveLength(3); // mount, opening, after the failure
    expect(rowKeys()).toContain("s:#outras:srv-u");
    answer("import_meeting", "m-local");
    fireEvent.click(row("s:#outras:srv-u"));
    await settle();
    expect(rowKeys()).not.toContain("s:#outras:srv-u");
    expect(screen.getByTestId("rota")).toHaveTextContent("meeting:m-local");
  });

  it("on a change reads the open local lists and the groups from the store, not the server lists", async () => {
    await renderTree();
    fireEvent.click(row("c:c1"));
    fireEvent.click(row("p1"));
    await settle();
    const before = { sync: callsOf("sync_groups").length, server: callsOf("project_meetings").length, local: callsOf("list_meetings").length };
    await act(() => emit("meetings:changed"));
    await settle();
    expect(callsOf("sync_groups")).toHaveLength(before.sync);
    expect(callsOf("project_meetings")).toHaveLength(before.server);
    expect(callsOf("list_meetings").length).toBe(before.local + 1);
    expect(callsOf("list_groups").map((c) => c.args).slice(-2)).toEqual(expect.arrayContaining([{ projectId: "p1" }, { projectId: null }]));
  });

  it("refreshes the mirrors, then every open list with its server list", async () => {
    for (const c of ["sync_workspace", "sync_meeting_types", "sync_rooms_now"]) answer(c, null);
    await renderTree();
    fireEvent.click(row("c:c1"));
    fireEvent.click(row("p1"));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await settle();
    for (const c of ["sync_workspace", "sync_meeting_types", "sync_rooms_now"]) expect(callsOf(c)).toHaveLength(1);
    expect(callsOf("project_meetings")).toHaveLength(2);
    expect(callsOf("unfiled_meetings")).toHaveLength(2);
  });

  it("moves with the arrow keys, opens and closes folders, and Enter goes where a row leads", async () => {
    await renderTree();
    const tree = screen.getByRole("tree");
    row("c:c1").focus();
    fireEvent.keyDown(tree, { key: "ArrowRight" });
    await settle();
    expect(row("c:c1")).toHaveAttribute("aria-expanded", "true");
    fireEvent.keyDown(tree, { key: "ArrowDown" });
    fireEvent.keyDown(tree, { key: "ArrowDown" });
    await act(async () => new Promise((r) => requestAnimationFrame(() => r())));
    expect(document.activeElement).toBe(row("p1"));
    fireEvent.keyDown(tree, { key: "Enter" });
    await settle();
    expect(screen.getByTestId("rota")).toHaveTextContent("nav:meetings");
    expect(row("p1")).toHaveAttribute("aria-expanded", "true");
    fireEvent.keyDown(tree, { key: "ArrowLeft" });
    expect(row("p1")).toHaveAttribute("aria-expanded", "false");
    fireEvent.keyDown(tree, { key: "ArrowLeft" });
    await act(async () => new Promise((r) => requestAnimationFrame(() => r())));
    expect(document.activeElement).toBe(row("c:c1"));
  });
});
