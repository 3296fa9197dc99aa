import { act, render, screen } from "@testing-library/react";
import { invoke } from "./bridge";
import { answer, callsOf, emit, fail, listening, reconnect, settled } from "../test/fakeBridge";
import { useCommandData, type CommandDataOptions } from "./useCommandData";

function Probe({ options, arg = "a" }: { options?: CommandDataOptions; arg?: string }) {
  const d = useCommandData(() => invoke<string>("probe_read", { arg }), [arg], options);
  return (
    <output data-testid="probe" data-status={d.status} data-error={d.error ?? ""}>
      {d.data ?? "-"}
    </output>
  );
}

async function settle() {
  await act(async () => {
    await settled();
  });
}

const probe = () => screen.getByTestId("probe");

describe("useCommandData", () => {
  it("loads, and loads again on each listed event and after the channel came back", async () => {
    let n = 0;
    answer("probe_read", () => `v${++n}`);
    render(<Probe options={{ reloadOn: ["meetings:changed"] }} />);
    await settle();
    expect(probe()).toHaveTextContent("v1");
    await act(() => emit("meetings:changed"));
    await settle();
    expect(probe()).toHaveTextContent("v2");
    await act(() => emit("transcription:state", {}));
    await settle();
    expect(probe()).toHaveTextContent("v2");
    act(() => reconnect());
    await settle();
    expect(probe()).toHaveTextContent("v3");
  });

  it("keeps the last answer through a failed reload and tells the failure's code", async () => {
    answer("probe_read", "ok");
    render(<Probe options={{ reloadOn: ["meetings:changed"] }} />);
    await settle();
    fail("probe_read", "storage_query");
    await act(() => emit("meetings:changed"));
    await settle();
    expect(probe()).toHaveTextContent("ok");
    expect(probe()).toHaveAttribute("data-status", "fail");
    expect(probe()).toHaveAttribute("data-error", "storage_query");
    fail("probe_read", { weird: true });
    await act(() => emit("meetings:changed"));
    await settle();
    expect(probe()).toHaveAttribute("data-error", "unknown");
  });

  it("drops an answer to an older question", async () => {
    const waiting: Array<(v: string) => void> = [];
    answer("probe_read", () => new Promise<string>((resolve) => waiting.push(resolve)));
    const { rerender } = render(<Probe arg="old" />);
    rerender(<Probe arg="new" />);
    await settle();
    expect(callsOf("probe_read").map((c) => c.args.arg)).toEqual(["old", "new"]);
    await act(async () => waiting[1]("for new"));
    await act(async () => waiting[0]("for old"));
    expect(probe()).toHaveTextContent("for new");
  });

  it("polls at its interval only while mounted, and stops following events when gone", async () => {
    vi.useFakeTimers();
    try {
      answer("probe_read", "x");
      const { unmount } = render(<Probe options={{ everyMs: 20_000, reloadOn: ["meetings:changed"] }} />);
      await act(async () => vi.advanceTimersByTimeAsync(0));
      expect(callsOf("probe_read")).toHaveLength(1);
      await act(async () => vi.advanceTimersByTimeAsync(19_999));
      expect(callsOf("probe_read")).toHaveLength(1);
      await act(async () => vi.advanceTimersByTimeAsync(1));
      expect(callsOf("probe_read")).toHaveLength(2);
      await act(async () => vi.advanceTimersByTimeAsync(40_000));
      expect(callsOf("probe_read")).toHaveLength(4);
      unmount();
      await act(async () => vi.advanceTimersByTimeAsync(60_000));
      expect(callsOf("probe_read")).toHaveLength(4);
      expect(listening("meetings:changed")).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("loads nothing while disabled", async () => {
    answer("probe_read", "x");
    render(<Probe options={{ enabled: false, everyMs: 10 }} />);
    await settle();
    expect(callsOf("probe_read")).toHaveLength(0);
    expect(probe()).toHaveAttribute("data-status", "loading");
  });
});
