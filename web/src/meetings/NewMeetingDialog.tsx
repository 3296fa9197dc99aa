// "New Meeting": a title, a project, a type, the screen's group and who is on the call; the
// start button creates the meeting and opens it recording (the page asks before it replaces a
// recording of another meeting), the other button creates it without recording.
import { Loader2, Mic, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import {
  addMeetingGuest,
  createMeeting,
  listMeetingTypes,
  listProjects,
  personProfile,
  setMeetingAttendance,
  setMeetingType,
  syncGroups,
  type MeetingType,
  type Project,
} from "../generated/commands";
import { errorCode, errorText } from "../i18n/errors";
import { LookSquare } from "../look/look";
import { buildTree } from "../meetingTypes/tree";
import { useRouter } from "../shell/router";
import { preloadMeetingPage } from "../shell/meetingPage";
import { useMeetingTitle, useRecording } from "../shell/useRecording";
import { Modal } from "../ui/Modal";
import { PeoplePicker, useDirectoryPeople } from "../ui/PeoplePicker";
import { PersonAvatar } from "./groups/MembersPanel";
import {
  groupGuests,
  groupTicks,
  SEARCH_DELAY_MS,
  SEARCH_MIN,
  startMeeting,
  suggestions,
  teamOf,
  typedGuest,
  withoutGroupGuests,
  type Guest,
  type ScreenGroup,
  type StartCommands,
  type Suggestion,
} from "./newMeeting";
import { IconButton } from "../ui/IconButton";
import { serverGroups } from "./records";

export const startCommands: StartCommands = {
  createMeeting: async (isNew) => {
    const meeting = await createMeeting({ nova: isNew });
    return meeting.id;
  },
  setMeetingType: (meetingId, typeId) => setMeetingType({ meetingId, typeId }),
  addMeetingGuest: async (meetingId, guest) => {
    const person = await addMeetingGuest({ meetingId, name: guest.name, email: guest.email, side: guest.side });
    return person.id;
  },
  setMeetingAttendance: (meetingId, ids) => setMeetingAttendance({ meetingId, ids }),
};

function projectLabel(p: Project): string {
  return p.client ? `${p.client.name} · ${p.title}` : p.title;
}

export function NewMeetingDialog({
  open,
  onOpenChange,
  projectId: screenProject,
  group: screenGroup,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The screen's project, preselected. */
  projectId: string | null;
  /** The screen's group, if the screen is a group's page. */
  group: { id: string; name: string; projectId: string | null; icon: string | null; color: string | null } | null;
}) {
  const { t } = useTranslation();
  const { go } = useRouter();
  const [projects, setProjects] = useState<Project[]>([]);
  const [types, setTypes] = useState<MeetingType[]>([]);
  const [title, setTitle] = useState("");
  const [projectId, setProjectId] = useState<string | null>(screenProject);
  const [typeId, setTypeId] = useState<string | null>(null);
  const [group, setGroup] = useState<ScreenGroup | null>(null);
  const [ticks, setTicks] = useState<ReadonlySet<string>>(new Set());
  const [guests, setGuests] = useState<Guest[]>([]);
  const [search, setSearch] = useState("");
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const recording = useRecording();
  const recordingId = open && recording.recording ? recording.meetingId : null;
  const recordingTitle = useMeetingTitle(recordingId);
  const projectsRef = useRef(projects);
  projectsRef.current = projects;

  // The page it opens is ready by the time the user presses Enter.
  useEffect(() => {
    if (open) preloadMeetingPage();
  }, [open]);

  // Every opening starts afresh from the screen and reads the projects and types again.
  useEffect(() => {
    if (!open) return;
    let alive = true;
    setTitle("");
    setProjectId(screenGroup?.projectId ?? screenProject);
    setTypeId(null);
    setTicks(new Set());
    setGuests([]);
    setSearch("");
    setError(null);
    setGroup(screenGroup ? { id: screenGroup.id, name: screenGroup.name, projectId: screenGroup.projectId, members: [] } : null);
    const projectsRead = listProjects().catch((): Project[] => []);
    projectsRead.then((list) => alive && setProjects(list));
    listMeetingTypes().then(
      (answer) => alive && setTypes(answer),
      () => alive && setTypes([]),
    );
    if (screenGroup) {
      const membersRead = syncGroups({ projectId: screenGroup.projectId }).then(
        (answer) => serverGroups(answer).find((g) => g.id === screenGroup.id)?.members ?? [],
        () => [] as string[],
      );
      void Promise.all([projectsRead, membersRead]).then(([list, members]) => {
        if (!alive) return;
        setGroup((g) => (g && g.id === screenGroup.id ? { ...g, members } : g));
        if (screenGroup.projectId) {
          const team = teamOf(list.find((p) => p.id === screenGroup.projectId));
          setTicks(groupTicks(team, members));
        } else {
          const added = groupGuests(members, list, []);
          setGuests(added);
          // Names the directory knows are better than bare addresses.
          for (const guest of added)
            if (guest.email && guest.name === guest.email)
              personProfile({ email: guest.email }).then(
                (card) => {
                  const name = card?.name?.trim();
                  if (alive && name) setGuests((all) => all.map((g) => (g.key === guest.key && g.name === g.email ? { ...g, name } : g)));
                },
                () => undefined,
              );
        }
      });
    }
    return () => {
      alive = false;
    };
  }, [open]); // the screen's project and group are read when it opens

  const project = projects.find((p) => p.id === projectId);
  const team = useMemo(() => teamOf(project), [project]);
  const typeRows = useMemo(() => buildTree(types).filter((r) => r.type.active), [types]);

  // The person search: two letters, a short pause, then the directory.
  const query = search.trim();
  const { results: directory, searching } = useDirectoryPeople(search, SEARCH_DELAY_MS);

  const listed = [...team.map((p) => ({ name: p.name, email: p.email })), ...guests];
  const found = suggestions(query.length >= SEARCH_MIN ? query : "", projects, directory, listed);

  const chooseProject = (next: string | null) => {
    setProjectId(next);
    setTicks(new Set());
    if (group && group.projectId !== next) {
      setGuests((all) => withoutGroupGuests(all, group.members));
      setGroup(null);
    }
  };

  const removeGroup = () => {
    if (!group) return;
    setGuests((all) => withoutGroupGuests(all, group.members));
    setGroup(null);
  };

  const addGuest = (guest: Guest) => {
    setGuests((all) => (all.some((g) => g.key === guest.key) ? all : [...all, guest]));
    setSearch("");
  };
  const take = (s: Suggestion) => addGuest({ key: s.key, name: s.name, email: s.email, side: s.side, ticked: true });

  const addTyped = (text: string) => {
    const guest = typedGuest(text);
    if (guest) addGuest(guest);
  };

  const start = async (record = true) => {
    if (starting) return;
    setStarting(true);
    setError(null);
    try {
      const meetingId = await startMeeting(
        {
          title,
          projectId,
          groupId: group?.id ?? null,
          typeId,
          guests,
          ticked: team.filter((p) => ticks.has(p.id)).map((p) => p.id),
        },
        startCommands,
      );
      onOpenChange(false);
      go(record ? { kind: "meeting", meetingId, autostart: true } : { kind: "meeting", meetingId });
    } catch (e) {
      setError(errorCode(e) ?? "unknown");
    } finally {
      setStarting(false);
    }
  };

  // Enter in a text field starts (Shift+Enter does not); the person search keeps its own Enter.
  const onFieldKey = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void start();
    }
  };

  const toggleTick = (id: string) =>
    setTicks((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <Modal
      open={open}
      onOpenChange={(next) => !starting && onOpenChange(next)}
      title={t("meetings.new.title")}
      closeLabel={t("common.close")}
      width="40rem"
      testId="nova-reuniao"
    >
      <div className="mt-4 flex min-h-0 flex-col gap-4 overflow-auto">
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">{t("meetings.new.meetingTitle")}</span>
          <input
            autoFocus
            value={title}
            onChange={(e) => setTitle(e.target.value)}
            onKeyDown={onFieldKey}
            placeholder={t("meetings.new.titlePlaceholder")}
            className="h-9 rounded-md border border-field bg-background px-2"
          />
        </label>
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          <label className="flex flex-col gap-1 text-sm">
            <span className="font-medium">{t("meetings.new.project")}</span>
            <select
              value={projectId ?? ""}
              onChange={(e) => chooseProject(e.target.value || null)}
              className="h-9 rounded-md border border-field bg-background px-2"
            >
              <option value="">{t("meetings.new.noProject")}</option>
              {[...projects]
                .filter((p) => !p.done || p.id === projectId)
                .sort((a, b) => projectLabel(a).localeCompare(projectLabel(b)))
                .map((p) => (
                  <option key={p.id} value={p.id}>
                    {projectLabel(p)}
                  </option>
                ))}
            </select>
          </label>
          <label className="flex flex-col gap-1 text-sm">
            <span className="font-medium">{t("meetings.new.type")}</span>
            <select
              value={typeId ?? ""}
              onChange={(e) => setTypeId(e.target.value || null)}
              className="h-9 rounded-md border border-field bg-background px-2"
            >
              <option value="">{t("meetings.new.noType")}</option>
              {typeRows.map(({ type, depth }) => (
                <option key={type.id} value={type.id}>
                  {"\u2003".repeat(depth)}
                  {type.name}
                </option>
              ))}
            </select>
          </label>
        </div>
        {group && (
          <div className="flex items-center gap-2">
            <button
              type="button"
              data-testid="grupo-da-tela"
              onClick={removeGroup}
              aria-label={t("meetings.new.outsideGroup", { name: group.name })}
              title={t("meetings.new.outsideGroup", { name: group.name })}
              className="flex h-7 items-center gap-1.5 rounded-full border border-border px-2.5 text-xs hover:bg-accent"
            >
              <LookSquare icon={screenGroup?.icon} color={screenGroup?.color} size="sm" />
              <span>{group.name}</span>
              <X className="h-3.5 w-3.5" aria-hidden />
            </button>
          </div>
        )}
        <section className="flex flex-col gap-2" aria-label={t("meetings.new.who")}>
          <div className="flex items-center gap-2">
            <h3 className="flex-1 text-sm">{t("meetings.new.who")}</h3>
            <button
              type="button"
              className="text-xs text-primary hover:underline"
              onClick={() => {
                setTicks(new Set(team.map((p) => p.id)));
                setGuests((all) => all.map((g) => ({ ...g, ticked: true })));
              }}
            >
              {t("meetings.new.selectAll")}
            </button>
            <button
              type="button"
              className="text-xs text-primary hover:underline"
              onClick={() => {
                setTicks(new Set());
                setGuests((all) => all.map((g) => ({ ...g, ticked: false })));
              }}
            >
              {t("meetings.new.clearAll")}
            </button>
          </div>
          <ul className="flex max-h-56 flex-col gap-0.5 overflow-auto" data-testid="quem-esta">
            {team.length === 0 && guests.length === 0 && (
              <li className="px-1 py-2 text-xs text-muted-foreground">{t("meetings.new.noPeople")}</li>
            )}
            {team.map((p) => (
              <li key={p.id}>
                <label className="flex items-center gap-2 rounded-md px-1 py-1 text-sm hover:bg-accent">
                  <input type="checkbox" checked={ticks.has(p.id)} onChange={() => toggleTick(p.id)} className="h-4 w-4 accent-[var(--primary)]" />
                  <PersonAvatar name={p.name} image={p.image} size={22} />
                  <span className="min-w-0 flex-1 truncate">
                    {p.name}
                    {p.side === "client" && <span className="text-muted-foreground"> · {t("meetings.new.client")}</span>}
                  </span>
                </label>
              </li>
            ))}
            {guests.map((g) => (
              <li key={g.key} className="flex items-center gap-2 rounded-md px-1 py-1 text-sm hover:bg-accent">
                <label className="flex min-w-0 flex-1 items-center gap-2">
                  <input
                    type="checkbox"
                    checked={g.ticked}
                    onChange={() => setGuests((all) => all.map((x) => (x.key === g.key ? { ...x, ticked: !x.ticked } : x)))}
                    className="h-4 w-4 accent-[var(--primary)]"
                  />
                  <PersonAvatar name={g.name} image={null} size={22} />
                  <span className="min-w-0 flex-1 truncate">
                    {g.name}
                    <span className="text-muted-foreground">
                      {" "}
                      · {g.side === "client" ? t("meetings.new.client") : t("meetings.new.guest")}
                    </span>
                  </span>
                </label>
                <IconButton
                  label={t("meetings.new.removeGuest", { name: g.name })}
                  icon={X}
                  iconClassName="h-3.5 w-3.5"
                  className="h-6 w-6"
                  onClick={() => setGuests((all) => all.filter((x) => x.key !== g.key))}
                />
              </li>
            ))}
          </ul>
          <PeoplePicker
            text={search}
            onText={setSearch}
            suggestions={found}
            onPick={take}
            onTyped={addTyped}
            label={t("meetings.new.search")}
            searching={searching}
            searchingLabel={t("meetings.new.searching")}
            listAbove
            avatar={(s) => <PersonAvatar name={s.name} image={null} size={22} />}
          />
        </section>
        {error && (
          <p role="alert" className="text-sm text-danger">
            {errorText(t, "meetings", error)}
          </p>
        )}
        {recordingId && (
          <p role="status" data-testid="gravando-outra" className="text-sm text-muted-foreground">
            {t("meetings.replace.newMeeting", { title: recordingTitle || t("meetings.untitled") })}
          </p>
        )}
        <div className="flex flex-wrap justify-end gap-2">
          <button type="button" className="btn-ghost" disabled={starting} onClick={() => void start(false)} data-testid="criar-sem-gravar">
            {t("meetings.replace.createOnly")}
          </button>
          <button type="button" className="btn-primary" disabled={starting} onClick={() => void start()}>
            {starting ? <Loader2 className="h-4 w-4 animate-spin motion-reduce:animate-none" aria-hidden /> : <Mic className="h-4 w-4" aria-hidden />}
            {starting ? t("meetings.new.starting") : t("meetings.new.start")}
          </button>
        </div>
      </div>
    </Modal>
  );
}
