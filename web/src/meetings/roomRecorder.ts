// Who records a live room. The room list says who opened a room and who is in it, not whether
// anyone records: a room opened only to read its shared note looks the same. The rooms this
// machine follows say which machine sends the meeting's audio ("live:source"); only then does
// the interface say that someone records.
import { useEffect, useMemo, useState } from "react";
import type { TFunction } from "i18next";
import type { LiveRoom, LiveSource } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { starterName } from "./agenda";

/** Room id → the source the room last named (never one without an e-mail). */
const sources = new Map<string, LiveSource>();
const watchers = new Set<() => void>();

function changed(): void {
  for (const watch of [...watchers]) watch();
}

/** Takes one "live:source": a source with an e-mail is kept, one without forgets the room's. */
export function takeSource(source: LiveSource): void {
  if (source.email) sources.set(source.liveMeetingId, source);
  else sources.delete(source.liveMeetingId);
  changed();
}

/** This machine stopped recording: the sources that were this machine are gone with it. */
export function forgetOwnSources(): void {
  for (const [room, source] of sources) if (source.me) sources.delete(room);
  changed();
}

/** For tests: forget every source. */
export function forgetRoomSources(): void {
  sources.clear();
  changed();
}

/** The rooms' sources as known now, following the core's events while mounted. */
export function useRoomSources(): ReadonlyMap<string, LiveSource> {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const watch = () => setTick((n) => n + 1);
    watchers.add(watch);
    return () => {
      watchers.delete(watch);
    };
  }, []);
  useEvent("live:source", takeSource);
  useEvent("transcription:state", (state) => {
    if (!state.recording) forgetOwnSources();
  });
  // A copy per change, so that what is computed from it follows.
  return useMemo(() => new Map(tick >= 0 ? sources : []), [tick]);
}

/** The name (else the e-mail) of whoever records the room, or null when no room says so. */
export function recorderOf(room: LiveRoom, known: ReadonlyMap<string, LiveSource>): string | null {
  const email = known.get(room.liveMeetingId)?.email?.trim();
  if (!email) return null;
  const folded = email.toLowerCase();
  const person = [...room.present, ...(room.startedBy ? [room.startedBy] : [])].find((p) => p.email.toLowerCase() === folded);
  return person?.name?.trim() || person?.email || email;
}

/** Whether the room is live for the user: someone besides them is in it, or a machine sends its
 * audio. A room that holds only the user reading the note is not. */
export function liveForMe(room: LiveRoom, email: string | null, known: ReadonlyMap<string, LiveSource>): boolean {
  if (known.has(room.liveMeetingId)) return true;
  const me = email?.toLowerCase() ?? "";
  return room.present.length === 0 || room.present.some((p) => p.email.toLowerCase() !== me);
}

/** The words about who is behind a room: who records it, else who opened it, else "Live". */
export function roomWho(room: LiveRoom, known: ReadonlyMap<string, LiveSource>, t: TFunction): string {
  const recorder = recorderOf(room, known);
  if (recorder) return t("meetings.liveBy", { name: recorder });
  const starter = starterName(room);
  return starter ? t("meetings.liveOpenedBy", { name: starter }) : t("meetings.liveNow");
}
