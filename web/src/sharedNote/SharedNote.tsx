// The shared note of a meeting as its page shows it: who is on the note now, the note editor
// bound to the shared document (other people's cursors in their colours, undo of one's own
// edits only, the attendees offered after "@"), the authorship dots beside each line and the
// card of a line's authors.
import { sharedNoteSource, clearOrphanKanbans } from "../boards/kanban/sources";
import { localKanbans } from "../boards/kanban/localKanbans";
import { EditorState, Prec } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { yCollab, yUndoManagerKeymap } from "y-codemirror.next";
import * as Y from "yjs";
import { useAuth } from "../auth/AuthProvider";
import type { RoomParticipant } from "../generated/commands";
import { noteComponents } from "../boards/noteComponents";
import { WhiteboardDialog } from "../boards/whiteboard/WhiteboardDialog";
import { clearOrphanWhiteboards, sharedImageSource, sharedWhiteboardSource } from "../boards/whiteboard/shared";
import { meetingFiles } from "../boards/whiteboard/stores";
import { noteEditorCore } from "../noteEditor/core";
import { cleanUpImages } from "../noteEditor/images";
import { useIsDark } from "../prefs/theme";
import { initials } from "../shell/AccountMenu";
import { authorshipGutter } from "./authorGutter";
import { percentOf, type LineMark } from "./authorship";
import { emailColor } from "./colors";
import { coreLink, type NoteLink } from "./link";
import { noteMentions } from "./mentions";
import type { Peer } from "./session";
import { useSharedNote } from "./useSharedNote";

export const ROOM_PRESENCE_MS = 10_000;

interface Attendee {
  name: string;
  email: string | null;
}

/** The people that can be mentioned: the attendees that have an e-mail. */
export const mentionable = (attendees: readonly Attendee[]) =>
  attendees.flatMap((a) => (a.email?.trim() ? [{ email: a.email.trim(), name: a.name }] : []));

interface Chip {
  email: string;
  name: string;
  color: string;
  you: boolean;
}

/** The user first, then the peers, then the room's people; each e-mail once. */
export function presenceChips(me: { email: string; name: string }, peers: Peer[], room: RoomParticipant[]): Chip[] {
  const taken = new Set<string>();
  const out: Chip[] = [];
  const add = (email: string, name: string, color: string, you: boolean) => {
    const key = email.trim().toLowerCase();
    if (!key || taken.has(key)) return;
    taken.add(key);
    out.push({ email, name: name || email, color, you });
  };
  if (me.email) add(me.email, me.name, emailColor(me.email), true);
  for (const p of peers) add(p.email, p.name, p.color, false);
  for (const r of room) add(r.email, r.name ?? "", emailColor(r.email), false);
  return out;
}

/** Who left the note: the e-mails (lower-cased) of peers who were on it and are no longer,
 * given the peers before and now. One who comes back is no longer gone. */
export function leftTheNote(gone: ReadonlySet<string>, before: readonly Peer[], now: readonly Peer[]): Set<string> {
  const here = new Set(now.map((p) => p.email.toLowerCase()));
  const next = new Set([...gone].filter((email) => !here.has(email)));
  for (const p of before) if (!here.has(p.email.toLowerCase())) next.add(p.email.toLowerCase());
  return next;
}

/** The room's people without those who left the note: the room keeps a participant whose program
 * stopped for a long while, the note's own presence lets them go within half a minute. */
function useLeftTheNote(peers: readonly Peer[]): ReadonlySet<string> {
  const [gone, setGone] = useState<ReadonlySet<string>>(new Set());
  const before = useRef<readonly Peer[]>(peers);
  useEffect(() => {
    const previous = before.current;
    before.current = peers;
    setGone((current) => {
      const next = leftTheNote(current, previous, peers);
      return next.size === current.size && [...next].every((e) => current.has(e)) ? current : next;
    });
  }, [peers]);
  return gone;
}

function useRoomPresence(link: NoteLink, meetingId: string): RoomParticipant[] {
  const [people, setPeople] = useState<RoomParticipant[]>([]);
  useEffect(() => {
    let alive = true;
    const ask = () =>
      link.roomPresence({ meetingId }).then(
        (list) => alive && setPeople(list),
        () => alive && setPeople([]),
      );
    void ask();
    const timer = setInterval(() => void ask(), ROOM_PRESENCE_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [link, meetingId]);
  return people;
}

function PresenceChips({ chips }: { chips: Chip[] }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-wrap items-center gap-2 text-xs" data-testid="presenca-na-nota">
      <span className="text-muted-foreground">{t("notes.shared.onNoteNow")}</span>
      {chips.map((c) => (
        <span
          key={c.email.toLowerCase()}
          data-testid="chip-presenca"
          data-email={c.email}
          title={c.email}
          className="flex items-center gap-1.5 rounded-full border border-border px-2 py-0.5"
        >
          <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: c.color }} />
          {c.you ? t("notes.shared.you") : c.name}
        </span>
      ))}
    </div>
  );
}

interface Pointed {
  mark: LineMark;
  anchor: DOMRect;
}

function AuthorCard({
  pointed,
  me,
  peers,
  attendees,
}: {
  pointed: Pointed;
  me: { email: string; name: string };
  peers: Peer[];
  attendees: Attendee[];
}) {
  const { t } = useTranslation();
  const lower = (s: string) => s.trim().toLowerCase();
  const nameOf = (email: string) => {
    const key = lower(email);
    if (me.email && lower(me.email) === key && me.name) return me.name;
    const peer = peers.find((p) => lower(p.email) === key);
    if (peer) return peer.name;
    const attendee = attendees.find((a) => a.email && lower(a.email) === key && a.name);
    return attendee ? attendee.name : email;
  };
  const { mark, anchor } = pointed;
  const [top, topCount] = mark.authors[0];
  const name = nameOf(top);
  const here = peers.some((p) => lower(p.email) === lower(top));
  const others = mark.authors.slice(1);
  const color = emailColor(top);
  return (
    <div
      role="tooltip"
      data-testid="cartao-autor"
      className="fixed z-50 w-64 rounded-lg border border-border bg-popover p-3 text-sm shadow-lg"
      style={{ left: anchor.right + 8, top: Math.max(8, anchor.top - 8) }}
    >
      <div className="flex items-center gap-2">
        <span
          aria-hidden
          className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-xs font-semibold text-white"
          style={{ background: color }}
        >
          {initials(name)}
        </span>
        <div className="min-w-0">
          <p className="truncate font-medium">{name}</p>
          <p className="truncate text-xs text-muted-foreground">{top}</p>
        </div>
      </div>
      <p className="mt-2 flex items-center gap-1.5 text-xs text-muted-foreground">
        {here && <span aria-hidden className="h-2 w-2 rounded-full bg-green-500" />}
        {here ? t("notes.shared.wroteLineHere") : t("notes.shared.wroteLine")}
      </p>
      {others.length > 0 && (
        <div className="mt-2 border-t border-border pt-2 text-xs">
          <p data-testid="parte-do-autor">{t("notes.shared.shareOfLine", { percent: percentOf(mark, topCount) })}</p>
          <ul className="mt-1 space-y-0.5">
            {others.slice(0, 4).map(([email, count]) => (
              <li key={email} className="flex items-center justify-between gap-2" data-testid="outro-autor">
                <span className="flex min-w-0 items-center gap-1.5">
                  <span aria-hidden className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ background: emailColor(email) }} />
                  <span className="truncate">{nameOf(email)}</span>
                </span>
                <span className="text-muted-foreground">{percentOf(mark, count)}%</span>
              </li>
            ))}
          </ul>
          {others.length > 4 && <p className="mt-1 text-muted-foreground">{t("notes.shared.more", { count: others.length - 4 })}</p>}
        </div>
      )}
    </div>
  );
}

/** Clears the whiteboards and kanbans the note's text no longer holds and deletes its images no longer referenced. */
function tidy(doc: Y.Doc, text: string, images: ReturnType<typeof sharedImageSource>) {
  clearOrphanWhiteboards(doc, text, images.files);
  clearOrphanKanbans(doc, text);
  void cleanUpImages(images, text);
}

export function SharedNote({
  meetingId,
  recording,
  attendees,
  onText,
  onDocument,
  link = coreLink,
}: {
  meetingId: string;
  recording: boolean;
  attendees: Attendee[];
  /** Stores the note's plain text as the meeting's shared notes. */
  onText: (text: string) => void;
  /** Told the note's document while it is open (null when it closes). */
  onDocument?: (doc: Y.Doc | null) => void;
  link?: NoteLink;
}) {
  const { t } = useTranslation();
  const dark = useIsDark();
  const { session } = useAuth();
  const me = useMemo(() => ({ email: session?.email ?? "", name: session?.name ?? "" }), [session?.email, session?.name]);
  const note = useSharedNote({ meetingId, email: me.email, name: me.name, onText, recording, link });
  const room = useRoomPresence(link, meetingId);
  const host = useRef<HTMLDivElement>(null);
  const [pointed, setPointed] = useState<Pointed | null>(null);
  /** The whiteboard of the note open in its dialog, if any. */
  const [openWhiteboard, setOpenWhiteboard] = useState<string | null>(null);
  /** Whether the document holds the server's copy: only then is the text whole enough to judge
   * which whiteboards and images the note still holds. */
  const whole = useRef(false);
  whole.current = note.serverRead;

  // This meeting's note screen is open while shown.
  useEffect(() => {
    void link.sharedNoteScreen({ meetingId, open: true }).catch(() => undefined);
    return () => void link.sharedNoteScreen({ meetingId, open: false }).catch(() => undefined);
  }, [link, meetingId]);

  // The editor is made once per note session, and again only when the theme turns.
  const texts = useRef(t);
  texts.current = t;
  const mentions = useRef({ people: mentionable(attendees), me: me.email });
  mentions.current = { people: mentionable(attendees), me: me.email };
  const noteSession = note.session;
  useEffect(() => {
    if (!noteSession || !host.current) return;
    const t = texts.current;
    const text = noteSession.text;
    const images = sharedImageSource(noteSession.doc, meetingId);
    const whiteboards = sharedWhiteboardSource(noteSession.doc, meetingId, setOpenWhiteboard);
    const view = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: text.toString(),
        extensions: [
          // The shared document's undo: one's own edits only.
          noteEditorCore({
            emptyText: t("meetings.sharedPlaceholder"),
            label: t("notes.shared.editorLabel"),
            t,
            dark,
            history: false,
            images,
            components: noteComponents,
            whiteboards,
            kanban: sharedNoteSource(noteSession.doc, noteSession.awareness, meetingId, () => localKanbans.people()),
          }),
          noteMentions({ people: () => mentions.current.people, me: () => mentions.current.me }),
          Prec.high(keymap.of(yUndoManagerKeymap)),
          yCollab(text, noteSession.awareness, { undoManager: new Y.UndoManager(text) }),
          authorshipGutter(text, noteSession.authors, emailColor, (mark, anchor) =>
            setPointed(mark && anchor ? { mark, anchor } : null),
          ),
          EditorView.theme({
            "&": { minHeight: "16rem" },
            ".cm-gutters": { background: "transparent", border: "none" },
          }),
        ],
      }),
    });
    return () => {
      setPointed(null);
      view.destroy();
      if (whole.current) tidy(noteSession.doc, text.toString(), images);
    };
  }, [noteSession, dark, meetingId]);

  useEffect(() => {
    if (!onDocument || !noteSession) return;
    onDocument(noteSession.doc);
    return () => onDocument(null);
  }, [onDocument, noteSession]);

  // Once the server's copy is in, the whiteboards and images the note no longer holds go.
  useEffect(() => {
    if (noteSession && note.serverRead) tidy(noteSession.doc, noteSession.text.toString(), sharedImageSource(noteSession.doc, meetingId));
  }, [noteSession, note.serverRead, meetingId]);

  const gone = useLeftTheNote(note.peers);
  const chips = presenceChips(
    me,
    note.peers,
    room.filter((r) => !gone.has(r.email.trim().toLowerCase())),
  );
  return (
    <div className="flex flex-col gap-3" data-testid="nota-compartilhada" data-meeting-id={meetingId} data-in-room={note.inRoom}>
      <PresenceChips chips={chips} />
      {!note.inRoom && !note.loading && (
        <p role="status" data-testid="nota-fora-da-sala" className="text-xs text-muted-foreground">
          {t("notes.shared.notSyncing")}
        </p>
      )}
      <div ref={host} className="note-card min-h-[16rem]" aria-busy={note.loading} />
      {openWhiteboard && noteSession && (
        <WhiteboardDialog
          id={openWhiteboard}
          owner={{ kind: "shared", id: meetingId }}
          shared={{ id: openWhiteboard, doc: noteSession.doc, awareness: noteSession.awareness, files: meetingFiles(meetingId), owner: { kind: "shared", id: meetingId } }}
          onClose={() => setOpenWhiteboard(null)}
        />
      )}
      {pointed && <AuthorCard pointed={pointed} me={me} peers={note.peers} attendees={attendees} />}
    </div>
  );
}
