// What a host gives the editor for the content notes embed: where images, kanban documents and
// whiteboards live, and the boards' own components that draw kanban and whiteboard blocks.
// Without those components the blocks stay ordinary code blocks.
import type { ComponentType, ReactNode } from "react";
import type { Awareness } from "y-protocols/awareness";
import type { Lane } from "./blocks";

/** A store of files under one owner. */
export interface FileStore {
  enviar(fileId: string, dataUrl: string): Promise<void>;
  baixar(fileId: string): Promise<{ dataUrl: string; mimeType: string } | null>;
  apagar(fileId: string): Promise<void>;
}

/** Where a note's images are stored and recorded. */
export interface ImageSource {
  arquivos: FileStore;
  registrar(imageId: string, name: string): void;
  guardadas(): Promise<string[]>;
  esquecer(imageId: string): void;
}

/** Kanban documents of a note's kanban blocks. */
export interface KanbanSource {
  abrir(documentId: string): { escopo: unknown; soltar(): void };
  awareness: Awareness | null;
  pessoas(): Promise<{ email: string; name: string }[]>;
  arquivos(documentId: string): FileStore;
}

/** Whiteboards of a note's whiteboard blocks. */
export interface WhiteboardSource {
  abrir(id: string): void;
  ler(id: string): Promise<unknown[]>;
  observar(id: string, changed: () => void): () => void;
  dono: { kind: string; id: string } | null;
  arquivosDe(id: string): FileStore;
}

/** The owner of a note's images and boards. */
export interface NoteOwner {
  kind: string;
  id: string;
}

/** An open kanban document and its release. */
export interface OpenKanban {
  escopo: unknown;
  soltar(): void;
}

/**
 * The boards' components and helpers that draw the blocks a note embeds. The editor holds no
 * drawing of its own: a host passes these in, and without them kanban and whiteboard blocks are
 * code blocks (each kind stays a code block while its own components are missing).
 */
export interface BoardComponents {
  /** The kanban of one document, with the block's remove button among its actions. */
  KanbanDaNota?: ComponentType<{ documentId: string; fonte: KanbanSource; aoCopiar: (copia: string) => void; acoes: ReactNode }>;
  /** Lanes drawn from a Markdown kanban; a change edits a lanes array in place. */
  RaiasDoKanban?: ComponentType<{ raias: Lane[]; aoMudar: (editar: (raias: Lane[]) => void) => void; aoEditarTexto: () => void }>;
  /** Puts lanes into an open kanban document. */
  importarRaias?(escopo: unknown, raias: Lane[]): void;
  /** The text copy of an open kanban document. */
  copiaEmTexto?(escopo: unknown): string;
  /** The whiteboard block: a preview that opens the whiteboard, and a remove button. */
  BlocoDeLousa?: ComponentType<{ id: string; fonte: WhiteboardSource; aoTirar: () => void }>;
  /** The full-window layer a note's own whiteboard opens in. */
  JanelaDaLousa?: ComponentType<{ id: string; dono: NoteOwner | null; onClose: () => void }>;
}
