import { sinceMsFor, withHomeFilters } from "./listFilter";

describe("the period filter's start", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    // now (local), days, expected start (local midnight)
    ["America/Sao_Paulo", [2026, 2, 11, 10, 0], 7, [2026, 2, 4]],
    ["America/Sao_Paulo", [2026, 2, 11, 0, 30], 1, [2026, 2, 10]],
    ["America/Sao_Paulo", [2026, 0, 5, 9, 0], 30, [2025, 11, 6]],
    // Summer time began on 8 March: 7 × 24 h before 00:30 of the 15th is 23:30 of the 7th, not the 8th.
    ["America/New_York", [2026, 2, 15, 0, 30], 7, [2026, 2, 7]],
    ["America/New_York", [2026, 2, 10, 15, 0], 7, [2026, 2, 3]],
  ] as const)("in %s, at %j, the last %i days start at midnight of %j", (tz, now, days, day) => {
    process.env.TZ = tz;
    const at = new Date(now[0], now[1], now[2], now[3], now[4]).getTime();
    expect(sinceMsFor(days, at)).toBe(new Date(day[0], day[1], day[2]).getTime());
  });
});

describe("the home's filters", () => {
  it.each([
    [{ query: "", meetingTypeId: "", sinceMs: null }, { projectId: "p1" }],
    [{ query: "kickoff", meetingTypeId: "t1", sinceMs: 0 }, { projectId: "p1", query: "kickoff", meetingTypeId: "t1", sinceMs: 0 }],
    [{ query: "", meetingTypeId: "t2", sinceMs: 1_700_000_000_000 }, { projectId: "p1", meetingTypeId: "t2", sinceMs: 1_700_000_000_000 }],
  ])("%j over a project's scope sends %j", (chosen, sent) => {
    expect(withHomeFilters({ projectId: "p1" }, chosen)).toEqual(sent);
  });
});
