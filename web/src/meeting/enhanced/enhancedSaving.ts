// Saving edits of the enhanced notes for everyone in the meeting: 1 s after the last edit, one
// save at a time, each against the version the edits started from (the base time). When the
// room's version changed first, the room's version is shown and the user's text is kept aside,
// offered to be put back as a new edit; nothing the user wrote is dropped silently.
import { useCallback, useEffect, useRef, useState } from "react";
import { setEnhancedNotes } from "../../generated/commands";
import { errorCode } from "../../i18n/errors";

export const SAVE_ENHANCED_AFTER_MS = 1000;
export const RETRY_OFFLINE_AFTER_MS = 5000;

export type SaveStatus = "ocioso" | "salvando" | "salvo" | "mudou" | "offline" | "recusado";

/** The room's version won over an edit: the edit's text, and the version now stored. */
export interface Conflict {
  rejectedText: string;
  enhancedNotes: string | null;
  enhancedAtMs: number | null;
}

export interface SaverEvents {
  status: (status: SaveStatus) => void;
  /** A save was taken: its time is the new base. */
  saved: (atMs: number) => void;
  /** The room's version changed first; the page reads the meeting again. */
  conflict: (conflict: Conflict) => void;
}

type Send = (args: { id: string; text: string; baseAtMs: number | null }) => Promise<number>;

function conflictOf(error: unknown, rejectedText: string): Conflict {
  const e = typeof error === "object" && error !== null ? (error as Record<string, unknown>) : {};
  return {
    rejectedText,
    enhancedNotes: typeof e.enhancedNotes === "string" ? e.enhancedNotes : null,
    enhancedAtMs: typeof e.enhancedAtMs === "number" ? e.enhancedAtMs : null,
  };
}

export class EnhancedSaver {
  private pending: string | null = null;
  private saving = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private now = false; // the page is leaving: save what is pending as soon as possible

  constructor(
    readonly meetingId: string,
    private base: number | null,
    private readonly on: SaverEvents,
    private readonly send: Send = setEnhancedNotes,
  ) {}

  /** An edit: saved 1 s after the last one. */
  edit(text: string): void {
    this.pending = text;
    this.schedule(SAVE_ENHANCED_AFTER_MS);
  }

  /** Whether an edit is waiting or being saved (the page's text is newer than the store's). */
  busy(): boolean {
    return this.pending !== null || this.saving;
  }

  /** The version the next save is based on (the page took a newer stored one). */
  rebase(atMs: number | null): void {
    this.base = atMs;
  }

  /** The page leaves or shows another meeting: a pending text is saved at once. */
  leave(): void {
    this.now = true;
    this.cancel();
    void this.save();
  }

  private cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(ms: number): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.save();
    }, ms);
  }

  private async save(): Promise<void> {
    if (this.saving || this.pending === null) return;
    const text = this.pending;
    this.pending = null;
    this.saving = true;
    this.on.status("salvando");
    let outcome: { ok: true; at: number } | { ok: false; error: unknown };
    try {
      outcome = { ok: true, at: await this.send({ id: this.meetingId, text, baseAtMs: this.base }) };
    } catch (error) {
      outcome = { ok: false, error };
    }
    this.saving = false;
    if (outcome.ok) {
      this.base = outcome.at;
      this.on.saved(outcome.at);
      if (this.pending === null) this.on.status("salvo");
      else if (this.now) void this.save();
      else this.schedule(SAVE_ENHANCED_AFTER_MS);
      return;
    }
    const code = errorCode(outcome.error);
    if (code === "melhorada_mudou") {
      // The newest text the user wrote is the one kept aside.
      const conflict = conflictOf(outcome.error, this.pending ?? text);
      this.pending = null;
      this.cancel();
      if (conflict.enhancedAtMs !== null) this.base = conflict.enhancedAtMs;
      this.on.status("mudou");
      this.on.conflict(conflict);
      return;
    }
    if (this.pending === null) this.pending = text;
    if (code === "sync_offline") {
      this.on.status("offline");
      if (!this.now) this.schedule(RETRY_OFFLINE_AFTER_MS);
      return;
    }
    this.on.status("recusado");
  }
}

export interface EnhancedSaving {
  status: SaveStatus;
  conflict: Conflict | null;
  edit: (text: string) => void;
  busy: () => boolean;
  rebase: (atMs: number | null) => void;
  /** Puts the kept text back as a new edit against the version now stored. */
  restore: () => void;
  dismiss: () => void;
}

/**
 * The page's saver for one meeting's enhanced notes. `onSaved` gets each new stored time;
 * `onConflict` runs when the room's version won (the page reads the meeting again).
 */
export function useEnhancedSaving(
  meetingId: string,
  baseAtMs: number | null,
  onSaved: (atMs: number) => void,
  onConflict: (conflict: Conflict) => void,
): EnhancedSaving {
  const [status, setStatus] = useState<SaveStatus>("ocioso");
  const [conflict, setConflict] = useState<Conflict | null>(null);
  const handlers = useRef({ onSaved, onConflict });
  handlers.current = { onSaved, onConflict };
  const base = useRef(baseAtMs);
  base.current = baseAtMs;
  const saver = useRef<EnhancedSaver | null>(null);

  useEffect(() => {
    const own = new EnhancedSaver(meetingId, base.current, {
      status: (s) => saver.current === own && setStatus(s),
      saved: (at) => handlers.current.onSaved(at),
      conflict: (c) => {
        if (saver.current === own) setConflict(c);
        handlers.current.onConflict(c);
      },
    });
    saver.current = own;
    setStatus("ocioso");
    setConflict(null);
    return () => own.leave();
  }, [meetingId]);

  const edit = useCallback((text: string) => saver.current?.edit(text), []);
  const busy = useCallback(() => saver.current?.busy() ?? false, []);
  const rebase = useCallback((at: number | null) => saver.current?.rebase(at), []);
  const kept = useRef<Conflict | null>(null);
  kept.current = conflict;
  const restore = useCallback(() => {
    if (kept.current) saver.current?.edit(kept.current.rejectedText);
    setConflict(null);
  }, []);
  const dismiss = useCallback(() => setConflict(null), []);
  return { status, conflict, edit, busy, rebase, restore, dismiss };
}
