import { back, canGoBack, currentRoute, go, initialRouterState, routeKey, switchModule, type RouterState } from "./routes";

const meetingsHome = { kind: "nav", navId: "meetings" } as const;
const meeting = { kind: "meeting", meetingId: "m1" } as const;

describe("router stacks", () => {
  it("opening a meeting from another module stacks it over the meetings home, and back returns home", () => {
    let s = switchModule(initialRouterState, "chat");
    s = go(s, meeting);
    expect(s.activeModule).toBe("meetings");
    expect(s.stacks.meetings).toEqual([meetingsHome, meeting]);
    expect(s.direction).toBe("forward");
    expect(canGoBack(s)).toBe(true);
    s = back(s);
    expect(currentRoute(s)).toEqual(meetingsHome);
    expect(s.direction).toBe("back");
    expect(canGoBack(s)).toBe(false);
    expect(back(s).stacks.meetings).toEqual([meetingsHome]);
  });

  it("pushes forward routes on the active module's stack", () => {
    let s = go(initialRouterState, meeting);
    s = go(s, { kind: "meetingTypes" });
    expect(s.stacks.meetings.map(routeKey)).toEqual(["nav:meetings", "meeting:m1", "meetingTypes"]);
  });

  it("a lateral route replaces its module's stack, so there is no back after it", () => {
    let s = go(initialRouterState, { kind: "note", noteId: "n1" });
    s = go(s, { kind: "note", noteId: "n2" });
    expect(s.activeModule).toBe("notes");
    expect(s.stacks.notes.map(routeKey)).toEqual(["note:n2"]);
    expect(s.direction).toBe("lateral");
    expect(canGoBack(s)).toBe(false);
  });

  it("choosing the active module cuts its stack to its first route, then changes nothing", () => {
    const s = go(initialRouterState, meeting);
    const once = switchModule(s, "meetings");
    expect(once.stacks.meetings).toEqual([meetingsHome]);
    expect(switchModule(once, "meetings").stacks).toEqual(once.stacks);
  });

  it("each module keeps its own history when switching between them", () => {
    let s: RouterState = go(initialRouterState, meeting);
    s = switchModule(s, "boards");
    expect(currentRoute(s)).toEqual({ kind: "nav", navId: "boards" });
    s = switchModule(s, "meetings");
    expect(currentRoute(s)).toEqual(meeting);
    s = switchModule(s, "plugin:crm");
    expect(currentRoute(s)).toEqual({ kind: "plugin", pluginId: "crm" });
  });

  it.each([
    [{ kind: "meetingType" } as const, "meetingType:novo"],
    [{ kind: "meetingType", typeId: "t9" } as const, "meetingType:t9"],
    [{ kind: "meetingNote", meetingId: "m1", noteKind: "privada" } as const, "meetingNote:privada:m1"],
    [{ kind: "meetingBoard", meetingId: "m1", noteKind: "compartilhada", board: "kanban", id: "b2" } as const, "meetingBoard:compartilhada:m1:b2"],
  ])("route key of %j is %s", (route, key) => {
    expect(routeKey(route)).toBe(key);
  });
});
