import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey } from "../shell/routes";
import { answer, calls, callsOf, fail, settled } from "../test/fakeBridge";
import {
  groupGuests,
  groupTicks,
  startMeeting,
  suggestions,
  typedGuest,
  withoutGroupGuests,
  type Guest,
  type StartCommands,
} from "./newMeeting";
import { NewMeetingDialog } from "./NewMeetingDialog";
import type { Project } from "../generated/commands";
import { client, person, project } from "../test/workspace";

const portal: Project = project("p1", "Portal", client("c1", "Acme"), {
  people: [
    person("ana", "Ana Souza", "Ana@Zel.app"),
    person("bruno", "Bruno Lima", "bruno@zel.app"),
    person("carla", "Carla Externa", "carla@externo.com", { side: "client" }),
    person("velho", "Vitor Antigo", "vitor@zel.app", { active: false }),
  ],
});
const erp: Project = { ...portal, id: "p2", title: "ERP", people: [person("dani", "Daniela", "dani@zel.app"), person("ana2", "Ana Souza", "ana@zel.app")] };

describe("new meeting rules", () => {
  it("a project group ticks the active people whose address, trimmed and lower-cased, is a member", () => {
    expect([...groupTicks(portal.people.filter((p) => p.active), [" ana@zel.APP ", "vitor@zel.app", "fora@x"])]).toEqual(["ana"]);
  });

  it("a general group's members become internal guests, named after a project person or by the address", () => {
    expect(groupGuests(["dani@zel.app", "novo@zel.app"], [portal, erp], [])).toEqual([
      { key: "e:dani@zel.app", name: "Daniela", email: "dani@zel.app", side: "internal", ticked: true },
      { key: "e:novo@zel.app", name: "novo@zel.app", email: "novo@zel.app", side: "internal", ticked: true },
    ]);
  });

  it("removing the group takes its members' guests away, not the others", () => {
    const guests: Guest[] = [
      { key: "1", name: "Dani", email: "DANI@zel.app", side: "internal", ticked: true },
      { key: "2", name: "Eva", email: null, side: "client", ticked: true },
    ];
    expect(withoutGroupGuests(guests, ["dani@zel.app"]).map((g) => g.key)).toEqual(["2"]);
  });

  it("suggests from two letters: project people then the directory, none listed, one per address, at most six", () => {
    expect(suggestions("a", [portal], [], [])).toEqual([]);
    const directory = [
      { id: "d1", name: "Ana Souza", email: "ana@zel.app", jobTitle: null },
      ...Array.from({ length: 8 }, (_, i) => ({ id: `x${i}`, name: `Ana ${i}`, email: `ana${i}@zel.app`, jobTitle: "Dev" })),
    ];
    const found = suggestions("an", [portal, erp], directory, [{ name: "Bruno Lima", email: "bruno@zel.app" }]);
    expect(found.map((s) => s.name)).toEqual(["Ana Souza", "Daniela", "Ana 0", "Ana 1", "Ana 2", "Ana 3"]);
    expect(found[0]).toMatchObject({ email: "Ana@Zel.app", side: "internal" });
    expect(suggestions("carla", [portal], [], [])[0]).toMatchObject({ side: "client" });
    expect(suggestions("ana", [portal], [], [{ name: "ana souza", email: null }])).toEqual([]);
    expect(suggestions("vitor", [portal], [], [])).toEqual([]);
  });

  it.each([
    ["Joana@Cliente.com ", { name: "Joana@Cliente.com", email: "joana@cliente.com", side: "client" }],
    ["Joana da Silva", { name: "Joana da Silva", email: null, side: "client" }],
    ["   ", null],
  ])("Enter with no suggestion adds %j as a guest", (text, expected) => {
    const guest = typedGuest(text);
    if (expected === null) expect(guest).toBeNull();
    else expect(guest).toMatchObject({ ...expected, ticked: true });
  });

  it("starts: the meeting, its type, each guest (skipping failures), then who is present", async () => {
    const log: string[] = [];
    const commands: StartCommands = {
      createMeeting: async (isNew) => {
        log.push(`create ${JSON.stringify(isNew)}`);
        return "m1";
      },
      setMeetingType: async (_m, type) => {
        log.push(`type ${type}`);
        throw "fetch";
      },
      addMeetingGuest: async (_m, g) => {
        log.push(`guest ${g.name}`);
        if (g.name === "Falha") throw "storage_query";
        return `id-${g.name}`;
      },
      setMeetingAttendance: async (_m, ids) => {
        log.push(`present ${ids.join(",")}`);
      },
    };
    const guests: Guest[] = [
      { key: "1", name: "Eva", email: null, side: "client", ticked: true },
      { key: "2", name: "Falha", email: null, side: "client", ticked: true },
      { key: "3", name: "Ivo", email: null, side: "client", ticked: false },
    ];
    const id = await startMeeting({ title: "  ", projectId: "p1", groupId: null, typeId: "t1", guests, ticked: ["ana"] }, commands);
    expect(id).toBe("m1");
    expect(log).toEqual([
      'create {"projectId":"p1","groupId":null}',
      "type t1",
      "guest Eva",
      "guest Falha",
      "guest Ivo",
      "present ana,id-Eva",
    ]);
  });
});

function RouteProbe() {
  const { route } = useRouter();
  return <output data-testid="rota">{route.kind === "meeting" ? `${routeKey(route)}:${route.autostart}` : routeKey(route)}</output>;
}

async function settle() {
  await act(async () => {
    await settled();
  });
}

function renderDialog(props: Partial<Parameters<typeof NewMeetingDialog>[0]> = {}) {
  const onOpenChange = vi.fn();
  render(
    <Tooltip.Provider>
      <RouterProvider>
        <NewMeetingDialog open onOpenChange={onOpenChange} projectId={null} group={null} {...props} />
        <RouteProbe />
      </RouterProvider>
    </Tooltip.Provider>,
  );
  return onOpenChange;
}

describe("new-meeting dialog", () => {
  beforeEach(() => {
    answer("list_projects", [portal, erp]);
    answer("list_meeting_types", [{ id: "t1", name: "Diária", active: true }]);
  });

  it("starts with Enter in the title: creates, opens the meeting recording and closes", async () => {
    answer("create_meeting", { id: "m-novo", title: "Kickoff" });
    answer("set_meeting_attendance", null);
    const onOpenChange = renderDialog({ projectId: "p1" });
    await settle();
    const team = screen.getByTestId("quem-esta");
    expect(within(team).getAllByRole("checkbox")).toHaveLength(3); // the inactive person is not offered
    fireEvent.click(within(team).getByRole("checkbox", { name: /Ana Souza/ }));
    const title = screen.getByRole("textbox", { name: "Title" });
    fireEvent.change(title, { target: { value: " Kickoff " } });
    fireEvent.keyDown(title, { key: "Enter", shiftKey: true });
    await settle();
    expect(callsOf("create_meeting")).toHaveLength(0);
    fireEvent.keyDown(title, { key: "Enter" });
    await settle();
    expect(callsOf("create_meeting")[0].args).toEqual({ nova: { title: "Kickoff", projectId: "p1", groupId: null } });
    expect(callsOf("set_meeting_attendance")[0].args).toEqual({ meetingId: "m-novo", ids: ["ana"] });
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.getByTestId("rota")).toHaveTextContent("meeting:m-novo:true");
  });

  it("while another meeting records it says so, and can create the meeting without recording", async () => {
    answer("transcription_state", { recording: true, meetingId: "a", clockOriginMs: 0, systemAudio: true });
    answer("get_meeting", ({ id }: Record<string, unknown>) => (id === "a" ? { id: "a", title: "Weekly A" } : null));
    answer("create_meeting", { id: "m-novo", title: "" });
    answer("set_meeting_attendance", null);
    const onOpenChange = renderDialog();
    await settle();
    expect(screen.getByTestId("gravando-outra")).toHaveTextContent("“Weekly A” is recording. Starting here asks before stopping it.");
    fireEvent.click(screen.getByRole("button", { name: "Create without recording" }));
    await settle();
    expect(callsOf("create_meeting")).toHaveLength(1);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.getByTestId("rota")).toHaveTextContent("meeting:m-novo:undefined");
  });

  it("shows a failed creation's text and stays open", async () => {
    fail("create_meeting", "storage_query");
    const onOpenChange = renderDialog();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("Couldn’t write to the local database.");
    expect(onOpenChange).not.toHaveBeenCalledWith(false);
  });

  it("a project group ticks its members; choosing another project drops the group and the ticks", async () => {
    answer("sync_groups", { groups: [{ id: "g1", name: "Front", members: ["bruno@zel.app"] }] });
    answer("create_meeting", { id: "m1" });
    answer("set_meeting_attendance", null);
    renderDialog({ projectId: "p1", group: { id: "g1", name: "Front", projectId: "p1", icon: null, color: null } });
    await settle();
    expect(callsOf("sync_groups")[0].args).toEqual({ projectId: "p1" });
    expect(screen.getByRole("checkbox", { name: /Bruno Lima/ })).toBeChecked();
    expect(screen.getByRole("checkbox", { name: /Ana Souza/ })).not.toBeChecked();
    fireEvent.change(screen.getByRole("combobox", { name: "Project" }), { target: { value: "p2" } });
    expect(screen.queryByTestId("grupo-da-tela")).toBeNull();
    expect(within(screen.getByTestId("quem-esta")).getAllByRole("checkbox").every((c) => !(c as HTMLInputElement).checked)).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
    await settle();
    expect(callsOf("create_meeting")[0].args).toEqual({ nova: { projectId: "p2", groupId: null } });
  });

  it("a general group brings its members as guests; the chip takes them away with the group", async () => {
    answer("sync_groups", { groups: [{ id: "gg", name: "Diretoria", members: ["dani@zel.app", "novo@zel.app"] }] });
    answer("person_profile", ({ email }: { email: string }) => (email === "novo@zel.app" ? { name: "Nora Nova" } : null));
    renderDialog({ group: { id: "gg", name: "Diretoria", projectId: null, icon: null, color: null } });
    await settle();
    const list = screen.getByTestId("quem-esta");
    expect(list).toHaveTextContent("Daniela");
    expect(list).toHaveTextContent("Nora Nova");
    fireEvent.click(screen.getByRole("button", { name: "Create outside the Diretoria group" }));
    expect(screen.getByTestId("quem-esta")).not.toHaveTextContent("Daniela");
  });

  it("the person search moves with the arrows, takes the highlighted one with Enter, else adds the text", async () => {
    vi.useFakeTimers();
    try {
      answer("search_directory", [{ id: "d1", name: "Eva Diretório", email: "eva@zel.app", jobTitle: "Designer" }]);
      renderDialog({ projectId: "p1" });
      await act(async () => vi.advanceTimersByTimeAsync(0));
      const search = screen.getByRole("combobox", { name: "Add someone: name or e-mail" });
      fireEvent.change(search, { target: { value: "ev" } });
      await act(async () => vi.advanceTimersByTimeAsync(219));
      expect(callsOf("search_directory")).toHaveLength(0);
      await act(async () => vi.advanceTimersByTimeAsync(1));
      expect(callsOf("search_directory")[0].args).toEqual({ query: "ev" });
      fireEvent.keyDown(search, { key: "ArrowDown" });
      expect(screen.getByRole("option", { name: /Eva Diretório/ })).toHaveAttribute("aria-selected", "true");
      fireEvent.keyDown(search, { key: "Enter" });
      expect(screen.getByTestId("quem-esta")).toHaveTextContent("Eva Diretório · guest");
      fireEvent.change(search, { target: { value: "Zé@Fora.com" } });
      fireEvent.keyDown(search, { key: "Enter" });
      expect(screen.getByTestId("quem-esta")).toHaveTextContent("Zé@Fora.com · client");
      expect(calls.filter((c) => c.command === "create_meeting")).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});
