// Board notices as native notifications: while the Boards module is on, the main window fetches
// the user's notices (the boards' notices store) at start, every 30 seconds and whenever it
// gains focus. The first answer only tells what is already there; each later new unread notice
// is posted to the desktop's notification service, and a click on one opens its board at the
// card, marking it read.
import type { TFunction } from "i18next";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { notices as userNotices, type Notices } from "../boards/notices";
import { actorName } from "../boards/server";
import { overlayRestore, type AppNotification as NativeNotification, type BoardNotice } from "../generated/commands";
import { nativeNotifications, showNotification, subscribeResponses } from "../lib/notifications";
import type { Route } from "./routes";

export const NOTICES_EVERY_MS = 30_000;
/** The prefix of a board notice's notification id (and of the responses the main window takes). */
export const NOTICE_PREFIX = "board:";

/** A notice as a native notification (no category: only a click answers). */
export function noticeNotification(notice: BoardNotice, t: TFunction): NativeNotification {
  const mention = notice.kind === "mention";
  const key = mention ? "boards.home.notification.mention" : "boards.home.notification.assigned";
  return {
    id: `${NOTICE_PREFIX}${notice.id}`,
    titulo: t(key, { name: actorName(notice), card: notice.card.title ?? "" }),
    corpo: mention && notice.snippet ? notice.snippet : (notice.board.title ?? ""),
    grupo: `${NOTICE_PREFIX}${notice.board.id}`,
  };
}

/** Opens a notice's board at its card: the notice is looked up (fetched again once when unknown) and marked read. */
export async function openNotice(store: Notices, noticeId: string, go: (route: Route) => void): Promise<void> {
  const find = () => store.snapshot().list?.find((a) => a.id === noticeId);
  let notice = find();
  if (!notice) {
    await store.fetch();
    notice = find();
  }
  if (!notice) {
    go({ kind: "nav", navId: "boards" });
    return;
  }
  void store.markRead([notice.id]);
  go({ kind: "board", boardId: notice.board.id, cardId: notice.card.id });
}

export function useBoardNotices(enabled: boolean, go: (route: Route) => void, store: Notices = userNotices): void {
  const { t } = useTranslation();
  const translate = useRef(t);
  translate.current = t;
  const navigate = useRef(go);
  navigate.current = go;

  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    const round = async () => {
      const fresh = (await store.fetch()).filter((n) => !n.readAt);
      if (!alive || fresh.length === 0 || !(await nativeNotifications())) return;
      for (const n of fresh) void showNotification(noticeNotification(n, translate.current));
    };
    void round();
    const timer = setInterval(() => void round(), NOTICES_EVERY_MS);
    const onFocus = () => void round();
    window.addEventListener("focus", onFocus);
    return () => {
      alive = false;
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
      store.forget();
    };
  }, [enabled, store]);

  useEffect(() => {
    if (!enabled) return;
    return subscribeResponses({ so: NOTICE_PREFIX }, ({ id, acao }) => {
      if (acao !== "open") return;
      void overlayRestore().catch(() => undefined);
      void openNotice(store, id.slice(NOTICE_PREFIX.length), (r) => navigate.current(r));
    });
  }, [enabled, store]);
}
