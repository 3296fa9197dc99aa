import { act, fireEvent, render, screen } from "@testing-library/react";
import { answer, callsOf, emit } from "../test/fakeBridge";
import { MascotPage, SLEEP_MS } from "./MascotPage";
import { barScale, expression, eyeOffset, replaces } from "./mascot";

describe("the mascot's rules", () => {
  it("lets a jump interrupt a wave but never the other way round, and never restarts one", () => {
    expect(replaces(null, "aceno")).toBe(true);
    expect(replaces("aceno", "pulo")).toBe(true);
    expect(replaces("pulo", "aceno")).toBe(false);
    expect(replaces("aceno", "aceno")).toBe(false);
    expect(replaces("pulo", "pulo")).toBe(false);
  });

  it.each([
    [0, 0.35],
    [1, 1],
    [0.25, 0.35 + 0.5 * 0.65],
    [-3, 0.35],
    [7, 1],
    [Number.NaN, 0.35],
    [Number.POSITIVE_INFINITY, 0.35],
  ])("scales a bar for level %s", (level, scale) => {
    expect(barScale(level)).toBeCloseTo(scale);
  });

  it("moves the eyes toward the pointer, at most 6 across and 4 down", () => {
    const drawn = { left: 0, top: 0, width: 212, height: 120 }; // one pixel per picture unit
    expect(eyeOffset(null, drawn, false)).toEqual({ x: 0, y: 0 });
    expect(eyeOffset({ x: 105 + 480, y: 60 }, drawn, false)).toEqual({ x: 6, y: 0 });
    const near = eyeOffset({ x: 105, y: 60 + 120 }, drawn, false);
    expect(near.x).toBeCloseTo(0);
    expect(near.y).toBeCloseTo(2);
    expect(eyeOffset({ x: 500, y: 500 }, drawn, true)).toEqual({ x: 0, y: 0 });
    expect(eyeOffset({ x: 105, y: 60 }, drawn, false)).toEqual({ x: 0, y: 0 });
  });

  it.each([
    ["aceno", false, false, false, "feliz"],
    [null, true, false, false, "feliz"],
    [null, false, true, false, "dormindo"],
    [null, false, true, true, "aberto"],
    [null, false, false, false, "aberto"],
  ] as const)("reaction %s, carried %s, asleep %s, recording %s: %s", (reaction, carried, asleep, recording, expected) => {
    expect(expression(reaction, carried, asleep, recording)).toBe(expected);
  });
});

describe("the mascot's page", () => {
  let pointer: [number, number] | null;
  beforeEach(() => {
    vi.useFakeTimers();
    pointer = [10, 10];
    answer("buddy_recording", false);
    answer("buddy_cursor", () => pointer);
    answer("overlay_restore", null);
    answer("plugin:window|start_dragging", null);
  });
  afterEach(() => vi.useRealTimers());

  const svg = () => document.querySelector("svg.zel-boneco")!;
  const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));

  it("waves when a recording starts, jumps when it ends, and shows the wave meanwhile", async () => {
    render(<MascotPage />);
    await advance(0);
    expect(screen.getByRole("button", { name: "Open ZEL" })).toBeInTheDocument();
    await advance(2500); // the wake-up wave is over

    await act(() => emit("buddy:recording", true));
    expect(screen.getByRole("button", { name: "Recording the meeting. Click to go back to ZEL." })).toBeInTheDocument();
    expect(svg()).toHaveAttribute("data-reaction", "aceno");
    expect(svg().querySelectorAll(".b-onda rect")).toHaveLength(4);
    await act(() => emit("audio:level", { channel: "mic", level: 1, silentMs: 0 }));
    expect((svg().querySelector(".b-onda rect") as SVGElement).style.transform).toBe("scaleY(1)");

    // A jump interrupts the wave; a wave asked for during the jump is ignored.
    await act(() => emit("buddy:recording", false));
    expect(svg()).toHaveAttribute("data-reaction", "pulo");
    expect(svg().querySelector(".b-onda")).toBeNull();
    fireEvent.pointerEnter(screen.getByRole("button"));
    expect(svg()).toHaveAttribute("data-reaction", "pulo");
    await advance(760);
    expect(svg()).not.toHaveAttribute("data-reaction");
  });

  it("falls asleep when the pointer rests, and a one-pixel move wakes it", async () => {
    render(<MascotPage />);
    await advance(SLEEP_MS + 1000);
    expect(svg()).toHaveAttribute("data-expression", "dormindo");
    expect(svg()).toHaveAttribute("data-sleeping");
    pointer = [11, 10];
    await advance(80);
    expect(svg()).not.toHaveAttribute("data-sleeping");
    // While recording it never looks asleep.
    await act(() => emit("buddy:recording", true));
    pointer = [11, 10];
    await advance(SLEEP_MS + 2000);
    expect(svg()).toHaveAttribute("data-expression", "aberto");
  });

  it("tells a click from a drag", async () => {
    render(<MascotPage />);
    await advance(0);
    const button = screen.getByRole("button");
    fireEvent.pointerDown(button, { button: 0, buttons: 1, screenX: 100, screenY: 100 });
    fireEvent.pointerMove(button, { buttons: 1, screenX: 102, screenY: 101 });
    fireEvent.pointerUp(button, { button: 0, screenX: 102, screenY: 101 });
    expect(callsOf("overlay_restore")).toHaveLength(1);
    expect(callsOf("plugin:window|start_dragging")).toHaveLength(0);

    fireEvent.pointerDown(button, { button: 0, buttons: 1, screenX: 100, screenY: 100 });
    fireEvent.pointerMove(button, { buttons: 1, screenX: 102, screenY: 102 });
    fireEvent.pointerUp(button, { button: 0 });
    expect(callsOf("plugin:window|start_dragging")).toHaveLength(1);
    expect(callsOf("overlay_restore")).toHaveLength(1);
    expect(svg()).toHaveAttribute("data-loaded");
    expect(svg()).toHaveAttribute("data-expression", "feliz");
    // Each move of the window keeps it carried a little longer.
    await advance(1000);
    await act(() => emit("window:moved", { x: 5, y: 5 }));
    await advance(300);
    expect(svg()).toHaveAttribute("data-loaded");
    await advance(100); // 1.4 s after the drag began: ended 350 ms after the last move
    expect(svg()).not.toHaveAttribute("data-loaded");
  });
});
