// How a notebook note's page saves: the title and body edits merge into one pending change,
// written 500 ms after the last one, or at once when asked; the body first, then the title,
// each only when it differs from what the note last held, the second sent without waiting
// for the first. The body may come as its reader, read only when it is written.
import { notebookRenameNote, notebookSaveBody } from "../generated/commands";
import { textOf, type NoteText } from "../noteEditor/noteText";

export const SAVE_AFTER_MS = 500;

export interface NoteWriters {
  body: (args: { id: string; body: string }) => Promise<unknown>;
  title: (args: { id: string; title: string }) => Promise<unknown>;
}

const realWriters: NoteWriters = { body: notebookSaveBody, title: notebookRenameNote };

export class NoteSaver {
  private pending: { title?: string; body?: string | NoteText } = {};
  private saved: { title: string; body: string } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly noteId: string,
    private readonly writers: NoteWriters = realWriters,
  ) {}

  /** What the note holds as loaded: edits equal to it are not written. */
  loaded(title: string, body: string): void {
    this.saved = { title, body };
  }

  change(edit: { title?: string; body?: string | NoteText }): void {
    Object.assign(this.pending, edit);
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), SAVE_AFTER_MS);
  }

  /** Writes what is pending now. */
  flush(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const { title } = this.pending;
    const body = this.pending.body === undefined ? undefined : textOf(this.pending.body);
    this.pending = {};
    const before = this.saved ?? { title: "", body: "" };
    const logFailure = (error: unknown) => console.warn("[anotações] não gravou:", error);
    if (body !== undefined && body !== before.body) {
      before.body = body;
      this.writers.body({ id: this.noteId, body }).catch(logFailure);
    }
    if (title !== undefined && title !== before.title) {
      before.title = title;
      this.writers.title({ id: this.noteId, title }).catch(logFailure);
    }
    this.saved = before;
  }
}
