// The voice picker's rules: which voice a person has, the AI's likely guess, and when to ask
// the AI again.
import type { MeetingVoices } from "../generated/commands";

/** A suggestion is asked again only after this long, or when the labels changed. */
export const SUGGESTION_TTL_MS = 60_000;
const LIKELY = 0.5;
const NO_CLUE = 0.2;

export type Chances = Readonly<Record<string, number>>;

/** The label matched to the person, or null. */
export function voiceOf(voices: MeetingVoices, personId: string): string | null {
  return voices.matches.find((m) => m.personId === personId)?.label ?? null;
}

/** The label with the highest chance (the first of equal ones) when that chance is at least 0.5. */
export function likelyLabel(chances: Chances | null): string | null {
  if (!chances) return null;
  let best: string | null = null;
  let bestChance = -Infinity;
  for (const [label, chance] of Object.entries(chances)) {
    if (chance > bestChance) {
      best = label;
      bestChance = chance;
    }
  }
  return best !== null && bestChance >= LIKELY ? best : null;
}

/** The conversation says nothing yet: every chance of a non-empty answer is below 0.2. */
export function noClue(chances: Chances | null): boolean {
  if (!chances) return false;
  const values = Object.values(chances);
  return values.length > 0 && values.every((c) => c < NO_CLUE);
}

export interface AskedBefore {
  labels: string;
  atMs: number;
}

/** Whether opening the menu asks the AI: not within a minute of the same question. */
export function shouldAsk(last: AskedBefore | null, labels: readonly string[], nowMs: number): boolean {
  return last === null || last.labels !== labels.join(",") || nowMs - last.atMs >= SUGGESTION_TTL_MS;
}

/** A chance as a whole percentage. */
export function percent(chance: number): number {
  return Math.round(chance * 100);
}
