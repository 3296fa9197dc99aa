import { EditorView } from "@codemirror/view";
import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import i18n from "i18next";
import { AuthProvider } from "../auth/AuthProvider";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey } from "../shell/routes";
import { answer, callsOf, emit, fail } from "../test/fakeBridge";
import { MeetingPage } from "./MeetingPage";
import { FLASH_MS, ROWS_AT_ONCE } from "./TranscriptPanel";
import { forgetStoppedRooms } from "./useAutoStart";
import { forgetRoomSources, takeSource } from "../meetings/roomRecorder";

const IDLE = { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false };
const RECORDING = { recording: true, meetingId: "m1", clockOriginMs: 1_700_000_000_000, systemAudio: true };

const ANA = { id: "p-ana", side: "internal", name: "Ana Lima", email: "ana@velmora.com", image: null, jobTitle: "PM", role: null, active: true, present: true, guest: false };
const BRUNO = { id: "p-bruno", side: "client", name: "Bruno Reis", email: "bruno@acme.com", image: null, jobTitle: null, role: null, active: true, present: true, guest: false };

function scriptMeeting(more: Record<string, unknown> = {}) {
  const defaults: Record<string, unknown> = {
    current_session: { name: "Ana Lima", email: "ana@velmora.com" },
    transcription_state: IDLE,
    get_meeting: { id: "m1", title: "Kickoff Acme", startedAtMs: 1_700_000_000_000, attendees: [], projectId: null, meetingTypeId: null, groupId: null },
    meeting_attendance: [ANA, BRUNO],
    meeting_voices: { labels: [], matches: [], hints: [] },
    meeting_classification_hidden: false,
    meeting_suggestion: [],
    meeting_recap_preview: null,
    meeting_room: null,
    live_meetings: [],
    list_transcript: [],
    list_meeting_types: [],
    list_projects: [],
    list_groups: [],
    start_transcription: RECORDING,
    stop_transcription: IDLE,
  };
  for (const [command, reply] of Object.entries({ ...defaults, ...more })) answer(command, reply);
}

/** Where the router stands, for the tests that follow a change of page. */
function RouteProbe() {
  const { route } = useRouter();
  return <span data-testid="rota-atual">{routeKey(route)}</span>;
}

async function renderPage(props: { meetingId?: string; autostart?: boolean } = {}) {
  const meetingId = props.meetingId ?? "m1";
  const view = render(
    <Tooltip.Provider>
      <AuthProvider>
        <RouterProvider
          initial={{ activeModule: "meetings", stacks: { meetings: [{ kind: "nav", navId: "meetings" }, { kind: "meeting", meetingId }] }, direction: "forward" }}
        >
          <RouteProbe />
          <MeetingPage meetingId={meetingId} autostart={props.autostart} />
        </RouterProvider>
      </AuthProvider>
    </Tooltip.Provider>,
  );
  await screen.findByTestId("pagina-reuniao");
  await act(async () => undefined);
  return view;
}

const segment = (turn: string, text: string, more: Record<string, unknown> = {}) =>
  emit("transcription:segment", { id: null, speakerLabel: null, meetingId: "m1", turn, source: "them", atMs: 1000, text, isFinal: true, ...more });

const rowsText = () =>
  within(screen.getByTestId("linhas-transcricao"))
    .getAllByRole("listitem")
    .map((li) => li.querySelector("p")?.textContent);

beforeEach(() => {
  forgetStoppedRooms();
  forgetRoomSources();
});
afterEach(async () => {
  await act(() => i18n.changeLanguage("en"));
});

describe("record button", () => {
  it.each([
    ["en", "Transcribe", "Stop transcribing"],
    ["pt", "Transcrever", "Parar a transcrição"],
  ])("in %s: starts with the interface's language, then stops", async (lang, startLabel, stopLabel) => {
    await act(() => i18n.changeLanguage(lang));
    scriptMeeting();
    await renderPage();
    const button = screen.getByTestId("botao-gravar");
    expect(button).toHaveAccessibleName(startLabel);
    expect(button).toHaveAttribute("aria-pressed", "false");
    await userEvent.click(button);
    expect(callsOf("start_transcription")[0].args).toEqual({ meetingId: "m1", language: lang });
    expect(button).toHaveAccessibleName(stopLabel);
    expect(button).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByTestId("barra-transcricao")).toContainElement(screen.getByRole("img", { name: lang === "en" ? "Recording" : "Gravando" }));
    await userEvent.click(button);
    expect(callsOf("stop_transcription")).toHaveLength(1);
    expect(button).toHaveAttribute("aria-pressed", "false");
  });

  it.each([
    ["live_room", "Couldn't connect to ZEL transcription. Check your internet and try again."],
    ["no_input", "No microphone found on this computer."],
    ["stt_handshake", "Something went wrong fetching your meetings."],
    [{ not: "a code" }, "Something went wrong fetching your meetings."],
  ])("a start refused with %j says %s above the bar", async (code, text) => {
    scriptMeeting();
    fail("start_transcription", code);
    await renderPage();
    await userEvent.click(screen.getByTestId("botao-gravar"));
    expect(await screen.findByTestId("erro-gravacao")).toHaveTextContent(text);
  });
});

describe("a recording that stopped by itself", () => {
  it("says why and what to do on its meeting's page opened afterwards, until the meeting records again", async () => {
    const { RecordingPill } = await import("../shell/RecordingPill");
    scriptMeeting();
    // Elsewhere in the application (the header's pill), while the page is closed.
    const elsewhere = render(
      <Tooltip.Provider>
        <RouterProvider>
          <RecordingPill recording={RECORDING} />
        </RouterProvider>
      </Tooltip.Provider>,
    );
    await screen.findByTestId("pilula-gravacao");
    await act(() => emit("transcription:failed", { source: "them", reason: "sala_nao_voltou" }));
    elsewhere.unmount();

    const page = await renderPage();
    expect(screen.getByTestId("falha-gravacao")).toHaveTextContent(/didn't come back, so recording stopped\. Record again to continue/);
    const record = screen.getByTestId("botao-gravar");
    expect(record).toHaveAccessibleName("Transcribe");
    await userEvent.click(record);
    expect(screen.queryByTestId("falha-gravacao")).toBeNull();
    page.unmount();
    scriptMeeting();
    await renderPage();
    expect(screen.queryByTestId("falha-gravacao")).toBeNull();
  });
});

describe("live transcript", () => {
  it("keeps one row per source and turn, the later text, and ignores other meetings", async () => {
    scriptMeeting({ transcription_state: RECORDING });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    expect(screen.getByTestId("ouvindo")).toHaveTextContent("Listening. Whatever is said shows up here.");
    await act(() => segment("1", "first try", { isFinal: false }));
    await act(() => segment("1", "first words"));
    await act(() => segment("2", "not here", { meetingId: "m2" }));
    expect(rowsText()).toEqual(["first words"]);
    expect(screen.getByText("1 segment")).toBeInTheDocument();
    await act(() => segment("2", "second words", { atMs: 2000 }));
    expect(screen.getByText("2 segments")).toBeInTheDocument();
  });

  it("a live segment already stored shows once; a new recording forgets the old live rows", async () => {
    scriptMeeting({
      list_transcript: [
        { id: 7, meetingId: "m1", source: "them", atMs: 500, text: "stored seven", speaker: null, speakerLabel: null },
        { id: 8, meetingId: "m1", source: "them", atMs: 900, text: "stored eight", speaker: null, speakerLabel: null },
      ],
    });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    await screen.findByTestId("linhas-transcricao");
    await act(() => segment("42", "eight, live", { id: 8, atMs: 900 }));
    expect(rowsText()).toEqual(["eight, live", "stored seven"]);
    await act(() => emit("transcription:state", RECORDING));
    await waitFor(() => expect(rowsText()).toEqual(["stored eight", "stored seven"]));
  });

  it("shows how long the recording runs beside the record button", async () => {
    scriptMeeting({ transcription_state: { ...RECORDING, clockOriginMs: Date.now() - 65_000 } });
    await renderPage();
    expect(await screen.findByTestId("tempo-gravando")).toHaveTextContent(/^1:0[5-9]$/);
    await act(() => emit("transcription:state", IDLE));
    expect(screen.queryByTestId("tempo-gravando")).toBeNull();
  });

  it("shows the recording's trouble above the bar while the panel is closed", async () => {
    scriptMeeting({ transcription_state: RECORDING });
    await renderPage();
    await act(() => emit("transcription:failed", { source: "them", reason: "sala_caiu" }));
    expect(screen.getByTestId("falha-gravacao")).toHaveTextContent("The connection to transcription dropped. Reconnecting…");
    expect(screen.getByTestId("barra-transcricao")).toHaveAttribute("data-failure", "sala_caiu");
    await act(() => emit("transcription:failed", { source: "them", reason: "sem_confirmacao" }));
    await act(() => emit("transcription:state", { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false }));
    expect(screen.getByTestId("falha-gravacao")).toHaveAttribute("role", "alert");
    expect(screen.getByTestId("falha-gravacao")).toHaveTextContent("Nobody confirmed the meeting was still going");
    await act(() => emit("transcription:resumed", "m1"));
    expect(screen.queryByTestId("falha-gravacao")).toBeNull();
  });

  it("says when only the microphone is captured, and shows the recording's failures until it resumes", async () => {
    scriptMeeting({ transcription_state: { ...RECORDING, systemAudio: false } });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    expect(screen.getByText(/Only your microphone is being transcribed/)).toBeInTheDocument();
    await act(() => emit("transcription:failed", { source: "them", reason: "sala_caiu" }));
    expect(screen.getByText("The connection to transcription dropped. Reconnecting…")).toBeInTheDocument();
    await act(() => emit("transcription:resumed", "m2"));
    expect(screen.getByText(/Reconnecting…/)).toBeInTheDocument();
    await act(() => emit("transcription:resumed", "m1"));
    expect(screen.queryByText(/Reconnecting…/)).toBeNull();
    await act(() => emit("transcription:failed", { source: "them", reason: "sala_perdida" }));
    expect(screen.getByRole("alert")).toHaveTextContent("The recording lost the shared room and stopped.");
    await act(() => emit("transcription:failed", { source: "them", reason: "quebrou" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Transcription failed: quebrou");
  });
});

describe("voices", () => {
  it("are read again when a new voice speaks and when the recording stops; a row's speaker names its voice", async () => {
    let voices = { labels: [] as string[], matches: [] as unknown[], hints: [] };
    scriptMeeting({ transcription_state: RECORDING, meeting_voices: () => voices, match_meeting_speaker: null });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    const asked = () => callsOf("meeting_voices").length;
    const before = asked();
    voices = { labels: ["A"], matches: [], hints: [] };
    await act(() => segment("1", "hello", { speakerLabel: "A", speaker: "A" }));
    await waitFor(() => expect(asked()).toBe(before + 1));
    expect(await screen.findAllByTestId("voz")).toHaveLength(2);

    await userEvent.click(screen.getByTestId("nome-da-voz"));
    await userEvent.click(await screen.findByRole("menuitemcheckbox", { name: "Bruno Reis" }));
    expect(callsOf("match_meeting_speaker").at(-1)?.args).toEqual({ meetingId: "m1", personId: "p-bruno", name: "Bruno Reis", label: "A" });

    const beforeStop = asked();
    await userEvent.click(screen.getByTestId("botao-gravar"));
    await waitFor(() => expect(asked()).toBeGreaterThan(beforeStop));
  });
});

describe("transcript panel", () => {
  const STORED = [
    { id: 1, meetingId: "m1", source: "them", atMs: 3_725_000, text: "A ação ficou com o João", speaker: "A", speakerLabel: "A" },
    { id: 2, meetingId: "m1", source: "me", atMs: 65_000, text: "Vamos revisar o prazo", speaker: null, speakerLabel: null },
    { id: 3, meetingId: "m1", source: "them", atMs: 10_000, text: "Bom dia", speaker: null, speakerLabel: "B" },
  ];

  it("stays open while the user records from the bar, and closes on a press elsewhere", async () => {
    scriptMeeting();
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    await screen.findByTestId("painel-transcricao");
    await userEvent.click(screen.getByTestId("botao-gravar"));
    expect(screen.getByTestId("botao-gravar")).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByTestId("painel-transcricao")).toBeInTheDocument();
    fireEvent.pointerDown(screen.getByTestId("pilulas"));
    expect(screen.queryByTestId("painel-transcricao")).toBeNull();
  });

  it("pinned, stays open beside the notes while the user works in them; Escape from it returns focus to the toggle", async () => {
    localStorage.removeItem("zel.transcript.pinned");
    scriptMeeting();
    await renderPage();
    const toggle = screen.getByRole("button", { name: /Transcript/ });
    await userEvent.click(toggle);
    await userEvent.click(screen.getByRole("button", { name: "Keep the transcript open beside the notes" }));
    expect(screen.getByTestId("fixar-transcricao")).toHaveAttribute("aria-pressed", "true");
    const title = screen.getByTestId("titulo-reuniao");
    fireEvent.pointerDown(title);
    await userEvent.click(title);
    await userEvent.keyboard("x{Escape}");
    expect(screen.getByTestId("painel-transcricao")).toBeInTheDocument();
    expect(document.querySelector("[data-beside]")).not.toBeNull();

    screen.getByTestId("painel-transcricao").focus();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByTestId("painel-transcricao")).toBeNull();
    await waitFor(() => expect(toggle).toHaveFocus());
    expect(localStorage.getItem("zel.transcript.pinned")).toBe("pinned");
    localStorage.removeItem("zel.transcript.pinned");
  });

  it("a long transcript puts the newest rows in the page first, more on scrolling, and a found row in context", async () => {
    const many = Array.from({ length: 320 }, (_, i) => ({ id: i + 1, meetingId: "m1", source: "them", atMs: i * 1000, text: i === 5 ? "the rare zircônio" : `line ${i}`, speaker: null, speakerLabel: null }));
    scriptMeeting({ list_transcript: many });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    const list = await screen.findByTestId("linhas-transcricao");
    expect(within(list).getAllByRole("listitem")).toHaveLength(ROWS_AT_ONCE);
    expect(screen.getByText("320 segments")).toBeInTheDocument();
    fireEvent.scroll(list);
    expect(within(list).getAllByRole("listitem")).toHaveLength(2 * ROWS_AT_ONCE);

    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zirconio" } });
    await waitFor(() => expect(screen.getByTestId("resultado-busca")).toHaveTextContent("1 line of 320"));
    expect(screen.queryByRole("button", { name: "Next match" })).toBeNull();
    fireEvent.click(within(list).getByText("zircônio"));
    await waitFor(() => expect(list.querySelector('[data-key="db:6"]')).not.toBeNull());
    expect(within(list).getAllByRole("listitem").length).toBeGreaterThanOrEqual(315);
  });

  it("a new search starts at its first match, wherever the list was scrolled to, and steps from there", async () => {
    const rows = Array.from({ length: 40 }, (_, i) => ({ id: i + 1, meetingId: "m1", source: "them", atMs: i * 1000, text: `line ${i}`, speaker: null, speakerLabel: null }));
    scriptMeeting({ list_transcript: rows });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    const list = await screen.findByTestId("linhas-transcricao");
    list.scrollTop = 5000;
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "line 1" } });
    await waitFor(() => expect(screen.getByTestId("resultado-busca")).toHaveTextContent("13 lines of 40"));
    expect(list.scrollTop).toBe(0);
    const current = () => list.querySelector('[data-current="sim"]')?.textContent;
    expect(current()).toContain("line 31");
    // The arrows, Enter and Shift+Enter step through the matches, round at either end.
    fireEvent.click(screen.getByRole("button", { name: "Next match" }));
    expect(current()).toContain("line 21");
    fireEvent.keyDown(screen.getByRole("searchbox"), { key: "Enter" });
    expect(current()).toContain("line 19");
    fireEvent.keyDown(screen.getByRole("searchbox"), { key: "Enter", shiftKey: true });
    fireEvent.click(screen.getByRole("button", { name: "Previous match" }));
    fireEvent.click(screen.getByRole("button", { name: "Previous match" }));
    expect(current()).toContain("line 1");
    expect(current()).not.toContain("line 1 ");
  });

  it("shows offsets and speakers, searches without accents, and Escape clears the search first", async () => {
    scriptMeeting({ list_transcript: STORED, meeting_voices: { labels: ["A", "B"], matches: [{ label: "A", personId: "p-bruno", name: "Bruno Reis" }], hints: [] } });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    const list = await screen.findByTestId("linhas-transcricao");
    const rows = within(list).getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual(["1:02:05BRBruno ReisA ação ficou com o João", "1:05ALYouVamos revisar o prazo", "0:10SBSpeaker BBom dia"]);

    const search = screen.getByRole("searchbox", { name: "Search the transcript" });
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    expect(search).toHaveFocus();
    await userEvent.type(search, "acao joao");
    expect(screen.getByTestId("resultado-busca")).toHaveTextContent("1 line of 3");
    expect(within(list).getAllByRole("listitem")).toHaveLength(1);
    expect([...list.querySelectorAll("mark")].map((m) => m.textContent)).toEqual(["ação", "João"]);
    await userEvent.clear(search);
    await userEvent.type(search, "nada disso");
    expect(screen.getByTestId("resultado-busca")).toHaveTextContent("No line with “nada disso”.");
    await userEvent.keyboard("{Escape}");
    expect(search).toHaveValue("");
    expect(screen.getByTestId("painel-transcricao")).toBeInTheDocument();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByTestId("painel-transcricao")).toBeNull();
  });

  it("a tip's moment opens the panel on the nearest row, scrolled to and highlighted for a while", async () => {
    scriptMeeting({ list_transcript: STORED });
    await renderPage();
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    vi.useFakeTimers();
    try {
      await act(() => emit("copilot:abrir-trecho", { meetingId: "m1", moment: "1:07" }));
      await act(() => vi.advanceTimersByTimeAsync(0));
      const row = () => screen.getByTestId("linhas-transcricao").querySelector('[data-key="db:2"]');
      expect(row()?.className).toContain("outline");
      expect(scrolled).not.toHaveBeenCalled();
      await act(() => vi.advanceTimersByTimeAsync(20)); // the next frame
      expect(scrolled).toHaveBeenCalledWith({ block: "center" });
      expect(scrolled.mock.contexts[0]).toBe(row());
      await act(() => vi.advanceTimersByTimeAsync(FLASH_MS - 21));
      expect(row()?.className).toContain("outline");
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(row()?.className).not.toContain("outline");
    } finally {
      vi.useRealTimers();
    }
  });

  it("imports a .vtt when there is nothing yet, and reloads what was stored", async () => {
    scriptMeeting();
    answer("import_vtt", 2);
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    await screen.findByText(/Nothing transcribed yet/);
    answer("list_transcript", STORED.slice(0, 2));
    const file = new File(["WEBVTT\n\n00:00.000 --> 00:01.000\n<v Ana>Oi"], "call.vtt", { type: "text/vtt" });
    await userEvent.upload(screen.getByTestId("arquivo-vtt"), file);
    expect(callsOf("import_vtt")[0].args).toEqual({ meetingId: "m1", content: "WEBVTT\n\n00:00.000 --> 00:01.000\n<v Ana>Oi" });
    await screen.findByTestId("linhas-transcricao");
  });

  it("an import refused says why", async () => {
    scriptMeeting();
    fail("import_vtt", "vtt_invalid");
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    await userEvent.upload(await screen.findByTestId("arquivo-vtt"), new File(["nope"], "x.vtt"));
    expect(await screen.findByRole("alert")).toHaveTextContent("That isn't a WebVTT (.vtt) file.");
  });

  it("clearing asks first; a failure stays in the dialog; success empties the panel", async () => {
    scriptMeeting({ list_transcript: STORED });
    fail("clear_transcript", "storage_query");
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    await userEvent.click(await screen.findByRole("button", { name: "Clear the transcript" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("All 3 lines of the transcript go away");
    await userEvent.click(within(dialog).getByRole("button", { name: "Clear" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Couldn’t write to the local database.");
    answer("clear_transcript", 3);
    await userEvent.click(within(dialog).getByRole("button", { name: "Clear" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByText(/Nothing transcribed yet/)).toBeInTheDocument();
  });

  it("clearing is blocked while recording", async () => {
    scriptMeeting({ list_transcript: STORED, transcription_state: RECORDING });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    const clear = await screen.findByRole("button", { name: "Clear the transcript" });
    expect(clear).toBeDisabled();
    expect(clear).toHaveAttribute("title", "Stop the transcription before clearing");
  });
});

describe("starting by itself", () => {
  const ROOM = {
    liveMeetingId: "room-1",
    title: "Kickoff Acme",
    present: [{ email: "carla@velmora.com", name: "Carla" }, { email: "ANA@velmora.com", name: "Ana" }],
    startedBy: { email: "carla@velmora.com", name: "  Carla Dias " },
    joined: false,
  };

  it("the autostart flag starts once", async () => {
    scriptMeeting();
    await renderPage({ autostart: true });
    await waitFor(() => expect(callsOf("start_transcription")).toHaveLength(1));
  });

  it("a room where colleagues only read the note is not recording, and does not start by itself", async () => {
    scriptMeeting({ meeting_room: "room-1", live_meetings: [ROOM] });
    await renderPage();
    const banner = await screen.findByTestId("faixa-ao-vivo");
    expect(banner).toHaveTextContent("Meeting in progress — Opened by Carla Dias · 2 people");
    await act(async () => undefined);
    expect(callsOf("start_transcription")).toHaveLength(0);
  });

  it("joins colleagues once; after the user stops, the next visit only offers the banner", async () => {
    scriptMeeting({ meeting_room: "room-1", live_meetings: [ROOM] });
    takeSource({ liveMeetingId: "room-1", email: "carla@velmora.com", me: false });
    const first = await renderPage();
    await waitFor(() => expect(callsOf("start_transcription")).toHaveLength(1));
    await userEvent.click(screen.getByTestId("botao-gravar"));
    expect(callsOf("stop_transcription")).toHaveLength(1);
    first.unmount();

    await renderPage();
    const banner = await screen.findByTestId("faixa-ao-vivo");
    expect(banner).toHaveTextContent("Meeting in progress — Carla is recording · 2 people");
    expect(callsOf("start_transcription")).toHaveLength(1);
    await userEvent.click(within(banner).getByRole("button", { name: "Join the meeting" }));
    expect(callsOf("start_transcription")).toHaveLength(2);
  });

  it("never starts by itself while another meeting records; joining asks first", async () => {
    scriptMeeting({ meeting_room: "room-1", live_meetings: [ROOM], transcription_state: { ...RECORDING, meetingId: "other" } });
    await renderPage();
    const banner = await screen.findByTestId("faixa-ao-vivo");
    expect(callsOf("start_transcription")).toHaveLength(0);
    await userEvent.click(within(banner).getByRole("button", { name: "Join the meeting" }));
    expect(await screen.findByRole("dialog")).toHaveTextContent("Stop “Kickoff Acme” and record this one?");
    expect(callsOf("start_transcription")).toHaveLength(0);
  });
});

describe("a second recording", () => {
  const OTHER = { ...RECORDING, meetingId: "a" };
  const titles = ({ id }: Record<string, unknown>) => ({
    id,
    title: id === "a" ? " Weekly A " : "Kickoff Acme",
    startedAtMs: 1_700_000_000_000,
    attendees: [],
    projectId: null,
    meetingTypeId: null,
    groupId: null,
  });

  it.each([
    ["the record button", false],
    ["a page opened to record", true],
  ])("%s asks before stopping the other meeting, and starts only when the user agrees", async (_, autostart) => {
    scriptMeeting({ transcription_state: OTHER, get_meeting: titles });
    await renderPage({ autostart });
    const button = screen.getByTestId("botao-gravar");
    await waitFor(() => expect(button).toHaveAccessibleName("Transcribe here — “Weekly A” is recording"));
    if (!autostart) await userEvent.click(button);
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveTextContent("Stop “Weekly A” and record this one?");
    expect(callsOf("start_transcription")).toHaveLength(0);
    await userEvent.click(within(dialog).getByRole("button", { name: "Keep recording it" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(callsOf("start_transcription")).toHaveLength(0);

    await userEvent.click(button);
    await userEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Stop it and record here" }));
    expect(callsOf("start_transcription")).toHaveLength(1);
    expect(button).toHaveAttribute("aria-pressed", "true");
  });

  it("the record button waits for the core's state, so a press never replaces a recording unasked", async () => {
    let reply: (state: unknown) => void = () => undefined;
    scriptMeeting({ transcription_state: () => new Promise((resolve) => (reply = resolve)), get_meeting: titles });
    await renderPage();
    const button = screen.getByTestId("botao-gravar");
    expect(button).toBeDisabled();
    await act(async () => reply(OTHER));
    await waitFor(() => expect(button).toBeEnabled());
    await userEvent.click(button);
    expect(await screen.findByRole("dialog")).toHaveTextContent("Stop “Weekly A” and record this one?");
    expect(callsOf("start_transcription")).toHaveLength(0);
  });

  it("a page opened to record waits for the core's state before it starts", async () => {
    let reply: (state: unknown) => void = () => undefined;
    scriptMeeting({ transcription_state: () => new Promise((resolve) => (reply = resolve)), get_meeting: titles });
    await renderPage({ autostart: true });
    expect(callsOf("start_transcription")).toHaveLength(0);
    await act(async () => reply(OTHER));
    expect(await screen.findByRole("dialog")).toHaveTextContent("Stop “Weekly A” and record this one?");
    expect(callsOf("start_transcription")).toHaveLength(0);
  });
});

describe("header", () => {
  it("saves an edited title, and a refused classification says why and reloads", async () => {
    scriptMeeting({
      list_projects: [{ id: "pr1", title: "Portal", done: false, client: { id: "c1", name: "Acme" }, people: [] }],
      update_meeting: null,
    });
    fail("set_meeting_project", "sync_offline");
    await renderPage();
    const title = screen.getByTestId("titulo-reuniao");
    await userEvent.clear(title);
    await userEvent.type(title, "Kickoff Portal{Enter}");
    expect(callsOf("update_meeting")[0].args).toEqual({ id: "m1", title: "Kickoff Portal" });
    await userEvent.click(screen.getByTestId("pilula-projeto"));
    await userEvent.click(await screen.findByRole("menuitemcheckbox", { name: "Portal" }));
    expect(callsOf("set_meeting_project")[0].args).toEqual({ meetingId: "m1", projectId: "pr1" });
    expect(await screen.findByText("The server didn't answer, so nothing changed. Try again once you are back online.")).toBeInTheDocument();
  });

  it("a guest sees the guest pill and no pickers", async () => {
    scriptMeeting({ meeting_classification_hidden: true });
    await renderPage();
    await screen.findByTestId("pilula-convidado");
    expect(screen.queryByTestId("pilula-projeto")).toBeNull();
    expect(screen.queryByTestId("pilula-tipo")).toBeNull();
  });
});

describe("catching up with the room", () => {
  const MISSED = { id: 7, meetingId: "m1", source: "them", atMs: 5_000, text: "O que a sala ouviu antes de abrirmos", speaker: "Ana", speakerLabel: null };

  it("asks the core once when the meeting opens; the segments it adds show in the open transcript", async () => {
    let answerSync: (value: null) => void = () => undefined;
    scriptMeeting({ sync_meeting_with_room: () => new Promise((resolve) => (answerSync = resolve)) });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: /Transcript/ }));
    await screen.findByTestId("painel-transcricao");
    expect(screen.queryByText(MISSED.text)).toBeNull();
    // The core stores what the room held and says so before it answers.
    answer("list_transcript", [MISSED]);
    await act(async () => {
      emit("meeting:transcript-synced", { meetingId: "m1", added: 1 });
      answerSync(null);
    });
    expect(await screen.findByText(MISSED.text)).toBeInTheDocument();
    await act(async () => emit("meetings:changed", null));
    expect(callsOf("sync_meeting_with_room").map((c) => c.args)).toEqual([{ meetingId: "m1" }]);
  });

  it("ignores a failure: the page shows no error", async () => {
    scriptMeeting();
    fail("sync_meeting_with_room", "sync_offline");
    await renderPage();
    expect(callsOf("sync_meeting_with_room")).toHaveLength(1);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("deleting the meeting", () => {
  const route = () => screen.getByTestId("rota-atual").textContent;

  it("asks first, deletes through delete_meeting and goes to the meetings list", async () => {
    scriptMeeting({
      delete_meeting: () => {
        void emit("meetings:deleted", { meetingId: "m1" });
        return null;
      },
    });
    await renderPage();
    expect(route()).toBe("meeting:m1");
    await userEvent.click(screen.getByRole("button", { name: "Delete this meeting" }));
    const dialog = await screen.findByRole("dialog");
    within(dialog).getByText("Delete this meeting?");
    expect(callsOf("delete_meeting")).toHaveLength(0);
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(route()).toBe("nav:meetings"));
    expect(callsOf("delete_meeting")[0].args).toEqual({ id: "m1" });
  });

  it("a refusal shows the deletion's own text and stays", async () => {
    scriptMeeting();
    fail("delete_meeting", "nao_participa");
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: "Delete this meeting" }));
    await userEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete" }));
    expect(await screen.findByText("Only people who took part in the meeting can delete it. It is still here.")).toBeInTheDocument();
    expect(route()).toBe("meeting:m1");
  });

  it("goes to the list when the meeting is deleted elsewhere, and not for another meeting", async () => {
    scriptMeeting();
    await renderPage();
    await act(() => emit("meetings:deleted", { meetingId: "m2" }));
    expect(route()).toBe("meeting:m1");
    await act(() => emit("meetings:deleted", { meetingId: "m1" }));
    expect(route()).toBe("nav:meetings");
  });
});

describe("note tabs", () => {
  const editorView = (testId: string) => EditorView.findFromDOM(within(screen.getByTestId(testId)).getByTestId("editor-de-nota").querySelector(".cm-editor") as HTMLElement)!;
  const typeInto = (view: EditorView, text: string) =>
    act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text }, selection: { anchor: view.state.doc.length + text.length }, userEvent: "input.type" }));

  it("shows private notes, shared note, enhanced notes and minutes, with the private notes open", async () => {
    scriptMeeting();
    await renderPage();
    const tabs = within(screen.getByRole("tablist", { name: "Meeting sections" })).getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["My notes", "Shared note", "Enhanced notes", "Minutes"]);
    expect(tabs[0]).toHaveAttribute("aria-selected", "true");
    expect(tabs[2]).toHaveAttribute("title", "The AI rewrites it");
    expect(within(screen.getByTestId("notas-privadas")).getByRole("textbox")).toHaveAccessibleName("Private meeting notes");
    await userEvent.click(tabs[2]);
    expect(screen.getByTestId("lugar-da-melhorada")).toHaveTextContent("No enhanced version yet");
  });

  it("is headed by the meeting's title, or Untitled, and adds no landmark of its own", async () => {
    scriptMeeting();
    const view = await renderPage();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Kickoff Acme");
    expect(screen.queryAllByRole("complementary")).toHaveLength(0);
    view.unmount();
    scriptMeeting({ get_meeting: { id: "m1", title: "  ", startedAtMs: 1_700_000_000_000, attendees: [], projectId: null, meetingTypeId: null, groupId: null } });
    await renderPage();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Untitled");
  });

  it("enhances from the tab, and takes the enhanced notes of a run that ended elsewhere with the tab's dot", async () => {
    scriptMeeting({ enhance_notes: () => new Promise(() => undefined) });
    await renderPage();
    await userEvent.click(screen.getByRole("tab", { name: /Enhanced notes/ }));
    expect(screen.queryByTestId("ponto-da-melhorada")).toBeNull();
    await userEvent.click(within(screen.getByTestId("melhorada-vazia")).getByRole("button", { name: "Enhance" }));
    expect(callsOf("enhance_notes")).toEqual([{ command: "enhance_notes", args: { meetingId: "m1" } }]);
    expect(screen.getByTestId("fase-da-melhoria")).toHaveTextContent("Thinking about the meeting…");
    await act(() => emit("enhance:failed", { meetingId: "m1", code: "enhance_empty" }));
    expect(screen.getByRole("alert")).toHaveTextContent("There are no notes or transcript to enhance yet.");

    answer("get_meeting", { id: "m1", title: "Kickoff Acme", startedAtMs: 1, attendees: [], enhancedNotes: "## Decisions", enhancedAtMs: 5 });
    await act(() => emit("enhance:done", { meetingId: "m1", text: "## Decisions" }));
    await waitFor(() => expect(screen.getByTestId("ponto-da-melhorada")).toBeInTheDocument());
    expect(editorView("editor-da-melhorada").state.doc.toString()).toBe("## Decisions");
  });

  it("opens the enhanced tab's menu only from the open tab, and runs from it", async () => {
    let finish: () => void = () => undefined;
    scriptMeeting({
      get_meeting: { id: "m1", title: "Kickoff Acme", startedAtMs: 1, attendees: [], enhancedNotes: "## Antes", enhancedAtMs: 5 },
      enhance_notes: () => new Promise<void>((resolve) => (finish = resolve)),
    });
    await renderPage();
    const tab = screen.getByRole("tab", { name: /Enhanced notes/ });
    await userEvent.click(tab);
    expect(tab).toHaveAttribute("aria-selected", "true");
    expect(screen.queryByTestId("menu-da-melhorada")).toBeNull();
    await userEvent.click(tab);
    const menu = await screen.findByTestId("menu-da-melhorada");
    expect(menu).toHaveTextContent("Enhanced Notes");
    await userEvent.click(within(menu).getByRole("button", { name: "Regenerate" }));
    expect(screen.queryByTestId("menu-da-melhorada")).toBeNull();
    expect(callsOf("enhance_notes")).toHaveLength(1);
    await userEvent.click(tab);
    const running = within(await screen.findByTestId("menu-da-melhorada")).getByRole("button", { name: "Regenerate" });
    expect(running).toBeDisabled();
    await userEvent.click(tab); // a press on the tab closes its menu
    await waitFor(() => expect(screen.queryByTestId("menu-da-melhorada")).toBeNull());
    await act(async () => finish());
  });

  it("saves the private notes through update_meeting, and at once when the page is left", async () => {
    scriptMeeting({ get_meeting: { id: "m1", title: "Kickoff", startedAtMs: 1, attendees: [], notes: "# Agenda" }, update_meeting: null });
    const view = await renderPage();
    const editor = editorView("notas-privadas");
    expect(editor.state.doc.toString()).toBe("# Agenda");
    typeInto(editor, "\n- budget");
    await waitFor(() => expect(callsOf("update_meeting").map((c) => c.args)).toEqual([{ id: "m1", notes: "# Agenda\n- budget" }]));

    typeInto(editor, "\n- dates");
    view.unmount();
    expect(callsOf("update_meeting").map((c) => c.args)).toContainEqual({ id: "m1", notes: "# Agenda\n- budget\n- dates" });
  });

  it("takes a text stored elsewhere only while nothing of its own is waiting", async () => {
    scriptMeeting({ get_meeting: { id: "m1", title: "Kickoff", startedAtMs: 1, attendees: [], notes: "mine" }, update_meeting: () => new Promise(() => undefined) });
    await renderPage();
    const editor = editorView("notas-privadas");
    answer("get_meeting", { id: "m1", title: "Kickoff", startedAtMs: 1, attendees: [], notes: "from the other window" });
    await act(() => emit("meetings:changed"));
    await waitFor(() => expect(editor.state.doc.toString()).toBe("from the other window"));

    typeInto(editor, "!");
    answer("get_meeting", { id: "m1", title: "Kickoff", startedAtMs: 1, attendees: [], notes: "older" });
    await act(() => emit("meetings:changed"));
    await act(async () => undefined);
    expect(editor.state.doc.toString()).toBe("from the other window!");
  });

  it("back from another tab, the notes show what was written, not the store's older copy", async () => {
    let land: () => void = () => undefined;
    scriptMeeting({
      get_meeting: { id: "m1", title: "Kickoff", startedAtMs: 1, attendees: [], notes: "" },
      update_meeting: () => new Promise<null>((resolve) => (land = () => resolve(null))),
    });
    await renderPage();
    typeInto(editorView("notas-privadas"), "# Pauta");
    const tab = (name: string) => screen.getByRole("tab", { name });
    // Away and back while the text waits to be sent, then while it is on its way and the
    // store still answers the empty note.
    for (const step of ["waiting", "sending"]) {
      if (step === "sending") await waitFor(() => expect(callsOf("update_meeting")).toHaveLength(1));
      await userEvent.click(tab("Shared note"));
      await userEvent.click(tab("My notes"));
      expect(editorView("notas-privadas").state.doc.toString()).toBe("# Pauta");
    }
    answer("get_meeting", { id: "m1", title: "Kickoff", startedAtMs: 1, attendees: [], notes: "# Pauta" });
    await act(async () => land());
    await act(() => emit("meetings:changed"));
    await userEvent.click(tab("Shared note"));
    await userEvent.click(tab("My notes"));
    expect(editorView("notas-privadas").state.doc.toString()).toBe("# Pauta");
  });

  it("a press in the empty area around the note puts the cursor into it", async () => {
    scriptMeeting({ get_meeting: { id: "m1", title: "Kickoff", startedAtMs: 1, attendees: [], notes: "text" } });
    await renderPage();
    const editor = editorView("notas-privadas");
    const area = screen.getByTestId("abas-do-caderno");
    fireEvent.mouseDown(area, { button: 0, clientX: 10, clientY: 5000 });
    expect(editor.hasFocus).toBe(true);
    expect(editor.state.selection.main.head).toBe(4);
    // Not from a control, nor with another button.
    editor.contentDOM.blur();
    fireEvent.mouseDown(screen.getByRole("tab", { name: "Minutes" }), { button: 0, clientY: 5000 });
    fireEvent.mouseDown(area, { button: 2, clientY: 5000 });
    expect(editor.hasFocus).toBe(false);
  });
});

describe("the side area of the meeting page", () => {
  const preview = { sourceId: "m0", sourceTitle: "Weekly", sourceStartedAtMs: Date.UTC(2025, 2, 3, 12), ready: null };
  const written = {
    meetingId: "m1",
    sourceId: "m0",
    summary: "Ficou a proposta.",
    items: [{ text: "Enviar proposta", owner: "Ana", done: false }],
    createdAtMs: 0,
    basis: null,
  };

  it("opens the recap, writing it once, and gives the place to the copilot's panel; the source opens its meeting", async () => {
    let finish: (r: unknown) => void = () => undefined;
    scriptMeeting({ meeting_recap_preview: preview, copilot_state: { meetingId: null, on: false, capped: false }, list_tips: [] });
    answer("meeting_recap", () => new Promise((resolve) => (finish = resolve)));
    await renderPage();
    const button = await screen.findByTestId("botao-do-recap");
    fireEvent.click(button);
    expect(await screen.findByTestId("recap-escrevendo")).toBeInTheDocument();
    expect(button).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(button); // closes
    expect(screen.queryByTestId("painel-do-recap")).toBeNull();
    fireEvent.click(button); // opens again while writing: no second generation
    expect(callsOf("meeting_recap")).toHaveLength(1);
    answer("meeting_recap_preview", { ...preview, ready: written });
    await act(async () => finish(written));
    expect(await screen.findByText("Ficou a proposta.")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Show tips alongside" }));
    expect(screen.getByTestId("painel-do-copiloto")).toBeInTheDocument();
    expect(screen.queryByTestId("painel-do-recap")).toBeNull();
    expect(button).toHaveAttribute("aria-pressed", "false");

    fireEvent.click(button);
    expect(screen.queryByTestId("painel-do-copiloto")).toBeNull();
    expect(callsOf("meeting_recap")).toHaveLength(1); // a recap is shown: nothing to write
    fireEvent.click(screen.getByTestId("origem-do-recap"));
    expect(screen.getByTestId("rota-atual")).toHaveTextContent("m0");
  });
});
