// Board notices as native notifications: while the Boards module is on, the main window asks
// for the user's board notices every 30 seconds and whenever it gains focus. The first answer of
// the page only tells what is already there; each later new unread notice is posted to the
// desktop's notification service, and a click on one opens its board at the card.
import type { TFunction } from "i18next";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { boardApi, overlayRestore, type Aviso } from "../generated/commands";
import { nativeNotifications, showNotification, subscribeResponses } from "../lib/notifications";
import type { Route } from "./routes";

export const NOTICES_EVERY_MS = 30_000;
/** The prefix of a board notice's notification id (and of the responses the main window takes). */
export const NOTICE_PREFIX = "board:";

export interface BoardNotice {
  id: string;
  kind: string;
  unread: boolean;
  actor: { name: string | null; email: string | null };
  board: { id: string; title: string };
  card: { id: string; title: string };
  snippet: string | null;
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const object = (v: unknown): Record<string, unknown> | null =>
  typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

function readNotice(v: unknown): BoardNotice | null {
  const o = object(v);
  const board = object(o?.board);
  const card = object(o?.card);
  if (!o || !board || !card) return null;
  const id = typeof o.id === "number" ? String(o.id) : text(o.id);
  const boardId = text(board.id);
  const cardId = text(card.id);
  if (!id || !boardId || !cardId) return null;
  const actor = object(o.actor);
  return {
    id,
    kind: text(o.kind) ?? "",
    unread: o.readAt === undefined || o.readAt === null,
    actor: { name: text(actor?.name), email: text(actor?.email) },
    board: { id: boardId, title: text(board.title) ?? "" },
    card: { id: cardId, title: text(card.title) ?? "" },
    snippet: text(o.snippet),
  };
}

/** The notices of a `GET /boards/notifications` answer; entries that cannot be read are left out. */
export function readNotices(answer: unknown): BoardNotice[] {
  const list = object(answer)?.notifications;
  if (!Array.isArray(list)) return [];
  return list.map(readNotice).filter((n): n is BoardNotice => n !== null);
}

/** Who acted: their trimmed name, else the local part of their e-mail address. */
export function noticeActor(notice: BoardNotice): string {
  const name = notice.actor.name?.trim();
  if (name) return name;
  const email = notice.actor.email?.trim() ?? "";
  const at = email.indexOf("@");
  return at >= 0 ? email.slice(0, at) : email;
}

/** A notice as a native notification (no category: only a click answers). */
export function noticeNotification(notice: BoardNotice, t: TFunction): Aviso {
  const mention = notice.kind === "mention";
  const key = mention ? "boards.home.notification.mention" : "boards.home.notification.assigned";
  return {
    id: `${NOTICE_PREFIX}${notice.id}`,
    titulo: t(key, { name: noticeActor(notice), card: notice.card.title }),
    corpo: mention && notice.snippet ? notice.snippet : notice.board.title,
    grupo: `${NOTICE_PREFIX}${notice.board.id}`,
  };
}

async function fetchNotices(): Promise<BoardNotice[] | null> {
  try {
    return readNotices(await boardApi({ method: "GET", path: "/boards/notifications", body: null }));
  } catch {
    return null;
  }
}

export function useBoardNotices(enabled: boolean, go: (route: Route) => void): void {
  const { t } = useTranslation();
  const translate = useRef(t);
  translate.current = t;
  const navigate = useRef(go);
  navigate.current = go;
  // Every notice the page has seen, by id; none before the first answer.
  const known = useRef<Map<string, BoardNotice> | null>(null);

  const learn = (notices: BoardNotice[]): Set<string> => {
    const before = new Set(known.current?.keys() ?? []);
    const all = known.current ?? new Map<string, BoardNotice>();
    for (const n of notices) all.set(n.id, n);
    known.current = all;
    return before;
  };

  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    const round = async () => {
      const notices = await fetchNotices();
      if (!alive || !notices) return;
      const first = known.current === null;
      const before = learn(notices);
      if (first) return;
      const fresh = notices.filter((n) => n.unread && !before.has(n.id));
      if (fresh.length === 0 || !(await nativeNotifications())) return;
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
    };
  }, [enabled]);

  useEffect(() => {
    if (!enabled) return;
    const open = async (noticeId: string) => {
      void overlayRestore().catch(() => undefined);
      void boardApi({ method: "POST", path: "/boards/notifications/read", body: { ids: [noticeId] } }).catch(
        () => undefined,
      );
      let notice = known.current?.get(noticeId);
      if (!notice) {
        const notices = await fetchNotices();
        if (notices) learn(notices);
        notice = known.current?.get(noticeId);
      }
      navigate.current(
        notice ? { kind: "board", boardId: notice.board.id, cardId: notice.card.id } : { kind: "nav", navId: "boards" },
      );
    };
    return subscribeResponses({ so: NOTICE_PREFIX }, ({ id, acao }) => {
      if (acao === "open") void open(id.slice(NOTICE_PREFIX.length));
    });
  }, [enabled]);
}
