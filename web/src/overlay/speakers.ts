// Speaker labels in a copilot tip's text: "@A" (1 to 3 capital letters) becomes the name matched
// to that label in the tip's meeting, or "Speaker A" when there is none; "Participante A"
// becomes the matched name and stays as it is otherwise.
import type { TFunction } from "i18next";
import type { MeetingVoices } from "../generated/commands";

/** Label → matched name, for one meeting. */
export type SpeakerNames = Readonly<Record<string, string>>;

export function withSpeakerNames(text: string, names: SpeakerNames, t: TFunction): string {
  return text
    .replace(/@([A-Z]{1,3})(?![A-Za-z])/g, (_, label: string) => names[label] ?? t("meetings.speakerLabeled", { label }))
    .replace(/Participante ([A-Z]{1,3})(?![A-Za-z])/g, (whole: string, label: string) => names[label] ?? whole);
}

/** A meeting's matched voices as label → name. */
export function namesOfVoices(voices: MeetingVoices): Record<string, string> {
  const out: Record<string, string> = {};
  for (const { label, name } of voices.matches) if (name.trim()) out[label] = name;
  return out;
}
