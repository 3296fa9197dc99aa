// One hook per piece of core state the meeting screens show, each on the generic loader.
import {
  listGroups,
  listMeetingTypes,
  listProjects,
  liveMeetings,
  meetingCounts,
  type LiveRoom,
} from "../generated/commands";
import { useEffect, useRef } from "react";
import { useCommandData } from "../lib/useCommandData";
import { useEvent } from "../lib/useEvent";
import { LIVE_POLL_MS } from "./agenda";

/** The mirrored projects with their clients and people; reloaded when meetings change. */
export function useProjects() {
  return useCommandData(listProjects, [], { reloadOn: ["meetings:changed"] });
}

/** The stored meeting types; reloaded when meetings change. */
export function useMeetingTypes() {
  return useCommandData(listMeetingTypes, [], { reloadOn: ["meetings:changed"] });
}

/** Meeting counts by project and group; reloaded when meetings change. */
export function useMeetingCounts() {
  return useCommandData(meetingCounts, [], { reloadOn: ["meetings:changed"] });
}

/** The stored groups of a project (null: the general groups); reloaded when meetings change. */
export function useStoredGroups(projectId: string | null, enabled = true) {
  return useCommandData(() => listGroups({ projectId }), [projectId], {
    reloadOn: ["meetings:changed"],
    enabled,
  });
}

/** A room is left this long after its last interest goes; the list is asked again after it. */
export const ROOM_LEFT_MS = 4_000;

/** The live rooms running now, asked at once, every 20 seconds, and when this machine's
 * recording starts or stops (again once a stopped recording has left its room); a failure
 * counts as none. */
export function useLiveRooms(enabled = true) {
  const rooms = useCommandData(() => liveMeetings().catch((): LiveRoom[] => []), [], {
    everyMs: LIVE_POLL_MS,
    enabled,
    reloadOn: ["transcription:state"],
  });
  const { reload } = rooms;
  const timer = useRef<number | undefined>(undefined);
  useEvent("transcription:state", (state) => {
    if (state.recording || !enabled) return;
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => void reload(), ROOM_LEFT_MS);
  });
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return rooms;
}
