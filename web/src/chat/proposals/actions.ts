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
import type { Proposta } from "./blocks";
import type { EstadoDoCartao } from "./cardStates";
import { partesDoCaminho, resolverCaminhoDePastas } from "./folderPath";

export type Aplicada = Extract<EstadoDoCartao, { estado: "aplicada" }>;

/** Whether applying the update would rename the note. */
export function renomeia(proposta: Proposta, nota: Pick<NotebookNote, "title">): boolean {
  return proposta.titulo !== "" && proposta.titulo !== nota.title;
}

/** Applies the proposal; answers the card's new state. Updates need the note as it is now. */
export async function aplicar(proposta: Proposta, nota: NotebookNote | null): Promise<Aplicada> {
  if (proposta.acao === "criar") {
    const pasta = await resolverCaminhoDePastas(partesDoCaminho(proposta.pasta));
    const id = await notebookCreateNote({ folderId: pasta, title: proposta.titulo });
    await notebookSaveBody({ id, body: proposta.conteudo });
    return { estado: "aplicada", notaId: id };
  }
  if (!nota) throw new Error("sem anotação para atualizar");
  await notebookSaveBody({ id: nota.id, body: proposta.conteudo });
  if (renomeia(proposta, nota)) await notebookRenameNote({ id: nota.id, title: proposta.titulo });
  return { estado: "aplicada", notaId: nota.id, anterior: { titulo: nota.title, corpo: nota.body } };
}

// White space as the core trims names (Unicode White_Space), and its cut of 300 characters.
const BRANCOS = "[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]";
const BRANCOS_NAS_PONTAS = new RegExp(`^${BRANCOS}+|${BRANCOS}+$`, "gu");
const CARACTERES_DO_NOME = 300;

/** A title as the notebook keeps it. */
export function tituloGuardado(titulo: string): string {
  const aparado = titulo.replace(BRANCOS_NAS_PONTAS, "");
  return [...aparado].slice(0, CARACTERES_DO_NOME).join("").replace(BRANCOS_NAS_PONTAS, "");
}

/** The title and body the apply left in the note. */
function oQueFoiEscrito(proposta: Proposta, aplicada: Aplicada): { titulo: string; corpo: string } {
  const anterior = aplicada.anterior;
  const titulo =
    proposta.acao === "criar" || !anterior || renomeia(proposta, { title: anterior.titulo })
      ? tituloGuardado(proposta.titulo)
      : anterior.titulo;
  return { titulo, corpo: proposta.conteudo };
}

/**
 * Whether the note was edited after the proposal was applied (its title or body is no longer
 * what the apply wrote): undoing then would throw those edits away, so the card asks first.
 */
export async function mudouDepoisDeAplicar(proposta: Proposta, aplicada: Aplicada): Promise<boolean> {
  if (proposta.acao === "atualizar" && !aplicada.anterior) return false;
  const agora = await notebookGet({ id: aplicada.notaId });
  const escrito = oQueFoiEscrito(proposta, aplicada);
  return agora.title !== escrito.titulo || agora.body !== escrito.corpo;
}

/** Takes the apply back: a created note is deleted, an updated one gets its old body and title. */
export async function desfazer(proposta: Proposta, aplicada: Aplicada): Promise<void> {
  if (proposta.acao === "criar") {
    await notebookDeleteNote({ id: aplicada.notaId });
    return;
  }
  const anterior = aplicada.anterior;
  if (!anterior) return;
  await notebookSaveBody({ id: aplicada.notaId, body: anterior.corpo });
  await notebookRenameNote({ id: aplicada.notaId, title: anterior.titulo });
}
