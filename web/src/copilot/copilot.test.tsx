import { act, fireEvent, render, screen } from "@testing-library/react";
import { resetFeatures } from "../features/useFeatures";
import { answer, callsOf, emit, fail } from "../test/fakeBridge";
import { CopilotPanel, CopilotPill, kindChips, TipToasts } from "./Copilot";
import { useCopilot } from "./useCopilot";
import { resetVoiceNames } from "./useVoiceNames";

let nextKey = 0;
const tip = (extra: Record<string, unknown> = {}) => ({
  key: ++nextKey,
  id: nextKey,
  meetingId: "m1",
  kind: "suggestion",
  severity: "medium",
  text: `Tip ${nextKey}`,
  moment: null,
  atMs: 0,
  answer: null,
  ...extra,
});

beforeEach(() => {
  resetFeatures();
  resetVoiceNames();
  answer("whoami", { features: null });
  answer("meeting_voices", { labels: ["A"], matches: [{ label: "A", personId: "p1", name: "Ana" }], hints: [] });
});

describe("the copilot's pieces", () => {
  it("orders the filter chips by count, ties by first appearance", () => {
    expect(kindChips([{ kind: "risk" }, { kind: "risk" }, { kind: "info" }])).toEqual([
      { kind: "risk", count: 2 },
      { kind: "info", count: 1 },
    ]);
    expect(kindChips([{ kind: "info" }, { kind: "risk" }, { kind: "risk" }, { kind: "info" }, { kind: "x" }]).map((c) => c.kind)).toEqual(["info", "risk", "x"]);
  });

  it("shows chips only with more than one kind, newest first, and the empty texts", async () => {
    const props = { on: false, capped: false, onAnswer: () => undefined, onMoment: () => undefined, onClose: () => undefined };
    const { rerender } = render(<CopilotPanel tips={[]} {...props} />);
    expect(screen.getByText(/The copilot is off/)).toBeInTheDocument();
    rerender(<CopilotPanel tips={[]} {...props} capped />);
    expect(screen.getByText(/spending cap/)).toBeInTheDocument();
    const tips = [tip({ kind: "risk", text: "first @A" }), tip({ kind: "risk" }), tip({ kind: "info", text: "last" })];
    rerender(<CopilotPanel tips={tips} {...props} on />);
    expect((await screen.findByText("first Ana")).closest("article")).toBeInTheDocument();
    const articles = screen.getAllByRole("article");
    expect(articles[0]).toHaveTextContent("last");
    const chips = screen.getByTestId("filtros-do-copiloto").querySelectorAll("button");
    expect([...chips].map((c) => `${c.dataset.kind} ${c.textContent}`)).toEqual(["risk 2", "info 1"]);
    fireEvent.click(chips[1]);
    expect(screen.getAllByRole("article")).toHaveLength(1);
    rerender(<CopilotPanel tips={[tip({ kind: "risk" })]} {...props} />);
    expect(screen.queryByTestId("filtros-do-copiloto")).toBeNull();
  });

  it("lets toasts go after 8 s, 12 s for high severity, and never for a struggle tip", async () => {
    vi.useFakeTimers();
    try {
      const dismissed: number[] = [];
      const unread = [tip({ kind: "struggle" }), tip({ severity: "high" }), tip()];
      const [struggle, high, normal] = unread.map((t) => t.key);
      render(<TipToasts unread={unread} onDismiss={(k) => dismissed.push(k)} onAnswer={() => undefined} onMoment={() => undefined} />);
      await act(async () => vi.advanceTimersByTime(7_999));
      expect(dismissed).toEqual([]);
      await act(async () => vi.advanceTimersByTime(1));
      expect(dismissed).toEqual([normal]);
      await act(async () => vi.advanceTimersByTime(4_000));
      expect(dismissed).toEqual([normal, high]);
      await act(async () => vi.advanceTimersByTime(600_000));
      expect(dismissed).toEqual([normal, high]);
      expect(struggle).toBeGreaterThan(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it("answers a struggle tip in one line and opens a tip's moment", async () => {
    const answered: [number, string][] = [];
    const moments: string[] = [];
    const t = tip({ kind: "struggle", moment: "05:30" });
    render(<TipToasts unread={[t]} onDismiss={() => undefined} onAnswer={(k, text) => answered.push([k, text])} onMoment={(m) => moments.push(m)} />);
    const send = screen.getByRole("button", { name: "Answer" });
    expect(send).toBeDisabled();
    fireEvent.change(screen.getByPlaceholderText("Explain in one line"), { target: { value: " the budget " } });
    fireEvent.click(send);
    expect(answered).toEqual([[t.key, " the budget "]]);
    fireEvent.click(screen.getByRole("button", { name: "See the transcript at 05:30" }));
    expect(moments).toEqual(["05:30"]);
  });
});

function Harness() {
  const c = useCopilot("m1");
  return (
    <>
      <CopilotPill on={c.on} capped={c.capped} live={c.live} tips={c.tips.length} unread={c.unread.length} panelOpen={false} onToggle={c.toggle} onPanel={() => undefined} />
      <ul>
        {c.unread.map((t) => (
          <li key={t.key}>{t.text}</li>
        ))}
      </ul>
    </>
  );
}

describe("useCopilot and the pill", () => {
  it("disables the switch until the recording starts, then toggles it", async () => {
    answer("copilot_state", { meetingId: null, on: false, capped: false });
    answer("list_tips", []);
    render(<Harness />);
    const toggle = await screen.findByTitle(/start recording to turn it on/);
    expect(toggle).toBeDisabled();
    await act(() => emit("copilot:state", { meetingId: "m1", on: false, capped: false }));
    expect(toggle).toBeEnabled();
    expect(toggle).toHaveAttribute("title", "Turn the copilot on");
    answer("set_copilot", { meetingId: "m1", on: true, capped: false });
    await act(async () => fireEvent.click(toggle));
    expect(callsOf("set_copilot").at(-1)?.args).toEqual({ on: true });
    expect(toggle).toHaveAttribute("aria-pressed", "true");
    // A failed switch re-reads the state.
    fail("set_copilot", "storage_query");
    answer("copilot_state", { meetingId: "m1", on: true, capped: false });
    await act(async () => fireEvent.click(toggle));
    expect(toggle).toHaveAttribute("aria-pressed", "true");
  });

  it("takes this meeting's tips as unread and counts them on the pill; a cleared transcript empties them", async () => {
    answer("copilot_state", { meetingId: "m1", on: true, capped: false });
    answer("list_tips", [tip()]);
    render(<Harness />);
    await act(() => emit("copilot:tip", tip({ text: "new one" })));
    await act(() => emit("copilot:tip", tip({ meetingId: "m2", text: "elsewhere" })));
    expect(screen.getByText("new one")).toBeInTheDocument();
    expect(screen.queryByText("elsewhere")).toBeNull();
    expect(screen.getByRole("button", { name: "Show tips alongside" })).toHaveTextContent("1");
    await act(() => emit("transcription:cleared", { meetingId: "m1" }));
    expect(screen.queryByText("new one")).toBeNull();
  });

  it("hides the pill when the features leave the copilot out", async () => {
    answer("whoami", { features: ["meeting.other"] });
    answer("copilot_state", { meetingId: null, on: false, capped: false });
    answer("list_tips", []);
    render(<Harness />);
    await act(async () => undefined);
    expect(screen.queryByTestId("pilula-do-copiloto")).toBeNull();
  });
});
