import {
  buildTree,
  byId,
  CLOSED_KEY,
  inheritedSections,
  NO_FILTERS,
  pathOf,
  pathText,
  readClosed,
  shownRows,
  storeClosed,
  subtreeIds,
} from "./tree";
import type { MeetingType } from "../generated/commands";
import { mt } from "../test/meetingTypes";

// projeto ─┬─ daily ── daily-sap
//          └─ fit
// comercial (inactive)
const TYPES = [
  mt("projeto", null, { name: "Projeto", context: "Projetos SAP" }),
  mt("comercial", null, { name: "Comercial", active: false }),
  mt("daily", "projeto", { name: "Daily" }),
  mt("fit", "projeto", { name: "Fit-to-Standard", context: "Oficina" }),
  mt("daily-sap", "daily", { name: "Daily SAP" }),
];

const ids = (rows: Array<{ type: MeetingType }>) => rows.map((r) => r.type.id);

describe("meeting-type tree", () => {
  it("walks depth first with children in list order; unknown parents make roots", () => {
    const rows = buildTree([...TYPES, mt("orfao", "sumiu")]);
    expect(ids(rows)).toEqual(["projeto", "daily", "daily-sap", "fit", "comercial", "orfao"]);
    expect(rows.map((r) => r.depth)).toEqual([0, 1, 2, 1, 0, 0]);
    expect(rows[0].children).toEqual(["daily", "fit"]);
  });

  it("keeps records caught in a parent loop instead of dropping them", () => {
    const rows = buildTree([mt("a", "b"), mt("b", "a"), mt("c", null)]);
    expect(ids(rows).sort()).toEqual(["a", "b", "c"]);
    expect(pathOf(byId([mt("a", "b"), mt("b", "a")]), "a").length).toBeLessThanOrEqual(33);
  });

  it("names a type by its path from the root and stops at an id not in the list", () => {
    const index = byId(TYPES);
    expect(pathText(pathOf(index, "daily-sap"))).toBe("Projeto › Daily › Daily SAP");
    expect(pathText(pathOf(byId([mt("x", "gone", { name: "X" })]), "x"))).toBe("X");
    expect(pathOf(index, null)).toEqual([]);
  });

  it("finds a type's subtree and the nearest ancestor with sections", () => {
    expect([...subtreeIds(TYPES, "projeto")].sort()).toEqual(["daily", "daily-sap", "fit", "projeto"]);
    const withSections = TYPES.map((t) =>
      t.id === "projeto" ? { ...t, sections: [{ title: "Riscos", instructions: "" }] } : t,
    );
    expect(inheritedSections(byId(withSections), "daily")).toEqual({
      name: "Projeto",
      sections: [{ title: "Riscos", instructions: "" }],
    });
    expect(inheritedSections(byId(TYPES), "daily")).toBeNull();
    expect(inheritedSections(byId(withSections), null)).toBeNull();
  });
});

describe("rows shown by the list", () => {
  const rows = buildTree(TYPES);
  const index = byId(TYPES);

  it("a filter by a parent's name also shows its children; ancestors of matches are dimmed", () => {
    const byParent = shownRows(rows, index, { ...NO_FILTERS, text: "  PROJETO " }, new Set());
    expect(ids(byParent.rows)).toEqual(["projeto", "daily", "daily-sap", "fit"]);
    expect(byParent.matching).toBe(4);

    const deep = shownRows(rows, index, { ...NO_FILTERS, text: "sap" }, new Set());
    expect(ids(deep.rows)).toEqual(["projeto", "daily", "daily-sap"]);
    expect(deep.rows.map((r) => r.dimmed)).toEqual([true, true, false]);
  });

  it.each([
    ["inactive", { ...NO_FILTERS, state: "inactive" as const }, ["comercial"]],
    ["active", { ...NO_FILTERS, state: "active" as const }, ["projeto", "daily", "daily-sap", "fit"]],
    ["missing context", { ...NO_FILTERS, missingContext: true }, ["projeto", "daily", "daily-sap", "comercial"]],
  ])("the %s filter", (_name, filters, expected) => {
    expect(ids(shownRows(rows, index, filters, new Set()).rows)).toEqual(expected);
  });

  it("a collapsed type hides its subtree, but a filter shows its matching children anyway", () => {
    const closed = new Set(["projeto"]);
    const plain = shownRows(rows, index, NO_FILTERS, closed);
    expect(ids(plain.rows)).toEqual(["projeto", "comercial"]);
    expect(plain.rows[0].collapsed).toBe(true);
    const filtered = shownRows(rows, index, { ...NO_FILTERS, text: "daily" }, closed);
    expect(ids(filtered.rows)).toEqual(["projeto", "daily", "daily-sap"]);
    expect(filtered.rows.every((r) => !r.collapsed)).toBe(true);
  });

  it("keeps collapsed rows in storage; an unreadable value counts as none", () => {
    storeClosed(new Set(["a", "b"]));
    expect(JSON.parse(localStorage.getItem(CLOSED_KEY)!)).toEqual(["a", "b"]);
    expect([...readClosed()]).toEqual(["a", "b"]);
    for (const bad of ["{", '{"a":1}', "[1, 2]"]) {
      localStorage.setItem(CLOSED_KEY, bad);
      expect(readClosed().size).toBe(0);
    }
  });
});
