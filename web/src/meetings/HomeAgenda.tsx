// The agenda above the meeting history on the meetings home: the next fourteen days of the
// user's calendar, one day at a time, with the live rooms running now.
import { ChevronDown, ChevronUp, RefreshCw, Video } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { getMeeting, listUpcomingMeetings, type CalendarEvent, type LiveRoom } from "../generated/commands";
import { useCommandData } from "../lib/useCommandData";
import { HoverCard } from "../ui/HoverCard";
import { trackServer } from "../shell/connection";
import { useRecording } from "../shell/useRecording";
import { useRouter } from "../shell/router";
import {
  agendaCommands,
  agendaOpen,
  agendaRange,
  autostartFor,
  buildDays,
  closedLine,
  CLOCK_TICK_MS,
  eventEnd,
  eventStart,
  formatDuration,
  inProgress,
  loneRooms,
  nowMarkerIndex,
  openEvent,
  parseInstant,
  roomFor,
  situationKey,
  type DayBucket,
  type Toggle,
} from "./agenda";
import { longDate, shortWeekday, timeText, useLocale } from "./format";
import { useLiveRooms } from "./hooks";
import { liveForMe, roomWho, useRoomSources } from "./roomRecorder";
import { useSignedInEmail } from "../auth/AuthProvider";
import { IconButton } from "../ui/IconButton";

/** The current time, refreshed every minute while shown. */
function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    return () => window.clearInterval(timer);
  }, []);
  return now;
}

/** The meeting this machine records now: its title and calendar event (null while none records). */
interface Recorded {
  title: string;
  calendarEventId: string | null;
}

function useRecordedMeeting(): Recorded | null {
  const { recording, meetingId } = useRecording();
  const [recorded, setRecorded] = useState<Recorded | null>(null);
  useEffect(() => {
    setRecorded(null);
    if (!recording || !meetingId) return;
    let alive = true;
    getMeeting({ id: meetingId }).then(
      (m) => alive && m && setRecorded({ title: m.title.trim(), calendarEventId: m.calendarEventId ?? null }),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [recording, meetingId]);
  return recorded;
}

/**
 * A row's tooltip: what a click does. A click that starts recording while another meeting
 * records asks first whether to stop that one, and the tooltip says so.
 */
function rowTitle(t: ReturnType<typeof useTranslation>["t"], base: string, records: boolean, recorded: Recorded | null, calendarEventId: string | null): string {
  if (!records || !recorded || (calendarEventId !== null && recorded.calendarEventId === calendarEventId)) return base;
  return `${base}. ${t("meetings.replace.fromAgenda", { title: recorded.title || t("meetings.untitled") })}`;
}

function RoomLine({ room }: { room: LiveRoom }) {
  const { t } = useTranslation();
  return (
    <>
      {roomWho(room, useRoomSources(), t)}
      {room.present.length > 1 ? ` · ${t("meetings.peopleCount", { count: room.present.length })}` : ""}
    </>
  );
}

function LiveBadge() {
  const { t } = useTranslation();
  return (
    <span className="inline-flex shrink-0 items-center gap-1 rounded-full border border-danger px-1.5 text-[11px] font-medium text-danger">
      <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-danger motion-reduce:animate-none" aria-hidden />
      {t("meetings.liveNow")}
    </span>
  );
}

function EventRow({
  event,
  room,
  now,
  locale,
  recorded,
  onOpen,
}: {
  event: CalendarEvent;
  room: LiveRoom | null;
  now: number;
  locale: string;
  recorded: Recorded | null;
  onOpen: () => void;
}) {
  const { t } = useTranslation();
  const start = eventStart(event);
  const running = inProgress(event, now);
  const ended = !room && eventEnd(event) <= now;
  const bar = room ? "bg-destructive" : running ? "bg-primary" : "bg-border";
  return (
    <button
      type="button"
      data-event-id={event.id}
      data-running={running || room ? "true" : undefined}
      title={rowTitle(t, room ? t("meetings.liveJoin") : t("meetings.openFromCalendar"), room !== null || autostartFor(event, now), recorded, event.id)}
      onClick={onOpen}
      className="flex w-full items-stretch gap-3 rounded-md px-2 py-1.5 text-left hover:bg-accent"
    >
      <span className="w-16 shrink-0 whitespace-nowrap text-right tabular-nums">
        <span className={`block text-sm ${ended ? "text-muted-foreground" : ""}`}>{timeText(start, locale)}</span>
        <span className="block text-xs text-muted-foreground">{formatDuration(eventEnd(event) - start)}</span>
      </span>
      <span className={`w-1 shrink-0 rounded-full ${bar}`} aria-hidden />
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-1.5">
          {event.isOnline && <Video className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-label={t("meetings.onlineMeeting")} />}
          <span className={`truncate text-sm font-medium ${ended ? "text-muted-foreground" : ""}`}>
            {event.subject || t("meetings.untitled")}
          </span>
          {room ? (
            <LiveBadge />
          ) : running ? (
            <span className="shrink-0 rounded-full bg-primary px-1.5 text-[11px] font-medium text-primary-foreground">
              {t("meetings.now")}
            </span>
          ) : null}
        </span>
        <span className="block truncate text-xs text-muted-foreground">
          {room ? (
            <RoomLine room={room} />
          ) : (
            <>
              {event.organizer}
              {event.attendees.length > 0
                ? `${event.organizer ? " · " : ""}${t("meetings.peopleCount", { count: event.attendees.length })}`
                : ""}
            </>
          )}
        </span>
      </span>
    </button>
  );
}

function LoneRoomRow({ room, locale, recorded, onJoin }: { room: LiveRoom; locale: string; recorded: Recorded | null; onJoin: () => void }) {
  const { t } = useTranslation();
  const started = parseInstant(room.startedAt);
  return (
    <button
      type="button"
      data-room-id={room.liveMeetingId}
      data-running="true"
      title={rowTitle(t, t("meetings.liveJoin"), true, recorded, room.calendarEventId)}
      onClick={onJoin}
      className="flex w-full items-stretch gap-3 rounded-md px-2 py-1.5 text-left hover:bg-accent"
    >
      <span className="w-16 shrink-0 whitespace-nowrap text-right text-sm tabular-nums">
        {Number.isNaN(started) ? "" : timeText(started, locale)}
      </span>
      <span className="w-1 shrink-0 rounded-full bg-destructive" aria-hidden />
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-1.5">
          <span className="truncate text-sm font-medium">{room.title || t("meetings.untitled")}</span>
          <LiveBadge />
        </span>
        <span className="block truncate text-xs text-muted-foreground">
          <RoomLine room={room} />
        </span>
      </span>
    </button>
  );
}

function DayStrip({
  days,
  chosen,
  live,
  locale,
  onChoose,
}: {
  days: DayBucket[];
  chosen: string;
  live: boolean;
  locale: string;
  onChoose: (key: string) => void;
}) {
  const { t } = useTranslation();
  return (
    <div role="group" aria-label={t("meetings.agendaDays")} className="flex gap-1 overflow-x-auto pb-1">
      {days.map((day) => {
        const choosable = day.isToday || day.events.length > 0;
        const isChosen = day.key === chosen;
        const button = (
          <button
            key={day.key}
            type="button"
            data-day={day.key}
            aria-pressed={isChosen}
            aria-disabled={!choosable}
            aria-label={`${shortWeekday(day.date, locale)} ${day.date.getDate()} — ${longDate(day.date, locale)}${day.isToday ? ` (${t("meetings.today")})` : ""}`}
            onClick={() => choosable && onChoose(day.key)}
            className={`relative flex w-11 shrink-0 flex-col items-center rounded-md py-1 text-xs ${
              isChosen
                ? "bg-primary text-primary-foreground"
                : choosable
                  ? "hover:bg-accent"
                  : "cursor-default text-muted-foreground"
            }`}
          >
            {/* The space keeps the name read from the text ("Thu 17") the start of the label. */}
            <span>{shortWeekday(day.date, locale)}</span>{" "}
            <span className="text-sm font-semibold tabular-nums">{day.date.getDate()}</span>
            <span className="flex h-1.5 gap-0.5" aria-hidden>
              {day.events.slice(0, 3).map((e) => (
                <span key={e.id} className={`h-1 w-1 rounded-full ${isChosen ? "bg-primary-foreground" : "bg-foreground"}`} />
              ))}
            </span>
            {day.isToday && (
              <span
                aria-hidden
                data-marker={live ? "live" : "today"}
                className={`absolute right-1 top-1 h-1.5 w-1.5 rounded-full ${
                  live ? "animate-pulse bg-destructive motion-reduce:animate-none" : isChosen ? "bg-primary-foreground" : "bg-primary"
                }`}
              />
            )}
          </button>
        );
        return choosable ? (
          button
        ) : (
          <HoverCard key={day.key} title={longDate(day.date, locale)} description={t("meetings.dayFreeCard")}>
            {button}
          </HoverCard>
        );
      })}
    </div>
  );
}

export function HomeAgenda() {
  const { t } = useTranslation();
  const locale = useLocale();
  const { go } = useRouter();
  const now = useMinuteClock();
  // The calendar is the server's: its outcome tells the shell whether the server answers.
  const agenda = useCommandData(() => trackServer(listUpcomingMeetings(agendaRange(new Date()))), []);
  const email = useSignedInEmail();
  const recorded = useRecordedMeeting();
  const sources = useRoomSources();
  const listed = useLiveRooms().data;
  const rooms = useMemo(() => (listed ?? []).filter((room) => liveForMe(room, email, sources)), [listed, email, sources]);
  const days = useMemo(() => buildDays(agenda.data ?? [], new Date(now)), [agenda.data, now]);
  const today = days.find((d) => d.isToday);
  const [chosenKey, setChosenKey] = useState<string | null>(null);
  const chosen = days.find((d) => d.key === chosenKey) ?? today ?? days[0];
  const [toggle, setToggle] = useState<Toggle | null>(null);
  const key = situationKey(rooms, today?.events ?? [], now);
  const open = agendaOpen(key, toggle);
  const [opening, setOpening] = useState(false);
  const body = useRef<HTMLDivElement>(null);

  const total = days.reduce((n, d) => n + d.events.length, 0);

  // On opening or another day: the first thing under way (or the now marker) a quarter down.
  useEffect(() => {
    const el = body.current;
    if (!open || !el || !chosen) return;
    if (!chosen.isToday) {
      el.scrollTop = 0;
      return;
    }
    const target = el.querySelector<HTMLElement>('[data-running="true"], [data-now-marker]');
    if (target) el.scrollTop = Math.max(0, target.offsetTop - el.clientHeight / 4);
  }, [open, chosen?.key]);

  if (agenda.status === "fail" || agenda.data === undefined || !chosen) return null;

  const go_ = async (run: () => Promise<{ meetingId: string; autostart: boolean } | null>) => {
    if (opening) return;
    setOpening(true);
    try {
      const target = await run();
      if (target) go({ kind: "meeting", meetingId: target.meetingId, autostart: target.autostart });
    } finally {
      setOpening(false);
    }
  };
  const openRow = (event: CalendarEvent) => go_(() => openEvent(event, rooms, Date.now(), agendaCommands));
  const joinRoom = (room: LiveRoom) =>
    go_(async () => {
      try {
        return { meetingId: await agendaCommands.joinLiveMeeting(room), autostart: true };
      } catch {
        return null;
      }
    });
  const setOpen = (next: boolean) => setToggle({ open: next, key });

  const line = closedLine(days, rooms, now);
  const events = chosen.events;
  const marker = chosen.isToday ? nowMarkerIndex(events, now) : -1;
  const lone = chosen.isToday ? loneRooms(rooms, chosen.events) : [];

  return (
    <section
      data-testid="agenda"
      aria-label={t("meetings.agendaTitle")}
      className={`flex flex-col rounded-lg border border-border bg-card p-3 ${open ? "h-96" : ""}`}
    >
      <div className="flex items-center gap-2">
        <h2 className="text-base">
          {t("meetings.agendaTitle")}
          {total > 0 && (
            <span className="font-sans text-sm font-normal text-muted-foreground"> · {t("meetings.eventCount", { count: total })}</span>
          )}
        </h2>
        <span className="min-w-0 flex-1 truncate text-sm text-muted-foreground first-letter:uppercase">
          {longDate(chosen.date, locale)}
        </span>
        <IconButton label={t("meetings.refresh")} icon={RefreshCw} spinning={agenda.busy} onClick={() => void agenda.reload()} />
        <button
          type="button"
          className="header-button"
          aria-expanded={open}
          aria-label={open ? t("meetings.agendaCollapse") : t("meetings.agendaExpand")}
          title={open ? t("meetings.agendaCollapse") : t("meetings.agendaExpand")}
          onClick={() => setOpen(!open)}
        >
          {open ? <ChevronUp className="h-4 w-4" aria-hidden /> : <ChevronDown className="h-4 w-4" aria-hidden />}
        </button>
      </div>

      {open ? (
        <>
          <div className="mt-2">
            <DayStrip
              days={days}
              chosen={chosen.key}
              live={rooms.length > 0}
              locale={locale}
              onChoose={setChosenKey}
            />
          </div>
          <div ref={body} data-testid="agenda-dia" className="relative mt-2 min-h-0 flex-1 overflow-auto" aria-busy={opening}>
            {lone.map((room) => (
              <LoneRoomRow key={room.liveMeetingId} room={room} locale={locale} recorded={recorded} onJoin={() => void joinRoom(room)} />
            ))}
            {events.length === 0 && lone.length === 0 ? (
              <p className="px-2 py-6 text-center text-sm text-muted-foreground">
                {total === 0 ? t("meetings.noMeetingsTitle") : t("meetings.dayFree")}
              </p>
            ) : null}
            {events.map((event, i) => (
              <div key={event.id}>
                {i === marker && <NowMarker />}
                <EventRow
                  event={event}
                  room={roomFor(event, rooms)}
                  now={now}
                  locale={locale}
                  recorded={recorded}
                  onOpen={() => void openRow(event)}
                />
              </div>
            ))}
            {marker === events.length && events.length > 0 && <NowMarker />}
          </div>
        </>
      ) : line ? (
        <button
          type="button"
          data-testid="agenda-fechada"
          onClick={() => setOpen(true)}
          className="mt-1 flex w-full items-center gap-1.5 truncate rounded-md px-1 py-1 text-left text-sm hover:bg-accent"
        >
          {line.kind === "now" ? (
            <>
              <span className="font-medium text-danger">{t("meetings.agendaNow")}</span>
              <span className="truncate">{line.title || t("meetings.untitled")}</span>
            </>
          ) : (
            <>
              <span className="font-medium text-muted-foreground">{t("meetings.agendaNext")}</span>
              <span className="truncate">{line.title || t("meetings.untitled")}</span>
              <span className="shrink-0 text-muted-foreground">
                {line.today ? timeText(line.at, locale) : `${shortWeekday(new Date(line.at), locale)} ${timeText(line.at, locale)}`}
              </span>
            </>
          )}
        </button>
      ) : null}
    </section>
  );
}

function NowMarker() {
  const { t } = useTranslation();
  return (
    <div data-now-marker className="flex items-center gap-2 px-2 py-0.5" aria-label={t("meetings.now")}>
      <span className="w-16 text-right text-[11px] font-medium uppercase text-primary">{t("meetings.now")}</span>
      <span className="h-px flex-1 bg-primary" aria-hidden />
    </div>
  );
}
