// A zone far from UTC with a daylight-saving change inside the tested months: a date rule that
// slips to UTC or counts hours instead of days shows here.
process.env.TZ = "Pacific/Auckland";
import { describe, expect, it } from "vitest";
import { weekBars, dayForKey, daysBetween, hiddenPerDay, periodMonths, step, scalePeriod, monthWeeks, addDays } from "./calendar";

describe("the periods of a scale", () => {
  it.each([
    ["semana", "2026-12-17", ["2026-12-13", "2026-12-19"]],
    ["semana", "2026-09-27", ["2026-09-27", "2026-10-03"]], // the day the clocks change
    ["mes", "2026-02-10", ["2026-02-01", "2026-02-28"]],
    ["mes", "2028-02-29", ["2028-02-01", "2028-02-29"]],
    ["trimestre", "2026-05-31", ["2026-04-01", "2026-06-30"]],
    ["trimestre", "2026-12-17", ["2026-10-01", "2026-12-31"]],
  ] as const)("%s around %s", (scale, day, period) => {
    expect(scalePeriod(scale, day)).toEqual(period);
  });

  it("steps by a week, a month or three months, and a quarter draws three months", () => {
    expect(step("semana", "2026-12-30", 1)).toBe("2027-01-06");
    expect(step("mes", "2026-01-31", 1)).toBe("2026-02-01");
    expect(step("trimestre", "2026-01-15", -1)).toBe("2025-10-01");
    expect(periodMonths("trimestre", "2026-08-09")).toEqual(["2026-07-01", "2026-08-01", "2026-09-01"]);
    expect(periodMonths("semana", "2026-08-31")).toEqual(["2026-08-01"]);
  });

  it("counts calendar days across a clock change", () => {
    expect(new Date(2026, 11, 17).getTimezoneOffset()).toBe(-780);
    expect(daysBetween("2026-09-26", "2026-09-28")).toBe(2);
    expect(daysBetween("2026-04-06", "2026-04-04")).toBe(-2);
    expect(addDays("2026-09-26", 1)).toBe("2026-09-27");
    expect(addDays("2026-12-31", 1)).toBe("2027-01-01");
  });

  it("lays a month out in whole weeks from Sunday to Saturday", () => {
    const weeks = monthWeeks("2026-02-01"); // starts on a Sunday, 28 days
    expect(weeks.map((s) => [s[0], s[6]])).toEqual([
      ["2026-02-01", "2026-02-07"],
      ["2026-02-08", "2026-02-14"],
      ["2026-02-15", "2026-02-21"],
      ["2026-02-22", "2026-02-28"],
    ]);
    const august = monthWeeks("2026-08-01"); // starts on a Saturday: six rows
    expect(august.length).toBe(6);
    expect([august[0][0], august[5][6]]).toEqual(["2026-07-26", "2026-09-05"]);
  });
});

describe("cards across days", () => {
  const week = ["2026-12-13", "2026-12-14", "2026-12-15", "2026-12-16", "2026-12-17", "2026-12-18", "2026-12-19"];

  it("cuts a period at the week's ends and stacks overlapping cards in lanes", () => {
    const bars = weekBars(week, [
      { id: "curto", start: "2026-12-15", end: "2026-12-15" },
      { id: "longo", start: "2026-12-01", end: "2026-12-16" },
      { id: "depois", start: "2026-12-18", end: "2027-01-03" },
      { id: "mesmoDia", start: "2026-12-15", end: "2026-12-17" },
      { id: "fora", start: "2026-12-20", end: "2026-12-21" },
      { id: "livre", start: "2026-12-17", end: "2026-12-17" },
    ]);
    expect(bars).toEqual([
      { id: "longo", column: 0, days: 4, lane: 0, continuesBefore: true, continuesAfter: false },
      { id: "mesmoDia", column: 2, days: 3, lane: 1, continuesBefore: false, continuesAfter: false },
      { id: "curto", column: 2, days: 1, lane: 2, continuesBefore: false, continuesAfter: false },
      { id: "livre", column: 4, days: 1, lane: 0, continuesBefore: false, continuesAfter: false },
      { id: "depois", column: 5, days: 2, lane: 0, continuesBefore: false, continuesAfter: true },
    ]);
    // With two lanes shown, the third lane's card is counted on its day only.
    expect(hiddenPerDay(bars, 2)).toEqual([0, 0, 1, 0, 0, 0, 0]);
    expect(hiddenPerDay(bars, 1)).toEqual([0, 0, 2, 1, 1, 0, 0]);
  });
});

describe("moving through the calendar by keyboard", () => {
  it.each([
    ["ArrowRight", "2026-12-31", "mes", "2027-01-01"],
    ["ArrowUp", "2026-12-03", "mes", "2026-11-26"],
    ["Home", "2026-12-17", "mes", "2026-12-13"],
    ["End", "2026-12-17", "mes", "2026-12-19"],
    ["PageDown", "2026-01-31", "mes", "2026-02-28"],
    ["PageUp", "2026-03-15", "trimestre", "2025-12-15"],
    ["PageDown", "2026-12-17", "semana", "2026-12-24"],
    ["Tab", "2026-12-17", "mes", null],
  ] as const)("%s from %s (%s)", (key, day, scale, target) => {
    expect(dayForKey(key, day, scale)).toBe(target);
  });
});
