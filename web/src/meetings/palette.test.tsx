import { act, fireEvent, render, screen } from "@testing-library/react";
import { SearchPalette } from "../shell/SearchPalette";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey } from "../shell/routes";
import { answer, callsOf, fail } from "../test/fakeBridge";
import { fold, highlight, hitScore, rank, textScore } from "./palette";

describe("palette ranking", () => {
  it("folds case and accents one character for one", () => {
    expect(fold("Diária Ção")).toBe("diaria cao");
    expect(fold("Ação").length).toBe("Ação".length);
  });

  it.each([
    ["Diária do portal", "diaria", 3],
    ["Portal do cliente", "cli", 2],
    ["Portal do cliente", "ente", 1],
    ["Portal do cliente", "cliente portal", 2],
    ["Portal do cliente", "erp", 0],
    ["Portal", "", 0],
  ])("scores %j for %j as %i", (label, query, score) => expect(textScore(label, query)).toBe(score));

  it("scores meeting hits 3 for the title, 2 for notes and shared notes, 1 for the transcript", () => {
    expect(["title", "notes", "shared", "transcript"].map((f) => hitScore(f as never))).toEqual([3, 2, 2, 1]);
  });

  it("orders by score times the kind's weight, keeping ties in order", () => {
    const ranked = rank([
      { kind: "type" as const, score: 3, id: "type-title" },
      { kind: "meeting" as const, score: 1, id: "transcript" },
      { kind: "meeting" as const, score: 3, id: "meeting-title" },
      { kind: "project" as const, score: 1, id: "project-contains" },
      { kind: "meeting" as const, score: 2, id: "notes-a" },
      { kind: "meeting" as const, score: 2, id: "notes-b" },
    ]);
    expect(ranked.map((e) => e.id)).toEqual(["meeting-title", "type-title", "notes-a", "notes-b", "project-contains", "transcript"]);
  });

  it("marks every piece that matches a word of the query, ignoring case and accents", () => {
    expect(highlight("A diária e a DIARIA", "diaria")).toEqual([
      { text: "A ", match: false },
      { text: "diária", match: true },
      { text: " e a ", match: false },
      { text: "DIARIA", match: true },
    ]);
    expect(highlight("sem nada", "")).toEqual([{ text: "sem nada", match: false }]);
  });
});

function RouteProbe() {
  const { route } = useRouter();
  return <output data-testid="rota">{routeKey(route)}</output>;
}

function renderPalette() {
  const onOpenChange = vi.fn();
  render(
    <RouterProvider>
      <SearchPalette open onOpenChange={onOpenChange} />
      <RouteProbe />
    </RouterProvider>,
  );
  return onOpenChange;
}

const options = () => screen.getAllByRole("option");

describe("search palette", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    answer("list_projects", [{ id: "p1", title: "Portal diário", client: { id: "c", name: "Acme" }, people: [] }]);
    answer("list_meeting_types", [{ id: "t1", name: "Diária", active: true }]);
  });
  afterEach(() => vi.useRealTimers());

  it("asks the meetings from two letters, 140 ms after the last key, for at most 12", async () => {
    answer("search_meetings", []);
    renderPalette();
    const input = screen.getByRole("combobox", { name: "Search" });
    fireEvent.change(input, { target: { value: "d" } });
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect(callsOf("search_meetings")).toHaveLength(0);
    fireEvent.change(input, { target: { value: " di " } });
    await act(async () => vi.advanceTimersByTimeAsync(139));
    fireEvent.change(input, { target: { value: " dia " } });
    await act(async () => vi.advanceTimersByTimeAsync(139));
    expect(callsOf("search_meetings")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(callsOf("search_meetings").map((c) => c.args)).toEqual([{ query: "dia", limit: 12 }]);
  });

  it("ranks meeting hits among the other entries and walks them with the keys in that order", async () => {
    answer("search_meetings", [
      { id: "m-notes", title: "Planejamento", startedAtMs: 0, projectId: null, field: "notes", snippet: "…a diária de ontem…" },
      { id: "m-title", title: "", startedAtMs: 0, projectId: null, field: "title", snippet: "" },
      { id: "m-transcript", title: "Retro", startedAtMs: 0, projectId: null, field: "transcript", snippet: "diária" },
    ]);
    const onOpenChange = renderPalette();
    const input = screen.getByRole("combobox", { name: "Search" });
    fireEvent.change(input, { target: { value: "diári" } });
    await act(async () => vi.advanceTimersByTimeAsync(140));
    // project "Portal diário": a word starts with it (2 × 1.1); type "Diária": starts with it (3 × 1);
    // the untitled title hit 3 × 1.05; notes 2 × 1.05; transcript 1 × 1.05.
    expect(options().map((o) => o.getAttribute("data-kind") + ":" + o.textContent)).toEqual([
      expect.stringMatching(/^meeting:Untitled/),
      expect.stringMatching(/^type:Diária/),
      expect.stringMatching(/^project:Portal diário/),
      expect.stringMatching(/^meeting:Planejamento…a diária de ontem…/),
      expect.stringMatching(/^meeting:Retro/),
    ]);
    expect(options()[3].querySelectorAll("mark")).toHaveLength(1);
    expect(options()[0]).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(options()[4]).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(options()[2]).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.getByTestId("rota")).toHaveTextContent("nav:meetings");
  });

  it("opens a meeting hit, and treats a failed search as no hits", async () => {
    answer("search_meetings", [{ id: "m1", title: "Kickoff", startedAtMs: 0, projectId: null, field: "title", snippet: "" }]);
    renderPalette();
    const input = screen.getByRole("combobox", { name: "Search" });
    fireEvent.change(input, { target: { value: "kick" } });
    await act(async () => vi.advanceTimersByTimeAsync(140));
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getByTestId("rota")).toHaveTextContent("meeting:m1");
  });

  it("says when nothing was found", async () => {
    fail("search_meetings", "storage_query");
    renderPalette();
    fireEvent.change(screen.getByRole("combobox", { name: "Search" }), { target: { value: "zzz" } });
    await act(async () => vi.advanceTimersByTimeAsync(140));
    expect(screen.queryAllByRole("option")).toHaveLength(0);
    expect(screen.getByText("Nothing found for “zzz”.")).toBeInTheDocument();
  });
});
