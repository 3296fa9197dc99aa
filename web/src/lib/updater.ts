// The window shell's updater as the update dialog uses it.
import { invoke, listen } from "./bridge";

export interface Update {
  version: string;
  [key: string]: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** The event that carries download progress while `download_and_install` runs. */
export const UPDATER_PROGRESS_EVENT = "updater:progress";

/** An available update, or null (also when the check fails). */
export async function checkForUpdate(): Promise<Update | null> {
  try {
    const found = await invoke<Update | null>("plugin:updater|check");
    return found && typeof found === "object" && typeof found.version === "string" ? found : null;
  } catch {
    return null;
  }
}

export async function downloadAndInstall(update: Update, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const stop = await listen<DownloadEvent>(UPDATER_PROGRESS_EVENT, (e) => onEvent(e.payload));
  try {
    await invoke("plugin:updater|download_and_install", { version: update.version });
  } finally {
    stop();
  }
}

export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}

/** The detail shown for a failure: an error's message (else its name), a text as it is, else JSON. */
export function errorDetail(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
