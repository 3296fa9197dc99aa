import type { MeetingCounts, ServerMeeting } from "../../generated/commands";
import { client, project as workspaceProject } from "../../test/workspace";
import { groupOf, serverOnly } from "../records";
import { buildRows, dropPlan, emptyTree, GENERAL_KEY, OTHER_KEY, parentIndex, type TreeRow, type TreeState } from "./treeModel";

const project = (id: string, clientId: string | null, title = id) =>
  workspaceProject(id, title, clientId ? client(clientId, `Cliente ${clientId}`) : null);

const meeting = (id: string) => ({ id, title: id, startedAtMs: 0, projectId: null, meetingTypeId: null, groupId: null });
const serverRow = (id: string, groupId: string | null = null): ServerMeeting => ({
  id,
  title: id,
  startedAtMs: 0,
  localId: null,
  group: groupId === null ? null : { id: groupId },
});

function state(change: Partial<TreeState>): TreeState {
  return { ...emptyTree, ...change };
}

const keys = (rows: TreeRow[]) => rows.map((r) => `${r.level}:${r.kind}:${r.kind === "more" ? r.count : r.key}`);

describe("the meetings tree's rows", () => {
  const projects = [project("p1", "c1", "Portal"), project("p2", "c1", "ERP"), project("solto", null)];
  const counts: MeetingCounts = { byProject: { p1: 3, p2: 4, "solto": 1 }, byGroup: { g1: 2, gg: 5 }, orphan: 6 };

  it("lists clients with their projects' counts, the general area and the other folder", () => {
    const rows = buildRows(state({ open: new Set([GENERAL_KEY]), generalGroups: [{ id: "gg", name: "Diretoria", icon: null, color: null, context: null }] }), projects, counts, "Sem cliente");
    expect(keys(rows)).toEqual(["1:client:c:c1", "1:client:c:", "1:general:#geral", "2:group:g:gg", "1:other:#outras"]);
    expect(rows[0]).toMatchObject({ name: "Cliente c1", count: 7 });
    expect(rows[1]).toMatchObject({ name: "Sem cliente", count: 1 });
    expect(rows[3]).toMatchObject({ count: 5, projectId: null });
  });

  it("puts a project's server meetings under their listed group, the rest under the project", () => {
    const rows = buildRows(
      state({
        open: new Set(["c:c1", "p1", "g:g1"]),
        projectGroups: { p1: [{ id: "g1", name: "Front", icon: null, color: null, context: null }] },
        local: { p1: [meeting("m-solta")], "g:g1": [meeting("m-grupo")] },
        server: { p1: [serverRow("s-grupo", "g1"), serverRow("s-outro-grupo", "g-restrito"), serverRow("s-sem")] },
      }),
      projects,
      counts,
      "",
    );
    expect(keys(rows).slice(0, 9)).toEqual([
      "1:client:c:c1",
      "2:project:p2",
      "2:project:p1",
      "3:group:g:g1",
      "4:meeting:m:g:g1:m-grupo",
      "4:server:s:g:g1:s-grupo",
      "3:meeting:m:p1:m-solta",
      "3:server:s:p1:s-outro-grupo",
      "3:server:s:p1:s-sem",
    ]);
  });

  it("shows five server rows first, then ten more at a time", () => {
    const many = Array.from({ length: 18 }, (_, i) => serverRow(`s${i}`));
    const rowsAt = (shown?: number) =>
      buildRows(state({ open: new Set([OTHER_KEY]), server: { [OTHER_KEY]: many }, shown: shown ? { [OTHER_KEY]: shown } : {} }), [], counts, "");
    const first = rowsAt();
    expect(first.filter((r) => r.kind === "server")).toHaveLength(5);
    expect(first.at(-1)).toMatchObject({ kind: "more", count: 10 });
    const second = rowsAt(15);
    expect(second.filter((r) => r.kind === "server")).toHaveLength(15);
    expect(second.at(-1)).toMatchObject({ kind: "more", count: 3 });
    expect(rowsAt(25).some((r) => r.kind === "more")).toBe(false);
  });

  it("counts the other folder's local orphans plus its server meetings", () => {
    const rows = buildRows(state({ server: { [OTHER_KEY]: [serverRow("a"), serverRow("b")] } }), [], counts, "");
    expect(rows.find((r) => r.kind === "other")).toMatchObject({ count: 8, open: false });
  });

  it("keeps only the server meetings that have no copy here, each under its group", () => {
    const meeting = (id: string, localId: string | null, group: string | null): ServerMeeting => ({
      id,
      title: id.toUpperCase(),
      startedAtMs: 5,
      localId,
      group: group === null ? null : { id: group },
    });
    const list = { meetings: [meeting("a", null, "g1"), meeting("b", "local-b", null), meeting("c", null, ""), meeting("d", null, null)] };
    expect(serverOnly(list).map((m) => [m.id, groupOf(m)])).toEqual([
      ["a", "g1"],
      ["c", null],
      ["d", null],
    ]);
    // The list as the server sent it: entries that are no meeting carry no mark, and a reply
    // without a list has no rows.
    expect(serverOnly({ meetings: [meeting("e", null, null), "texto", 7, null] as ServerMeeting[], extra: 1 }).map((m) => m.id)).toEqual(["e"]);
    for (const reply of [null, [1, 2], "texto", { meetings: null }, {}]) expect(serverOnly(reply)).toEqual([]);
  });

  it("finds the row that holds another", () => {
    const rows = buildRows(state({ open: new Set(["c:c1"]) }), projects, counts, "");
    expect(parentIndex(rows, 1)).toBe(0);
    expect(parentIndex(rows, 0)).toBeNull();
  });
});

describe("dropping a meeting", () => {
  const group = (projectId: string | null): TreeRow => ({
    kind: "group",
    key: "g:g1",
    level: 2,
    group: { id: "g1", name: "G", icon: null, color: null, context: null },
    projectId,
    detail: null,
    count: 0,
    open: false,
  });
  const projectRow: TreeRow = { kind: "project", key: "p1", level: 2, name: "P", count: 0, open: false, projectId: "p1" };
  const other: TreeRow = { kind: "other", key: OTHER_KEY, level: 1, count: 0, open: false };

  it.each([
    ["a project group: its project, then the group", group("p1"), false, { projectId: "p1", groupId: "g1" }],
    ["a general group: no project, then the group", group(null), false, { projectId: null, groupId: "g1" }],
    ["a project with groups: the project, then no group", projectRow, true, { projectId: "p1", groupId: null }],
    ["a project without groups: only the project", projectRow, false, { projectId: "p1" }],
    ["the other folder: no project, then no group", other, false, { projectId: null, groupId: null }],
  ])("on %s", (_what, row, hasGroups, plan) => {
    expect(dropPlan(row, hasGroups)).toEqual(plan);
  });

  it("is not taken by a client or a meeting", () => {
    expect(dropPlan({ kind: "client", key: "c:1", level: 1, name: "", count: 0, open: false, clientId: "1" }, false)).toBeNull();
  });
});
