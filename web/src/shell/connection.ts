// Whether the server answers, as the outcomes of the commands that reach it tell: a reply
// (or an error the server itself gave) means it is there; a failure that says no server
// answered means it is not. Other failures leave the status as it was. A shown page that has
// heard nothing for a few seconds asks once with a light probe (`watchServer`), so a server
// that went away is noticed on a still page too, and no probe runs while requests tell.
import { useSyncExternalStore } from "react";
import { errorCode } from "../i18n/errors";

export type ServerStatus = "connecting" | "online" | "offline";

/** Error codes of the core's commands that mean the request found no server. */
export const NO_SERVER_CODES: ReadonlySet<string> = new Set([
  "network",
  "fetch",
  "config",
  "sync_offline",
  "enhance_offline",
  "ai_offline",
]);

/** Codes that say nothing about the server (the request never left, or its fate is unknown). */
const SILENT_CODES: ReadonlySet<string> = new Set([
  "unknown",
  "keychain",
  "storage_open",
  "storage_query",
  "session_expired",
  "refresh",
]);

let status: ServerStatus = "connecting";
const listeners = new Set<() => void>();
/** When an outcome last told something of the server (the page's clock, ms). */
let lastHeard = 0;

function set(next: ServerStatus): void {
  lastHeard = Date.now();
  if (next === status) return;
  status = next;
  for (const fn of listeners) fn();
}

export function serverStatus(): ServerStatus {
  return status;
}

export function subscribeServerStatus(fn: () => void): () => void {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

/** Takes in a command's failure: offline for the codes that mean no server, online for the server's own errors. */
export function noteServerFailure(error: unknown): void {
  const code = errorCode(error);
  // Not a short code (a dispatcher's message, a lost bridge): nothing is known of the server.
  if (code === null || !/^[a-z0-9_]+$/.test(code)) return;
  if (NO_SERVER_CODES.has(code)) set("offline");
  else if (!SILENT_CODES.has(code)) set("online");
}

export function noteServerReply(): void {
  set("online");
}

/**
 * Follows the outcome of a command that talks to the server; the promise is passed on
 * unchanged. A `probe` (the call that asks the server who the user is) counts any failure as
 * no server, as the account menu has always shown it.
 */
export function trackServer<T>(call: Promise<T>, probe = false): Promise<T> {
  return call.then(
    (value) => {
      noteServerReply();
      return value;
    },
    (error: unknown) => {
      if (probe) set("offline");
      else noteServerFailure(error);
      throw error;
    },
  );
}

/** How long a shown page goes without news of the server before it probes once. */
export const QUIET_PROBE_MS = 5000;
/** How often it probes while the server does not answer, so its return shows soon too. */
export const OFFLINE_PROBE_MS = 3000;
/** How often the watch looks at the clock (a timer only; nothing is sent). */
const WATCH_TICK_MS = 1000;

/**
 * Probes the server (`probe`: a light call whose outcome `trackServer` takes in as a probe's)
 * while the page is shown: after QUIET_PROBE_MS without news of it, every OFFLINE_PROBE_MS
 * while it does not answer, and at once when the system says the network is back or gone.
 * One probe at a time. Answers the function that ends the watch.
 */
export function watchServer(probe: () => Promise<unknown>): () => void {
  let asking = false;
  // The shell's own first calls are on their way when the watch starts.
  const started = Date.now();
  const ask = () => {
    if (asking) return;
    asking = true;
    trackServer(probe(), true)
      .catch(() => undefined)
      .finally(() => {
        asking = false;
      });
  };
  const tick = () => {
    if (document.visibilityState === "hidden") return;
    const due = status === "offline" ? OFFLINE_PROBE_MS : QUIET_PROBE_MS;
    if (Date.now() - Math.max(lastHeard, started) >= due) ask();
  };
  const timer = window.setInterval(tick, WATCH_TICK_MS);
  window.addEventListener("online", ask);
  window.addEventListener("offline", ask);
  window.addEventListener("focus", ask);
  return () => {
    window.clearInterval(timer);
    window.removeEventListener("online", ask);
    window.removeEventListener("offline", ask);
    window.removeEventListener("focus", ask);
  };
}

/** For tests: back to the state of a fresh page. */
export function resetServerStatus(): void {
  status = "connecting";
  lastHeard = 0;
  for (const fn of listeners) fn();
}

export function useServerStatus(): ServerStatus {
  return useSyncExternalStore(subscribeServerStatus, serverStatus, serverStatus);
}
