// Whether the server answers, as the outcomes of the commands that reach it tell: a reply
// (or an error the server itself gave) means it is there; a failure that says no server
// answered means it is not. Other failures leave the status as it was.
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

function set(next: ServerStatus): void {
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

/** For tests: back to the state of a fresh page. */
export function resetServerStatus(): void {
  status = "connecting";
  for (const fn of listeners) fn();
}

export function useServerStatus(): ServerStatus {
  return useSyncExternalStore(subscribeServerStatus, serverStatus, serverStatus);
}
