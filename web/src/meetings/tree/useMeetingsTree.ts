// What the meetings tree keeps while the meetings module is shown: which folders are open, the
// lists read for each, and the moves of meetings dropped on folders.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  groupMeetings,
  importMeeting,
  listGroups,
  listMeetings,
  projectMeetings,
  setMeetingGroup,
  setMeetingProject,
  syncGroups,
  syncMeetingTypes,
  syncRoomsNow,
  syncWorkspace,
  unfiledMeetings,
  type Grupo as MeetingGroup,
  type MeetingFilter,
  type ServerMeeting,
  type Sent,
  type ServerMeetingList,
} from "../../generated/commands";
import { useEvent } from "../../lib/useEvent";
import { trackServer } from "../../shell/connection";
import { serverOnly, type MeetingRow } from "../records";
import {
  emptyTree,
  GENERAL_KEY,
  LOCAL_LIMIT,
  OTHER_KEY,
  SERVER_FIRST,
  SERVER_STEP,
  type DropPlan,
  type TreeState,
} from "./treeModel";

const ignore = () => undefined;

async function localList(filter: MeetingFilter): Promise<MeetingRow[]> {
  try {
    return (await listMeetings({ cursor: null, filter, limit: LOCAL_LIMIT })).items;
  } catch {
    return [];
  }
}

async function storedGroups(projectId: string | null): Promise<MeetingGroup[]> {
  try {
    return await listGroups({ projectId });
  } catch {
    return [];
  }
}

/** Asks the server for a project's (or the general) groups, then reads the mirror again. */
async function syncedGroups(projectId: string | null): Promise<MeetingGroup[]> {
  await trackServer(syncGroups({ projectId })).catch(ignore);
  return storedGroups(projectId);
}

export interface TreeHooks {
  /** Reloads of the lists that live outside the tree's own state (projects, types, counts). */
  reloadShared: () => void;
  /** Opens the local copy of a server meeting that was imported. */
  openMeeting: (meetingId: string) => void;
}

export function useMeetingsTree({ reloadShared, openMeeting }: TreeHooks) {
  const [state, setState] = useState<TreeState>(emptyTree);
  const [reading, setReading] = useState<ReadonlySet<string>>(new Set());
  const [importing, setImporting] = useState<{ list: string; id: string } | null>(null);
  const current = useRef(state);
  current.current = state;
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const update = useCallback((change: (s: TreeState) => TreeState) => {
    if (alive.current) setState(change);
  }, []);

  /** Whether a group node is a general group (null) or of which project. */
  const projectOfGroup = useCallback((groupId: string): string | null | undefined => {
    const s = current.current;
    if (s.generalGroups.some((g) => g.id === groupId)) return null;
    for (const [projectId, groups] of Object.entries(s.projectGroups)) if (groups.some((g) => g.id === groupId)) return projectId;
    return undefined;
  }, []);

  const loadLocal = useCallback(
    async (key: string, filter: MeetingFilter) => {
      const items = await localList(filter);
      update((s) => ({ ...s, local: { ...s.local, [key]: items } }));
    },
    [update],
  );

  const loadServer = useCallback(
    async (key: string, call: () => Promise<Sent<ServerMeetingList>>) => {
      setReading((r) => new Set(r).add(key));
      let rows: ServerMeeting[] = [];
      try {
        rows = serverOnly(await trackServer(call()));
      } catch {
        rows = [];
      }
      update((s) => ({ ...s, server: { ...s.server, [key]: rows } }));
      if (alive.current)
        setReading((r) => {
          const next = new Set(r);
          next.delete(key);
          return next;
        });
    },
    [update],
  );

  const loadProjectGroups = useCallback(
    async (projectId: string, sync: boolean) => {
      const first = await storedGroups(projectId);
      update((s) => ({ ...s, projectGroups: { ...s.projectGroups, [projectId]: first } }));
      if (!sync) return;
      const groups = await syncedGroups(projectId);
      update((s) => ({ ...s, projectGroups: { ...s.projectGroups, [projectId]: groups } }));
    },
    [update],
  );

  const loadGeneral = useCallback(
    async (sync: boolean) => {
      const first = await storedGroups(null);
      update((s) => ({ ...s, generalGroups: first }));
      if (!sync) return;
      const groups = await syncedGroups(null);
      update((s) => ({ ...s, generalGroups: groups }));
    },
    [update],
  );

  /** The lists a node reads when it opens (and on the refresh button). */
  const loadNode = useCallback(
    (key: string, sync: boolean) => {
      if (key === OTHER_KEY) {
        void loadLocal(key, { orphan: true });
        void loadServer(key, () => unfiledMeetings());
        return;
      }
      if (key.startsWith("g:")) {
        const id = key.slice(2);
        void loadLocal(key, { groupId: id });
        if (projectOfGroup(id) === null) void loadServer(key, () => groupMeetings({ id }));
        return;
      }
      if (key.startsWith("c:") || key.startsWith("#")) return;
      void loadProjectGroups(key, sync);
      void loadLocal(key, { projectId: key, ungrouped: true });
      void loadServer(key, () => projectMeetings({ projectId: key }));
    },
    [loadLocal, loadServer, loadProjectGroups, projectOfGroup],
  );

  const setOpen = useCallback(
    (key: string, open: boolean) => {
      const was = current.current.open.has(key);
      if (was === open) return;
      update((s) => {
        const next = new Set(s.open);
        if (open) next.add(key);
        else next.delete(key);
        return { ...s, open: next };
      });
      if (open) loadNode(key, true);
    },
    [update, loadNode],
  );

  const showMore = useCallback(
    (list: string) => update((s) => ({ ...s, shown: { ...s.shown, [list]: (s.shown[list] ?? SERVER_FIRST) + SERVER_STEP } })),
    [update],
  );

  // On mount: the general groups and the server meetings without project and group.
  useEffect(() => {
    void loadGeneral(true);
    void loadServer(OTHER_KEY, () => unfiledMeetings());
  }, [loadGeneral, loadServer]);

  // A change of the local meetings: every open local list, and groups from the store only;
  // the server lists stay as they were.
  const onChanged = useCallback(() => {
    void loadGeneral(false);
    for (const key of current.current.open) {
      if (key.startsWith("c:") || key === GENERAL_KEY) continue;
      if (key === OTHER_KEY) void loadLocal(key, { orphan: true });
      else if (key.startsWith("g:")) void loadLocal(key, { groupId: key.slice(2) });
      else {
        void loadProjectGroups(key, false);
        void loadLocal(key, { projectId: key, ungrouped: true });
      }
    }
  }, [loadGeneral, loadLocal, loadProjectGroups]);
  useEvent("meetings:changed", onChanged);

  /** The tree's refresh button: the workspace, types, groups and rooms from the server, then every open list. */
  const refresh = useCallback(async () => {
    setReading((r) => new Set(r).add("#refresh"));
    await Promise.all(
      [syncWorkspace(), syncMeetingTypes(), syncGroups({ projectId: null }), syncRoomsNow()].map((call) =>
        trackServer(call as Promise<unknown>).catch(ignore),
      ),
    );
    reloadShared();
    void loadGeneral(false);
    void loadServer(OTHER_KEY, () => unfiledMeetings());
    for (const key of current.current.open) {
      if (key.startsWith("c:") || key.startsWith("#")) continue;
      loadNode(key, true);
    }
    if (alive.current)
      setReading((r) => {
        const next = new Set(r);
        next.delete("#refresh");
        return next;
      });
  }, [reloadShared, loadGeneral, loadServer, loadNode]);

  /** Brings a server meeting here and opens it; a failure reads that list again. */
  const importRow = useCallback(
    async (list: string, node: string, id: string) => {
      if (importing) return;
      setImporting({ list, id });
      try {
        const localId = await trackServer(importMeeting({ id }));
        update((s) => ({ ...s, server: { ...s.server, [node]: (s.server[node] ?? []).filter((m) => m.id !== id) } }));
        if (typeof localId === "string" && localId) openMeeting(localId);
      } catch {
        if (node === OTHER_KEY) void loadServer(node, () => unfiledMeetings());
        else if (node.startsWith("g:")) void loadServer(node, () => groupMeetings({ id: node.slice(2) }));
        else void loadServer(node, () => projectMeetings({ projectId: node }));
      } finally {
        if (alive.current) setImporting(null);
      }
    },
    [importing, update, loadServer, openMeeting],
  );

  /** Whether a project has groups, from what the tree read or else from the store. */
  const projectHasGroups = useCallback(async (projectId: string) => {
    const known = current.current.projectGroups[projectId];
    return (known ?? (await storedGroups(projectId))).length > 0;
  }, []);

  /** Moves a dropped meeting: the project first, then the group; failures are silent. */
  const move = useCallback(async (meetingId: string, plan: DropPlan) => {
    await setMeetingProject({ meetingId, projectId: plan.projectId }).catch(ignore);
    if (plan.groupId !== undefined) await trackServer(setMeetingGroup({ id: meetingId, groupId: plan.groupId })).catch(ignore);
  }, []);

  return {
    state,
    reloadLocal: onChanged,
    busy: reading.size > 0,
    importing,
    setOpen,
    showMore,
    refresh,
    importRow,
    projectHasGroups,
    move,
  };
}
