// What a host gives the editor for the content notes embed: where images, kanban documents and
// whiteboards live. The editor shows fenced "kanban" and "lousa" blocks and image lines as
// ordinary text until the layers that draw them are built on these sources.
import type { Awareness } from "y-protocols/awareness";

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
