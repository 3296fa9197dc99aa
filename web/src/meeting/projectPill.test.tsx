import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { answer, callsOf, fail, settled } from "../test/fakeBridge";
import { ProjectPill } from "./Classification";
import type { MeetingRecord } from "./records";

const MEETING = { id: "m1", title: "Kickoff", startedAtMs: 0, attendees: [], projectId: null, meetingTypeId: null, groupId: null } as unknown as MeetingRecord;
const PORTAL = { id: "pr1", title: "Portal", done: false, client: { id: "c1", name: "Acme" }, people: [] };

async function openPicker() {
  render(<ProjectPill meeting={MEETING} onChanged={() => undefined} onError={() => undefined} />);
  await act(settled);
  await userEvent.click(screen.getByTestId("pilula-projeto"));
  await act(settled);
}

describe("the meeting's project picker", () => {
  it("fetches the projects by itself when it opens on an empty mirror, then shows them", async () => {
    let mirrored: unknown[] = [];
    answer("list_projects", () => mirrored);
    answer("sync_workspace", () => {
      mirrored = [PORTAL];
      return { clients: 1, projects: 1, configured: true };
    });
    await openPicker();
    expect(callsOf("sync_workspace")).toHaveLength(1);
    expect(screen.getByRole("menuitemcheckbox", { name: "Portal" })).toBeInTheDocument();
  });

  it("fetches again from its button, and not by itself when projects are mirrored", async () => {
    answer("list_projects", [PORTAL]);
    answer("sync_workspace", { clients: 1, projects: 1, configured: true });
    await openPicker();
    expect(callsOf("sync_workspace")).toHaveLength(0);
    await userEvent.click(screen.getByRole("menuitem", { name: "Fetch projects from ZEL IAM" }));
    await act(settled);
    expect(callsOf("sync_workspace")).toHaveLength(1);
    expect(callsOf("list_projects")).toHaveLength(2);
  });

  it.each([
    ["outdated", "The server doesn't have the projects route yet. It needs updating."],
    ["fetch", "Couldn't reach the server. Check your network."],
    ["storage_query", "Couldn't save the projects on this computer."],
    ["nome_repetido", "Something went wrong fetching your projects."],
  ])("says a failed fetch (%s) in the workspace's words", async (code, text) => {
    answer("list_projects", []);
    fail("sync_workspace", code);
    await openPicker();
    expect(screen.getByRole("alert")).toHaveTextContent(text);
  });
});
