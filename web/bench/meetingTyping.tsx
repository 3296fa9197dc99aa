// The page of the meeting typing benchmark: the meeting page as the application shows it, its
// transcript panel open and pinned beside the notes, over a stand-in core whose stored transcript
// holds `segments` rows. The runner types into the private notes and into the transcript's search
// field; every key press is timed to the first frame painted after it.
import * as Tooltip from "@radix-ui/react-tooltip";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../src/index.css";
import { AuthProvider } from "../src/auth/AuthProvider";
import { MeetingPage } from "../src/meeting/MeetingPage";
import { setupLanguage } from "../src/prefs/language";
import { storeTranscriptPinned } from "../src/shell/layoutPrefs";
import { RouterProvider } from "../src/shell/router";
import { timeKeystrokes } from "./keystrokes";

const MEETING = "m-bench";
const PHRASES = [
  "Bom dia a todos, vamos começar a reunião de hoje.",
  "A entrega do relatório ficou para a próxima semana, depois da revisão com o cliente.",
  "Precisamos confirmar o orçamento antes de fechar o contrato.",
  "Eu fico com a ação de mandar o resumo por e-mail.",
  "Alguém tem alguma dúvida sobre o cronograma?",
];

function transcript(count: number) {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    meetingId: MEETING,
    source: i % 5 === 0 ? "me" : "them",
    atMs: i * 4000,
    text: `${PHRASES[i % PHRASES.length]} (${i})`,
    speaker: null,
    speakerLabel: i % 5 === 0 ? null : "ABCD"[i % 4],
  }));
}

/** The core's answers the meeting page asks for; any other command fails as an unknown one would. */
function answers(segments: number): Record<string, unknown> {
  return {
    "plugin:event|listen": null,
    "plugin:event|unlisten": null,
    current_session: { name: "Ana Lima", email: "ana@velmora.com" },
    transcription_state: { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false },
    get_meeting: { id: MEETING, title: "Revisão do trimestre", startedAtMs: 1_700_000_000_000, notes: "", attendees: [], projectId: null, meetingTypeId: null, groupId: null },
    meeting_attendance: [],
    meeting_voices: { labels: ["A", "B", "C", "D"], matches: [], hints: [] },
    meeting_classification_hidden: false,
    meeting_suggestion: [],
    meeting_recap_preview: null,
    meeting_room: null,
    live_meetings: [],
    list_transcript: transcript(segments),
    list_meeting_types: [],
    list_projects: [],
    list_groups: [],
    list_tips: [],
    copilot_state: { on: false },
    list_atas: [],
    update_meeting: null,
  };
}

/** Puts a stand-in for the desktop shell where the bridge looks for it. */
function standInCore(table: Record<string, unknown>): void {
  let receiver: ((frame: string) => void) | null = null;
  window.__ZEL_SHELL__ = {
    label: "main",
    send(frame: string) {
      const { id, cmd } = JSON.parse(frame) as { id: number; cmd: string };
      const reply = Object.prototype.hasOwnProperty.call(table, cmd) ? { id, ok: table[cmd] } : { id, err: "not_found" };
      setTimeout(() => receiver?.(JSON.stringify(reply)), 0);
    },
    subscribe(r: (frame: string) => void) {
      receiver = r;
      return () => (receiver = null);
    },
  };
}

/** Draws the meeting page with `segments` stored transcript rows; answers how long until it showed. */
async function mount(segments: number): Promise<{ segments: number; mountMs: number }> {
  standInCore(answers(segments));
  setupLanguage();
  storeTranscriptPinned(true);
  const start = performance.now();
  flushSync(() =>
    createRoot(document.getElementById("root")!).render(
      <Tooltip.Provider>
        <AuthProvider>
          <RouterProvider initial={{ activeModule: "meetings", stacks: { meetings: [{ kind: "nav", navId: "meetings" }, { kind: "meeting", meetingId: MEETING }] }, direction: "forward" }}>
            <MeetingPage meetingId={MEETING} />
          </RouterProvider>
        </AuthProvider>
      </Tooltip.Provider>,
    ),
  );
  while (!document.querySelector('[data-testid="notas-privadas"] .cm-content')) await new Promise((r) => setTimeout(r, 10));
  return { segments, mountMs: Math.round(performance.now() - start) };
}

/** Milliseconds from each key press to the first frame painted after it. */
const samples = timeKeystrokes();

/** How many transcript rows are in the page and how many the panel counts. */
function rows(): { inPage: number; counted: string } {
  const panel = document.querySelector('[data-testid="painel-transcricao"]');
  return {
    inPage: panel?.querySelectorAll('[data-testid="linhas-transcricao"] > li').length ?? 0,
    counted: panel?.querySelector("h2 + span")?.textContent ?? "",
  };
}

Object.assign(window, { bench: { mount, samples, rows } });
