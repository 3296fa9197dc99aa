// What a host gives the editor for the content notes embed: where images, kanban documents and
// whiteboards live, and the boards' own components that draw kanban and whiteboard blocks.
// Without those components the blocks stay ordinary code blocks.
import type { ComponentType, ReactNode } from "react";
import type { Awareness } from "y-protocols/awareness";
import type { Lane } from "./blocks";

/** A store of files under one owner. */
export interface FileStore {
  upload(fileId: string, dataUrl: string): Promise<void>;
  download(fileId: string): Promise<{ dataUrl: string; mimeType: string } | null>;
  delete(fileId: string): Promise<void>;
}

/** Where a note's images are stored and recorded. */
export interface ImageSource {
  files: FileStore;
  record(imageId: string, name: string): void;
  storedIds(): Promise<string[]>;
  forget(imageId: string): void;
}

/** Kanban documents of a note's kanban blocks. */
export interface KanbanSource {
  open(documentId: string): { scope: unknown; release(): void };
  awareness: Awareness | null;
  people(): Promise<{ email: string; name: string }[]>;
  files(documentId: string): FileStore;
}

/** Whiteboards of a note's whiteboard blocks. */
export interface WhiteboardSource {
  open(id: string): void;
  readElements(id: string): Promise<unknown[]>;
  watch(id: string, changed: () => void): () => void;
  owner: { kind: string; id: string } | null;
  filesOf(id: string): FileStore;
}

/** The owner of a note's images and boards. */
export interface NoteOwner {
  kind: string;
  id: string;
}

/** An open kanban document and its release. */
export interface OpenKanban {
  scope: unknown;
  release(): void;
}

/**
 * The boards' components and helpers that draw the blocks a note embeds. The editor holds no
 * drawing of its own: a host passes these in, and without them kanban and whiteboard blocks are
 * code blocks (each kind stays a code block while its own components are missing).
 */
export interface BoardComponents {
  /** The kanban of one document, with the block's remove button among its actions. */
  NoteKanban?: ComponentType<{ documentId: string; source: KanbanSource; onCopy: (copy: string) => void; actions: ReactNode }>;
  /** Lanes drawn from a Markdown kanban; a change edits a lanes array in place. */
  KanbanLanes?: ComponentType<{ lanes: Lane[]; onChange: (edit: (lanes: Lane[]) => void) => void; onEditText: () => void }>;
  /** Puts lanes into an open kanban document. */
  importLanes?(scope: unknown, lanes: Lane[]): void;
  /** The text copy of an open kanban document. */
  textCopy?(scope: unknown): string;
  /** The whiteboard block: a preview that opens the whiteboard, and a remove button. */
  WhiteboardBlock?: ComponentType<{ id: string; source: WhiteboardSource; onRemove: () => void }>;
  /** The full-window layer a note's own whiteboard opens in. */
  WhiteboardWindow?: ComponentType<{ id: string; owner: NoteOwner | null; onClose: () => void }>;
}
