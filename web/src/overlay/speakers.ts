// Voice marks in a copilot tip's text, as the floating window shows them: the marks replaced
// the way the meeting page replaces them, with the translated "Speaker A" for an unnamed voice.
import type { TFunction } from "i18next";
import { replaceVoiceMarks, type VoiceNames } from "../copilot/voiceMarks";
import type { MeetingVoices } from "../generated/commands";

/** Label → matched name, for one meeting. */
export type SpeakerNames = VoiceNames;

export function withSpeakerNames(text: string, names: SpeakerNames, t: TFunction): string {
  return replaceVoiceMarks(text, names, (label) => t("meetings.speakerLabeled", { label }));
}

/** A meeting's matched voices as label → name. */
export function namesOfVoices(voices: MeetingVoices): Record<string, string> {
  const out: Record<string, string> = {};
  for (const { label, name } of voices.matches) if (name.trim()) out[label] = name;
  return out;
}
