import { act, fireEvent, render, screen } from "@testing-library/react";
import i18n from "i18next";
import { onEvent } from "../lib/useEvent";
import { answer, callsOf, emit } from "../test/fakeBridge";
import { withSpeakerNames } from "./speakers";
import { TipsColumn } from "./TipsColumn";

const tip = (id: number, extra: Record<string, unknown> = {}) => ({
  id,
  meetingId: "m1",
  kind: "insight",
  severity: "low",
  text: `Tip ${id}`,
  atMs: 0,
  ...extra,
});

const heights = () => callsOf("copilot_toasts_size").map((c) => (c.args as { height: number }).height);

beforeEach(() => {
  vi.useFakeTimers();
  answer("copilot_toasts_size", null);
  answer("overlay_restore", null);
  answer("meeting_voices", { labels: ["A"], matches: [{ label: "A", personId: "p1", name: "Ana" }], hints: [] });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    return { height: this.children.length * 60.4 } as DOMRect;
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the tips column", () => {
  it("keeps the newest three, lets them go after their time and reports each change of height", async () => {
    render(<TipsColumn />);
    expect(heights()).toEqual([0]);
    for (const id of [1, 2, 3, 4]) await act(() => emit("copilot:tip", tip(id, id === 2 ? { kind: "struggle" } : id === 3 ? { severity: "high" } : {})));
    expect(screen.queryByText("Tip 1")).toBeNull();
    expect(screen.getByText("Tip 4")).toBeInTheDocument();
    expect(heights()).toEqual([0, 61, 121, 182]);

    await act(async () => vi.advanceTimersByTime(9_000));
    expect(screen.queryByText("Tip 4")).toBeNull();
    expect(screen.getByText("Tip 3")).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(5_000));
    expect(screen.queryByText("Tip 3")).toBeNull();
    // A struggle tip stays until closed.
    await act(async () => vi.advanceTimersByTime(60_000));
    expect(screen.getByText("Tip 2")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("Tip 2")).toBeNull();
    expect(heights().at(-1)).toBe(0);
  });

  it("keeps tips that could not be stored (id 0) apart, and a stored tip sent again in one card", async () => {
    render(<TipsColumn />);
    await act(() => emit("copilot:tip", tip(0, { text: "Unstored one", kind: "struggle" })));
    await act(() => emit("copilot:tip", tip(0, { text: "Unstored two", kind: "struggle" })));
    await act(() => emit("copilot:tip", tip(5, { text: "Stored", kind: "struggle" })));
    await act(() => emit("copilot:tip", tip(5, { text: "Stored again", kind: "struggle" })));
    expect(screen.getByText("Unstored one")).toBeInTheDocument();
    expect(screen.getByText("Unstored two")).toBeInTheDocument();
    expect(screen.queryByText("Stored")).toBeNull();
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[0]);
    expect(screen.queryByText("Unstored one")).toBeNull();
    expect(screen.getByText("Unstored two")).toBeInTheDocument();
  });

  it("brings the main window back at the tip's moment", async () => {
    const opened: unknown[] = [];
    await onEvent("copilot:abrir-trecho", (moment) => opened.push(moment));
    render(<TipsColumn />);
    await act(() => emit("copilot:tip", tip(1, { moment: "0:12:05" })));
    const text = screen.getByText("Tip 1").closest("button")!;
    expect(text).toHaveAttribute("title", "See in transcript");
    fireEvent.click(text);
    expect(callsOf("overlay_restore")).toHaveLength(1);
    expect(opened).toEqual([{ meetingId: "m1", moment: "0:12:05" }]);
  });

  it("writes speakers' names in place of their labels", async () => {
    render(<TipsColumn />);
    await act(() => emit("copilot:tip", tip(1, { text: "Ask @A and @B; Participante A agreed, Participante B too" })));
    await act(async () => undefined);
    expect(screen.getByText("Ask Ana and Speaker B; Ana agreed, Participante B too")).toBeInTheDocument();
    expect(callsOf("meeting_voices")).toEqual([{ command: "meeting_voices", args: { meetingId: "m1" } }]);

    answer("meeting_voices", { labels: [], matches: [{ label: "B", personId: "p2", name: "Bruno" }], hints: [] });
    await act(() => emit("meeting:voices", "m1"));
    await act(async () => undefined);
    expect(screen.getByText("Ask Speaker A and Bruno; Participante A agreed, Bruno too")).toBeInTheDocument();
  });
});

describe("speaker labels", () => {
  const en = i18n.getFixedT("en");
  it.each([
    ["@A said so", { A: "Ana" }, "Ana said so"],
    ["@ABC and @ABCD", { ABC: "Três" }, "Três and @ABCD"],
    ["mail me@ACME.com", {}, "mail me@ACME.com"],
    ["Participante C", {}, "Participante C"],
    ["@Z", {}, "Speaker Z"],
  ])("%s", (text, names, expected) => {
    expect(withSpeakerNames(text, names, en)).toBe(expected);
  });
});
