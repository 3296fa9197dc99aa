import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { answer, callsOf, fail, settled } from "../../test/fakeBridge";
import { person } from "../../test/workspace";
import { GroupDialog } from "./GroupDialog";
import { GroupPill } from "./GroupPill";
import { ContextEditor, PeopleSearchPanel, ProjectPeoplePanel } from "./MembersPanel";
import { avatarColor, avatarContrast, initials, projectPanelRows } from "./people";

async function settle() {
  await act(async () => {
    await settled();
  });
}

const team = [person("a", "Ana Souza", "ana@zel.app"), person("b", "Bruno Lima", "Bruno@zel.app"), person("c", "Carla", null, { side: "client" })];
const serverGroup = (id: string, name: string, members: string[], meetings = 0) => ({
  id,
  name,
  icon: "users",
  color: "sky",
  context: null,
  members,
  meetings,
  mine: true,
  createdBy: "",
  createdAt: "",
});

describe("people of the group screens", () => {
  it.each([
    ["Ana Maria Souza", "AS"],
    ["ana", "A"],
    ["  ", "?"],
    ["Élio de Souza", "ÉS"],
  ])("writes the initials of %j as %s", (name, expected) => expect(initials(name)).toBe(expected));

  it("colours an avatar by the name's hue and keeps its initials readable on every hue", () => {
    expect(avatarColor("Ana")).toMatch(/^hsl\(\d+ 70% 55%\)$/);
    expect(avatarColor("Ana")).toBe(avatarColor("Ana"));
    for (let i = 0; i < 400; i++) expect(avatarContrast(`pessoa ${i}`)).toBeGreaterThanOrEqual(4.5);
  });

  it("lists the project's people, then members that match nobody, comparing addresses without case", () => {
    const rows = projectPanelRows(team, ["bruno@ZEL.app", "outra@x.com"]);
    expect(rows.map((r) => [r.name, r.member])).toEqual([
      ["Ana Souza", false],
      ["Bruno Lima", true],
      ["Carla", false],
      ["outra@x.com", true],
    ]);
  });
});

describe("members panels", () => {
  it("adds or removes the clicked person; the last member and people without e-mail cannot be clicked", async () => {
    answer("add_group_members", { members: ["bruno@zel.app", "ana@zel.app"] });
    const onMembers = vi.fn();
    const onError = vi.fn();
    render(<ProjectPeoplePanel group={serverGroup("g1", "Front", ["bruno@zel.app"])} people={team} onMembers={onMembers} onError={onError} />);
    const rows = within(screen.getByTestId("membros")).getAllByRole("button");
    expect(rows[1]).toBeDisabled();
    expect(rows[1]).toHaveAttribute("title", "The last member cannot be removed: nobody would be left to see the group's meetings.");
    expect(rows[2]).toBeDisabled();
    expect(rows[2]).toHaveAttribute("title", expect.stringContaining("has no e-mail in IAM"));
    expect(screen.getByText("1 person has no e-mail in IAM and cannot be added to groups.")).toBeInTheDocument();
    fireEvent.click(rows[0]);
    await settle();
    expect(callsOf("add_group_members")[0].args).toEqual({ id: "g1", emails: ["ana@zel.app"] });
    expect(onMembers).toHaveBeenCalledWith(["bruno@zel.app", "ana@zel.app"]);
  });

  it("shows the failure of a member change", async () => {
    fail("remove_group_member", "grupo_ficaria_vazio");
    const onError = vi.fn();
    render(<ProjectPeoplePanel group={serverGroup("g1", "Front", ["ana@zel.app", "bruno@zel.app"])} people={team} onMembers={vi.fn()} onError={onError} />);
    fireEvent.click(within(screen.getByTestId("membros")).getAllByRole("button")[0]);
    await settle();
    expect(callsOf("remove_group_member")[0].args).toEqual({ id: "g1", email: "ana@zel.app" });
    expect(onError).toHaveBeenLastCalledWith("grupo_ficaria_vazio");
  });

  it("searches the organisation only from two letters, a quarter second after the last key", async () => {
    vi.useFakeTimers();
    try {
      answer("search_directory", []);
      render(<PeopleSearchPanel group={serverGroup("gg", "Diretoria", ["ana@zel.app"])} known={new Map()} onMembers={vi.fn()} onError={vi.fn()} />);
      const field = screen.getByRole("textbox", { name: "Invite someone: name or e-mail" });
      fireEvent.change(field, { target: { value: "a" } });
      await act(async () => vi.advanceTimersByTimeAsync(1000));
      expect(callsOf("search_directory")).toHaveLength(0);
      expect(screen.getByText(/Anyone at Velmora can be invited/)).toBeInTheDocument();
      fireEvent.change(field, { target: { value: "an" } });
      await act(async () => vi.advanceTimersByTimeAsync(249));
      expect(callsOf("search_directory")).toHaveLength(0);
      await act(async () => vi.advanceTimersByTimeAsync(1));
      expect(callsOf("search_directory")[0].args).toEqual({ query: "an" });
      expect(screen.getByText("Nobody at Velmora matches this search.")).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it("saves a changed context on leaving the field and puts the old one back on failure", async () => {
    answer("update_group", {});
    const onGroup = vi.fn();
    const group = serverGroup("gg", "Diretoria", ["ana@zel.app"]);
    const { rerender } = render(<ContextEditor group={group} onGroup={onGroup} onError={vi.fn()} />);
    const area = screen.getByRole("textbox");
    fireEvent.change(area, { target: { value: "  O ZEL  " } });
    fireEvent.blur(area);
    await settle();
    expect(callsOf("update_group")[0].args).toEqual({ id: "gg", input: { context: "O ZEL" } });
    expect(screen.getByRole("status")).toHaveTextContent("Context saved");
    fail("update_group", "fetch");
    const onError = vi.fn();
    rerender(<ContextEditor group={{ ...group, context: "O ZEL" }} onGroup={onGroup} onError={onError} />);
    fireEvent.change(area, { target: { value: "" } });
    fireEvent.blur(area);
    await settle();
    expect(callsOf("update_group")[1].args).toEqual({ id: "gg", input: { context: null } });
    expect(onError).toHaveBeenCalledWith("fetch");
    expect(area).toHaveValue("O ZEL");
  });
});

describe("group pill and dialog", () => {
  it("shows a group this user cannot see as restricted, opening nothing", async () => {
    answer("list_groups", [{ id: "g1", name: "Front", icon: null, color: null, context: null }]);
    render(<GroupPill meetingId="m1" projectId="p1" groupId="g-outro" onChange={vi.fn()} />);
    await settle();
    const pill = screen.getByTestId("pilula-grupo");
    expect(pill).toHaveAttribute("data-restricted", "true");
    expect(pill).toHaveTextContent("Who sees itRestricted group");
    expect(pill.tagName).not.toBe("BUTTON");
  });

  it("shows the meeting's group, or the whole project", async () => {
    answer("list_groups", [{ id: "g1", name: "Front", icon: null, color: null, context: null }]);
    const { unmount } = render(<GroupPill meetingId="m1" projectId="p1" groupId="g1" onChange={vi.fn()} />);
    await settle();
    expect(screen.getByTestId("pilula-grupo")).toHaveTextContent("Who sees itFront");
    unmount();
    render(<GroupPill meetingId="m1" projectId={null} groupId={null} onChange={vi.fn()} />);
    await settle();
    expect(screen.getByTestId("pilula-grupo")).toHaveTextContent("Who sees itNo group");
  });

  it("without a meeting offers neither apply buttons nor the none card, and a double click does nothing", async () => {
    answer("sync_groups", { groups: [serverGroup("g1", "Front", ["ana@zel.app"], 3)] });
    answer("list_projects", []);
    render(<GroupDialog open onOpenChange={vi.fn()} projectId="p1" />);
    await settle();
    const list = screen.getByTestId("lista-grupos");
    expect(screen.getByTestId("painel-grupo")).toHaveTextContent("Pick a group to see who is in it.");
    // A browser clicks twice, then double-clicks.
    fireEvent.click(within(list).getByText("Front"));
    fireEvent.doubleClick(within(list).getByText("Front"));
    await settle();
    expect(callsOf("set_meeting_group")).toHaveLength(0);
    expect(screen.queryByRole("button", { name: "Use for this meeting" })).toBeNull();
    expect(screen.getByTestId("painel-grupo")).toHaveTextContent("3 meetings");
  });

  it("creates a group in its place by name, focused, starting as users on sky", async () => {
    answer("sync_groups", { groups: [serverGroup("g1", "Alfa", []), serverGroup("g3", "Zeta", [])] });
    answer("list_projects", []);
    answer("create_group", { group: serverGroup("g2", "Meio", []) });
    render(<GroupDialog open onOpenChange={vi.fn()} projectId="p1" />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "New group" }));
    const name = screen.getByRole("textbox", { name: "Name of the new group" });
    expect(screen.getByRole("button", { name: "Add" })).toBeDisabled();
    fireEvent.change(name, { target: { value: "  Meio " } });
    fireEvent.keyDown(name, { key: "Enter" });
    await settle();
    expect(callsOf("create_group")[0].args).toEqual({ projectId: "p1", input: { name: "Meio", icon: "users", color: "sky" } });
    const entries = [...screen.getByTestId("lista-grupos").querySelectorAll("[data-entry]")].map((e) => e.getAttribute("data-entry"));
    expect(entries).toEqual(["none", "g1", "g2", "g3"]);
    expect(screen.getByRole("textbox", { name: "Group name" })).toHaveValue("Meio");
  });

  it("applies a group to the meeting with a double click and closes; a failure stays with its text", async () => {
    answer("sync_groups", { groups: [serverGroup("g1", "Front", ["ana@zel.app"])] });
    answer("list_projects", []);
    fail("set_meeting_group", "fora_do_grupo");
    const onChange = vi.fn();
    const onOpenChange = vi.fn();
    render(<GroupDialog open onOpenChange={onOpenChange} projectId="p1" meeting={{ id: "m1", groupId: null }} onMeetingGroup={onChange} />);
    await settle();
    expect(screen.getByTestId("painel-grupo")).toHaveTextContent("Whole project");
    expect(screen.getByRole("button", { name: "Used for this meeting" })).toBeDisabled();
    fireEvent.click(within(screen.getByTestId("lista-grupos")).getByText("Front"));
    fireEvent.doubleClick(within(screen.getByTestId("lista-grupos")).getByText("Front"));
    await settle();
    expect(callsOf("set_meeting_group")[0].args).toEqual({ id: "m1", groupId: "g1" });
    expect(screen.getByRole("alert")).toHaveTextContent("You are not in this group.");
    expect(onOpenChange).not.toHaveBeenCalled();
    answer("set_meeting_group", {});
    fireEvent.click(screen.getByRole("button", { name: "Use for this meeting" }));
    await settle();
    expect(callsOf("set_meeting_group").at(-1)!.args).toEqual({ id: "m1", groupId: "g1" });
    expect(onChange).toHaveBeenCalledWith("g1");
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("deleting the meeting's own group leaves the meeting without group at once", async () => {
    answer("sync_groups", { groups: [serverGroup("g1", "Front", ["ana@zel.app"], 2)] });
    answer("list_projects", []);
    answer("delete_group", { ok: true });
    const onChange = vi.fn();
    render(<GroupDialog open onOpenChange={vi.fn()} projectId="p1" meeting={{ id: "m1", groupId: "g1" }} onMeetingGroup={onChange} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Delete group" }));
    const confirm = screen.getAllByRole("dialog").at(-1)!;
    expect(confirm).toHaveTextContent("Delete the group Front?");
    expect(confirm).toHaveTextContent("Deleting the group does not delete its 2 meetings: they go back to the whole project.");
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete group" }));
    await settle();
    expect(callsOf("delete_group")[0].args).toEqual({ id: "g1" });
    expect(onChange).toHaveBeenCalledWith(null);
    expect(screen.getByTestId("lista-grupos").querySelector('[data-entry="g1"]')).toBeNull();
  });

  it("names the general forms for groups without a project, and shows a failed list's error", async () => {
    fail("sync_groups", "outdated");
    answer("list_projects", []);
    render(<GroupDialog open onOpenChange={vi.fn()} projectId={null} />);
    await settle();
    expect(screen.getByRole("heading", { name: "General groups" })).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("This server does not have groups yet. Update the server.");
    expect(screen.getByRole("button", { name: "New general group" })).toBeInTheDocument();
  });
});
