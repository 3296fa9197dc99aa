// How the meeting page saves what is written on it: one pending patch per meeting, later values
// winning, sent 600 ms after the last change; a failed send goes back under newer changes and
// leaves with the next one; leaving the page sends what is pending at once. One send at a time,
// so a later value can never be overtaken by an earlier one. A text may come as its reader, read
// only when the page needs it (to send it or to show it).
import { useEffect, useMemo } from "react";
import { updateMeeting } from "../generated/commands";
import { textOf, type NoteText } from "../noteEditor/noteText";

export const SAVE_AFTER_MS = 600;

export interface MeetingPatch {
  title?: string;
  notes?: string;
  sharedNotes?: string;
}

/** A patch whose texts may still be readers. */
export type PendingPatch = { [K in keyof MeetingPatch]?: string | NoteText };

type Send = (args: { id: string } & MeetingPatch) => Promise<unknown>;

const read = (patch: PendingPatch): MeetingPatch => Object.fromEntries(Object.entries(patch).map(([k, v]) => [k, textOf(v)]));

export class MeetingSaver {
  private pending: PendingPatch = {};
  private sending: MeetingPatch | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private due = false;
  /** The last values sent of each key, newest last. */
  private readonly sent = new Map<keyof MeetingPatch, string[]>();

  constructor(
    readonly meetingId: string,
    private readonly send: Send = updateMeeting,
  ) {}

  /** Merges a change into the pending patch and waits 600 ms from now. */
  change(patch: PendingPatch): void {
    Object.assign(this.pending, patch);
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), SAVE_AFTER_MS);
  }

  /**
   * Whether `value` is one this page sent of `key`: a reload that answers it is the store catching
   * up with the page (possibly with an older text than the page has), not a change from elsewhere.
   */
  private sentEarlier(key: keyof MeetingPatch, value: string): boolean {
    return this.sent.get(key)?.includes(value) ?? false;
  }

  /**
   * The text of `key` a view should show, given the store's `stored`: the page's own while it is
   * waiting or on its way, or while the store holds one the page sent (the store may still be
   * catching up with a later one); the store's otherwise.
   */
  shown(key: keyof MeetingPatch, stored: string): string {
    if (key in this.pending) return textOf(this.pending[key]!);
    if (this.sending !== null && key in this.sending) return this.sending[key]!;
    if (this.sentEarlier(key, stored)) return this.sent.get(key)!.at(-1)!;
    return stored;
  }

  /** Sends what is pending now (after the send under way, when there is one). */
  flush(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (Object.keys(this.pending).length === 0) return;
    if (this.sending) {
      this.due = true;
      return;
    }
    const patch = read(this.pending);
    this.pending = {};
    this.sending = patch;
    for (const [key, value] of Object.entries(patch) as [keyof MeetingPatch, string][]) {
      const values = this.sent.get(key) ?? [];
      values.push(value);
      if (values.length > 4) values.shift();
      this.sent.set(key, values);
    }
    this.send({ id: this.meetingId, ...patch })
      .catch(() => {
        // Back under whatever was written since; it leaves with the next change.
        this.pending = { ...patch, ...this.pending };
      })
      .finally(() => {
        this.sending = null;
        if (this.due) {
          this.due = false;
          this.flush();
        }
      });
  }
}

/** The saver of the page's meeting; what is pending is sent when the page leaves it or is hidden. */
export function useMeetingSaver(meetingId: string, send?: Send): MeetingSaver {
  const saver = useMemo(() => new MeetingSaver(meetingId, send), [meetingId, send]);
  useEffect(() => {
    const leave = () => saver.flush();
    window.addEventListener("pagehide", leave);
    return () => {
      window.removeEventListener("pagehide", leave);
      saver.flush();
    };
  }, [saver]);
  return saver;
}
