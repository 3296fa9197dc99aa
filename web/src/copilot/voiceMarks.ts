// How a copilot tip cites speakers: the AI writes the room's voice marks ("@A", "@BC") and the
// screen shows the person matched to that voice, so a voice named after the tip arrived still
// shows its name. Used by the meeting page and the floating tips window alike.

/** Voice label → matched name, for one meeting. */
export type VoiceNames = Readonly<Record<string, string>>;

// A word character, for the boundaries around a mark: ASCII letters, digits and "_".
const MARK = /@([A-Z]{1,3})(?![A-Za-z0-9_])/g;
const PARTICIPANT = /(?<![A-Za-z0-9_])Participante ([A-Z]{1,3})(?![A-Za-z0-9_])/g;

/** "@A" becomes A's name, or `fallback(label)` ("Speaker A"); then "Participante A" becomes
 * A's name when there is one and stays as it is otherwise. */
export function replaceVoiceMarks(text: string, names: VoiceNames, fallback: (label: string) => string): string {
  const nameOf = (label: string) => (Object.hasOwn(names, label) ? names[label] : undefined);
  return text
    .replace(MARK, (_, label: string) => nameOf(label) ?? fallback(label))
    .replace(PARTICIPANT, (whole: string, label: string) => nameOf(label) ?? whole);
}
