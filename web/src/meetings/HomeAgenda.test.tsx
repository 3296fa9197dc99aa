import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey } from "../shell/routes";
import { answer, callsOf, emit, fail } from "../test/fakeBridge";
import { HomeAgenda } from "./HomeAgenda";
import { forgetRoomSources } from "./roomRecorder";

const MIN = 60_000;
// Wednesday 2026-03-11, 10:00 local time.
const NOW = new Date(2026, 2, 11, 10, 0).getTime();
const at = (minutes: number) => new Date(NOW + minutes * MIN).toISOString();

function calendarEvent(id: string, startMin: number, endMin: number, extra: Record<string, unknown> = {}) {
  return { id, subject: id, start: at(startMin), end: at(endMin), organizer: "Ana", attendees: [], joinUrl: null, isOnline: false, meetingKey: null, ...extra };
}

function liveRoom(id: string, extra: Record<string, unknown> = {}) {
  return {
    liveMeetingId: id,
    title: `Sala ${id}`,
    calendarEventId: null,
    meetingKey: null,
    projectId: "p1",
    meetingTypeId: null,
    startedAt: at(-3),
    present: [
      { email: "b@x", name: "Bruno" },
      { email: "c@x", name: null },
    ],
    startedBy: { email: "b@x", name: " Bruno " },
    joined: false,
    ...extra,
  };
}

function RouteProbe() {
  const { route } = useRouter();
  return <output data-testid="rota">{route.kind === "meeting" ? `${routeKey(route)}:${route.autostart ? "auto" : "manual"}` : routeKey(route)}</output>;
}

async function tick(ms = 0) {
  await act(async () => vi.advanceTimersByTimeAsync(ms));
}

async function renderAgenda() {
  render(
    <Tooltip.Provider>
      <RouterProvider>
        <HomeAgenda />
        <RouteProbe />
      </RouterProvider>
    </Tooltip.Provider>,
  );
  await tick();
}

const toggle = () => screen.getByRole("button", { name: /Show the day's meetings|Collapse the agenda/ });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
  forgetRoomSources();
});

describe("agenda on the meetings home", () => {
  it("asks the calendar once and the live rooms at once and every 20 seconds", async () => {
    answer("list_upcoming_meetings", []);
    answer("live_meetings", []);
    await renderAgenda();
    expect(callsOf("list_upcoming_meetings")).toHaveLength(1);
    expect(callsOf("live_meetings")).toHaveLength(1);
    await tick(19_000);
    expect(callsOf("live_meetings")).toHaveLength(1);
    await tick(1_000);
    expect(callsOf("live_meetings")).toHaveLength(2);
    await tick(60_000);
    expect(callsOf("live_meetings")).toHaveLength(5);
    expect(callsOf("list_upcoming_meetings")).toHaveLength(1);
  });

  it("stays hidden until the calendar answers, and when it fails; a failed room poll counts as none", async () => {
    fail("list_upcoming_meetings", "session_expired");
    fail("live_meetings", "sync_offline");
    await renderAgenda();
    expect(screen.queryByTestId("agenda")).toBeNull();
  });

  it("starts closed with the next meeting's line and opens by itself at the minute its start passes", async () => {
    answer("list_upcoming_meetings", [calendarEvent("Revisão", 0.5, 30)]);
    answer("live_meetings", []);
    await renderAgenda();
    expect(screen.getByTestId("agenda-fechada")).toHaveTextContent(/Next:Revisão/);
    expect(toggle()).toHaveAttribute("aria-expanded", "false");
    await tick(60_000);
    expect(toggle()).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByTestId("agenda-dia")).toHaveTextContent("now");
  });

  it("keeps the user's close during a live meeting until the rooms change", async () => {
    answer("list_upcoming_meetings", []);
    answer("live_meetings", [liveRoom("r1")]);
    await renderAgenda();
    expect(toggle()).toHaveAttribute("aria-expanded", "true");
    const body = screen.getByTestId("agenda-dia");
    expect(within(body).getByText("Sala r1")).toBeInTheDocument();
    expect(body).toHaveTextContent("Opened by Bruno · 2 people");
    fireEvent.click(toggle());
    expect(screen.getByTestId("agenda-fechada")).toHaveTextContent("Now:Sala r1");
    await tick(20_000);
    expect(toggle()).toHaveAttribute("aria-expanded", "false");
    answer("live_meetings", [liveRoom("r1"), liveRoom("r2")]);
    await tick(20_000);
    expect(toggle()).toHaveAttribute("aria-expanded", "true");
  });

  it("says a room records only when the room names its source, and asks again when this machine stops", async () => {
    answer("list_upcoming_meetings", []);
    answer("live_meetings", [liveRoom("r1")]);
    await renderAgenda();
    const body = screen.getByTestId("agenda-dia");
    expect(body).toHaveTextContent("Opened by Bruno · 2 people");
    await act(() => emit("live:source", { liveMeetingId: "r1", email: "C@x", me: false }));
    expect(body).toHaveTextContent("c@x is recording · 2 people");
    await act(() => emit("live:source", { liveMeetingId: "r1", email: "b@x", me: true }));
    expect(body).toHaveTextContent("Bruno is recording · 2 people");

    const asked = callsOf("live_meetings").length;
    await act(() => emit("transcription:state", { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false }));
    expect(body).toHaveTextContent("Opened by Bruno · 2 people");
    await tick();
    expect(callsOf("live_meetings")).toHaveLength(asked + 1);
    answer("live_meetings", []);
    await tick(4_000);
    expect(callsOf("live_meetings")).toHaveLength(asked + 2);
    expect(screen.queryByText("Sala r1")).toBeNull();
  });

  it("shows an event and its room as one row whose click joins the room with autostart", async () => {
    answer("list_upcoming_meetings", [calendarEvent("Diária", -5, 25, { meetingKey: "k1" })]);
    answer("live_meetings", [liveRoom("r1", { meetingKey: "k1" })]);
    answer("join_live_meeting", { id: "m-joined", title: "Diária" });
    await renderAgenda();
    const body = screen.getByTestId("agenda-dia");
    expect(within(body).queryByText("Sala r1")).toBeNull();
    const row = within(body).getByTitle("Join the meeting");
    expect(row).toHaveTextContent("Diária");
    expect(row).toHaveTextContent("Live");
    fireEvent.click(row);
    await tick();
    expect(callsOf("join_live_meeting")[0].args).toEqual({
      liveMeetingId: "r1",
      title: "Sala r1",
      projectId: "p1",
      meetingTypeId: null,
      calendarEventId: null,
      meetingKey: "k1",
    });
    expect(screen.getByTestId("rota")).toHaveTextContent("meeting:m-joined:auto");
  });

  it("says in a row's tooltip when its click asks to stop another meeting's recording", async () => {
    answer("list_upcoming_meetings", [
      calendarEvent("Diária", -5, 25),
      calendarEvent("Gravando", -10, 30),
      calendarEvent("Depois", 120, 180),
    ]);
    answer("live_meetings", []);
    answer("transcription_state", { recording: true, meetingId: "m-rec", clockOriginMs: null, systemAudio: true });
    answer("get_meeting", { id: "m-rec", title: "Planejamento", calendarEventId: "Gravando" });
    await renderAgenda();
    await tick();
    const row = (id: string) => screen.getByTestId("agenda-dia").querySelector<HTMLElement>(`[data-event-id="${id}"]`)!;
    // A meeting under way starts recording when opened: it asks to stop "Planejamento" first.
    expect(row("Diária")).toHaveAttribute(
      "title",
      "Open this meeting. “Planejamento” is recording: this asks whether to stop it and record this one instead",
    );
    // The meeting being recorded, and one that does not start recording, open as they are.
    expect(row("Gravando")).toHaveAttribute("title", "Open this meeting");
    expect(row("Depois")).toHaveAttribute("title", "Open this meeting");
  });

  it("creates the meeting of an event seen for the first time, with the organizer as attendee", async () => {
    answer("list_upcoming_meetings", [calendarEvent("Kickoff", 120, 180, { organizer: "Ana", meetingKey: "ical-1" })]);
    answer("live_meetings", []);
    answer("find_meeting_by_event", null);
    answer("create_meeting", { id: "m-new", title: "Kickoff" });
    await renderAgenda();
    fireEvent.click(toggle());
    fireEvent.click(screen.getByTitle("Open this meeting"));
    await tick();
    expect(callsOf("create_meeting")[0].args).toEqual({
      nova: {
        title: "Kickoff",
        attendees: [{ name: "Ana", email: null }],
        calendarEventId: "Kickoff",
        meetingKey: "ical-1",
        startedAtMs: NOW + 120 * MIN,
      },
    });
    expect(screen.getByTestId("rota")).toHaveTextContent("meeting:m-new:manual");
  });

  it("lets only today and days with meetings be chosen, and says when a day is free", async () => {
    answer("list_upcoming_meetings", [calendarEvent("Amanhã", 24 * 60, 25 * 60)]);
    answer("live_meetings", []);
    await renderAgenda();
    fireEvent.click(toggle());
    expect(screen.getByTestId("agenda-dia")).toHaveTextContent("Nothing on this day.");
    const free = document.querySelector('[data-day="2026-03-13"]')!;
    expect(free).toHaveAttribute("aria-disabled", "true");
    fireEvent.click(free);
    expect(document.querySelector('[data-day="2026-03-11"]')).toHaveAttribute("aria-pressed", "true");
    // The name begins with what the button shows.
    expect(document.querySelector('[data-day="2026-03-11"]')).toHaveAccessibleName("Wed 11 — Wednesday, March 11 (Today)");
    fireEvent.click(document.querySelector('[data-day="2026-03-12"]')!);
    expect(screen.getByTestId("agenda-dia")).toHaveTextContent("Amanhã");
  });

  it("says when the whole fortnight is empty", async () => {
    answer("list_upcoming_meetings", []);
    answer("live_meetings", []);
    await renderAgenda();
    fireEvent.click(toggle());
    expect(screen.getByTestId("agenda-dia")).toHaveTextContent("Nothing in the next two weeks");
  });
});
