// When a meeting page starts recording by itself: once when it was opened to record (a call
// prompt, an invitation), and once per visit when colleagues are already recording the
// meeting's live room, unless the user stopped this page's recording in that room before.
import { useEffect, useMemo, useRef } from "react";
import { liveMeetings, meetingRoom, type LiveRoom, type LiveSource } from "../generated/commands";
import { recorderOf, useRoomSources } from "../meetings/roomRecorder";
import { useCommandData } from "../lib/useCommandData";
import type { LiveTranscription } from "./useLiveTranscription";

/** The running rooms are asked again this often. */
export const LIVE_POLL_MS = 20_000;

/** Rooms in which the user's recording ended on a meeting page; kept while the interface runs. */
const stoppedRooms = new Set<string>();

/** For tests: forget the rooms stopped so far. */
export function forgetStoppedRooms(): void {
  stoppedRooms.clear();
}

export interface LiveRoomBanner {
  /** The meeting's room while others record it and this page does not. */
  room: LiveRoom | null;
  /** Another meeting is recording on this machine. */
  otherRecording: boolean;
  /** The rooms' audio sources as the followed rooms tell them. */
  sources: ReadonlyMap<string, LiveSource>;
  join: () => void;
}

export function useAutoStart(
  meetingId: string,
  live: LiveTranscription,
  email: string | null,
  autostart: boolean,
): LiveRoomBanner {
  const roomId = useCommandData(() => meetingRoom({ meetingId }).catch(() => null), [meetingId, live.recording]);
  const rooms = useCommandData(() => liveMeetings().catch((): LiveRoom[] => []), [], { everyMs: LIVE_POLL_MS, reloadOn: ["transcription:state"] });
  const sources = useRoomSources();
  const otherRecording = live.state.recording && live.state.meetingId !== meetingId;
  const { start, known } = live;

  // Opened to record: start once, when the core has said what records now (a recording of
  // another meeting is replaced only after asking).
  const autoStarted = useRef(false);
  useEffect(() => {
    if (!autostart || autoStarted.current || !known) return;
    autoStarted.current = true;
    void start();
  }, [autostart, known, start]);

  const me = email?.toLowerCase() ?? "";
  const room = useMemo(() => {
    const id = roomId.data;
    if (!id) return null;
    const entry = (rooms.data ?? []).find((r) => r.liveMeetingId === id);
    if (!entry || !entry.present.some((p) => p.email.toLowerCase() !== me)) return null;
    return entry;
  }, [roomId.data, rooms.data, me]);

  // Colleagues are recording: join them once per visit. Colleagues who only read the note are
  // in the room too; the page joins by itself only when the room says that someone records.
  const joinedByItself = useRef(false);
  const recorded = room !== null && recorderOf(room, sources) !== null;
  useEffect(() => {
    if (!room || !recorded || !known || live.recording || joinedByItself.current || autoStarted.current || otherRecording) return;
    if (stoppedRooms.has(room.liveMeetingId)) return;
    joinedByItself.current = true;
    void start();
  }, [room, recorded, known, live.recording, otherRecording, start]);

  // A recording that ends here keeps the room from starting by itself again.
  const recordedRoom = useRef<string | null>(null);
  useEffect(() => {
    const id = roomId.data ?? null;
    if (live.recording) {
      if (id) {
        stoppedRooms.delete(id);
        recordedRoom.current = id;
      }
    } else if (recordedRoom.current) {
      stoppedRooms.add(recordedRoom.current);
      recordedRoom.current = null;
    }
  }, [live.recording, roomId.data]);

  const join = () => {
    if (room) stoppedRooms.delete(room.liveMeetingId);
    void start();
  };

  return { room: live.recording ? null : room, otherRecording, sources, join };
}
