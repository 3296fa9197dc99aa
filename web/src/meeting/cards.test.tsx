import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import i18n from "i18next";
import { answer, callsOf, emit, fail } from "../test/fakeBridge";
import { guestSuggestions, looksLikeEmail, typedGuest } from "./guests";
import { RecapButton, RecapPanel } from "./Recap";
import type { RecapState } from "./useRecap";
import type { MeetingSuggestion, Presence } from "../generated/commands";
import type { Candidate, MeetingRecord } from "./records";
import { DISMISSED_KEY, dismiss, fillOf, fillText, readDismissed } from "./suggestion";
import { SuggestionStrip } from "./SuggestionStrip";
import { VoicePicker } from "./VoicePicker";
import { likelyLabel, noClue, shouldAsk } from "./voices";

const suggestion = (more: Partial<MeetingSuggestion> = {}): MeetingSuggestion => ({
  projectId: "p1",
  projeto: "Portal",
  cliente: "Acme",
  groupId: "g1",
  grupo: "Weekly",
  meetingTypeId: "t1",
  tipo: "Status › Weekly",
  motivos: [],
  ...more,
});
const none = { projectId: null, groupId: null, meetingTypeId: null };

describe("what a suggestion fills", () => {
  it.each([
    ["an empty meeting: all three", none, {}, { project: true, group: true, type: true }],
    ["a meeting with a project: not the project; the group only of that project", { ...none, projectId: "p1" }, {}, { project: false, group: true, type: true }],
    ["a group of another project is not filled", { ...none, projectId: "p2" }, {}, { project: false, group: false, type: true }],
    ["a meeting with a group keeps it and its (absent) project", { ...none, groupId: "g9" }, {}, { project: false, group: false, type: true }],
    ["a general group fills a meeting without project only when no project is filled", none, { projectId: null, groupId: "g1" }, { project: false, group: true, type: true }],
    ["a typed meeting keeps its type", { ...none, meetingTypeId: "t9" }, { groupId: null }, { project: true, group: false, type: false }],
  ])("%s", (_what, meeting, more, fill) => {
    expect(fillOf(meeting, suggestion(more))).toEqual(fill);
  });

  it("writes what would be filled", () => {
    const t = i18n.getFixedT("en");
    expect(fillText(t, suggestion(), { project: true, group: true, type: true })).toBe("Acme · Portal › Weekly · Type: Status › Weekly");
    expect(fillText(t, suggestion(), { project: false, group: false, type: true })).toBe("Type: Status › Weekly");
    expect(fillText(t, suggestion({ cliente: null }), { project: true, group: false, type: false })).toBe("Portal");
  });

  it("keeps at most 300 refused meetings, the latest first, and reads junk as none", () => {
    localStorage.setItem(DISMISSED_KEY, "{not json");
    expect(readDismissed()).toEqual([]);
    localStorage.setItem(DISMISSED_KEY, JSON.stringify(Array.from({ length: 300 }, (_, i) => `m${i}`)));
    dismiss("m5");
    dismiss("new");
    const list = readDismissed();
    expect(list.slice(0, 3)).toEqual(["new", "m5", "m0"]);
    expect(list).toHaveLength(300);
    expect(list.filter((id) => id === "m5")).toHaveLength(1);
  });
});

describe("suggestion strip", () => {
  const meeting: MeetingRecord = { id: "m1", title: "Weekly Acme", startedAtMs: 0, attendees: [], ...none };
  const reply = [
    {
      ...suggestion(),
      motivos: [
        { kind: "convidados", cliente: 2, velmora: 1 },
        { kind: "titulo", termo: "Acme" },
        { kind: "dominio", dominio: "acme.com" },
      ],
    },
  ];

  it("applies project, type and group in that order, then says it was accepted", async () => {
    answer("meeting_suggestion", reply);
    for (const c of ["set_meeting_project", "set_meeting_type", "set_meeting_group", "meeting_suggestion_feedback"]) answer(c, null);
    const applied = vi.fn();
    render(<SuggestionStrip meeting={meeting} email="ana@velmora.com" guest={false} onApplied={applied} />);
    const strip = await screen.findByTestId("sugestao");
    expect(strip).toHaveTextContent("Suggested: Acme · Portal › Weekly · Type: Status › Weekly");
    expect(strip).toHaveTextContent("2 client people in the invite · The title mentions Acme");
    expect(callsOf("meeting_suggestion")[0].args).toMatchObject({ meetingId: "m1", eu: "ana@velmora.com" });
    expect(callsOf("meeting_suggestion")[0].args.hoje).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    await userEvent.click(within(strip).getByRole("button", { name: "Apply" }));
    await waitFor(() => expect(applied).toHaveBeenCalled());
    expect(callsOf("set_meeting_project")[0].args).toEqual({ meetingId: "m1", projectId: "p1" });
    expect(callsOf("set_meeting_type")[0].args).toEqual({ meetingId: "m1", typeId: "t1" });
    expect(callsOf("set_meeting_group")[0].args).toEqual({ id: "m1", groupId: "g1" });
    expect(callsOf("meeting_suggestion_feedback")[0].args).toEqual({ meetingId: "m1", aceita: true, projectId: "p1", groupId: "g1", meetingTypeId: "t1" });
  });

  it("a refusal is remembered for the meeting and hides the strip", async () => {
    answer("meeting_suggestion", reply);
    answer("meeting_suggestion_feedback", null);
    const view = render(<SuggestionStrip meeting={meeting} email={null} guest={false} onApplied={() => undefined} />);
    await userEvent.click(await screen.findByRole("button", { name: "No" }));
    expect(screen.queryByTestId("sugestao")).toBeNull();
    expect(callsOf("meeting_suggestion_feedback")[0].args).toMatchObject({ aceita: false });
    expect(readDismissed()).toEqual(["m1"]);
    view.unmount();
    render(<SuggestionStrip meeting={meeting} email={null} guest={false} onApplied={() => undefined} />);
    await act(async () => undefined);
    expect(screen.queryByTestId("sugestao")).toBeNull();
  });

  it("a failed step says the suggestion was not applied whole", async () => {
    answer("meeting_suggestion", reply);
    answer("set_meeting_project", null);
    fail("set_meeting_type", "sync_offline");
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    render(<SuggestionStrip meeting={meeting} email={null} guest={false} onApplied={() => undefined} />);
    await userEvent.click(await screen.findByRole("button", { name: "Apply" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't apply the whole suggestion.");
    expect(log).toHaveBeenCalledWith("[sugestão] não aplicou inteira:", "sync_offline");
    expect(callsOf("set_meeting_group")).toHaveLength(0);
    log.mockRestore();
  });

  it("a guest meeting asks nothing and shows nothing", async () => {
    answer("meeting_suggestion", reply);
    render(<SuggestionStrip meeting={meeting} email={null} guest onApplied={() => undefined} />);
    await act(async () => undefined);
    expect(callsOf("meeting_suggestion")).toHaveLength(0);
    expect(screen.queryByTestId("sugestao")).toBeNull();
  });
});

describe("voice picker rules", () => {
  it.each([
    [{ A: 0.7, B: 0.2 }, "A"],
    [{ A: 0.6, B: 0.6 }, "A"],
    [{ A: 0.49, B: 0.3 }, null],
    [{}, null],
  ])("likely label of %j is %s", (chances, label) => {
    expect(likelyLabel(chances)).toBe(label);
  });

  it.each([
    [{ A: 0.1, B: 0.19 }, true],
    [{ A: 0.1, B: 0.2 }, false],
    [{}, false],
  ])("no clue in %j: %s", (chances, expected) => {
    expect(noClue(chances)).toBe(expected);
  });

  it.each([
    [null, ["A"], 0, true],
    [{ labels: "A,B", atMs: 0 }, ["A", "B"], 59_999, false],
    [{ labels: "A,B", atMs: 0 }, ["A", "B"], 60_000, true],
    [{ labels: "A,B", atMs: 0 }, ["A", "B", "C"], 10, true],
  ])("asked before %j, labels %j, at %i ms: asks %s", (last, labels, now, expected) => {
    expect(shouldAsk(last, labels, now)).toBe(expected);
  });
});

describe("voice picker", () => {
  const person: Presence = { id: "p-ana", side: "internal", name: "Ana Lima", email: null, image: null, jobTitle: null, role: null, active: true, present: true, guest: false };
  const voices = {
    labels: ["A", "B", "C"],
    matches: [{ label: "C", personId: "p-bruno", name: "Bruno Reis" }],
    hints: [{ label: "B", hint: "Notebook da sala" }],
  };

  it("asks the AI once a minute for the same labels, marks the likely voice and picks one", async () => {
    // The clock stands still: every opening below falls within the same minute.
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      answer("suggest_meeting_speaker", { A: 0.82, B: 0.1 });
      answer("match_meeting_speaker", null);
      const reread = vi.fn();
      const user = userEvent.setup();
      const view = render(<VoicePicker meetingId="m1" person={person} voices={voices} onVoicesChanged={reread} />);
      const button = screen.getByRole("button", { name: "Which voice is Ana Lima" });
      await user.click(button);
      const menu = await screen.findByRole("menu");
      expect(within(menu).getByTestId("voz-A")).toHaveTextContent("Alikely82%");
      expect(within(menu).getByTestId("voz-B")).toHaveTextContent("Bin the file: Notebook da sala10%");
      expect(within(menu).getByTestId("voz-C")).toHaveTextContent("Ccurrently Bruno Reis");
      await user.click(within(menu).getByTestId("voz-A"));
      expect(callsOf("match_meeting_speaker")[0].args).toEqual({ meetingId: "m1", personId: "p-ana", name: "Ana Lima", label: "A" });
      await waitFor(() => expect(reread).toHaveBeenCalledTimes(2));

      await user.click(button);
      await screen.findByRole("menu");
      expect(callsOf("suggest_meeting_speaker")).toHaveLength(1);
      await user.keyboard("{Escape}");
      view.rerender(<VoicePicker meetingId="m1" person={person} voices={{ ...voices, labels: [...voices.labels, "D"] }} onVoicesChanged={reread} />);
      await user.click(button);
      await screen.findByRole("menu");
      expect(callsOf("suggest_meeting_speaker")).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("says when the conversation tells nothing, and 'No voice' takes a voice away", async () => {
    answer("suggest_meeting_speaker", { A: 0.05, B: 0.1 });
    answer("match_meeting_speaker", null);
    render(<VoicePicker meetingId="m1" person={person} voices={voices} onVoicesChanged={() => undefined} />);
    await userEvent.click(screen.getByRole("button", { name: "Which voice is Ana Lima" }));
    expect(await screen.findByText("The conversation doesn't tell which one yet")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("menuitemcheckbox", { name: "No voice" }));
    expect(callsOf("match_meeting_speaker")[0].args).toMatchObject({ label: null });
  });

  it("a person with a voice shows it and is not asked about", async () => {
    render(
      <VoicePicker meetingId="m1" person={person} voices={{ ...voices, matches: [{ label: "B", personId: "p-ana", name: "Ana Lima" }] }} onVoicesChanged={() => undefined} />,
    );
    const button = screen.getByRole("button", { name: "Which voice is Ana Lima" });
    expect(button).toHaveTextContent("B");
    await userEvent.click(button);
    await screen.findByRole("menu");
    expect(callsOf("suggest_meeting_speaker")).toHaveLength(0);
  });
});

describe("guest picker rules", () => {
  const ws: Candidate[] = [
    { name: "Ana Lima", email: "ana@velmora.com", side: "internal", hint: null },
    { name: "Anabela Dias", email: "anabela@acme.com", side: "client", hint: null },
  ];
  const dir: Candidate[] = [
    { name: "Ana Lima", email: "ANA@velmora.com", side: "internal", hint: "PM" },
    { name: "Mariana", email: "mariana@velmora.com", side: "internal", hint: "Dev" },
  ];

  it("workspace first, directory after, no one listed twice or already on the list", () => {
    expect(guestSuggestions("ana", ws, dir, [{ name: "Anabela Dias", email: "anabela@acme.com" }]).map((c) => c.email)).toEqual([
      "ana@velmora.com",
      "mariana@velmora.com",
    ]);
    expect(guestSuggestions("  ", ws, dir, [])).toEqual([]);
    const many = Array.from({ length: 10 }, (_, i): Candidate => ({ name: `Ana ${i}`, email: null, side: "client", hint: null }));
    expect(guestSuggestions("ana", many, [], [])).toHaveLength(6);
  });

  it.each([
    ["Carla@Acme.com ", { name: "Carla@Acme.com", email: "carla@acme.com", side: "client" }],
    ["Carla Dias", { name: "Carla Dias", email: null, side: "client" }],
    ["a b@c.d", { name: "a b@c.d", email: null, side: "client" }],
  ])("typed %j adds %j", (typed, guest) => {
    expect(typedGuest(typed)).toEqual(guest);
  });

  it.each([
    ["x@y.z", true],
    ["x@y", false],
    ["x@@y.z", false],
    ["@y.z", false],
  ])("%s looks like an e-mail: %s", (text, expected) => {
    expect(looksLikeEmail(text)).toBe(expected);
  });
});

describe("the recap's button and panel", () => {
  const ready = {
    meetingId: "m1",
    sourceId: "m0",
    summary: "Tudo certo.",
    items: [
      { text: "Enviar proposta", owner: "Ana", done: false },
      { text: "Revisar contrato", owner: "", done: true },
    ],
    createdAtMs: 0,
    basis: { projectId: null, meetingTypeId: null, groupId: null },
  };
  const preview = { sourceId: "m0", sourceTitle: "Weekly anterior", sourceStartedAtMs: Date.UTC(2025, 2, 3, 12), ready };
  const state = (more: Partial<RecapState> = {}): RecapState => ({
    preview,
    recap: ready,
    writing: false,
    failed: false,
    generate: vi.fn(),
    check: vi.fn(),
    ...more,
  });

  it.each([
    ["available", { recap: null }, "Generate the summary of the last meeting like this one", "generate"],
    ["writing", { recap: null, writing: true }, "Reading the previous meeting…", "…"],
    ["open items", {}, "Where we left off", "1"],
  ])("the button when %s", (_, more, title, shows) => {
    const s = state(more);
    render(<RecapButton preview={s.preview} recap={s.recap} writing={s.writing} panelOpen onToggle={() => undefined} />);
    const button = screen.getByTestId("botao-do-recap");
    expect(button).toHaveAttribute("title", title);
    expect(button).toHaveAttribute("aria-pressed", "true");
    expect(button).toHaveAttribute("aria-busy", String(s.writing));
    expect(button).toHaveTextContent(shows);
  });

  it("draws nothing without a preview", () => {
    const s = state({ preview: null });
    const { container } = render(
      <>
        <RecapButton preview={null} recap={null} writing={false} panelOpen={false} onToggle={() => undefined} />
        <RecapPanel {...s} locale="en-US" onOpenSource={() => undefined} onClose={() => undefined} />
      </>,
    );
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    ["en-US", "Untitled · 03/31"],
    ["pt-BR", "Untitled · 31/03"],
  ])("names an untitled source with its day and month in %s", (locale, line) => {
    const opened: string[] = [];
    const s = state({ preview: { ...preview, sourceTitle: "  ", sourceStartedAtMs: new Date(2025, 2, 31, 12).getTime() } });
    render(<RecapPanel {...s} locale={locale} onOpenSource={(id) => opened.push(id)} onClose={() => undefined} />);
    const source = screen.getByTestId("origem-do-recap");
    expect(source).toHaveTextContent(line);
    fireEvent.click(source);
    expect(opened).toEqual(["m0"]);
  });

  it("ticks an item by its text, and shows nothing pending for a recap without items", () => {
    const s = state();
    const { rerender } = render(<RecapPanel {...s} locale="en-US" onOpenSource={() => undefined} onClose={() => undefined} />);
    expect(screen.getByText("Tudo certo.")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: "Revisar contrato" })).toBeChecked();
    fireEvent.click(screen.getByRole("checkbox", { name: "Enviar proposta" }));
    expect(s.check).toHaveBeenCalledWith("Enviar proposta", true);
    rerender(<RecapPanel {...state({ recap: { ...ready, summary: " ", items: [] } })} locale="en-US" onOpenSource={() => undefined} onClose={() => undefined} />);
    expect(screen.getByTestId("painel-do-recap")).toHaveTextContent(/^Where we left off.*nothing pending$/);
  });

  it("offers to generate, then to try again after a failure", () => {
    const s = state({ recap: null });
    const { rerender } = render(<RecapPanel {...s} locale="en-US" onOpenSource={() => undefined} onClose={() => undefined} />);
    expect(screen.getByText(/There is an earlier meeting like this one/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Generate summary" }));
    expect(s.generate).toHaveBeenCalledTimes(1);
    rerender(<RecapPanel {...state({ recap: null, failed: true })} locale="en-US" onOpenSource={() => undefined} onClose={() => undefined} />);
    expect(screen.getByRole("alert")).toHaveTextContent("Couldn't generate the summary right now.");
    expect(screen.getByRole("button", { name: "Try again" })).toBeInTheDocument();
    rerender(<RecapPanel {...state({ recap: null, writing: true })} locale="en-US" onOpenSource={() => undefined} onClose={() => undefined} />);
    expect(screen.getByTestId("recap-escrevendo")).toBeInTheDocument();
  });
});

describe("recording pill", () => {
  it("shows the meeting that records on another page, and hides on its own page", async () => {
    const { RouterProvider, useRouter } = await import("../shell/router");
    const { RecordingPill } = await import("../shell/RecordingPill");
    answer("get_meeting", ({ id }: Record<string, unknown>) => ({ id, title: id === "a" ? "  Reunião A  " : "B" }));
    function Probe() {
      const { go } = useRouter();
      return (
        <>
          <button onClick={() => go({ kind: "meeting", meetingId: "b" })}>to b</button>
          <button onClick={() => go({ kind: "meeting", meetingId: "a" })}>to a</button>
          <RecordingPill recording={{ recording: true, meetingId: "a", clockOriginMs: 0, systemAudio: true }} />
        </>
      );
    }
    render(
      <Tooltip.Provider>
        <RouterProvider>
          <Probe />
        </RouterProvider>
      </Tooltip.Provider>,
    );
    await userEvent.click(screen.getByText("to b"));
    expect(await screen.findByTestId("pilula-gravacao")).toHaveTextContent("Reunião A");
    await userEvent.click(screen.getByText("to a"));
    expect(screen.queryByTestId("pilula-gravacao")).toBeNull();
  });

  it("on other pages tells a dropped connection and a recording that stopped by itself, until dismissed", async () => {
    const { RouterProvider } = await import("../shell/router");
    const { RecordingPill } = await import("../shell/RecordingPill");
    const { serverStatus, resetServerStatus } = await import("../shell/connection");
    resetServerStatus();
    answer("get_meeting", { id: "a", title: "Reunião A" });
    const RECORDING = { recording: true, meetingId: "a", clockOriginMs: 0, systemAudio: true };
    const IDLE = { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false };
    const view = render(
      <Tooltip.Provider>
        <RouterProvider>
          <RecordingPill recording={RECORDING} />
        </RouterProvider>
      </Tooltip.Provider>,
    );
    const pill = await screen.findByTestId("pilula-gravacao");
    await act(() => emit("transcription:failed", { source: "them", reason: "sala_caiu" }));
    expect(pill).toHaveAttribute("data-state", "reconectando");
    expect(pill).toHaveTextContent("Reconnecting…Reunião A");
    expect(serverStatus()).toBe("offline");
    await act(() => emit("transcription:resumed", "a"));
    expect(pill).toHaveAttribute("data-state", "gravando");
    expect(serverStatus()).toBe("online");

    await act(() => emit("transcription:failed", { source: "them", reason: "sala_nao_voltou" }));
    view.rerender(
      <Tooltip.Provider>
        <RouterProvider>
          <RecordingPill recording={IDLE} />
        </RouterProvider>
      </Tooltip.Provider>,
    );
    const stopped = screen.getByTestId("pilula-gravacao");
    expect(stopped).toHaveAttribute("data-state", "parou");
    expect(stopped).toHaveTextContent(/Recording stoppedReunião A.*didn't come back/);
    await userEvent.click(within(stopped).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByTestId("pilula-gravacao")).toBeNull();
  });
});
