import { act, fireEvent, render, screen } from "@testing-library/react";
import { SearchPalette } from "../shell/SearchPalette";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey } from "../shell/routes";
import { answer, callsOf, fail } from "../test/fakeBridge";
import { fold, highlight, hitScore, personScore, rank, textScore, workspacePeople } from "./palette";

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

describe("palette people", () => {
  const person = (id: string, name: string, email: string | null, more: Record<string, unknown> = {}) => ({
    id, side: "internal" as const, name, email, image: null, jobTitle: null, role: null, active: true, ...more,
  });
  const project = (id: string, people: ReturnType<typeof person>[]) =>
    ({ id, clientId: "c", title: id, context: null, startDate: null, endDate: null, done: false, role: null, people, client: null });

  it("lists each person of the mirrored projects once, by address or else by name, filling the gaps", () => {
    const people = workspacePeople([
      project("p1", [person("1", "Ana Lima", "Ana@Velmora.com"), person("2", "Bruno", null), person("3", " ", null)]),
      project("p2", [person("4", "Ana L.", "ana@velmora.com", { image: "a.png", jobTitle: "PM" }), person("5", "bruno", null)]),
    ]);
    expect(people).toEqual([person("1", "Ana Lima", "Ana@Velmora.com", { image: "a.png", jobTitle: "PM" }), person("2", "Bruno", null)]);
  });

  it("scores a person by the better of the name and the address", () => {
    expect(personScore(person("1", "Ana Lima", "alima@velmora.com"), "alima")).toBe(3);
    expect(personScore(person("1", "Ana Lima", null), "lima")).toBe(2);
    expect(personScore(person("1", "Ana Lima", "ana@velmora.com"), "bruno")).toBe(0);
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

  describe("people", () => {
    const ANA = { id: "u1", side: "internal", name: "Ana Lima", email: "ana@velmora.com", image: null, jobTitle: "PM", role: null, active: true };
    const CARLA = { id: "u2", side: "client", name: "Carla Dias", email: null, image: null, jobTitle: null, role: null, active: true };

    beforeEach(() => {
      answer("list_projects", [{ id: "p1", title: "Portal", client: { id: "c", name: "Acme" }, people: [ANA, CARLA] }]);
      answer("search_meetings", []);
    });

    async function type(text: string) {
      fireEvent.change(screen.getByRole("combobox", { name: "Search" }), { target: { value: text } });
      await act(async () => vi.advanceTimersByTimeAsync(140));
    }

    it("offers the workspace's people and opens the directory's card of the chosen one", async () => {
      answer("person_profile", {
        id: "u1", name: "Ana Lima Souza", email: "ana@velmora.com", image: "https://img.example/ana.png", active: false,
        jobTitle: "Product manager", sector: "Produto", manager: { name: "Rui Costa", email: "rui@velmora.com" },
        projects: [{ id: "p1", title: "Portal", role: "Líder", client: { id: "c", name: "Acme" } }, { id: "p9", title: "Interno", role: null, client: null }],
      });
      renderPalette();
      await type("ana");
      expect(options().map((o) => o.getAttribute("data-kind") + ":" + o.textContent)).toEqual([expect.stringMatching(/^person:.*Ana LimaPM/)]);
      fireEvent.keyDown(screen.getByRole("combobox"), { key: "Enter" });
      await act(async () => undefined);
      expect(callsOf("person_profile").map((c) => c.args)).toEqual([{ email: "ana@velmora.com" }]);
      const card = screen.getByTestId("cartao-pessoa");
      for (const text of ["Ana Lima Souza", "Product manager", "No longer active", "Produto", "Rui Costa", "rui@velmora.com"]) expect(card).toHaveTextContent(text);
      expect(card.querySelector("img")).toHaveAttribute("src", "https://img.example/ana.png");
      expect(screen.getByTestId("cartao-projetos").textContent).toBe("Portal · Acme (Líder)Interno");
      expect(screen.getByRole("button", { name: "Back to the results" })).toHaveFocus();
      fireEvent.click(screen.getByRole("button", { name: "Back to the results" }));
      expect(screen.getByRole("combobox")).toHaveValue("ana");
      expect(options()).toHaveLength(1);
    });

    it.each([
      ["a failed look-up", () => fail("person_profile", "unknown")],
      ["no card", () => answer("person_profile", null)],
    ])("keeps what it knew on %s", async (_, script) => {
      script();
      renderPalette();
      await type("lima");
      fireEvent.click(options()[0]);
      await act(async () => undefined);
      const card = screen.getByTestId("cartao-pessoa");
      expect(card).toHaveTextContent("Ana Lima");
      expect(card).toHaveTextContent("PM");
      expect(card).toHaveTextContent("The directory has no card for this person.");
    });

    it("shows the card of a person without an address without asking the directory", async () => {
      renderPalette();
      await type("carla");
      fireEvent.click(options()[0]);
      expect(screen.getByTestId("cartao-pessoa")).toHaveTextContent("Carla Dias");
      expect(callsOf("person_profile")).toHaveLength(0);
    });
  });
});
