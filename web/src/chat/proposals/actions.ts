// Applying a proposal and undoing it, through the notebook commands. Each step's failure ends
// the whole action; steps already done (a folder made, a note created) stay.
import {
  notebookCreateNote,
  notebookDeleteNote,
  notebookGet,
  notebookRenameNote,
  notebookSaveBody,
  type NotebookNote,
} from "../../generated/commands";
import type { Proposal } from "./blocks";
import type { CardState } from "./cardStates";
import { pathParts, resolveFolderPath } from "./folderPath";

export type Applied = Extract<CardState, { state: "aplicada" }>;

/** Whether applying the update would rename the note. */
export function renames(proposal: Proposal, note: Pick<NotebookNote, "title">): boolean {
  return proposal.title !== "" && proposal.title !== note.title;
}

/** Applies the proposal; answers the card's new state. Updates need the note as it is now. */
export async function applyProposal(proposal: Proposal, note: NotebookNote | null): Promise<Applied> {
  if (proposal.action === "criar") {
    const folder = await resolveFolderPath(pathParts(proposal.folder));
    const id = await notebookCreateNote({ folderId: folder, title: proposal.title });
    await notebookSaveBody({ id, body: proposal.content });
    return { state: "aplicada", noteId: id };
  }
  if (!note) throw new Error("sem anotação para atualizar");
  await notebookSaveBody({ id: note.id, body: proposal.content });
  if (renames(proposal, note)) await notebookRenameNote({ id: note.id, title: proposal.title });
  return { state: "aplicada", noteId: note.id, previous: { title: note.title, body: note.body } };
}

// White space as the core trims names (Unicode White_Space), and its cut of 300 characters.
const BLANKS = "[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]";
const BLANKS_AT_ENDS = new RegExp(`^${BLANKS}+|${BLANKS}+$`, "gu");
const NAME_CHARACTERS = 300;

/** A title as the notebook keeps it. */
export function storedTitle(title: string): string {
  const trimmed = title.replace(BLANKS_AT_ENDS, "");
  return [...trimmed].slice(0, NAME_CHARACTERS).join("").replace(BLANKS_AT_ENDS, "");
}

/** The title and body the apply left in the note. */
function whatWasWritten(proposal: Proposal, applied: Applied): { title: string; body: string } {
  const previous = applied.previous;
  const title =
    proposal.action === "criar" || !previous || renames(proposal, { title: previous.title })
      ? storedTitle(proposal.title)
      : previous.title;
  return { title, body: proposal.content };
}

/**
 * Whether the note was edited after the proposal was applied (its title or body is no longer
 * what the apply wrote): undoing then would throw those edits away, so the card asks first.
 */
export async function changedSinceApplied(proposal: Proposal, applied: Applied): Promise<boolean> {
  if (proposal.action === "atualizar" && !applied.previous) return false;
  const now = await notebookGet({ id: applied.noteId });
  const written = whatWasWritten(proposal, applied);
  return now.title !== written.title || now.body !== written.body;
}

/** Takes the apply back: a created note is deleted, an updated one gets its old body and title. */
export async function undoProposal(proposal: Proposal, applied: Applied): Promise<void> {
  if (proposal.action === "criar") {
    await notebookDeleteNote({ id: applied.noteId });
    return;
  }
  const previous = applied.previous;
  if (!previous) return;
  await notebookSaveBody({ id: applied.noteId, body: previous.body });
  await notebookRenameNote({ id: applied.noteId, title: previous.title });
}
