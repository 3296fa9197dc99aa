// How a notebook note's page saves: the title and body edits merge into one pending change,
// written 500 ms after the last one, or at once when asked; the body first, then the title,
// each only when it differs from what the note last held, the second sent without waiting
// for the first.
import { notebookRenameNote, notebookSaveBody } from "../generated/commands";

export const GRAVAR_APOS_MS = 500;

export interface Envios {
  corpo: (args: { id: string; body: string }) => Promise<unknown>;
  titulo: (args: { id: string; title: string }) => Promise<unknown>;
}

const envioReal: Envios = { corpo: notebookSaveBody, titulo: notebookRenameNote };

export class SalvadorDeNota {
  private pendente: { title?: string; body?: string } = {};
  private gravado: { title: string; body: string } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly noteId: string,
    private readonly envios: Envios = envioReal,
  ) {}

  /** What the note holds as loaded: edits equal to it are not written. */
  carregou(title: string, body: string): void {
    this.gravado = { title, body };
  }

  mudou(mudanca: { title?: string; body?: string }): void {
    Object.assign(this.pendente, mudanca);
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.gravar(), GRAVAR_APOS_MS);
  }

  /** Writes what is pending now. */
  gravar(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const { title, body } = this.pendente;
    this.pendente = {};
    const antes = this.gravado ?? { title: "", body: "" };
    const falhou = (erro: unknown) => console.warn("[anotações] não gravou:", erro);
    if (body !== undefined && body !== antes.body) {
      antes.body = body;
      this.envios.corpo({ id: this.noteId, body }).catch(falhou);
    }
    if (title !== undefined && title !== antes.title) {
      antes.title = title;
      this.envios.titulo({ id: this.noteId, title }).catch(falhou);
    }
    this.gravado = antes;
  }
}
