// The shared-note hook: one SharedNoteSession per meeting shown, its view followed by React.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type * as Y from "yjs";
import type { Awareness } from "y-protocols/awareness";
import { coreLink, type NoteLink } from "./link";
import { SharedNoteSession, type NoteView, type Peer } from "./session";

export interface SharedNoteOptions {
  meetingId: string;
  email: string;
  name: string;
  /** Receives the note's plain text (saved as the meeting's shared notes). */
  onText: (text: string) => void;
  /** This machine records the meeting. */
  recording: boolean;
  link?: NoteLink;
}

export interface SharedNote {
  session: SharedNoteSession | null;
  doc: Y.Doc | null;
  text: Y.Text | null;
  awareness: Awareness | null;
  peers: Peer[];
  loading: boolean;
  inRoom: boolean;
  serverRead: boolean;
}

const idle: NoteView = { peers: [], loading: true, inRoom: false, serverRead: false };
const noSubscription = () => () => undefined;

export function useSharedNote({ meetingId, email, name, onText, recording, link = coreLink }: SharedNoteOptions): SharedNote {
  const [session, setSession] = useState<SharedNoteSession | null>(null);
  const inputs = useRef({ email, name, onText, recording });
  inputs.current = { email, name, onText, recording };

  useEffect(() => {
    const { email, name, recording } = inputs.current;
    const next = new SharedNoteSession(meetingId, link, {
      user: { email, name },
      recording,
      onText: (text) => inputs.current.onText(text),
    });
    setSession(next);
    return () => {
      next.dispose();
      setSession((s) => (s === next ? null : s));
    };
  }, [meetingId, link]);

  useEffect(() => session?.setUser({ email, name }), [session, email, name]);
  useEffect(() => session?.setRecording(recording), [session, recording]);

  const view = useSyncExternalStore(
    session ? (w) => session.subscribe(w) : noSubscription,
    () => (session ? session.current() : idle),
  );
  return {
    session,
    doc: session?.doc ?? null,
    text: session?.text ?? null,
    awareness: session?.awareness ?? null,
    ...view,
  };
}
