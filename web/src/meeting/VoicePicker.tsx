// The voice button on an attendee: which voice of the transcript is this person's, picked from
// a menu that also shows the AI's guess.
import { Mic } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { matchMeetingSpeaker, suggestMeetingSpeaker, type MeetingVoices, type Presence } from "../generated/commands";
import { MenuCheckItem, MenuContent, MenuLabel, MenuRoot, MenuTrigger } from "../ui/Menu";
import { likelyLabel, noClue, percent, shouldAsk, voiceOf, type AskedBefore, type Chances } from "./voices";

export function VoicePicker({
  meetingId,
  person,
  voices,
  onVoicesChanged,
}: {
  meetingId: string;
  person: Presence;
  voices: MeetingVoices;
  /** Reads the meeting's voices again. */
  onVoicesChanged: () => void;
}) {
  const { t } = useTranslation();
  const [chances, setChances] = useState<Chances | null>(null);
  const [asking, setAsking] = useState(false);
  const asked = useRef<AskedBefore | null>(null);
  const mine = voiceOf(voices, person.id);

  const open = (next: boolean) => {
    if (!next) return;
    onVoicesChanged();
    if (mine !== null) return;
    const now = Date.now();
    if (!shouldAsk(asked.current, voices.labels, now)) return;
    asked.current = { labels: voices.labels.join(","), atMs: now };
    setAsking(true);
    setChances(null);
    suggestMeetingSpeaker({ meetingId, personId: person.id }).then(
      (answer) => setChances(answer),
      () => setChances(null),
    ).finally(() => setAsking(false));
  };

  const pick = (label: string | null) => {
    matchMeetingSpeaker({ meetingId, personId: person.id, name: person.name, label })
      .catch(() => undefined)
      .finally(onVoicesChanged);
  };

  const likely = mine === null && !asking ? likelyLabel(chances) : null;
  const clueless = mine === null && !asking && noClue(chances);
  const takenBy = (label: string) => {
    const match = voices.matches.find((m) => m.label === label);
    return match && match.personId !== person.id ? match.name : null;
  };
  const hintOf = (label: string) => voices.hints.find((h) => h.label === label)?.hint ?? null;

  return (
    <MenuRoot onOpenChange={open}>
      <MenuTrigger asChild>
        <button
          type="button"
          data-testid="voz"
          aria-label={t("meetings.whichVoice", { name: person.name })}
          title={t("meetings.whichVoice", { name: person.name })}
          className={`flex h-6 min-w-6 items-center justify-center rounded-full px-1.5 text-xs font-semibold ${
            mine ? "border border-border bg-accent" : "border border-dashed border-field text-muted-foreground"
          } hover:bg-accent`}
        >
          {mine ?? <Mic className="h-3 w-3" aria-hidden />}
        </button>
      </MenuTrigger>
      <MenuContent align="end">
        {asking && <MenuLabel>{t("meetings.voiceGuessing")}</MenuLabel>}
        {clueless && <MenuLabel>{t("meetings.voiceNoClue")}</MenuLabel>}
        <MenuCheckItem checked={mine === null} onSelect={() => pick(null)}>
          {t("meetings.noVoice")}
        </MenuCheckItem>
        {voices.labels.map((label) => {
          const taken = takenBy(label);
          const hint = hintOf(label);
          const chance = chances?.[label];
          return (
            <MenuCheckItem key={label} checked={mine === label} onSelect={() => pick(label)}>
              <span className="flex items-center gap-2" data-testid={`voz-${label}`}>
                <span className={`rounded px-1 font-semibold ${label === likely ? "bg-primary text-primary-foreground" : ""}`}>{label}</span>
                {taken ? (
                  <span className="text-xs text-muted-foreground">{t("meetings.voiceTakenBy", { name: taken })}</span>
                ) : hint ? (
                  <span className="text-xs text-muted-foreground" title={t("meetings.voiceFileHintTitle")}>
                    {t("meetings.voiceFileHint", { name: hint })}
                  </span>
                ) : null}
                {label === likely && <span className="rounded-full border border-primary px-1.5 text-[10px] text-primary">{t("meetings.voiceLikely")}</span>}
                {mine === null && !taken && chance !== undefined && (
                  <span className="ml-auto text-xs tabular-nums text-muted-foreground" title={t("meetings.voiceChanceTitle", { name: person.name })}>
                    {percent(chance)}%
                  </span>
                )}
              </span>
            </MenuCheckItem>
          );
        })}
      </MenuContent>
    </MenuRoot>
  );
}

/** The speaker's name on a transcript row: a menu of the meeting's people, to say whose voice
 * the row's label is (the same matching as the voice button on each person). A transcript has
 * many of these: the menu's items are made only while it is open. */
export function VoiceOwnerMenu({
  meetingId,
  label,
  title,
  voices,
  people,
  onVoicesChanged,
  children,
}: {
  meetingId: string;
  label: string;
  /** The trigger's tooltip, "meetings.whoseVoice" for the label. */
  title: string;
  voices: MeetingVoices;
  people: readonly Presence[];
  onVoicesChanged: () => void;
  children: ReactNode;
}) {
  return (
    <MenuRoot onOpenChange={(open) => open && onVoicesChanged()}>
      <MenuTrigger asChild>
        <button type="button" data-testid="nome-da-voz" title={title} className="rounded-sm text-left hover:underline">
          {children}
        </button>
      </MenuTrigger>
      <MenuContent align="start">
        <VoiceOwnerItems meetingId={meetingId} label={label} voices={voices} people={people} onVoicesChanged={onVoicesChanged} />
      </MenuContent>
    </MenuRoot>
  );
}

function VoiceOwnerItems({
  meetingId,
  label,
  voices,
  people,
  onVoicesChanged,
}: {
  meetingId: string;
  label: string;
  voices: MeetingVoices;
  people: readonly Presence[];
  onVoicesChanged: () => void;
}) {
  const { t } = useTranslation();
  const owner = voices.matches.find((m) => m.label === label)?.personId ?? null;
  const pick = (person: Presence | null) => {
    const target = person ?? people.find((p) => p.id === owner);
    if (!target) return;
    matchMeetingSpeaker({ meetingId, personId: target.id, name: target.name, label: person ? label : null })
      .catch(() => undefined)
      .finally(onVoicesChanged);
  };
  return (
    <>
      <MenuLabel>{t("meetings.whoseVoice", { label })}</MenuLabel>
      {people.map((person) => (
        <MenuCheckItem key={person.id} checked={owner === person.id} onSelect={() => pick(person)}>
          {person.name}
        </MenuCheckItem>
      ))}
      {owner !== null && (
        <MenuCheckItem checked={false} onSelect={() => pick(null)}>
          {t("meetings.noVoiceOwner")}
        </MenuCheckItem>
      )}
    </>
  );
}
