import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { AudioLevelsProvider } from "../audio/AudioLevels";
import { RouterProvider } from "../shell/router";
import { answer, callsOf, emit, fail, settled } from "../test/fakeBridge";
import { MeetingsHome, parseScope, scopeFilter } from "./MeetingsHome";
import type { Project } from "../generated/commands";
import { client, project } from "../test/workspace";

const acme = client("c1", "Acme");
const projects: Project[] = [project("p1", "Portal", acme), project("p2", "ERP", acme), project("p3", "Interno")];

describe("scopes of the meetings home", () => {
  it.each([
    [undefined, {}],
    ["p1", { projectId: "p1" }],
    ["g:g1", { groupId: "g1" }],
    ["c:c1", { projectIds: ["p1", "p2"] }],
    ["c:", { projectIds: ["p3"] }],
    ["#outras", { orphan: true }],
  ])("lists the meetings of %j with %j", (key, filter) => {
    expect(scopeFilter(parseScope(key), projects)).toEqual(filter);
  });
});

async function settle() {
  await act(async () => {
    await settled();
  });
}

function renderHome(scope?: string) {
  render(
    <Tooltip.Provider>
      <RouterProvider>
        <MeetingsHome scope={scope} />
      </RouterProvider>
    </Tooltip.Provider>,
  );
}

describe("the page of a group", () => {
  beforeEach(() => {
    answer("list_projects", projects);
    answer("list_meeting_types", []);
    answer("list_meetings", { items: [], nextCursor: null });
    answer("get_group", { id: "g1", name: "Front", icon: "code", color: "violet", context: null, projectId: "p1" });
  });

  it("shows the stored group at once, then edits the server's name: Enter saves, Escape restores", async () => {
    answer("sync_groups", { groups: [{ id: "g1", name: "Front", members: ["ana@zel.app"], icon: "code", color: "violet" }] });
    answer("update_group", {});
    renderHome("g:g1");
    await settle();
    expect(callsOf("sync_groups")[0].args).toEqual({ projectId: "p1" });
    expect(screen.getByTestId("cabecalho-grupo")).toHaveTextContent("Portal · Acme");
    const name = screen.getByRole("textbox", { name: "Group name" });
    fireEvent.change(name, { target: { value: "Rascunho" } });
    fireEvent.keyDown(name, { key: "Escape" });
    await act(async () => new Promise((r) => requestAnimationFrame(() => r())));
    expect(name).toHaveValue("Front");
    expect(callsOf("update_group")).toHaveLength(0);
    fireEvent.change(name, { target: { value: "  Front-end " } });
    fireEvent.blur(name);
    await settle();
    expect(callsOf("update_group")[0].args).toEqual({ id: "g1", input: { name: "Front-end" } });
    expect(screen.getByTestId("painel-lateral-grupo")).toHaveTextContent("Meetings in this group are visible only to its members.");
  });

  it("puts the old name back when the server refuses it", async () => {
    answer("sync_groups", { groups: [{ id: "g1", name: "Front", members: ["ana@zel.app"] }] });
    fail("update_group", "nome_repetido");
    renderHome("g:g1");
    await settle();
    const name = screen.getByRole("textbox", { name: "Group name" });
    fireEvent.change(name, { target: { value: "Back" } });
    fireEvent.blur(name);
    await settle();
    expect(name).toHaveValue("Front");
  });

  it("without the server's group shows the stored one, not editable", async () => {
    fail("sync_groups", "fetch");
    renderHome("g:g1");
    await settle();
    expect(screen.getByRole("heading", { name: "Front" })).toBeInTheDocument();
    expect(screen.queryByRole("textbox", { name: "Group name" })).toBeNull();
  });
});

describe("levels while the home is shown", () => {
  it("runs the level monitor while the home is mounted, so the header's dots show sound coming in", async () => {
    answer("list_projects", projects);
    answer("list_meeting_types", []);
    answer("list_meetings", { items: [], nextCursor: null });
    answer("start_audio_monitor", null);
    answer("stop_audio_monitor", null);
    const view = render(
      <Tooltip.Provider>
        <AudioLevelsProvider>
          <RouterProvider>
            <MeetingsHome scope="#outras" />
          </RouterProvider>
        </AudioLevelsProvider>
      </Tooltip.Provider>,
    );
    await settle();
    expect(callsOf("start_audio_monitor")).toHaveLength(1);
    expect(callsOf("stop_audio_monitor")).toHaveLength(0);
    view.unmount();
    expect(callsOf("stop_audio_monitor")).toHaveLength(1);
  });
});

describe("figures of a project page and of a client page", () => {
  const LAST = new Date(2026, 2, 11, 10, 0).getTime();
  beforeEach(() => {
    answer("list_projects", projects);
    answer("list_meeting_types", []);
    answer("list_meetings", { items: [], nextCursor: null });
    answer("list_groups", []);
    answer("sync_groups", { groups: [] });
  });

  it.each([
    ["p1", ["p1"], { meetings: 12, firstMs: 1, lastMs: LAST, recordedMs: 5_400_000, segments: 900 }, 12.5, ["12", "1h30", "03/11/2026", "$12.50"]],
    ["c:c1", ["p1", "p2"], { meetings: 3, firstMs: 1, lastMs: LAST, recordedMs: 2_640_000, segments: 10 }, 0.2, ["3", "44min", "03/11/2026", "$0.20"]],
    // Recorded time that rounds to no minute, no meeting yet, no cost on the server: dashes.
    ["c:c1", ["p1", "p2"], { meetings: 0, firstMs: null, lastMs: null, recordedMs: 29_999, segments: 1 }, null, ["0", "—", "—", "—"]],
  ])("%s asks the figures of %j and shows them", async (scope, ids, stats, cost, shown) => {
    answer("project_stats", stats);
    answer("project_cost", cost);
    renderHome(scope);
    await settle();
    expect(callsOf("project_stats").map((c) => c.args)).toEqual([{ projectIds: ids }]);
    expect(callsOf("project_cost").map((c) => c.args)).toEqual([{ projectIds: ids }]);
    const figures = ["numero-reunioes", "numero-gravado", "numero-ultima", "numero-custo"].map((id) => screen.getByTestId(id).querySelector("dd")?.textContent);
    expect(figures).toEqual(shown);
  });

  it("shows no figures when they cannot be read, and a cost the server lacks as a dash", async () => {
    fail("project_stats", "storage_query");
    fail("project_cost", "network");
    renderHome("p1");
    await settle();
    expect(screen.queryByTestId("numeros-do-projeto")).toBeNull();
    expect(screen.getByTestId("lista-reunioes")).toBeInTheDocument();
  });

  it("reads the figures again when meetings change", async () => {
    answer("project_stats", { meetings: 1, firstMs: 1, lastMs: LAST, recordedMs: 0, segments: 0 });
    answer("project_cost", null);
    renderHome("p1");
    await settle();
    answer("project_stats", { meetings: 2, firstMs: 1, lastMs: LAST, recordedMs: 0, segments: 0 });
    await act(async () => emit("meetings:changed", null));
    await settle();
    expect(screen.getByTestId("numero-reunioes")).toHaveTextContent("2");
  });

  it("the home's own page has no figures", async () => {
    answer("list_upcoming_meetings", []);
    answer("live_meetings", []);
    renderHome();
    await settle();
    expect(callsOf("project_stats")).toHaveLength(0);
  });
});
