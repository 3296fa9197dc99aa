// Sound levels for the whole window: the level monitor runs while at least one screen asks for
// levels, and every "audio:level" keeps the latest level of its channel and lights its
// activity flag for a moment.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { startAudioMonitor, stopAudioMonitor, type AudioLevel } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

/** A level strictly above this counts as sound coming in. */
export const ACTIVITY_THRESHOLD = 0.001;
/** How long a channel stays active after its last level above the threshold. */
export const ACTIVITY_HOLD_MS = 600;
/** A microphone silent this long gets the warning. */
export const SILENT_WARNING_MS = 3000;

export interface AudioLevels {
  levels: Readonly<Record<string, AudioLevel>>;
  active: { mic: boolean; system: boolean };
  /** The code of the last failed monitor start. */
  error: string | null;
  restart: () => void;
  /** Whether some screen asks for levels now. */
  measuring: boolean;
  /** Adds +1 or −1 to the number of screens that ask for levels. */
  request: (delta: number) => void;
}

const quiet: AudioLevels = {
  levels: {},
  active: { mic: false, system: false },
  error: null,
  restart: () => undefined,
  measuring: false,
  request: () => undefined,
};

const Context = createContext<AudioLevels>(quiet);

type Channel = "mic" | "system";
const CHANNELS: readonly Channel[] = ["mic", "system"];

export function AudioLevelsProvider({ children }: { children: ReactNode }) {
  const [levels, setLevels] = useState<Record<string, AudioLevel>>({});
  const [active, setActive] = useState({ mic: false, system: false });
  const [error, setError] = useState<string | null>(null);
  const [requests, setRequests] = useState(0);
  const timers = useRef<Partial<Record<Channel, number>>>({});
  const measuring = requests > 0;

  const restart = useCallback(() => {
    startAudioMonitor().then(
      () => setError(null),
      (e: unknown) => setError(typeof e === "string" ? e : "unknown"),
    );
  }, []);

  const request = useCallback((delta: number) => setRequests((n) => Math.max(0, n + delta)), []);

  useEffect(() => {
    if (!measuring) return;
    restart();
    return () => {
      stopAudioMonitor().catch(() => undefined);
      for (const channel of CHANNELS) window.clearTimeout(timers.current[channel]);
      timers.current = {};
      setActive({ mic: false, system: false });
    };
  }, [measuring, restart]);

  // A recording start takes the monitor's channels; they come back when it ends.
  useEvent("transcription:state", (state) => {
    if (measuring && !state.recording) restart();
  });

  useEvent("audio:level", (level) => {
    setLevels((all) => ({ ...all, [level.channel]: level }));
    const channel = level.channel as Channel;
    if (!CHANNELS.includes(channel) || !(level.level > ACTIVITY_THRESHOLD)) return;
    setActive((a) => (a[channel] ? a : { ...a, [channel]: true }));
    window.clearTimeout(timers.current[channel]);
    timers.current[channel] = window.setTimeout(() => {
      delete timers.current[channel];
      setActive((a) => ({ ...a, [channel]: false }));
    }, ACTIVITY_HOLD_MS);
  });

  useEffect(
    () => () => {
      for (const channel of CHANNELS) window.clearTimeout(timers.current[channel]);
    },
    [],
  );

  const value = useMemo(
    () => ({ levels, active, error, restart, measuring, request }),
    [levels, active, error, restart, measuring, request],
  );
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useAudioLevels(): AudioLevels {
  return useContext(Context);
}

/** Holds one request for levels while the calling screen is mounted. */
export function useAudioMeter(): AudioLevels {
  const audio = useContext(Context);
  const { request } = audio;
  useEffect(() => {
    request(1);
    return () => request(-1);
  }, [request]);
  return audio;
}
