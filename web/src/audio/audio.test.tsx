import * as Tooltip from "@radix-ui/react-tooltip";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import type { AudioDevices } from "../generated/commands";
import { answer, callsOf, emit, fail } from "../test/fakeBridge";
import { AudioCard, AudioPanel } from "./AudioCard";
import { AudioLevelsProvider, useAudioLevels, useAudioMeter } from "./AudioLevels";
import { LevelMeter, litSegments } from "./LevelMeter";

const DEVICES: AudioDevices = {
  input: [
    { id: "mic-1", name: "USB Mic", isDefault: false },
    { id: "mic-2", name: "Built-in", isDefault: true },
  ],
  output: [{ id: "out-1", name: "Speakers", isDefault: true }],
  systemAudioSupported: true,
};

function scriptAudio(devices: AudioDevices = DEVICES) {
  answer("list_audio_devices", devices);
  answer("get_audio_settings", { input: "mic-1", output: null });
  answer("set_audio_settings", null);
  answer("start_audio_monitor", null);
  answer("stop_audio_monitor", null);
}

const level = (channel: string, value: number, silentMs = 0) => emit("audio:level", { channel, level: value, silentMs });
const flush = () => act(async () => undefined);

describe("level meter", () => {
  it.each([
    [0.5, 20],
    [0.1, 4],
    [0, 0],
    [1, 20],
    [-0.2, 0],
    [0.0227, 1],
  ])("a level of %s lights %i of 20 segments", (value, lit) => {
    expect(litSegments(value)).toBe(lit);
  });

  it("lights the last two in the destructive colour and reports a 0–100 value", () => {
    render(<LevelMeter level={0.5} />);
    const meter = screen.getByRole("meter", { name: "Capture level" });
    expect(meter).toHaveAttribute("aria-valuenow", "100");
    const segments = [...meter.children];
    expect(segments.filter((s) => s.getAttribute("data-on") === "alto")).toHaveLength(2);
    expect(segments[17]).toHaveAttribute("data-on", "sim");
    render(<LevelMeter level={0.1} />);
    expect(screen.getAllByRole("meter")[1]).toHaveAttribute("aria-valuenow", "20");
  });
});

function Requester({ id }: { id: string }) {
  useAudioMeter();
  return <span data-testid={id} />;
}

function Dots() {
  const { active, measuring } = useAudioLevels();
  return <span data-testid="dots">{`${active.mic}/${active.system}/${measuring}`}</span>;
}

function Harness() {
  const [a, setA] = useState(false);
  const [b, setB] = useState(false);
  return (
    <AudioLevelsProvider>
      <button onClick={() => setA((v) => !v)}>a</button>
      <button onClick={() => setB((v) => !v)}>b</button>
      {a && <Requester id="a" />}
      {b && <Requester id="b" />}
      <Dots />
    </AudioLevelsProvider>
  );
}

describe("audio levels provider", () => {
  it("runs the monitor while at least one screen asks; a second screen does not restart it", async () => {
    scriptAudio();
    render(<Harness />);
    await flush();
    expect(callsOf("start_audio_monitor")).toHaveLength(0);
    await userEvent.click(screen.getByText("a"));
    await userEvent.click(screen.getByText("b"));
    expect(callsOf("start_audio_monitor")).toHaveLength(1);
    await userEvent.click(screen.getByText("b"));
    expect(callsOf("stop_audio_monitor")).toHaveLength(0);
    await userEvent.click(screen.getByText("a"));
    expect(callsOf("stop_audio_monitor")).toHaveLength(1);
  });

  it("reopens the monitor when a recording ends, only while someone asks", async () => {
    scriptAudio();
    render(<Harness />);
    await flush();
    await act(() => emit("transcription:state", { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false }));
    expect(callsOf("start_audio_monitor")).toHaveLength(0);
    await userEvent.click(screen.getByText("a"));
    await act(() => emit("transcription:state", { recording: true, meetingId: "m", clockOriginMs: 1, systemAudio: true }));
    expect(callsOf("start_audio_monitor")).toHaveLength(1);
    await act(() => emit("transcription:state", { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false }));
    expect(callsOf("start_audio_monitor")).toHaveLength(2);
  });

  it("a level of exactly 0.001 lights nothing; 0.0011 lights its dot for 600 ms", async () => {
    vi.useFakeTimers();
    try {
      scriptAudio();
      render(<Harness />);
      await act(() => level("mic", 0.001));
      expect(screen.getByTestId("dots")).toHaveTextContent("false/false");
      await act(() => level("system", 0.0011));
      expect(screen.getByTestId("dots")).toHaveTextContent("false/true");
      await act(() => vi.advanceTimersByTimeAsync(400));
      await act(() => level("system", 0.2)); // a new level holds it 600 ms from now
      await act(() => vi.advanceTimersByTimeAsync(599));
      expect(screen.getByTestId("dots")).toHaveTextContent("false/true");
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(screen.getByTestId("dots")).toHaveTextContent("false/false");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("audio panel", () => {
  function renderPanel(devices: AudioDevices = DEVICES) {
    scriptAudio(devices);
    return render(
      <AudioLevelsProvider>
        <AudioPanel devices={devices} />
      </AudioLevelsProvider>,
    );
  }

  it.each([
    [2999, false],
    [3000, true],
  ])("a microphone silent for %i ms shows the warning: %s", async (silentMs, shown) => {
    renderPanel();
    await flush();
    await act(() => level("mic", 0, silentMs));
    expect(screen.queryByTestId("microfone-mudo") !== null).toBe(shown);
    if (shown) expect(screen.getByText("Nothing is coming through the microphone")).toBeInTheDocument();
  });

  it("while recording, the meeting's record bar shows the silent-microphone warning too, and leaves it to an open transcript", async () => {
    const { TranscriptBar } = await import("../meeting/TranscriptBar");
    scriptAudio(DEVICES);
    const live = {
      state: { recording: true, meetingId: "m1", clockOriginMs: Date.now(), systemAudio: true },
      recording: true,
      busy: false,
      error: null,
      failure: null,
      segments: [],
      known: true,
      replacing: null,
      start: async () => undefined,
      confirmReplace: async () => undefined,
      cancelReplace: () => undefined,
      stop: async () => undefined,
      reset: () => undefined,
    };
    const bar = (panelOpen: boolean) => (
      <AudioLevelsProvider>
        <TranscriptBar live={live} otherTitle={null} panelOpen={panelOpen} onTogglePanel={() => undefined} />
      </AudioLevelsProvider>
    );
    const { rerender } = render(bar(false));
    await flush();
    await act(() => level("mic", 0, 2999));
    expect(screen.queryByTestId("microfone-mudo-gravando")).toBeNull();
    await act(() => level("mic", 0, 3000));
    expect(screen.getByTestId("microfone-mudo-gravando")).toHaveTextContent("Nothing is coming through the microphone");
    // Floating above the bar it would lie over the open panel, which says it itself.
    rerender(bar(true));
    expect(screen.queryByTestId("microfone-mudo-gravando")).toBeNull();
  });

  it("the system default is sent as null, a device by its id, and the merged settings go out", async () => {
    renderPanel();
    const mic = await screen.findByRole("combobox", { name: "Microphone" });
    await flush();
    expect(mic).toHaveValue("mic-1");
    await userEvent.selectOptions(mic, "System default");
    expect(callsOf("set_audio_settings").at(-1)?.args).toEqual({ settings: { input: null, output: null } });
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "System audio" }), "Speakers");
    expect(callsOf("set_audio_settings").at(-1)?.args).toEqual({ settings: { input: null, output: "out-1" } });
  });

  it("a failed monitor start shows its text with a retry; a code without text shows the generic one", async () => {
    scriptAudio();
    fail("start_audio_monitor", "no_input");
    render(
      <AudioLevelsProvider>
        <AudioPanel devices={DEVICES} />
      </AudioLevelsProvider>,
    );
    expect(await screen.findByRole("alert")).toHaveTextContent("No microphone found on this computer.");
    fail("start_audio_monitor", "storage_open");
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("Something went wrong with audio.")).toBeInTheDocument();
  });

  it("without system audio: the unavailable note and no system row", async () => {
    renderPanel({ ...DEVICES, systemAudioSupported: false });
    await flush();
    expect(screen.queryByRole("combobox", { name: "System audio" })).toBeNull();
    expect(screen.getByText(/System audio requires macOS 14.2/)).toBeInTheDocument();
  });
});

describe("audio card", () => {
  it("shows both dots by default and only the microphone's without system audio", async () => {
    scriptAudio({ ...DEVICES, systemAudioSupported: false });
    render(
      <Tooltip.Provider>
        <AudioLevelsProvider>
          <AudioCard />
        </AudioLevelsProvider>
      </Tooltip.Provider>,
    );
    const button = screen.getByRole("button", { name: "Audio" });
    expect(within(button).getAllByRole("img")).toHaveLength(2); // while the devices are not known
    await flush();
    expect(within(button).getAllByRole("img").map((d) => d.getAttribute("aria-label"))).toEqual(["Microphone: no signal"]);
    await act(() => level("mic", 0.3));
    expect(within(button).getByRole("img", { name: "Microphone: receiving sound" })).toHaveAttribute("title", "Microphone — receiving sound");
  });
});
