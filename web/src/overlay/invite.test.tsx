import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import type { CalendarEvent, RecordingQuestion } from "../generated/commands";
import { forgetNativeAnswer } from "../lib/notifications";
import { calendarEvent } from "../test/calendar";
import { answer, callsOf, emit } from "../test/fakeBridge";
import { InvitePage } from "./InvitePage";
import { DISMISSED_KEY } from "./stamps";

// Cards leave at once here: their fade is a matter of frames, not of the page's rules.
vi.mock("framer-motion", async (load) => ({
  ...(await load<typeof import("framer-motion")>()),
  AnimatePresence: ({ children }: { children: ReactNode }) => <>{children}</>,
}));

const NOW = Date.parse("2026-03-10T14:00:00Z");

const event = (id: string, startsInMs: number, extra: Partial<CalendarEvent> = {}) =>
  calendarEvent(id, NOW + startsInMs, NOW + startsInMs + 3_600_000, extra);

const room = { liveMeetingId: "r1", title: "Plan", startedBy: { name: "Bia", email: "bia@zel.app" }, present: [], joined: false };

function core({ native, events = [], rooms = [] as unknown[] }: { native: boolean; events?: CalendarEvent[]; rooms?: unknown[] }) {
  answer("notifications_native", native);
  answer("live_meetings", rooms);
  answer("list_upcoming_meetings", events);
  answer("ongoing_call", null);
  answer("recording_question", null);
  answer("invite_size", null);
  answer("notifications_categories", null);
  answer("notifications_show", null);
  answer("notifications_remove", null);
  answer("notification_responses", []);
  answer("recording_question_answer", null);
  answer("invite_accept", null);
  answer("overlay_restore", null);
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const sizes = () => callsOf("invite_size").map((c) => (c.args as { height: number }).height);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  forgetNativeAnswer();
  // The cards' content measures 100 pixels.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ height: 100 } as DOMRect);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the invitation window with native notifications", () => {
  it("stays empty and posts the prompts and the question to the notification service", async () => {
    core({ native: true, events: [event("e", 3 * 60_000)], rooms: [room] });
    render(<InvitePage />);
    await settle();
    expect(screen.queryByRole("button")).toBeNull();
    expect(sizes().every((h) => h === 0)).toBe(true);
    expect(callsOf("notifications_categories")[0].args.categorias).toHaveLength(3);
    const shown = callsOf("notifications_show").map((c) => (c.args as { aviso: { id: string } }).aviso.id);
    expect(shown).toEqual(["join:r1", "soon:e:5"]);

    const question: RecordingQuestion = { id: 7, meetingId: "m1", motivo: "silencio", app: null, prazoMs: NOW + 30_000 };
    await act(() => emit("recording:question", question));
    expect(callsOf("notifications_show").at(-1)?.args.aviso).toMatchObject({
      id: "question:7",
      categoria: "zel.recording.question",
      corpo: "Nobody has spoken for 15 minutes. Transcription stops in 30s.",
    });

    // The question is answered from the notification; then the core withdraws it.
    answer("notification_responses", [{ id: "question:7", acao: "keep" }]);
    await act(() => emit("notification:response", null));
    expect(callsOf("recording_question_answer").at(-1)?.args).toEqual({ id: 7, keep: true });
    await act(() => emit("recording:question", null));
    expect(callsOf("notifications_remove").at(-1)?.args).toEqual({ ids: ["question:7"] });
    expect(callsOf("notification_responses")[0].args).toEqual({ so: null, exceto: "board:" });
  });

  it("acts on a prompt's responses: join, dismiss, and open on a meeting that starts soon", async () => {
    core({ native: true, events: [event("e", 3 * 60_000)], rooms: [room] });
    answer("join_live_meeting", { id: "m-joined" });
    render(<InvitePage />);
    await settle();

    answer("notification_responses", [
      { id: "join:r1", acao: "act" },
      { id: "soon:e:5", acao: "open" },
      { id: "unknown:1", acao: "act" },
    ]);
    await act(() => emit("notification:response", null));
    await settle();
    expect(callsOf("join_live_meeting")[0].args).toMatchObject({ liveMeetingId: "r1", title: "Plan" });
    expect(callsOf("invite_accept")[0].args).toEqual({ meetingId: "m-joined" });
    expect(callsOf("overlay_restore")).toHaveLength(2);

    answer("notification_responses", [{ id: "soon:e:5", acao: "dismiss" }]);
    await act(() => emit("notification:response", null));
    expect(JSON.parse(localStorage.getItem(DISMISSED_KEY) ?? "{}")).toHaveProperty("soon:e:5");
    await settle();
    expect(callsOf("notifications_remove").at(-1)?.args.ids).toContain("soon:e:5");
  });
});

describe("the invitation window without native notifications", () => {
  it("shows the question card with its countdown, and answering clears it at once", async () => {
    core({ native: false });
    render(<InvitePage />);
    await settle();
    expect(sizes().at(-1)).toBe(0);

    await act(() => emit("recording:question", { id: 4, meetingId: "m1", motivo: "hora", horas: 2, prazoMs: NOW + 12_200 }));
    const card = screen.getByRole("alertdialog", { name: "Is the meeting still going?" });
    expect(card).toHaveTextContent("Recording has been on for 2 hours. Transcription stops in 13s.");
    expect(sizes().at(-1)).toBe(108);
    await settle(1000);
    expect(card).toHaveTextContent("stops in 12s.");
    await settle(20_000);
    expect(card).toHaveTextContent("stops in 0s.");

    fireEvent.click(screen.getByRole("button", { name: "Keep going" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(callsOf("recording_question_answer")[0].args).toEqual({ id: 4, keep: true });
    expect(sizes().at(-1)).toBe(0);
  });

  it("shows prompt cards, dismisses them for a day and acts on a call", async () => {
    core({ native: false, events: [event("e", 7 * 60_000)] });
    answer("create_meeting", { id: "m-new" });
    render(<InvitePage />);
    await settle();
    expect(screen.getByText("Your meeting starts in 10 minutes")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("Your meeting starts in 10 minutes")).toBeNull();
    expect(JSON.parse(localStorage.getItem(DISMISSED_KEY) ?? "{}")).toEqual({ "soon:e:10": NOW });

    // A call starts: a pass runs at once and offers to record it.
    await act(() => emit("call:ongoing", { app: "Zoom", titulo: " Standup ", appId: "zoom", desdeMs: NOW - 5000, avisadaMs: NOW }));
    await settle();
    expect(screen.getByText("Meeting in progress on Zoom")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(callsOf("create_meeting")[0].args).toEqual({ nova: { title: "Standup", startedAtMs: NOW - 5000 } });
    expect(callsOf("invite_accept")[0].args).toEqual({ meetingId: "m-new" });

    // A minute later the call is no longer news: the next pass drops it.
    await settle(61_000);
    expect(screen.queryByText("Meeting in progress on Zoom")).toBeNull();
  });

  it("raises a browser notification for new rooms and calls, not for meetings on the first pass", async () => {
    const shown: Array<[string, NotificationOptions | undefined]> = [];
    class FakeNotification {
      static permission: NotificationPermission = "default";
      static requestPermission = vi.fn(async () => {
        FakeNotification.permission = "granted";
        return "granted" as NotificationPermission;
      });
      constructor(title: string, options?: NotificationOptions) {
        shown.push([title, options]);
      }
    }
    vi.stubGlobal("Notification", FakeNotification);
    core({ native: false, events: [event("e", -10_000)], rooms: [room] });
    render(<InvitePage />);
    await settle();
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    expect(shown).toEqual([["Bia started a meeting", { body: "Plan" }]]);

    // Later passes announce meetings too.
    answer("list_upcoming_meetings", [event("e", -10_000), event("n", 4 * 60_000, { subject: "Review" })]);
    await settle(20_000);
    expect(shown.at(-1)).toEqual(["Your meeting starts in 5 minutes", { body: "Review" }]);
    vi.unstubAllGlobals();
  });
});
