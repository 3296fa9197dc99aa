import { dueOf, groupByBand, tileCounts, localDate, passesFilter, ruler } from "./home";
import type { MyCard } from "./server";

const card = (id: string, due: string | null, title = id): MyCard => ({
  board: { id: "b1", title: "Portal" },
  card: { id, title, due, number: 1, column: "", labels: [] },
});

// Friday 2026-03-13 as today: the weekend is the 14th and 15th.
const TODAY = "2026-03-13";

describe("the home's card bands", () => {
  const cards = [
    card("z", "2026-03-20"), // today + 7: still the next 7 days
    card("later", "2026-03-21"),
    card("b", "2026-03-13", "Beta"),
    card("a", "2026-03-13", "Alfa"),
    card("old", "2026-03-12"),
    card("none", null),
    card("soon", "2026-03-14"),
  ];

  it("groups by due date against today, in band order, sorted by date, title and id", () => {
    const bands = groupByBand(cards, TODAY).map((b) => [b.band, b.cards.map((c) => c.card.id)]);
    expect(bands).toEqual([
      ["overdue", ["old"]],
      ["today", ["a", "b"]],
      ["week", ["soon", "z"]],
      ["later", ["later"]],
      ["noDueDate", ["none"]],
    ]);
    expect(tileCounts(cards, TODAY)).toEqual({ overdue: 1, today: 2, week: 2, all: 7 });
    expect(cards.filter((c) => passesFilter(c, { kind: "faixa", band: "week" }, TODAY)).map((c) => c.card.id)).toEqual([
      "z",
      "soon",
    ]);
    expect(cards.filter((c) => passesFilter(c, { kind: "dia", day: "2026-03-13" }, TODAY))).toHaveLength(2);
  });

  it("takes a due that is no date as none", () => {
    expect(["2026-03-10", "amanhã", "2026-3-1", "", null, undefined].map((due) => dueOf({ board: { id: "b1" }, card: { id: "c", due } }))).toEqual([
      "2026-03-10",
      null,
      null,
      null,
      null,
      null,
    ]);
    expect(groupByBand([card("x", "amanhã")], TODAY).map((b) => b.band)).toEqual(["noDueDate"]);
  });

  it("takes today from the local calendar, not from UTC", () => {
    // 23:30 local on the 13th is already the 14th in UTC for zones west of it, and the other way round.
    expect(localDate(new Date(2026, 2, 13, 23, 30))).toBe("2026-03-13");
    expect(localDate(new Date(2026, 2, 13, 0, 15))).toBe("2026-03-13");
  });
});

describe("the 14-day ruler", () => {
  it("sizes bars against the busiest day within 8% and 78%, dims weekends, leaves empty days bare", () => {
    const many = Array.from({ length: 20 }, (_, i) => card(`m${i}`, "2026-03-16"));
    const days = ruler([...many, card("one", "2026-03-13"), card("out", "2026-03-27"), card("past", "2026-03-12")], TODAY);
    expect(days).toHaveLength(14);
    expect(days[0].day).toBe(TODAY);
    expect(days[13].day).toBe("2026-03-26");
    expect(days.map((d) => d.cards.length).reduce((a, b) => a + b)).toBe(21);
    expect(days[3]).toMatchObject({ day: "2026-03-16", height: 78, busiest: true, weekend: false });
    expect(days[0].height).toBe(8); // 1/20 of 78 would be under the floor
    expect(days[1]).toMatchObject({ day: "2026-03-14", height: 0, weekend: true, busiest: false });
    expect(days[2].weekend).toBe(true);
    expect(days.filter((d) => d.busiest)).toHaveLength(1);
  });

  it("has no busiest day and no bars without cards", () => {
    const days = ruler([], TODAY);
    expect(days.every((d) => d.height === 0 && !d.busiest)).toBe(true);
  });
});
