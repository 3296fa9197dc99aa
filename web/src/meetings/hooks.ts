// One hook per piece of core state the meeting screens show, each on the generic loader.
import {
  listGroups,
  listMeetingTypes,
  listProjects,
  liveMeetings,
  meetingCounts,
  type LiveRoom,
} from "../generated/commands";
import { useCommandData } from "../lib/useCommandData";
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

/** The live rooms running now, asked at once and every 20 seconds; a failure counts as none. */
export function useLiveRooms(enabled = true) {
  return useCommandData(() => liveMeetings().catch((): LiveRoom[] => []), [], { everyMs: LIVE_POLL_MS, enabled });
}
