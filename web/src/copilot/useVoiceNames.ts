// The label → name map of a meeting's voices, one cache for the whole interface: every card of a
// meeting shares one load, and "meeting:voices" reloads the meetings on screen.
import { useEffect, useState } from "react";
import { meetingVoices } from "../generated/commands";
import { onEvent } from "../lib/useEvent";
import type { VoiceNames } from "./voiceMarks";

interface Entry {
  names?: VoiceNames;
  subscribers: Set<() => void>;
  loading: boolean;
  reload: boolean;
}

const cache = new Map<string, Entry>();
const NONE: VoiceNames = Object.freeze({});
let listening = false;

function load(meetingId: string): void {
  const entry = cache.get(meetingId);
  if (!entry) return;
  if (entry.loading) {
    entry.reload = true;
    return;
  }
  entry.loading = true;
  const done = () => {
    entry.loading = false;
    if (entry.reload) {
      entry.reload = false;
      load(meetingId);
      return;
    }
    entry.subscribers.forEach((notify) => notify());
  };
  meetingVoices({ meetingId }).then(
    (voices) => {
      const names: Record<string, string> = {};
      for (const { label, name } of voices.matches) names[label] = name;
      entry.names = names;
      done();
    },
    () => done(),
  );
}

function followVoiceChanges(): void {
  if (listening) return;
  listening = true;
  // One meeting's voices changed, or (no meeting named) any of them.
  void onEvent("meeting:voices", (meetingId) => {
    const concerned = meetingId ? [meetingId] : [...cache.keys()];
    for (const id of concerned) {
      const entry = cache.get(id);
      if (!entry) continue;
      if (entry.subscribers.size > 0) load(id);
      else cache.delete(id);
    }
  });
}

export function useVoiceNames(meetingId: string): VoiceNames {
  const [, setTick] = useState(0);
  useEffect(() => {
    followVoiceChanges();
    let entry = cache.get(meetingId);
    if (!entry) {
      entry = { subscribers: new Set(), loading: false, reload: false };
      cache.set(meetingId, entry);
    }
    const notify = () => setTick((n) => n + 1);
    entry.subscribers.add(notify);
    if (!entry.names) load(meetingId);
    const mine = entry;
    return () => {
      mine.subscribers.delete(notify);
    };
  }, [meetingId]);
  return cache.get(meetingId)?.names ?? NONE;
}

/** Forgets every cached map (tests). */
export function resetVoiceNames(): void {
  cache.clear();
}
