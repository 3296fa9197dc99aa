import { useCallback, useEffect, useState } from "react";
import { listMeetingTypes, syncMeetingTypes, type MeetingType } from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { trackServer } from "../shell/connection";

/** The stored meeting types, read once when the screen opens (a failure reads as none). */
export function useStoredTypes() {
  const [types, setTypes] = useState<MeetingType[]>([]);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    let alive = true;
    listMeetingTypes().then(
      (answer) => {
        if (!alive) return;
        setTypes(answer);
        setLoaded(true);
      },
      () => alive && setLoaded(true),
    );
    return () => {
      alive = false;
    };
  }, []);
  return { types, setTypes, loaded };
}

/** `sync_meeting_types` with its running flag and the failure's code. */
export function useTypeSync(onList: (types: MeetingType[]) => void) {
  const [syncing, setSyncing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const sync = useCallback(async () => {
    setSyncing(true);
    setError(null);
    try {
      onList(await trackServer(syncMeetingTypes()));
    } catch (e) {
      setError(errorCode(e) ?? "unknown");
    } finally {
      setSyncing(false);
    }
  }, [onList]);
  return { sync, syncing, error };
}
