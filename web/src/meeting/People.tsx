// Who is at the meeting: the project's people and the guests, each with a presence tick and,
// once the transcript has voices, the voice that is theirs; an add field for more guests.
import { UserPlus, X } from "lucide-react";
import { useId, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { addMeetingGuest, listProjects, removeMeetingGuest, setMeetingAttendance, type MeetingVoices, type Presence } from "../generated/commands";
import { errorText } from "../i18n/errors";
import { useCommandData } from "../lib/useCommandData";
import { Avatar } from "./Avatar";
import { DIRECTORY_PAUSE_MS, guestSuggestions, typedGuest } from "./guests";
import { workspaceCandidates, type Candidate } from "./records";
import { VoicePicker } from "./VoicePicker";
import { IconButton } from "../ui/IconButton";
import { PeoplePicker, useDirectoryPeople } from "../ui/PeoplePicker";

function PersonRow({
  meetingId,
  person,
  voices,
  onPresent,
  onRemove,
  onVoicesChanged,
}: {
  meetingId: string;
  person: Presence;
  voices: MeetingVoices;
  onPresent: (present: boolean) => void;
  onRemove: () => void;
  onVoicesChanged: () => void;
}) {
  const { t } = useTranslation();
  const id = useId();
  const role = [person.jobTitle, person.role].filter(Boolean).join(" · ");
  return (
    <li className="flex items-center gap-2 py-1" data-testid="pessoa" data-person-id={person.id}>
      <input
        id={id}
        type="checkbox"
        checked={person.present}
        onChange={(e) => onPresent(e.target.checked)}
        className="h-4 w-4 shrink-0 accent-[var(--primary)]"
        aria-label={t("meetings.presentLabel", { name: person.name })}
      />
      <Avatar name={person.name} image={person.image} size={26} />
      <label htmlFor={id} className="min-w-0 flex-1">
        <span className={`block truncate text-sm ${person.present ? "" : "text-muted-foreground"}`}>{person.name}</span>
        {(role || person.guest) && (
          <span className="block truncate text-xs text-muted-foreground">
            {[person.guest ? t("meetings.guestTag") : "", role].filter(Boolean).join(" · ")}
          </span>
        )}
      </label>
      {voices.labels.length > 0 && <VoicePicker meetingId={meetingId} person={person} voices={voices} onVoicesChanged={onVoicesChanged} />}
      {person.guest && (
        <IconButton
          label={t("meetings.removeGuest", { name: person.name })}
          icon={X}
          iconClassName="h-3.5 w-3.5"
          className="h-6 w-6"
          onClick={onRemove}
        />
      )}
    </li>
  );
}

function GuestPicker({ meetingId, listed, onAdded }: { meetingId: string; listed: readonly Presence[]; onAdded: () => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const workspace = useCommandData(async () => workspaceCandidates(await listProjects()), [], { reloadOn: ["meetings:changed"] });

  const search = useDirectoryPeople(text, DIRECTORY_PAUSE_MS);
  const directory = useMemo<Candidate[]>(
    () => (search.searched ? search.results : []).map((h) => ({ name: h.name, email: h.email, side: "internal", hint: h.jobTitle })),
    [search.searched, search.results],
  );

  const suggestions = useMemo(
    () => guestSuggestions(text, workspace.data ?? [], directory, listed).map((s) => ({ ...s, key: s.email ?? s.name })),
    [text, workspace.data, directory, listed],
  );

  const add = async (guest: { name: string; email: string | null; side: string }) => {
    if (guest.name.trim() === "") return;
    setAdding(true);
    setError(null);
    try {
      await addMeetingGuest({ meetingId, name: guest.name, email: guest.email, side: guest.side });
      setText("");
      onAdded();
    } catch (e) {
      setError(errorText(t, "meetings", e));
    } finally {
      setAdding(false);
    }
  };

  return (
    <div className="mt-2">
      <PeoplePicker
        text={text}
        onText={setText}
        suggestions={suggestions}
        onPick={(s) => void add(s)}
        onTyped={(typed) => void add(typedGuest(typed))}
        label={t("meetings.addGuest")}
        disabled={adding}
        icon={UserPlus}
        firstHighlighted
        avatar={(s) => <Avatar name={s.name} image={null} size={20} />}
      />
      {error && (
        <p role="alert" className="mt-1 text-xs text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

export function People({
  meetingId,
  people,
  voices,
  onPeopleChanged,
  onVoicesChanged,
  setPeople,
}: {
  meetingId: string;
  people: readonly Presence[];
  voices: MeetingVoices;
  onPeopleChanged: () => void;
  onVoicesChanged: () => void;
  /** Shows a change at once, before the core confirms it. */
  setPeople: (people: Presence[]) => void;
}) {
  const { t } = useTranslation();
  const [error, setError] = useState<string | null>(null);

  const setPresent = (person: Presence, present: boolean) => {
    const next = people.map((p) => (p.id === person.id ? { ...p, present } : p));
    setPeople(next);
    setError(null);
    setMeetingAttendance({ meetingId, ids: next.filter((p) => p.present).map((p) => p.id) }).catch((e: unknown) => {
      setError(errorText(t, "meetings", e));
      onPeopleChanged();
    });
  };
  const remove = (person: Presence) => {
    setPeople(people.filter((p) => p.id !== person.id));
    removeMeetingGuest({ meetingId, personId: person.id })
      .catch((e: unknown) => setError(errorText(t, "meetings", e)))
      .finally(onPeopleChanged);
  };

  const sections: Array<{ key: string; title: string; rows: Presence[] }> = [
    { key: "internal", title: t("meetings.peopleInternal"), rows: people.filter((p) => p.side === "internal") },
    { key: "client", title: t("meetings.peopleClient"), rows: people.filter((p) => p.side === "client") },
  ];

  return (
    <section aria-labelledby="quem-esta-aqui" className="flex flex-col" data-testid="pessoas">
      <h2 id="quem-esta-aqui" className="font-display text-sm">
        {t("meetings.whoIsHere")}
      </h2>
      {people.length === 0 && <p className="mt-2 text-xs text-muted-foreground">{t("meetings.noPeople")}</p>}
      {sections.map(
        (s) =>
          s.rows.length > 0 && (
            <div key={s.key} className="mt-3">
              <h3 className="text-[11px] font-medium uppercase tracking-wide text-muted-foreground">{s.title}</h3>
              <ul>
                {s.rows.map((person) => (
                  <PersonRow
                    key={person.id}
                    meetingId={meetingId}
                    person={person}
                    voices={voices}
                    onPresent={(present) => setPresent(person, present)}
                    onRemove={() => remove(person)}
                    onVoicesChanged={onVoicesChanged}
                  />
                ))}
              </ul>
            </div>
          ),
      )}
      {error && (
        <p role="alert" className="mt-2 text-xs text-destructive">
          {error}
        </p>
      )}
      <GuestPicker meetingId={meetingId} listed={people} onAdded={onPeopleChanged} />
    </section>
  );
}
