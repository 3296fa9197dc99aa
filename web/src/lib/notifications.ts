// The interface's side of native notifications: whether they are on (asked once per page),
// thin wrappers of the notification commands that swallow every error, the subscription to
// the user's responses, and the browser's own notifications for when native ones are off.
import {
  notificationResponses,
  notificationsCategories,
  notificationsNative,
  notificationsRemove,
  notificationsShow,
  type AppNotification,
  type NotificationCategory,
  type NotificationResponse,
} from "../generated/commands";
import { listen } from "./bridge";

let native: Promise<boolean> | null = null;

/** Whether native notifications are on: the first answer is kept for the page's life; a failed
 * call counts as false. */
export function nativeNotifications(): Promise<boolean> {
  native ??= notificationsNative().then(
    (on) => on === true,
    () => false,
  );
  return native;
}

/** Forgets the kept answer (tests). */
export function forgetNativeAnswer(): void {
  native = null;
}

export function registerCategories(categorias: NotificationCategory[]): Promise<void> {
  return notificationsCategories({ categorias }).then(
    () => undefined,
    () => undefined,
  );
}

export function showNotification(notice: AppNotification): Promise<void> {
  return notificationsShow({ aviso: notice }).then(
    () => undefined,
    () => undefined,
  );
}

export function removeNotifications(ids: string[]): Promise<void> {
  if (ids.length === 0) return Promise.resolve();
  return notificationsRemove({ ids }).then(
    () => undefined,
    () => undefined,
  );
}

export interface ResponseFilter {
  /** Only responses whose id begins with this. */
  so?: string;
  /** No response whose id begins with this. */
  exceto?: string;
}

/**
 * Hands `handler` every response that passes the filter, in order: those waiting now, then
 * those announced by "notification:response". Answers the function that ends the subscription.
 */
export function subscribeResponses(
  filter: ResponseFilter,
  handler: (response: NotificationResponse) => void,
): () => void {
  let active = true;
  const take = () =>
    notificationResponses({ so: filter.so ?? null, exceto: filter.exceto ?? null }).then(
      (responses) => {
        if (!active) return;
        for (const r of responses) handler(r);
      },
      () => undefined,
    );
  void take();
  const stop = listen("notification:response", () => void take());
  return () => {
    active = false;
    void stop.then((unlisten) => unlisten());
  };
}

/** Shows a notification through the browser's notification service when the user allows it
 * (asked once when never decided). Nothing happens otherwise. */
export async function webNotification(title: string, body?: string): Promise<void> {
  const Service = typeof window === "undefined" ? undefined : window.Notification;
  if (!Service) return;
  let permission: NotificationPermission = Service.permission;
  if (permission === "default") {
    try {
      permission = await Service.requestPermission();
    } catch {
      return;
    }
  }
  if (permission !== "granted") return;
  try {
    new Service(title, body ? { body } : undefined);
  } catch {
    // A service that refuses a notification leaves the page as it was.
  }
}
