// The copilot as one meeting page sees it: the process's copilot state, this meeting's tips and
// the tips not seen yet, with the user's actions.
import { useCallback, useEffect, useState } from "react";
import { answerTip, copilotState, listTips, setCopilot, type CopilotState, type Tip } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

const EMPTY: CopilotState = { meetingId: null, on: false, capped: false };

/** A tip on screen: the stored tip and this page's own key (tips that could not be stored all
 * arrive with id 0). */
export interface TipOnScreen extends Tip {
  key: number;
}

let keys = 0;
const onScreen = (tip: Tip): TipOnScreen => ({ ...tip, key: ++keys });

export interface CopilotView {
  live: boolean;
  on: boolean;
  capped: boolean;
  tips: TipOnScreen[];
  unread: TipOnScreen[];
  toggle: () => void;
  dismiss: (key: number) => void;
  dismissAll: () => void;
  answer: (key: number, text: string) => void;
}

export function useCopilot(meetingId: string): CopilotView {
  const [state, setState] = useState<CopilotState>(EMPTY);
  const [tips, setTips] = useState<TipOnScreen[]>([]);
  const [unread, setUnread] = useState<TipOnScreen[]>([]);

  const reload = useCallback(
    () =>
      listTips({ meetingId }).then(
        (list) => setTips(list.map(onScreen)),
        () => undefined,
      ),
    [meetingId],
  );

  useEffect(() => {
    let alive = true;
    setTips([]);
    setUnread([]);
    copilotState().then(
      (s) => alive && setState(s),
      () => alive && setState(EMPTY),
    );
    listTips({ meetingId }).then(
      (list) => alive && setTips(list.map(onScreen)),
      () => alive && setTips([]),
    );
    return () => {
      alive = false;
    };
  }, [meetingId]);

  useEvent("copilot:tip", (tip) => {
    if (tip.meetingId !== meetingId) return;
    const shown = onScreen(tip);
    setTips((list) => [...list, shown]);
    setUnread((list) => [...list, shown]);
  });
  useEvent("copilot:state", (s) => setState(s));
  useEvent("copilot:tips-synced", (id) => {
    if (id === meetingId) void reload();
  });
  useEvent("transcription:cleared", (cleared) => {
    if (cleared.meetingId !== meetingId) return;
    setTips([]);
    setUnread([]);
  });

  const live = state.meetingId === meetingId;
  const on = live && state.on;

  const toggle = () => {
    const next = !on;
    setState((s) => ({ ...s, on: next }));
    setCopilot({ on: next }).then(setState, () =>
      copilotState().then(setState, () => setState(EMPTY)),
    );
  };
  const dismiss = (key: number) => setUnread((list) => list.filter((tip) => tip.key !== key));
  const dismissAll = () => setUnread([]);
  const answer = (key: number, text: string) => {
    if (!text.trim()) return;
    const tip = tips.find((t) => t.key === key);
    if (!tip) return;
    void answerTip({ id: tip.id, answer: text }).catch(() => undefined);
    setTips((list) => list.map((t) => (t.key === key ? { ...t, answer: text } : t)));
    dismiss(key);
  };

  return { live, on, capped: live && state.capped, tips, unread, toggle, dismiss, dismissAll, answer };
}
