// The recap of the previous meeting of the same kind, for one meeting page: the preview (what
// can be offered, and the stored recap while it fits), one generation at a time, and ticks.
// A late preview answer is dropped; a generation's answer is applied only while the page still
// shows the meeting it was started for.
import { useCallback, useEffect, useRef, useState } from "react";
import { checkRecapItem, meetingRecap, meetingRecapPreview, type Recap, type RecapPreview } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

/** After the last "meetings:changed", the preview is asked again this much later. */
export const RECAP_SETTLE_MS = 800;

export interface RecapState {
  preview: RecapPreview | null;
  recap: Recap | null;
  writing: boolean;
  failed: boolean;
  generate: () => void;
  check: (text: string, done: boolean) => void;
}

export function useRecap(meetingId: string): RecapState {
  const [preview, setPreview] = useState<RecapPreview | null>(null);
  const [recap, setRecap] = useState<Recap | null>(null);
  const [writing, setWriting] = useState(false);
  const [failed, setFailed] = useState(false);
  const requests = useRef(0);
  const inFlight = useRef(false);
  const shown = useRef(meetingId);
  shown.current = meetingId;
  const settle = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const load = useCallback(() => {
    const mine = ++requests.current;
    meetingRecapPreview({ meetingId }).then(
      (answer) => {
        if (requests.current !== mine) return;
        setPreview(answer);
        setRecap(answer?.ready ?? null);
      },
      () => {
        if (requests.current !== mine) return;
        setPreview(null);
        setRecap(null);
      },
    );
  }, [meetingId]);

  useEffect(() => {
    setPreview(null);
    setRecap(null);
    setWriting(false);
    setFailed(false);
    inFlight.current = false;
    load();
    return () => {
      requests.current++;
      clearTimeout(settle.current);
    };
  }, [load]);

  useEvent("meetings:changed", () => {
    clearTimeout(settle.current);
    settle.current = setTimeout(load, RECAP_SETTLE_MS);
  });
  useEvent("live:recap", (recapMeetingId) => {
    if (recapMeetingId === meetingId) load();
  });

  const generate = useCallback(() => {
    if (inFlight.current) return;
    inFlight.current = true;
    const forMeeting = meetingId;
    setWriting(true);
    setFailed(false);
    meetingRecap({ meetingId })
      .then(
        (answer) => {
          if (answer && shown.current === forMeeting) setRecap(answer);
        },
        () => {
          if (shown.current === forMeeting) setFailed(true);
        },
      )
      .finally(() => {
        if (shown.current !== forMeeting) return; // the new meeting's own flag was reset already
        inFlight.current = false;
        setWriting(false);
        load();
      });
  }, [meetingId, load]);

  const check = useCallback(
    (text: string, done: boolean) => {
      setRecap((r) => (r ? { ...r, items: r.items.map((item) => (item.text === text ? { ...item, done } : item)) } : r));
      checkRecapItem({ meetingId, text, done }).catch(() => undefined);
    },
    [meetingId],
  );

  return { preview, recap, writing, failed, generate, check };
}
