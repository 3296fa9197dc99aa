// The window shell's updater as the update dialog uses it.
import { services, type EventPayloads } from "../generated/commands";
import { listen } from "./bridge";

export interface Update {
  version: string;
  [key: string]: unknown;
}

/** The event that carries download progress while `download_and_install` runs. */
export const UPDATER_PROGRESS_EVENT = "updater:progress";

/** "Started" (the total length, 0 when unknown), "Progress" (a chunk's length), "Finished". */
export type DownloadEvent = EventPayloads[typeof UPDATER_PROGRESS_EVENT];

/** An available update, or null (also when the check fails). */
export async function checkForUpdate(): Promise<Update | null> {
  try {
    const found = await services.updater.check();
    return found && typeof found === "object" && !Array.isArray(found) && typeof found.version === "string" ? (found as Update) : null;
  } catch {
    return null;
  }
}

export async function downloadAndInstall(update: Update, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const stop = await listen<DownloadEvent>(UPDATER_PROGRESS_EVENT, (e) => onEvent(e.payload));
  try {
    await services.updater.downloadAndInstall({ version: update.version });
  } finally {
    stop();
  }
}

export async function relaunch(): Promise<void> {
  await services.process.restart();
}

/**
 * The detail shown for a failure: an error's message (else its name), a text as it is, the
 * core's sentence of a failure that carries its code, else JSON.
 */
export function errorDetail(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "message" in error && typeof error.message === "string") return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
